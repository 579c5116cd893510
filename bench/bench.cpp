// bench: searches the records of bench/records to a fixed depth with a fixed seed, as seeker
// answers them, and prints per record and in total the steps made, the time and the speed.
//
//   bench [-d DEPTH] [-r SEED] [-n RUNS] [RECORD...]
//
// A RECORD without a slash or a dot names one of bench/records ("midgame").
//
// The total of the steps is the search's signature: a change made only for speed leaves it, and
// every answer, unchanged. With -n the search of each record is repeated and the fastest run is
// shown (the machine may be shared); the counts of all runs must agree.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_run.h"
#include "bench/record_position.h"

namespace {

constexpr int DEFAULT_DEPTH = 10;
constexpr unsigned DEFAULT_SEED = 1;

void usage() {
    fputs("usage: bench [-d DEPTH] [-r SEED] [-n RUNS] [RECORD...]\n", stderr);
    exit(2);
}

int positive(const char *text) {
    char *end;
    const long v = strtol(text, &end, 10);
    if (*end != '\0' || v <= 0 || v > 1000000) usage();
    return static_cast<int>(v);
}

}  // namespace

int main(int argc, char **argv) {
    int depth = DEFAULT_DEPTH;
    unsigned seed = DEFAULT_SEED;
    int runs = 1;
    std::vector<std::string> records;
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (strcmp(argv[i], "-d") == 0 && has_value)
            depth = positive(argv[++i]);
        else if (strcmp(argv[i], "-r") == 0 && has_value)
            seed = static_cast<unsigned>(positive(argv[++i]));
        else if (strcmp(argv[i], "-n") == 0 && has_value)
            runs = positive(argv[++i]);
        else if (argv[i][0] == '-')
            usage();
        else if (strchr(argv[i], '/') == nullptr && strchr(argv[i], '.') == nullptr)
            records.push_back(std::string(BOTS_BENCH_RECORDS) + "/" + argv[i] + ".txt");
        else
            records.emplace_back(argv[i]);
    }
    if (records.empty()) records = bench::bench_records();

    printf("depth %d, seed %u, best of %d run%s\n\n", depth, seed, runs, runs == 1 ? "" : "s");
    printf("%-16s %12s %9s %9s %11s  %s\n", "record", "steps", "seconds", "cpu", "steps/s", "move");
    u64 total_nodes = 0;
    double total_seconds = 0.0, total_cpu = 0.0;
    bool agree = true;
    for (const std::string &record : records) {
        bench::search_result best = bench::search_record(record, depth, seed);
        if (!best.answered) {
            fprintf(stderr, "bench: %s asks for no move\n", record.c_str());
            return 1;
        }
        for (int k = 1; k < runs; ++k) {
            const bench::search_result r = bench::search_record(record, depth, seed);
            if (r.nodes != best.nodes || r.move != best.move || r.line != best.line) agree = false;
            if (r.seconds < best.seconds) {
                const double cpu = std::min(best.cpu_seconds, r.cpu_seconds);
                best = r;
                best.cpu_seconds = cpu;
            } else {
                best.cpu_seconds = std::min(best.cpu_seconds, r.cpu_seconds);
            }
        }
        const double secs = std::max(best.seconds, 1e-9);
        printf("%-16s %12" PRIu64 " %9.3f %9.3f %11.0f  %s\n", bench::record_name(record).c_str(),
               best.nodes, best.seconds, best.cpu_seconds, static_cast<double>(best.nodes) / secs,
               best.move.c_str());
        total_nodes += best.nodes;
        total_seconds += best.seconds;
        total_cpu += best.cpu_seconds;
    }
    printf("%-16s %12" PRIu64 " %9.3f %9.3f %11.0f\n", "total", total_nodes, total_seconds,
           total_cpu, static_cast<double>(total_nodes) / std::max(total_seconds, 1e-9));
    printf("\nsignature %" PRIu64 "\n", total_nodes);
    if (!agree) {
        fputs("bench: repeated runs of one record disagree\n", stderr);
        return 1;
    }
    return 0;
}
