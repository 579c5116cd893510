#include "search/search.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/clock.h"
#include "core/make_move.h"
#include "core/movegen.h"
#include "core/platform.h"
#include "core/position.h"
#include "core/stream.h"
#include "core/zobrist.h"
#include "driver/progress.h"
#include "driver/settings.h"
#include "notation/writer.h"
#include "search/eval.h"
#include "search/fast_paths.h"
#include "search/step_search.h"

namespace search {

// The boards of the root position and of every position of the game before it, so the root
// side's repetition test does not walk the whole game at every turn end. Rebuilt by each root
// iteration; a chain too long for the table is walked instead.
struct searcher::game_boards {
    static constexpr int SIZE = 1 << 15;
    static constexpr int LEAST = 256;  // the fewest slots a game uses
    const position *root = nullptr;
    bool complete = false;
    int mask = LEAST - 1;  // the slots in use are 0 ... mask: at least twice the game's boards
    u64 key[SIZE];
    bool used[SIZE];

    int slot(u64 sig) const { return static_cast<int>(sig & static_cast<u64>(mask)); }

    void build(const position *p) {
        root = p;
        complete = false;
        // Only as many slots as the game needs are cleared and probed: a short game touches a
        // few pages of the table, not all of it.
        int n = 0;
        for (const position *h = p; h != nullptr && n <= SIZE / 2; h = h->his) ++n;
        if (n > SIZE / 2) return;
        int size = LEAST;
        while (size < 2 * n) size *= 2;
        mask = size - 1;
        std::memset(used, 0, static_cast<size_t>(size));
        for (const position *h = p; h != nullptr; h = h->his) {
            int i = slot(h->signature);
            while (used[i] && key[i] != h->signature) i = (i + 1) & mask;
            used[i] = true;
            key[i] = h->signature;
        }
        complete = true;
    }

    bool contains(u64 sig) const {
        for (int i = slot(sig); used[i]; i = (i + 1) & mask)
            if (key[i] == sig) return true;
        return false;
    }
};

// Which slots of each duplicate table were written in the table's current generation. Only such
// an entry can match (generations only grow), and a table gets a new generation every time its
// turn starts in the tree, so nearly every slot a probe lands on is stale: a cache miss in a
// megabyte of table that tells nothing. The bits answer those probes from 8 KB; the table is
// read only where this generation wrote.
struct searcher::fresh_slots {
    static constexpr int LISTED = 64;  // slots remembered one by one for a cheap reset
    int generation = 0;
    int count = 0;
    uint16_t listed[LISTED];
    u64 bits[TABLE_SIZE / 64];

    // Makes the bits those of generation g, all clear.
    void open(int g) {
        if (count <= LISTED) {
            for (int i = 0; i < count; ++i) bits[listed[i] >> 6] = 0;
        } else {
            std::memset(bits, 0, sizeof bits);
        }
        count = 0;
        generation = g;
    }

