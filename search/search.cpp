#include "search/search.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/make_move.h"
#include "core/movegen.h"
#include "core/position.h"
#include "core/zobrist.h"
#include "driver/settings.h"
#include "notation/writer.h"
#include "search/eval.h"
#include "search/step_search.h"

trans_t search::trans_tabs[TURN_LEVELS][TABLE_SIZE];

namespace search {

int age[TURN_LEVELS];
move_t kill[KILLER_PLIES];

namespace {

// Calls of srch that got past the abort test; the clock is read when its low 16 bits wrap.
unsigned poll_count = 0;

// The root's first moves, kept from the first iteration to the last.
struct root_state {
    move_t mvlist[MAX_UNITS];
    int lc = 0;
    move_t prev_best{};  // best first move of the latest iteration that scored one
};
root_state rs;

// The boards of the root position and of every position of the game before it, so the root
// side's repetition test does not walk the whole game at every turn end. Rebuilt by each root
// iteration; a chain too long for the table is walked instead.
struct game_boards {
    static constexpr int SIZE = 1 << 15;
    const position *root = nullptr;
    bool complete = false;
    u64 key[SIZE];
    bool used[SIZE];

    static int slot(u64 sig) { return static_cast<int>(sig & (SIZE - 1)); }

    void build(const position *p) {
        root = p;
        complete = false;
        std::memset(used, 0, sizeof used);
        int n = 0;
        for (const position *h = p; h != nullptr; h = h->his) {
            if (++n > SIZE / 2) return;
            int i = slot(h->signature);
            while (used[i] && key[i] != h->signature) i = (i + 1) & (SIZE - 1);
            used[i] = true;
            key[i] = h->signature;
        }
        complete = true;
    }

