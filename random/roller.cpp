#include "random/roller.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "core/clock.h"
#include "core/make_move.h"
#include "core/zobrist.h"
#include "driver/settings.h"
#include "notation/writer.h"
#include "random/turn_list.h"

namespace roller {

int nopass, notrap, noselftrap, advrabbit;

namespace {

// One list per run; it keeps its memory until the process ends.
turn_list moves;

}  // namespace

int isTrapMove(const char *buf) {
    for (const char *c = buf; *c; ++c)
        if (*c == 'x') return 1;
    return 0;
}

int isSelfTrapMove(const char *buf, int ply) {
    const char lo = (ply & 1) ? 'a' : 'A', hi = (ply & 1) ? 'z' : 'Z';
    for (const char *c = buf; *c; ++c)
        if (*c == 'x' && c - buf >= 3 && c[-3] >= lo && c[-3] <= hi) return 1;
    return 0;
}

int isAdvRabbitMove(const char *buf, int ply) {
    const char rabbit = (ply & 1) ? 'r' : 'R', forward = (ply & 1) ? 's' : 'n';
    for (const char *c = buf; *c; ++c)
        if (*c == rabbit && c[1] && c[2] && c[3] == forward) return 1;
    return 0;
}

namespace {

void list_failed() { fputs("roller: the list of moves could not be built\n", stderr); }

}  // namespace

int root(position *p, int /*depth*/, pv_t *main_line) {
    main_line->count = 0;
    p->steps = 0;
    p->last_move.steps = 0;
    // Only the debug lines need every entry counted; otherwise the last stretch of the list is
    // looked at only where a draw lands.
    if (!moves.build(*p, debug != 0)) {
        list_failed();
        return 1;
    }
    const int lc = moves.size();
    if (debug) {
        fprintf(stderr, "    generated moves = %d\n", lc);
        // The count of distinct moves shows only here and in the summary (through nodec).
        const int uniqMoves = moves.unique();
        fprintf(stderr, "               unique moves = %d\n", uniqMoves);
        nodec = static_cast<u64>(uniqMoves);
    }
    const int maxsteps = moves.max_steps();

    // Without a move that passes the checks below that have no retry limit, drawing would never
    // end: answer with no move, before any draw.
    const bool any = moves.any_changing(nopass != 0);
    if (!moves.ok()) {
        list_failed();
        return 1;
    }
    if (!any) return 1;

    int notrapTry = 0, noselftrapTry = 0, advrabbitTry = 0;
    position nex;
    char buf[1024];
    for (;;) {
        const int i = rand() % lc;
        const int steps = moves.steps(i);
        if (!moves.ok()) {
            list_failed();
            return 1;
        }
        if (steps <= 0) continue;
        if (nopass && steps < maxsteps) continue;
        const move_t m = moves.move(i);
        make_move(p, &nex, m);
        if (nex.signature == p->signature) continue;
        notate_make(p, &nex, m, buf);
        if (notrap && notrapTry <= 2 && isTrapMove(buf)) {
            ++notrapTry;
            continue;
        }
        notrapTry = 0;
        if (noselftrap && noselftrapTry <= 2 && isSelfTrapMove(buf, p->ply)) {
            ++noselftrapTry;
            continue;
        }
        noselftrapTry = 0;
        if (advrabbit && advrabbitTry <= 2 && !isAdvRabbitMove(buf, p->ply)) {
            ++advrabbitTry;
            continue;
        }
        main_line->pv[0] = m;
        main_line->count = 1;
        if (debug) fprintf(stderr, "    selected move has %d steps\n", m.steps);
        return 1;
    }
}

pv_t begin_search(position *p) {
    pv_t main_line;
    start_time = seconds();
    if (debug && flog) {
        fputs("\n", flog);
        fputs("Depth   Elapsed      Knps    Eval  Main Line\n", flog);
        fputs("-----  --------  --------  ------  ------------------------------------------\n",
              flog);
    }
    nodec = 0;
    root(p, 4, &main_line);
    char text[LINE_TEXT_MAX];
    get_pv(text, &main_line);
    double et = seconds() - start_time;
    if (et < 0.01) et = 0.01;
    const double knps = static_cast<double>(nodec) / et / 1000;
    if (debug && flog) {
        fprintf(flog, "   --  %8.1f  %8.1f      --  %s\n", et, knps, text);
        fprintf(flog, "   --    node count = %" PRIu64 "\n", nodec);
        fflush(flog);
    }
    return main_line;
}

}  // namespace roller
