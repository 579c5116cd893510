#include "random/roller.h"

#include <cstdio>
#include <cstdlib>

#include "core/clock.h"
#include "core/make_move.h"
#include "core/rules.h"
#include "core/stream.h"
#include "core/zobrist.h"
#include "driver/progress.h"

namespace roller {

move_traits traits_of(const position &p, const move_t &m) {
    const int side = p.ply & 1;
    move_traits traits{};
    position after = p;
    for (int i = 0; i < m.steps; ++i) {
        const step_t s = m.list[i];
        if (s.col == side && advances_rabbit(s)) traits.advances_rabbit = true;
        apply_step(&after, s, [&](int col, int typ, int) {
            traits.captures = true;
            // Type 0: a square of a union board that no type board holds (only in a malformed
            // position). Its loss is a capture, but of no piece of the side to move.
            if (col == side && typ != 0) traits.loses_own = true;
        });
    }
    return traits;
}

namespace {

void list_failed() { fputs("roller: the list of moves could not be built\n", stderr); }

}  // namespace

void chooser::root(position *p, int /*depth*/, pv_t *main_line) {
    const int debug = set_.debug, nopass = set_.nopass, notrap = set_.notrap,
              noselftrap = set_.noselftrap, advrabbit = set_.advrabbit;
    turn_list &moves = moves_;
    main_line->count = 0;
    p->steps = 0;
    p->last_move.steps = 0;
    // Only the debug lines need every entry counted; otherwise the last stretch of the list is
    // looked at only where a draw lands.
    if (!moves.build(*p, debug != 0)) {
        list_failed();
        return;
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
        return;
    }
    if (!any) return;

    int notrapTry = 0, noselftrapTry = 0, advrabbitTry = 0;
    position nex;
    for (;;) {
        const int i = stream_draw() % lc;
        const int steps = moves.steps(i);
        if (!moves.ok()) {
            list_failed();
            return;
        }
        if (steps <= 0) continue;
        if (nopass && steps < maxsteps) continue;
        const move_t m = moves.move(i);
        make_move(p, &nex, m);
        if (nex.signature == p->signature) continue;
        const move_traits traits = traits_of(*p, m);
        if (notrap && notrapTry <= 2 && traits.captures) {
            ++notrapTry;
            continue;
        }
        notrapTry = 0;
        if (noselftrap && noselftrapTry <= 2 && traits.loses_own) {
            ++noselftrapTry;
            continue;
        }
        noselftrapTry = 0;
        if (advrabbit && advrabbitTry <= 2 && !traits.advances_rabbit) {
            ++advrabbitTry;
            continue;
        }
        main_line->pv[0] = m;
        main_line->count = 1;
        if (debug) fprintf(stderr, "    selected move has %d steps\n", m.steps);
        return;
    }
}

pv_t chooser::begin_search(position *p) {
    pv_t main_line;
    start_time = seconds();
    // Every write to the log is guarded by debug.
    const progress_table table(set_.debug ? set_.flog : nullptr, start_time);
    table.header();
    nodec = 0;
    root(p, 4, &main_line);
    table.aborted_row(nodec, main_line);
    return main_line;
}

pv_t begin_search(const settings &set, position *p) {
    chooser c(set);
    return c.begin_search(p);
}

}  // namespace roller
