// Running a tournament's game pairs on the workers of a Dask cluster. arena stays the
// coordinator: it plays no game itself, sends each pair to the cluster as one task, and hands
// every result on exactly as a local run would (see run_schedule_on_cluster).
//
// The cluster is reached through cluster_bridge.py, a child process that speaks Dask (its header
// holds the line protocol). A pair task runs "arena --play-pair" on a worker: the same play_game
// as a local run, in a temporary folder there, its results sent back as one line (pair_task.h).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <iosfwd>
#include <string>

namespace arena {

// The bridge to one cluster scheduler.
class cluster {
public:
    cluster() = default;
    ~cluster();  // ends the bridge, which leaves the cluster
    cluster(const cluster &) = delete;
    cluster &operator=(const cluster &) = delete;

    // Starts the bridge with Python, which connects to the scheduler at address and waits for a
    // worker. `arena` is the path of this program, run by the tasks: the same on every worker.
    bool connect(const std::string &address, const std::filesystem::path &bridge,
                 const std::filesystem::path &arena, std::string *error);

    // Runs the check of "arena --check-bots" on every worker with task (a pair-task line naming
    // the bots); false with *error naming the worker and the bot that failed.
    bool check_workers(const std::string &task, std::string *error);

    void submit(int pair, const std::string &task);
    // Submits the pair again, to a worker other than `worker` while there is one.
    void submit_elsewhere(int pair, const std::string &worker, const std::string &task);
    void cancel();  // every task not reported yet

    struct event {
        enum kind_t {
            none,    // nothing within the time
            result,  // pair `pair` played by `worker`: text is its pair-result line
            failed,  // pair `pair` failed on the cluster: text says why
            lost,    // the scheduler is gone: text says how
            error,   // the bridge cannot go on (a worker that joined failed its check)
        } kind = none;
        int pair = 0;
        std::string worker;  // of a result: the address of the worker that played it
        std::string text;
    };
    // The next thing the cluster reports, waiting at most timeout_ms.
    event next(int timeout_ms);

    const std::string &address() const { return address_; }
    int threads() const { return threads_; }  // of all workers now in the cluster
    int workers() const { return workers_; }

private:
    bool send(const std::string &line);
    // One line from the bridge; false when none came within timeout_ms or it ended (*ended).
    bool read_line(int timeout_ms, std::string *line, bool *ended);
    void stop();

    std::string address_;
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string buffer_;
    int threads_ = 0, workers_ = 0;
};

// What arena says when the scheduler at `address` is gone, whenever that happens.
std::string lost_scheduler_message(const std::string &address, const std::string &why);

// Where cluster_bridge.py is: beside the program (a build folder) or in the installed share
// folder; empty when neither has it.
std::filesystem::path find_bridge(const std::filesystem::path &program);

// The path of this running program.
std::filesystem::path own_program();

// The hidden modes a worker's task runs: each reads one pair-task line on standard input.
// --play-pair plays the games and writes their pair-result line on standard output;
// --check-bots asks each bot named in the task for a setup and writes "ok", or why not.
// Both return the exit status.
int play_pair_mode(std::istream &in, std::ostream &out);
int check_bots_mode(std::istream &in, std::ostream &out);

}  // namespace arena
