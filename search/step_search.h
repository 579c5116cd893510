// The step search and the root search behind search::begin_search, exposed for tests and
// benchmarks.
//
// The tree is made of single steps and two-step pushes and pulls; four steps make a turn and the
// score changes sign only where a turn ends. Depths and step plies are counted in steps.
#pragma once

#include <span>

#include "core/movegen.h"
#include "core/types.h"

// One duplicate-table entry: which (board, steps taken in the turn) was reached in which
// generation of its table. No scores are kept.
struct trans_t {
    u64 tkey;
    int age;
};

namespace search {

constexpr int TURN_LEVELS = 8;     // turn levels below the root; depth 20 completes at most 5
constexpr int TABLE_SIZE = 65536;  // slots per table, indexed by the low 16 bits of a signature
constexpr int KILLER_PLIES = 100;  // step plies with a killer; depth 20 uses plies 1 ... 19
constexpr int MAX_DEPTH = 20;      // deepest iteration, in steps

constexpr int NO_SCORE = -9999999;   // no move obtained a score; seen from the other side: +
constexpr int DUPLICATE = 99999999;  // the move repeats a position; never a score
constexpr int WIN = 99999;           // minus the turns completed on the path

extern trans_t trans_tabs[TURN_LEVELS][TABLE_SIZE];
extern int age[TURN_LEVELS];
extern move_t kill[KILLER_PLIES];

// Makes `move` (one step, or a push or pull) from p and searches `depth` more steps below it.
// alpha/beta and the result speak for the side to move after `move`; fail-soft. Returns
// DUPLICATE when the position after `move` was already searched in this turn or repeats the game.
// `ssteps` is the step ply after `move`, `ply_of_search` the turns completed before p.
int srch(const position *p, int alpha, int beta, int depth, int ssteps, const move_t &move,
         pv_t *line, int ply_of_search);

// One iteration at `depth` steps over the first moves of p; the first moves are generated and
// shuffled when depth is 2 and kept for the deeper iterations. Writes main_line only when a first
// move improves on the best score.
int root(position *p, int depth, pv_t *main_line);

// Exchanges every move of the list with one drawn from the whole list by rand().
void scramble(int lc, move_t *mvlist);

// Appends b's moves to a, keeping a within its 32 moves.
void pv_append(pv_t *a, const pv_t *b);

// Takes p and the game behind it as the boards the root side's turns may not recreate; each root
// iteration does this for its position. Without it the test walks the chain of positions.
void note_game(const position *p);

// The root's first moves in their current order (after the latest iteration).
std::span<const move_t> root_moves();

// Puts the tables, generations, killers and the root's first-move list back to how a run starts.
void clear_search_state();

}  // namespace search
