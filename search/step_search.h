// The step search and the root search behind search::begin_search, exposed for tests and
// benchmarks.
//
// The tree is made of single steps and two-step pushes and pulls; four steps make a turn and the
// score changes sign only where a turn ends. Depths and step plies are counted in steps.
#pragma once

#include <cstdio>
#include <span>

#include "core/movegen.h"
#include "core/types.h"
#include "driver/settings.h"

// One duplicate-table entry: which (board, steps taken in the turn) was reached in which
// generation of its table. No scores are kept.
struct trans_t {
    u64 tkey;
    int age;
};

namespace search {

// Moves a variation holds.
constexpr int PV_MAX = static_cast<int>(sizeof(pv_t::pv) / sizeof(move_t));

constexpr int TURN_LEVELS = 8;     // turn levels below the root; depth 20 completes at most 5
constexpr int TABLE_SIZE = 65536;  // slots per table, indexed by the low 16 bits of a signature
constexpr u64 TABLE_INDEX = TABLE_SIZE - 1;  // the bits of a signature that pick its slot
constexpr int KILLER_PLIES = 100;  // step plies with a killer; depth 20 uses plies 1 ... 19
constexpr int MAX_DEPTH = 20;      // deepest iteration, in steps

constexpr int NO_SCORE = -9999999;   // no move obtained a score; seen from the other side: +
constexpr int DUPLICATE = 99999999;  // the move repeats a position; never a score
constexpr int WIN = 99999;           // minus the turns completed on the path
// A score beyond plus or minus DECIDED is decided: a win or a loss, no step for a side, no
// scored first move.
constexpr int DECIDED = 99900;
// The clock is read once every POLL_INTERVAL calls of srch (when the low bits of the count wrap).
constexpr unsigned POLL_INTERVAL = 0x10000;

// What bounds one search.
struct search_limits {
    double time_level = NO_TIME_LIMIT;  // seconds allowed; NO_TIME_LIMIT or more: no limit
    int step_level = 0;                 // deepest iteration in steps; 0 = no depth limit
    int playrand = 0;                   // random play: 1 switches the killer moves off
};

// The limits a program's settings give.
inline search_limits limits_of(const settings &s) {
    return {s.time_level, s.step_level, s.playrand};
}

// One searcher: its duplicate tables and their generations, its killers, the root's list of
// first moves and its counters. A fresh one is the state a run starts with. The tables (8 MB)
// are allocated apart, once per searcher, so the object itself stays small.
class searcher {
public:
    explicit searcher(const search_limits &limits, FILE *flog = nullptr);
    ~searcher();
    searcher(const searcher &) = delete;
    searcher &operator=(const searcher &) = delete;

    // Deepens from 2 steps up to the step or time limit and returns the variation of the last
    // completed iteration (the bot's turn first). Writes the progress table to flog.
    pv_t begin_search(position *p);

    // One iteration at `depth` steps over the first moves of p; the first moves are generated
    // and shuffled when depth is 2 and kept for the deeper iterations. Writes main_line only when
    // a first move improves on the best score.
    int root(position *p, int depth, pv_t *main_line);

    // Makes `move` (one step, or a push or pull) from p and searches `depth` more steps below
    // it. alpha/beta and the result speak for the side to move after `move`; fail-soft. Returns
    // DUPLICATE when the position after `move` was already searched in this turn or repeats the
    // game. `ssteps` is the step ply after `move`, `ply_of_search` the turns completed before p.
    int srch(const position *p, int alpha, int beta, int depth, int ssteps, const move_t &move,
             pv_t *line, int ply_of_search);

    // Takes p and the game behind it as the boards the root side's turns may not recreate; each
    // root iteration does this for its position. Without it the test walks the chain of
    // positions.
    void note_game(const position *p);

    // The root's first moves in their current order (after the latest iteration).
    std::span<const move_t> root_moves() const { return {rs_.mvlist, static_cast<size_t>(rs_.lc)}; }

    search_limits limits;
    FILE *flog;             // the progress table's log, or null
    u64 nodec = 0;          // steps made since the search began
    double start_time = 0;  // seconds on the wall clock when the search began
    int abort_flag = 0;     // the time allowance is spent

    trans_t (*const trans_tabs)[TABLE_SIZE];  // one duplicate table per turn level
    int age[TURN_LEVELS] = {};                // each table's current generation
    move_t kill[KILLER_PLIES] = {};           // per step ply, the last move that cut off

private:
    struct fresh_slots;
    struct game_boards;
    struct tables;
    static tables *new_tables();

    searcher(const search_limits &limits, FILE *flog, tables *t);

    template <bool Settled, bool Timed>
    bool enter(const position *p, const move_t &move, int ply_of_search, position *cur,
               int *mv_stat, int *result);
    bool settle(position *cur, int *mv_stat, int depth, int *ply_of_search, int *result);
    struct shares;
    template <bool Regular, bool Timed>
    int expand(position *cur, int alpha, int beta, int depth, int ssteps, pv_t *line,
               int ply_of_search, shares sides);
    struct turn_table {
        trans_t *slots;
        fresh_slots *fresh;  // the bits of the table's fresh slots, or null when not tracked
        int gen;
    };
    turn_table table_of(trans_t *table, int level);
    static bool seen(const turn_table &t, u64 signature, u64 key);
    bool seen_in_turn(trans_t *table, int level, u64 signature, u64 key);
    bool repeats_game(const position *cur) const;
    bool repeats_game(const position *from, u64 sig) const;
    template <bool Timed>
    bool time_spent();
    void next_generation(int level) {
        // Generations only grow; a very long search may run one past INT_MAX, which wraps.
        age[level] = static_cast<int>(static_cast<unsigned>(age[level]) + 1u);
    }

    tables *const tables_;     // the duplicate tables, the bits of their fresh slots, the game
    unsigned poll_count_ = 0;  // calls of srch that got past the abort test

    // The root's first moves, kept from the first iteration to the last.
    struct root_state {
        move_t mvlist[MAX_UNITS];
        int lc = 0;
        move_t prev_best{};  // best first move of the latest iteration that scored one
    } rs_;
};

// Exchanges every move of the list with one drawn from the whole list by stream_draw().
void scramble(int lc, move_t *mvlist);

// Appends b's moves to a, keeping a within its PV_MAX moves.
void pv_append(pv_t *a, const pv_t *b);

}  // namespace search
