/*
 * Takes a bot from its command line to the driver: help, options, search limit, tables, then the
 * record. The key table is built after the options because they supply its seed, and before
 * do_bot, which works on positions.
 */
#include "driver/program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/movegen.h"
#include "core/platform.h"
#include "core/zobrist.h"
#include "driver/driver.h"

namespace {

FILE *open_log(const char *name) {
    FILE *f = open_file(name, "a");
    // A failed open only warns; the null it returns is what the log writers test for.
    if (f == nullptr)
        fprintf(stderr, "warning: cannot open %s: %s; it will not be written\n", name,
                strerror(errno));
    return f;
}

void open_logs(settings &set) {
    set.flog = open_log("occ.log");
    set.fgme = open_log("game.log");
}

// The pointer refers into r, so r must outlive its use. Index 1 is the record and index 2 the
// game-state file; an absent one gives null.
const char *positional(const scan_result &r, size_t k) {
    return k < r.positional.size() ? r.positional[k].c_str() : nullptr;
}

}  // namespace

int run_program(const program &prog, int argc, char **argv) {
    start_program(argc, argv);
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(prog.usage, stdout);
        return 0;
    }
    settings set;
    if (prog.logs_always) open_logs(set);

    scan_result opts = scan_options(prog.options, argc, argv, set);
    if (opts.outcome == scan_result::show_version) {
        fprintf(stderr, "%s\n", prog.version);
        return 0;
    }
    if (opts.outcome == scan_result::error) {
        fputs(opts.message, stderr);
        return 1;
    }
    if (!prog.logs_always && set.debug) open_logs(set);

    if (prog.reads_gamestate) settle_search_limit(positional(opts, 2), set);

    build_zobrist_table(set.rseed);
    build_move_offsets();

    if (prog.needs_play_flag && !set.bot) return 0;
    return do_bot(prog, set, positional(opts, 1));
}
