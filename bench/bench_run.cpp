#include "bench/bench_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>

#include "core/movegen.h"
#include "core/zobrist.h"
#include "driver/driver.h"
#include "driver/settings.h"
#include "notation/writer.h"
#include "programs/seeker_program.h"
#include "search/step_search.h"

namespace bench {

namespace {

search_result *current = nullptr;

// Seconds of processor time this process has used.
double cpu_now() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The move chooser handed to the driver: seeker's, timed, its answer kept. The searcher is made
// before the clock starts.
pv_t timed_search(const settings &set, position *p) {
    const auto searcher = std::make_unique<search::searcher>(search::limits_of(set), set.flog);
    const double c0 = cpu_now();
    const auto t0 = std::chrono::steady_clock::now();
    const pv_t line = searcher->begin_search(p);
    const auto t1 = std::chrono::steady_clock::now();
    current->cpu_seconds = cpu_now() - c0;
    current->answered = true;
    current->nodes = searcher->nodec;
    current->seconds = std::chrono::duration<double>(t1 - t0).count();
    char buf[TURN_TEXT_MAX];
    bot_notate(p, buf, line);
    current->move = buf;
    char text[LINE_TEXT_MAX];
    get_pv(text, &line);
    current->line = text;
    return line;
}

// seeker's own table of differences, with the timed chooser in place of the plain one.
const program &bench_seeker() {
    static const program prog = [] {
        program p = SEEKER;
        p.begin_search = timed_search;
        return p;
    }();
    return prog;
}

// The driver prints its answer on standard output; the bench keeps it instead.
class quiet_stdout {
public:
    quiet_stdout() {
        fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            close(null);
        }
    }
    ~quiet_stdout() {
        fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, 1);
            close(saved_);
        }
    }
    quiet_stdout(const quiet_stdout &) = delete;
    quiet_stdout &operator=(const quiet_stdout &) = delete;

private:
    int saved_;
};

}  // namespace

search_result search_record(const std::string &record, int depth, unsigned seed) {
    // The settings `-d depth -r seed` leave, and the start-up of a fresh run.
    settings set;
    set.time_level = NO_TIME_LIMIT;
    set.step_level = depth;
    set.rseed = seed;
    build_zobrist_table(set.rseed);
    build_move_offsets();

    search_result r;
    current = &r;
    {
        quiet_stdout quiet;
        do_bot(bench_seeker(), set, record.c_str());
    }
    current = nullptr;
    return r;
}

}  // namespace bench
