#!/bin/sh
# A bot for arena's tests. Usage: fake_bot.sh ANSWERS MODE PLACEHOLDER RECORD GAMESTATE
# A request whose label has a line "LABEL answer" in the file ANSWERS gets that answer; any other
# request is met according to MODE:
#   garbage  prints a line that is no move       silent  prints nothing and ends normally
#   sleep    sleeps far past any time limit (its process id in sleeping.pid)
#   crash    dies by signal SEGV
#   fail     prints a move, then exits with status 3
#   say:F    prints printf's format F (octal escapes give any byte)
#   die:F    prints printf's format F, then exits with status 3
#   unflushed  prints a move into Python's buffer, never flushed, and sleeps past any time limit
#   stderr   prints an empty line, and a move on standard error
#   long:N   prints N blanks, then a move
answers=$1
mode=$2
record=$4
label=$(tail -n 1 "$record" | tr -d ' \r')
answer=$(grep "^$label " "$answers" | head -n 1 | cut -d ' ' -f 2-)
if [ -n "$answer" ]; then
    echo "$answer"
    exit 0
fi
case "$mode" in
    garbage) echo "hello world" ;;
    silent) ;;
    sleep) echo $$ > sleeping.pid; exec sleep 60 ;;
    crash) kill -SEGV $$ ;;
    fail) echo "Ee2n"; exit 3 ;;
    say:*) printf "${mode#say:}" ;;
    die:*) printf "${mode#die:}"; exit 3 ;;
    unflushed) exec env -u PYTHONUNBUFFERED python3 -c 'import time; print("Ee2n"); time.sleep(60)' ;;
    stderr) echo; echo "Ee2n" >&2 ;;
    long:*) head -c "${mode#long:}" /dev/zero | tr '\000' ' '; echo "Ee2n" ;;
esac
