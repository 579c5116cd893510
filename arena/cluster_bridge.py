"""The bridge between arena and a Dask cluster.

arena starts it as "python3 cluster_bridge.py ADDRESS ARENA": ADDRESS is the Dask scheduler's,
ARENA the path of the arena program, which every worker runs at that same path. It speaks to
arena in lines on its standard input and output, words one blank apart. A TASK or a RESULT is a
line that arena wrote (printable ASCII, no blanks inside its words); the bridge passes it on
untouched. A TEXT is the rest of the line, for people.

arena to the bridge:
    check TASK          run "ARENA --check-bots" with TASK on every worker
    submit PAIR TASK    run "ARENA --play-pair" with TASK as one Dask task, on some worker
    again PAIR WORKER TASK
                        the same, on a worker other than WORKER while there is one (its
                        result was not taken)
    cancel              drop every task not reported yet (a running one is stopped)
    end of input        leave the cluster, then end

the bridge to arena:
    ready WORKERS THREADS    connected, with a worker at least: always the first line but for
                             "error"
    note TEXT                something to tell the user (waiting for workers)
    checked                  every worker ran every bot of the check
    check-failed TEXT        a worker could not: TEXT names the worker and the bot
    threads WORKERS THREADS  the workers in the cluster changed
    result PAIR WORKER RESULT
                             pair PAIR was played by the worker at address WORKER: its results
    failed PAIR TEXT         pair PAIR's task failed for good (a worker dying under a task
                             is not that: Dask runs the task again on another worker)
    lost TEXT                the scheduler is gone; the bridge ends
    error TEXT               the bridge cannot go on (no scheduler, no workers); it ends

Each task reports once, by its pair number. A worker that joins later is checked as soon as the
bridge sees it (within a second); one that fails its check is an "error", as at the start. A
pair task makes the check itself on a worker not checked yet, so that no game is played there
before: failing it, the pair "failed" with the check's message.
"""

import logging
import os
import queue
import socket
import subprocess
import sys
import threading
import time
import uuid

CONNECT_SECONDS = 10  # to reach the scheduler
WORKER_SECONDS = 120  # for a first worker to join it
TICK_SECONDS = 0.5  # between looks at the scheduler and its workers


def say(*words):
    sys.stdout.write(" ".join(" ".join(str(w).split()) for w in words) + "\n")
    sys.stdout.flush()


def run_arena(arena, mode, task, worker, stop_when=None):
    """Runs ARENA MODE with TASK on its input, on a worker: (exit status 0, output or why not).

    Its temporary folders go to the worker's own local directory, which the worker clears even
    after a SIGKILL of arena. stop_when, asked every second, says when to stop arena (its bots
    stop with it)."""
    env = dict(os.environ)
    local = getattr(worker, "local_directory", None)
    if local:
        env["TMPDIR"] = local
    try:
        p = subprocess.Popen([arena, mode], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, errors="replace", env=env)
    except OSError as e:
        return False, f"cannot run {arena}: {e.strerror}"
    given = task + "\n"
    while True:
        try:
            out, err = p.communicate(given, timeout=1)
            break
        except subprocess.TimeoutExpired:
            given = None  # it went in with the first call
            if stop_when is not None and stop_when():
                p.terminate()
                p.communicate()
                return False, "stopped"
    if p.returncode != 0:
        return False, out.strip() or err.strip() or f"{arena} {mode}: exit status {p.returncode}"
    return True, out.strip()


def checked_here(worker, arena, check_task):
    """The check of the bots on this worker, kept once passed: (ok, what went wrong). A failed
    check is made again next time: the bot may have been mended since."""
    passed = worker.__dict__.setdefault("arena_checks", set())
    if (arena, check_task) in passed:
        return True, ""
    ok, text = run_arena(arena, "--check-bots", check_task, worker)
    if ok:
        passed.add((arena, check_task))
    return ok, text


def check_worker(arena, task, dask_worker):
    """Run on a worker by Client.run: (ok, what went wrong, host name)."""
    ok, text = checked_here(dask_worker, arena, task)
    return ok, text, socket.gethostname()


def play_pair(arena, task, check_task):
    """A pair task: its pair-result line. Stops when Dask no longer wants the task. A worker
    plays no game before its check, however soon after joining it gets a task."""
    from distributed import get_worker
    from distributed.worker import thread_state

    worker, key = get_worker(), thread_state.key
    ok, text = checked_here(worker, arena, check_task)
    if not ok:
        raise RuntimeError(f"worker {worker.address} ({socket.gethostname()}): {text}")

    def dropped():
        try:
            ts = worker.state.tasks.get(key)
            return ts is None or ts.state != "executing"
        except Exception:
            return False

    ok, text = run_arena(arena, "--play-pair", task, worker, dropped)
    if not ok:
        raise RuntimeError(f"on {socket.gethostname()}: arena --play-pair: {text}")
    return f"{worker.address} {text}"


