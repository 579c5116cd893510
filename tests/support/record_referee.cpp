// record_referee RECORD: replays a game record through the referee, line by line, as a tournament
// judges a game: the setups, then each turn in its place. Prints
//   "stands: N turns; white wins by goal"      (or "...; unfinished, 7b due")
// and exits 0 when every line stands; otherwise prints "line N: why" and exits 1. A kept record's
// last line may say how the game ended (match::end_word): an end the rules decide must be the
// referee's, any other (a resignation) must come where the rules saw none. For tests that check
// a record made elsewhere (in the browser) against the native rules.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "match/end.h"
#include "match/referee.h"
#include "notation/record.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        fputs("usage: record_referee RECORD\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        fprintf(stderr, "record_referee: cannot read %s\n", argv[1]);
        return 2;
    }
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        if (l.find_first_not_of(" \t\r") != std::string::npos) lines.push_back(l);

    match::referee ref;
    const auto fail = [](size_t n, const std::string &why) {
        printf("line %zu: %s\n", n + 1, why.c_str());
        return 1;
    };
    match::verdict last;
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string due = n < 2 ? setup_label(static_cast<int>(n)) : turn_label(ref.turns());
        const std::string &l = lines[n];
        const size_t space = l.find(' ');
        const std::string label = l.substr(0, space);
        match::game_end said;
        if (space == std::string::npos && match::read_end_word(label, &said)) {
            if (n + 1 != lines.size()) return fail(n, "a line after the record's end");
            const bool by_rules = said.reason == match::end_reason::goal ||
                                  said.reason == match::end_reason::elimination ||
                                  said.reason == match::end_reason::immobilization;
            const bool referee_ended = last.end != match::end_reason::none;
            if (referee_ended ? last.end != said.reason || last.winner != said.winner : by_rules)
                return fail(n, "the record says " + label + ", the referee " +
                                   (referee_ended ? match::end_word(last.winner, last.end)
                                                  : std::string("saw no end")));
            printf("stands: %d turns; %s by %s\n", ref.turns(),
                   match::result_text(said.winner).c_str(), match::end_reason_name(said.reason));
            return 0;
        }
        if (label != due) return fail(n, "label " + label + " where " + due + " is due");
        if (last.end != match::end_reason::none) return fail(n, "a line after the game's end");
        if (space == std::string::npos) {  // the request ending a record: the answer due
            if (n + 1 != lines.size()) return fail(n, "a request before the record's end");
            printf("stands: %d turns; unfinished, %s due\n", ref.turns(), label.c_str());
            return 0;
        }
        const std::string text = l.substr(space + 1);
        last = n < 2 ? ref.setup(static_cast<int>(n), text) : ref.play(text);
        if (!last.legal) return fail(n, last.why);
        if (last.text != text) return fail(n, "not as the referee writes it: " + last.text);
    }
    if (last.end != match::end_reason::none)
        printf("stands: %d turns; %s by %s\n", ref.turns(), match::result_text(last.winner).c_str(),
               match::end_reason_name(last.end));
    else
        printf("stands: %d turns; unfinished\n", ref.turns());
    return 0;
}
