#include "driver/program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/movegen.h"
#include "core/zobrist.h"
#include "driver/driver.h"
#include "driver/settings.h"

namespace {

FILE *open_log(const char *name) {
    FILE *f = fopen(name, "a");
    if (f == nullptr)
        fprintf(stderr, "warning: cannot open %s: %s; it will not be written\n", name,
                strerror(errno));
    return f;
}

void open_logs() {
    flog = open_log("occ.log");
    fgme = open_log("game.log");
}

const char *positional(const scan_result &r, size_t k) {
    return k < r.positional.size() ? r.positional[k].c_str() : nullptr;
}

}  // namespace

int run_program(const program &prog, int argc, char **argv) {
    if (prog.logs_always) open_logs();

    scan_result opts = scan_options(prog.options, argc, argv);
    if (opts.outcome == scan_result::show_version) {
        fprintf(stderr, "%s\n", prog.version);
        return 0;
    }
    if (opts.outcome == scan_result::error) {
        fputs(opts.message, stderr);
        return 1;
    }
    if (!prog.logs_always && debug) open_logs();

    if (prog.reads_gamestate) settle_search_limit(positional(opts, 2));

    build_zobrist_table(rseed);
    build_move_offsets();

    if (prog.needs_play_flag && !bot) return 0;
    return do_bot(prog, positional(opts, 1));
}