class bridge:
    def __init__(self, address, arena):
        from distributed import Client

        self.address, self.arena = address, arena
        self.client = Client(address, timeout=CONNECT_SECONDS, set_as_default=False,
                             direct_to_workers=False)
        self.events = queue.Queue()
        self.futures = {}  # by pair: tasks not reported yet
        self.workers = {}  # threads by worker address
        self.checked = set()  # workers that passed the check
        self.check_task = None
        self.input_ended = threading.Event()
        self.dropped = set()  # workers that died during their check

    def read_input(self):
        for line in sys.stdin:
            self.events.put(("line", line.rstrip("\n")))
        self.input_ended.set()
        self.events.put(("end", None))

    def scheduler_gone(self):
        return self.client.status not in ("running", "newly-created")

    def look_at_workers(self, announce=True):
        """False once the scheduler is gone; tells arena when the workers change."""
        if self.scheduler_gone():
            return False
        try:
            workers = self.client.nthreads()
        except Exception:
            return not self.scheduler_gone()
        if workers != self.workers:
            self.workers = workers
            if announce:
                say("threads", len(workers), sum(workers.values()))
        return True

    def check(self, addresses):
        """Runs the check on the given workers: None, or the message naming the failed one."""
        if not addresses:
            return None
        try:
            answers = self.client.run(check_worker, self.arena, self.check_task,
                                      workers=list(addresses), on_error="return")
        except OSError:
            # A worker that went in the meantime: the check again, on those still there.
            self.look_at_workers()
            return self.check(set(addresses) & set(self.workers))
        for address, answer in sorted(answers.items()):
            if isinstance(answer, BaseException):
                # A worker that died during its check is dropped, and the tournament goes on.
                self.look_at_workers()
                if isinstance(answer, OSError) or address not in self.workers:
                    say("note", f"worker {address} left during the check of the bots; "
                                f"going on without it")
                    self.workers.pop(address, None)
                    self.dropped.add(address)
                    continue
                return f"worker {address}: {answer}"
            ok, text, host = answer
            if not ok:
                return f"worker {address} ({host}): {text}"
            self.checked.add(address)
        return None

    def wait_for_a_worker(self):
        noted = False
        until = time.monotonic() + WORKER_SECONDS
        while time.monotonic() < until:
            if self.input_ended.is_set():
                return False  # arena is gone, or stopped by Ctrl-C
            if not self.look_at_workers(announce=False):
                return False
            if self.workers:
                return True
            if not noted and time.monotonic() > until - WORKER_SECONDS + 2:
                say("note", f"waiting for a worker to join the scheduler at {self.address}")
                noted = True
            time.sleep(TICK_SECONDS)
        say("error", f"no worker joined the scheduler at {self.address} "
                     f"within {WORKER_SECONDS} s")
        return False

    def on_done(self, pair, future):
        self.events.put(("done", (pair, future)))

    def report(self, pair, future):
        if self.futures.get(pair) is not future:
            return True  # cancelled, or reported already
        del self.futures[pair]
        if future.status == "cancelled":
            # The client drops every task when it loses the scheduler.
            if self.scheduler_gone():
                return False
            say("failed", pair, "the task was cancelled on the cluster")
            return True
        try:
            if future.status == "error":
                say("failed", pair, future.exception())
            else:
                say("result", pair, future.result())
        except Exception as e:
            if self.scheduler_gone():
                return False
            say("failed", pair, e)
        return True

    def command(self, line):
        what, _, rest = line.partition(" ")
        if what == "check":
            self.check_task = rest
            why = self.check(set(self.workers))
            say("checked") if why is None else say("check-failed", why)
        elif what in ("submit", "again"):
            pair, _, task = rest.partition(" ")
            pair = int(pair)
            others = None
            if what == "again":
                worker, _, task = task.partition(" ")
                # Only on the others, however busy: a loose preference let the scheduler hand
                # the pair straight back to the worker whose result was not taken.
                others = [w for w in self.workers if w != worker] or None
            future = self.client.submit(play_pair, self.arena, task, self.check_task,
                                        pure=False, key=f"arena-pair-{pair}-{uuid.uuid4().hex}",
                                        workers=others, allow_other_workers=False)
            self.futures[pair] = future
            future.add_done_callback(lambda f, p=pair: self.on_done(p, f))
        elif what == "cancel":
            futures, self.futures = list(self.futures.values()), {}
            if futures:
                self.client.cancel(futures)

    def run(self):
        threading.Thread(target=self.read_input, daemon=True).start()
        if not self.wait_for_a_worker():
            if not self.input_ended.is_set() and self.scheduler_gone():
                say("lost", "it no longer answers")
            return 1
        say("ready", len(self.workers), sum(self.workers.values()))
        next_look = time.monotonic() + TICK_SECONDS
        while True:
            try:
                kind, value = self.events.get(timeout=TICK_SECONDS)
            except queue.Empty:
                kind, value = "tick", None
            if kind == "end":
                return 0
            alive = True
            if kind == "line":
                self.command(value)
            elif kind == "done":
                alive = self.report(*value)
            # A look at the scheduler and its workers every tick, however busy the lines are.
            if alive and time.monotonic() >= next_look:
                next_look = time.monotonic() + TICK_SECONDS
                alive = self.look_at_workers()
                new = set(self.workers) - self.checked - self.dropped
                if alive and self.check_task is not None and new:
                    why = self.check(new)
                    if why is not None:
                        say("error", why)
                        return 1
            if not alive:
                say("lost", "it no longer answers")
                return 1


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: cluster_bridge.py ADDRESS ARENA (arena starts it)\n")
        return 2
    # Dask's own log would only repeat, in its words, what the bridge tells arena.
    logging.getLogger("distributed").setLevel(logging.CRITICAL)
    address, arena = sys.argv[1], sys.argv[2]
    try:
        b = bridge(address, arena)
    except Exception as e:
        say("error", f"cannot connect to the cluster scheduler at {address}: {e}")
        return 1
    try:
        return b.run()
    except Exception as e:
        if b.scheduler_gone():
            say("lost", "it no longer answers")
        else:
            say("error", f"the cluster bridge failed: {e!r}")
        return 1
    finally:
        # Leaving the cluster drops the tasks still out there; a scheduler that is gone has
        # nothing to be told.
        if not b.scheduler_gone():
            try:
                b.client.close(timeout=5)
            except Exception:
                pass


if __name__ == "__main__":
    status = main()
    sys.stdout.flush()
    os._exit(status)  # not waiting for the threads of a client that lost its scheduler