    bool contains(u64 sig) const {
        for (int i = slot(sig); used[i]; i = (i + 1) & (SIZE - 1))
            if (key[i] == sig) return true;
        return false;
    }
};
game_boards game;

// True when some position of the chain behind cur (this turn so far, the root, the game before
// it) has cur's board.
inline bool repeats_game(const position *cur) {
    const u64 sig = cur->signature;
    for (const position *h = cur->his; h != nullptr; h = h->his) {
        if (h == game.root && game.complete) return game.contains(sig);
        if (h->signature == sig) return true;
    }
    return false;
}

// Pushes, then pulls (only when two more steps fit), then single steps of p into list.
inline int generate(const position *p, move_t *list, bool two_step) {
    std::span<move_t> out(list, MAX_UNITS);
    int n = 0;
    if (two_step) {
        n += gen_push_moves(p, out);
        n += gen_pull_moves(p, out.subspan(n));
    }
    n += gen_one_step(p, out.subspan(n));
    return n;
}

// Starts loading the duplicate-table slot that `m` made from p will probe. The slot is random in
// a large table, so its load is the costliest part of a node; captures are left out of the guess,
// which only makes the prefetch miss.
inline void prefetch_slot(const position *p, const move_t &m) {
    u64 sig = p->signature;
    for (int i = 0; i < m.steps; ++i) {
        const step_t s = m.list[i];
        sig ^= zobrist[s.col][s.typ][s.fsq] ^ zobrist[s.col][s.typ][s.tsq];
    }
    __builtin_prefetch(&p->trans[sig & 0xFFFF]);
}

// Generations only grow; a very long search may run one past INT_MAX, which wraps.
inline void next_generation(int level) {
    age[level] = static_cast<int>(static_cast<unsigned>(age[level]) + 1u);
}

inline bool is_duplicate(int sc) { return sc == DUPLICATE || -sc == DUPLICATE; }

}  // namespace

void pv_append(pv_t *a, const pv_t *b) {
    int n = b->count;
    if (n > 32 - a->count) n = 32 - a->count;
    if (n <= 0) return;
    std::memcpy(&a->pv[a->count], &b->pv[0], sizeof(move_t) * static_cast<size_t>(n));
    a->count += n;
}

int srch(const position *p, int alpha, int beta, int depth, int ssteps, const move_t &move,
         pv_t *line, int ply_of_search) {
    // 1-3. The best score starts at NO_SCORE and the line empty. Nothing is searched once the
    // time is spent; the clock is read every 65536 calls.
    int best = NO_SCORE;
    line->count = 0;
    if (abort_flag) return 0;
    if ((++poll_count & 0xFFFF) == 0 && seconds() - start_time >= time_level) {
        abort_flag = 1;
        return 0;
    }

    // 4. Make the move; the node count is the number of steps made.
    position cur;
    int mv_stat = make_move(p, &cur, move);
    nodec += static_cast<u64>(move.steps);

    // 5. A (board, steps taken) already reached in this generation of the turn is not searched
    // again.
    const u64 psig = cur.signature ^ zobrist[0][0][cur.steps];
    trans_t &slot = cur.trans[cur.signature & 0xFFFF];
    if (slot.age == age[ply_of_search] && slot.tkey == psig) return DUPLICATE;
    slot.tkey = psig;
    slot.age = age[ply_of_search];

    // 6. Turn end: the root side's turn may not recreate a position of the game or of the turn.
    if (cur.steps == 4) {
        if (ply_of_search == 0 && repeats_game(&cur)) return DUPLICATE;
        ++ply_of_search;
        ++cur.ply;
        next_generation(ply_of_search);
        mv_stat = -mv_stat;
        cur.steps = 0;
        cur.trans = trans_tabs[ply_of_search];
    }

    // 7. A rabbit on its goal rank decides at once; quicker wins score higher.
    if (mv_stat == 1) return WIN - ply_of_search;
    if (mv_stat == -1) return ply_of_search - WIN;

    // 8. Horizon.
    if (depth == 0) {
        if (ply_of_search == 0 && repeats_game(&cur)) return DUPLICATE;
        return eval(&cur);
    }

    // 9. Pushes and pulls only where two steps fit into the turn and the depth.
    move_t mvlist[MAX_UNITS];
    const int lc = generate(&cur, mvlist, cur.steps <= 2 && depth >= 2);

    // 10. The killer of this step ply goes first.
    if (depth > 2 && playrand != 1) {
        for (int i = 0; i < lc; ++i) {
            if (moves_equal(&mvlist[i], &kill[ssteps])) {
                const move_t t = mvlist[i];
                mvlist[i] = mvlist[0];
                mvlist[0] = t;
                break;
            }
        }
    }

    // 11. Alpha-beta; the window flips only where a move ends the turn.
    pv_t wpv;
    constexpr int AHEAD = 8;
    for (int i = 0; i < lc && i < AHEAD; ++i) prefetch_slot(&cur, mvlist[i]);
    for (int i = 0; i < lc; ++i) {
        const move_t &m = mvlist[i];
        if (i + AHEAD < lc) prefetch_slot(&cur, mvlist[i + AHEAD]);
        int sc;
        if (cur.steps + m.steps == 4)
            sc = -srch(&cur, -beta, -alpha, depth - m.steps, ssteps + m.steps, m, &wpv,
                       ply_of_search);
        else
            sc = srch(&cur, alpha, beta, depth - m.steps, ssteps + m.steps, m, &wpv, ply_of_search);
        if (is_duplicate(sc) || sc <= best) continue;
        line->pv[0] = m;
        line->count = 1;
        pv_append(line, &wpv);
        best = sc;
        if (sc >= beta) {
            kill[ssteps] = m;
            return sc;
        }
        if (sc > alpha) alpha = sc;
    }

    // 12. NO_SCORE when the list was empty or every move was ignored.
    return best;
}

void scramble(int lc, move_t *mvlist) {
    for (int i = 0; i < lc; ++i) {
        const int r = rand() % lc;
        const move_t t = mvlist[i];
        mvlist[i] = mvlist[r];
        mvlist[r] = t;
    }
}

int root(position *p, int depth, pv_t *main_line) {
    // 1. A fresh generation and a cleared table for the root side's turn.
    p->steps = 0;
    p->trans = trans_tabs[0];
    int alpha = NO_SCORE;
    int best_score = NO_SCORE;
    next_generation(0);
    for (trans_t &e : trans_tabs[0]) e = trans_t{0, -999};
    note_game(p);

    if (depth == 2) {
        // 2. The first moves are generated and shuffled once.
        rs.lc = generate(p, rs.mvlist, true);
        scramble(rs.lc, rs.mvlist);
    } else {
        // 3. The previous best first move goes first; the others keep their order.
        for (int i = 0; i < rs.lc; ++i) {
            if (moves_equal(&rs.mvlist[i], &rs.prev_best)) {
                std::memmove(&rs.mvlist[1], &rs.mvlist[0], sizeof(move_t) * static_cast<size_t>(i));
                rs.mvlist[0] = rs.prev_best;
                break;
            }
        }
    }

    // 4. The root never cuts off: beta stays at its ceiling and only alpha rises.
    pv_t wpv;
    for (int i = 0; i < rs.lc; ++i) {
        if (abort_flag) return 0;
        const move_t m = rs.mvlist[i];
        const int sc = srch(p, alpha, -NO_SCORE, depth - m.steps, m.steps, m, &wpv, 0);
        if (is_duplicate(sc) || sc <= best_score) continue;
        rs.prev_best = m;
        main_line->pv[0] = m;
        main_line->count = 1;
        pv_append(main_line, &wpv);
        best_score = sc;
        if (sc >= -NO_SCORE) break;  // the opponent is left without a step
        if (sc > alpha) alpha = sc;
    }
    return best_score;
}

std::span<const move_t> root_moves() { return {rs.mvlist, static_cast<size_t>(rs.lc)}; }

void note_game(const position *p) { game.build(p); }

void clear_search_state() {
    std::memset(trans_tabs, 0, sizeof trans_tabs);
    std::memset(age, 0, sizeof age);
    std::memset(kill, 0, sizeof kill);
    poll_count = 0;
    rs = root_state{};
    game.root = nullptr;
    game.complete = false;
}

pv_t begin_search(position *p) {
    // 1-3. The clock starts, the table header is written, the counters are cleared.
    start_time = seconds();
    if (flog) {
        fputs("\nDepth   Elapsed      Knps    Eval  Main Line\n", flog);
        fputs("-----  --------  --------  ------  ------------------------------------------\n",
              flog);
    }
    nodec = 0;
    abort_flag = 0;
    pv_t main_line;
    main_line.count = 0;
    pv_t cur_main;  // the line of the last completed iteration
    cur_main.count = 0;
    char buf[LINE_TEXT_MAX];

    // 4. One iteration per depth and a row for each; an iteration cut short by the step or the
    // time limit gets the aborted row, showing the last completed line, and the node count.
    for (int d = 2; d <= MAX_DEPTH; ++d) {
        int sc = 0;
        if (step_level > 0 && d > step_level) abort_flag = 1;
        if (!abort_flag) sc = root(p, d, &main_line);
        if (!abort_flag) cur_main = main_line;

        get_pv(buf, &cur_main);
        double et = seconds() - start_time;
        if (et < 0.01) et = 0.01;
        const double knps = static_cast<double>(nodec) / et / 1000;
        if (flog) {
            if (abort_flag) {
                fprintf(flog, "   --  %8.1f  %8.1f      --  %s\n", et, knps, buf);
                fprintf(flog, "   --    node count = %" PRIu64 "\n", nodec);
            } else {
                fprintf(flog, "%5d  %8.1f  %8.1f  %6d  %s\n", d, et, knps, sc, buf);
            }
            fflush(flog);
        }

        // A decided score (a win, a loss, no step for a side, no scored first move) ends it.
        if (abort_flag || sc > 99900 || sc < -99900) break;
    }
    return cur_main;
}

}  // namespace search