    // Whether slot was written in this generation; it is marked as written from now on.
    bool test_and_set(unsigned slot) {
        u64 &word = bits[slot >> 6];
        const u64 b = u64{1} << (slot & 63);
        if (word & b) return true;
        word |= b;
        if (count < LISTED) listed[count] = static_cast<uint16_t>(slot);
        ++count;
        return false;
    }
};

// Everything large a searcher holds, in one block of zeroed memory: a search touches only the
// parts it reaches, as it would touch tables in static memory.
struct searcher::tables {
    trans_t trans_tabs[TURN_LEVELS][TABLE_SIZE];
    fresh_slots fresh[TURN_LEVELS];
    game_boards game;
};

// Zeroed memory for the tables, asked to be backed by huge pages before it is first touched:
// the tables are read at random all over, which would otherwise cost a miss in the address
// translation caches too. The block comes zeroed and untouched from the system (map_zeroed), so
// a search pays only for the pages it reaches, and the zero bytes are a valid `tables` (all its
// members are plain data).
namespace {
// The bytes of a block of zeroed memory that holds a T (map_zeroed takes whole 16 KB).
template <class T>
constexpr size_t zeroed_bytes = (sizeof(T) + 16383) / 16384 * 16384;
}  // namespace

searcher::tables *searcher::new_tables() {
    void *block = map_zeroed(zeroed_bytes<tables>);
    if (block == nullptr) throw std::bad_alloc();
    advise_huge_pages(block, sizeof(searcher::tables));
    return static_cast<searcher::tables *>(block);
}

searcher::searcher(const search_limits &l, FILE *log) : searcher(l, log, new_tables()) {}

searcher::searcher(const search_limits &l, FILE *log, tables *t)
    : limits(l), flog(log), trans_tabs(t->trans_tabs), tables_(t) {}

searcher::~searcher() { unmap_zeroed(tables_, zeroed_bytes<tables>); }

// The table of turn level `level` as its probes use it, its fresh bits opened for the level's
// generation. Generation 0 is that of zeroed tables, whose every entry counts: only the table
// tells. A table other than the level's own is not tracked either.
inline searcher::turn_table searcher::table_of(trans_t *table, int level) {
    const int gen = age[level];
    fresh_slots *f = nullptr;
    if (gen != 0 && table == trans_tabs[level]) {
        f = &tables_->fresh[level];
        if (f->generation != gen) f->open(gen);
    }
    return {table, f, gen};
}

// Whether the (board, steps) key was already reached in the table's generation; records it
// otherwise, overwriting the slot whatever it held.
inline bool searcher::seen(const turn_table &t, u64 signature, u64 key) {
    const unsigned add = static_cast<unsigned>(signature & TABLE_INDEX);
    trans_t &slot = t.slots[add];
    if ((t.fresh == nullptr || t.fresh->test_and_set(add)) && slot.age == t.gen && slot.tkey == key)
        return true;
    slot.tkey = key;
    slot.age = t.gen;
    return false;
}

inline bool searcher::seen_in_turn(trans_t *table, int level, u64 signature, u64 key) {
    return seen(table_of(table, level), signature, key);
}

// True when some position of the chain behind cur (this turn so far, the root, the game before
// it) has cur's board.
inline bool searcher::repeats_game(const position *cur) const {
    return repeats_game(cur->his, cur->signature);
}

// The same test for a board with signature sig made from the position `from`.
inline bool searcher::repeats_game(const position *from, u64 sig) const {
    const game_boards &game = tables_->game;
    for (const position *h = from; h != nullptr; h = h->his) {
        if (h == game.root && game.complete) return game.contains(sig);
        if (h->signature == sig) return true;
    }
    return false;
}

namespace {

// Pushes, then pulls (only when two more steps fit), then single steps of p into list.
inline int generate(const position *p, move_t *list, bool two_step) {
    return gen_search_units(p, std::span<move_t>(list, MAX_UNITS), two_step);
}

inline bool is_duplicate(int sc) { return sc == DUPLICATE || -sc == DUPLICATE; }

}  // namespace

void pv_append(pv_t *a, const pv_t *b) {
    int n = b->count;
    if (n > PV_MAX - a->count) n = PV_MAX - a->count;
    if (n <= 0) return;
    std::memcpy(&a->pv[a->count], &b->pv[0], sizeof(move_t) * static_cast<size_t>(n));
    a->count += n;
}

// Steps 1-2 of a call: whether the time is spent, so that nothing more is searched. Untimed
// (Timed false) below a call that found the search without a time limit and not aborted:
// nothing can abort it there, and neither the flag nor the clock is looked at.
template <bool Timed>
[[gnu::always_inline]] inline bool searcher::time_spent() {
    if constexpr (!Timed) return false;
    if (abort_flag) return true;
    if ((++poll_count_ & (POLL_INTERVAL - 1)) == 0 && seconds() - start_time >= limits.time_level) {
        abort_flag = 1;
        return true;
    }
    return false;
}

// Steps 1-5 of a call for `move` from p: the abort test, the clock, the move made into *cur and
// counted, the duplicate test. False when the call ends there, with its result in *result.
// With Settled, p is well-formed and settled and the cheaper move maker serves.
template <bool Settled, bool Timed>
[[gnu::always_inline]] inline bool searcher::enter(const position *p, const move_t &move,
                                                   int ply_of_search, position *cur, int *mv_stat,
                                                   int *result) {
    if (time_spent<Timed>()) {
        *result = 0;
        return false;
    }
    *mv_stat = Settled ? make_move_settled(p, cur, move) : make_move(p, cur, move);
    nodec += static_cast<u64>(move.steps);
    const u64 psig = cur->signature ^ zobrist[0][0][cur->steps];
    if (seen_in_turn(static_cast<trans_t *>(cur->trans), ply_of_search, cur->signature, psig)) {
        *result = DUPLICATE;
        return false;
    }
    return true;
}

// Steps 6-8: the end of a turn, a decided position, the horizon. False when the call ends
// there, with its result in *result; otherwise cur, mv_stat and ply_of_search are those of the
// moves to come.
[[gnu::always_inline]] inline bool searcher::settle(position *cur, int *mv_stat, int depth,
                                                    int *ply_of_search, int *result) {
    // 6. Turn end: the root side's turn may not recreate a position of the game or of the turn.
    if (cur->steps == 4) {
        if (*ply_of_search == 0 && repeats_game(cur)) {
            *result = DUPLICATE;
            return false;
        }
        const int level = ++*ply_of_search;
        ++cur->ply;
        next_generation(level);
        *mv_stat = -*mv_stat;
        cur->steps = 0;
        cur->trans = trans_tabs[level];
    }

    // 7. A rabbit on its goal rank decides at once; quicker wins score higher.
    if (*mv_stat != 0) {
        *result = *mv_stat == 1 ? WIN - *ply_of_search : *ply_of_search - WIN;
        return false;
    }

    // 8. Horizon.
    if (depth == 0) {
        if (*ply_of_search == 0 && repeats_game(cur)) {
            *result = DUPLICATE;
        } else {
            *result = eval(cur);
        }
        return false;
    }
    return true;
}

namespace {

// Whether the whole tree below p is regular: every position in it well-formed, settled once a
// move made it, and small enough that no move list is cut short (the pieces of either side only
// become fewer). Then the cheaper move maker and the first move found from the rules serve
// everywhere below.
inline bool regular_tree(const position *p) {
    if (!well_formed(p)) return false;
    for (int c = 0; c < 2; ++c) {
        const int pieces = bit_count(p->bd[c][0]);
        const int pushers = pieces - bit_count(p->bd[c][1]);
        if (4 * pieces + 24 * pushers > MAX_UNITS) return false;
    }
    return true;
}

}  // namespace

// eval's shares of a position, handed down the tree: a move that captures nothing changes at
// most one rabbit's reward (eval_shares), so the shares of the position it makes follow from
// those of the position it leaves. UNKNOWN (in of[0]) where they are yet to be found.
struct searcher::shares : eval_shares {
    static constexpr int UNKNOWN = INT_MIN;
    shares() : eval_shares{{UNKNOWN, UNKNOWN}} {}
    // The shares, found first from p (the position they are of) where they are UNKNOWN.
    const shares &of_position(const position *p) {
        if (of[0] == UNKNOWN) static_cast<eval_shares &>(*this) = shares_of(p);
        return *this;
    }
};

// Steps 9-12 for the position cur, which has steps left to search below it. line is empty.
// Regular: the tree cur belongs to is regular (regular_tree). Timed: see time_spent. sides: eval's
// shares of cur as handed down, else found where a move first needs them.
template <bool Regular, bool Timed>
int searcher::expand(position *cur, int alpha, int beta, int depth, int ssteps, pv_t *line,
                     int ply_of_search, shares sides) {
    int best = NO_SCORE;
    pv_t wpv;
    // The position a move makes: steps 1-8 of the call for it are done here, so that a move to
    // a position already searched in this turn, or to the horizon, costs no call.
    position next;
    // Every move from cur probes the table of cur's turn, in the same generation.
    const turn_table table = table_of(static_cast<trans_t *>(cur->trans), ply_of_search);

    // 11 (for one move). Alpha-beta; the window flips only where a move ends the turn. True
    // when m cuts off. The window below m is worked out only where a call needs it.
    auto search_move = [&](const move_t &m) __attribute__((always_inline)) {
        const int steps = cur->steps + m.steps;
        const bool flip = steps == 4;
        int sc, mv_stat, level = ply_of_search;
        wpv.count = 0;
        // Every move searched here comes from the node's list (or is the killer found in it),
        // so it is a unit (is_unit).
        if (Regular) {
            // 1-5 with the move made only past the duplicate test: its signature and captures
            // are found from cur. Nearly half the moves end there, and most of the others
            // reach the horizon capturing nothing, where the new position is known well enough
            // from cur and the move (6-8 below, as settle does them).
            if (time_spent<Timed>()) {
                sc = 0;
            } else {
                nodec += static_cast<u64>(m.steps);
                u64 lost;
                const u64 sig = unit_signature_settled(cur, m, &lost);
                if (seen(table, sig, sig ^ zobrist[0][0][steps])) return false;
                if (depth == m.steps) {
                    // A move to the horizon: 6-8 below, as settle does them, without making it.
                    // It moves at most one rabbit (a rabbit never pushes or pulls), cur has
                    // none on a goal rank, and no goal rank holds a trap.
                    int ply = cur->ply;
                    if (steps == 4) {
                        if (level == 0 && repeats_game(cur, sig)) return false;
                        next_generation(++level);
                        ++ply;
                    }
                    const int s = ply & 1;
                    const step_t *r = rabbit_step(m);
                    if (r != nullptr && (bit(r->tsq) & win_rank[r->col]) != 0) {
                        sc = r->col == s ? WIN - level : level - WIN;
                    } else {
                        if (level == 0 && repeats_game(cur, sig)) return false;
                        if (lost != 0) {
                            sc = score_of(shares_after(cur, sides.of_position(cur), m), s);
                        } else {
                            sc = score_of(sides.of_position(cur), s);
                            if (r != nullptr)
                                sc += r->col == s ? reward_change(*r) : -reward_change(*r);
                        }
                    }
                } else {
                    mv_stat = make_move_settled(cur, &next, m);
                    if (settle(&next, &mv_stat, depth - m.steps, &level, &sc)) {
                        shares below;
                        if (lost != 0) {
                            static_cast<eval_shares &>(below) =
                                shares_after(cur, sides.of_position(cur), m);
                        } else {
                            below = sides.of_position(cur);
                            if (const step_t *r = rabbit_step(m))
                                below.of[r->col] += reward_change(*r);
                        }
                        sc = expand<Regular, Timed>(&next, flip ? -beta : alpha,
                                                    flip ? -alpha : beta, depth - m.steps,
                                                    ssteps + m.steps, &wpv, level, below);
                    }
                }
            }
        } else if (enter<Regular, Timed>(cur, m, ply_of_search, &next, &mv_stat, &sc)) {
            if (settle(&next, &mv_stat, depth - m.steps, &level, &sc))
                sc = expand<Regular, Timed>(&next, flip ? -beta : alpha, flip ? -alpha : beta,
                                            depth - m.steps, ssteps + m.steps, &wpv, level, {});
        }
        if (flip) sc = -sc;
        if (is_duplicate(sc) || sc <= best) return false;
        line->pv[0] = m;
        line->count = 1;
        pv_append(line, &wpv);
        best = sc;
        if (sc >= beta) {
            kill[ssteps] = m;
            return true;
        }
        if (sc > alpha) alpha = sc;
        return false;
    };
    // 9. Pushes and pulls only where two steps fit into the turn and the depth.
    const bool two_step = cur->steps <= 2 && depth >= 2;
    const bool use_killer = depth > 2 && limits.playrand != 1;

    // Most nodes that cut off do so on the first move they search: the killer when the list
    // holds it, else the list's first unit. That move is found from the rules and searched
    // before the rest of the list is made; nothing the search below it does changes the list or
    // this ply's killer. Only done where the list cannot be cut short by its capacity.
    int from = 0;
    if (Regular || search_units_fit(cur, two_step)) {
        move_t first;
        if (use_killer && search_units_hold(cur, kill[ssteps], two_step))
            first = kill[ssteps];
        else if (!first_search_unit(cur, &first, two_step))
            return best;  // no move at all
        if (search_move(first)) return best;
        from = 1;
    }

    move_t mvlist[MAX_UNITS];
    const int lc = generate(cur, mvlist, two_step);

    // 10. The killer of this step ply goes first.
    if (use_killer) {
        for (int i = 0; i < lc; ++i) {
            if (moves_equal(&mvlist[i], &kill[ssteps])) {
                const move_t t = mvlist[i];
                mvlist[i] = mvlist[0];
                mvlist[0] = t;
                break;
            }
        }
    }

    // 11. The rest of the list, in order.
    for (int i = from; i < lc; ++i)
        if (search_move(mvlist[i])) return best;

    // 12. NO_SCORE when the list was empty or every move was ignored.
    return best;
}

int searcher::srch(const position *p, int alpha, int beta, int depth, int ssteps,
                   const move_t &move, pv_t *line, int ply_of_search) {
    // 1-5. The line starts empty; nothing is searched once the time is spent; the move is made
    // and counted; a (board, steps taken) already reached in this generation of the turn is not
    // searched again.
    line->count = 0;
    position cur;
    int mv_stat, result;
    if (!enter<false, true>(p, move, ply_of_search, &cur, &mv_stat, &result)) return result;
    // 6-8.
    if (!settle(&cur, &mv_stat, depth, &ply_of_search, &result)) return result;
    // 9-12. Nothing aborts a search without a time limit (the abort test above passed): its
    // tree polls no clock.
    const bool timed = limits.time_level < NO_TIME_LIMIT;
    if (regular_tree(p)) {
        if (timed)
            return expand<true, true>(&cur, alpha, beta, depth, ssteps, line, ply_of_search, {});
        return expand<true, false>(&cur, alpha, beta, depth, ssteps, line, ply_of_search, {});
    }
    if (timed)
        return expand<false, true>(&cur, alpha, beta, depth, ssteps, line, ply_of_search, {});
    return expand<false, false>(&cur, alpha, beta, depth, ssteps, line, ply_of_search, {});
}

void scramble(int lc, move_t *mvlist) {
    for (int i = 0; i < lc; ++i) {
        const int r = stream_draw() % lc;
        const move_t t = mvlist[i];
        mvlist[i] = mvlist[r];
        mvlist[r] = t;
    }
}

int searcher::root(position *p, int depth, pv_t *main_line) {
    // 1. A fresh generation of the root side's table. No entry of an older generation can match
    // (its fresh bits are opened clear), so the table itself is not cleared: a short search
    // touches only the pages it writes.
    p->steps = 0;
    p->trans = trans_tabs[0];
    int alpha = NO_SCORE;
    int best_score = NO_SCORE;
    next_generation(0);
    note_game(p);

    if (depth == 2) {
        // 2. The first moves are generated and shuffled once.
        rs_.lc = generate(p, rs_.mvlist, true);
        scramble(rs_.lc, rs_.mvlist);
    } else {
        // 3. The previous best first move goes first; the others keep their order.
        for (int i = 0; i < rs_.lc; ++i) {
            if (moves_equal(&rs_.mvlist[i], &rs_.prev_best)) {
                std::memmove(&rs_.mvlist[1], &rs_.mvlist[0],
                             sizeof(move_t) * static_cast<size_t>(i));
                rs_.mvlist[0] = rs_.prev_best;
                break;
            }
        }
    }

    // 4. The root never cuts off: beta stays at its ceiling and only alpha rises.
    pv_t wpv;
    for (int i = 0; i < rs_.lc; ++i) {
        if (abort_flag) return 0;
        const move_t m = rs_.mvlist[i];
        const int sc = srch(p, alpha, -NO_SCORE, depth - m.steps, m.steps, m, &wpv, 0);
        if (is_duplicate(sc) || sc <= best_score) continue;
        rs_.prev_best = m;
        main_line->pv[0] = m;
        main_line->count = 1;
        pv_append(main_line, &wpv);
        best_score = sc;
        if (sc >= -NO_SCORE) break;  // the opponent is left without a step
        if (sc > alpha) alpha = sc;
    }
    return best_score;
}

void searcher::note_game(const position *p) { tables_->game.build(p); }

pv_t searcher::begin_search(position *p) {
    // 1-3. The clock starts, the table header is written, the counters are cleared.
    start_time = seconds();
    const progress_table table(flog, start_time);
    table.header();
    nodec = 0;
    abort_flag = 0;
    pv_t main_line;
    main_line.count = 0;
    pv_t cur_main;  // the line of the last completed iteration
    cur_main.count = 0;

    // 4. One iteration per depth and a row for each; an iteration cut short by the step or the
    // time limit gets the aborted row, showing the last completed line, and the node count.
    for (int d = 2; d <= MAX_DEPTH; ++d) {
        int sc = 0;
        if (limits.step_level > 0 && d > limits.step_level) abort_flag = 1;
        if (!abort_flag) sc = root(p, d, &main_line);
        if (!abort_flag) cur_main = main_line;

        if (abort_flag)
            table.aborted_row(nodec, cur_main);
        else
            table.row(d, sc, nodec, cur_main);

        // A decided score (a win, a loss, no step for a side, no scored first move) ends it.
        if (abort_flag || sc > DECIDED || sc < -DECIDED) break;
    }
    return cur_main;
}

pv_t begin_search(const settings &set, position *p) {
    const auto s = std::make_unique<searcher>(limits_of(set), set.flog);
    return s->begin_search(p);
}

}  // namespace search
