// A slow, plain statement of the rules of one turn, square by square, for checking the move
// lists of the bots. Nothing here uses bitboards or the bots' generators.
//
// A board is 64 squares (a8 = 0 ... h1 = 63), each empty or holding one piece. A turn is one to
// four steps made of units: a single step of a piece of the side to move, or a push or a pull
// (two steps) of a weaker enemy piece. After every step, every piece on a trap square (c6, f6,
// c3, f3) with no piece of its own colour beside it is removed.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/types.h"

namespace reference_rules {

struct board {
    std::array<int, 64> sq{};  // 0: empty; otherwise colour * 8 + type (type 1 rabbit ... 6)
    int side = 0;              // the side to move, 0 white, 1 black
};

// The board of a position, read square by square. The position must hold at most one piece on
// a square.
board from_position(const position &p);

// The placement as 64 piece letters ('-' for an empty square), rank 8 first.
std::string placement(const board &b);

// A single step (one entry) or a push or pull (two entries), in the order they are made.
struct unit {
    int steps = 0;
    step_t list[2]{};
};

// Every unit the side to move has on b that fits in `room` more steps (single steps need one,
// pushes and pulls two), in this order: single steps, then pushes, then pulls; within each kind
// by the acting piece's type, weakest first, then by its square from h1 down to a8, then by the
// victim's square and the destination, each taken among the neighbours toward rank 1, toward
// file h, toward file a, toward rank 8.
std::vector<unit> units(const board &b, int room);

// Makes one step on b (the piece on s.fsq goes to s.tsq), then removes unguarded pieces on traps.
void play(board &b, step_t s);

// 1 when a rabbit of `side` stands on its goal rank, else -1 when one of the other side stands on
// its own goal rank, else 0.
int goal(const board &b, int side);

// Every placement the side to move can reach in one turn of one to four steps (the start
// placement included when some turn comes back to it). Turns go on past a rabbit on its goal rank.
std::unordered_set<std::string> reachable(const board &b);

// The board after m when m is a legal turn from b (its steps split into legal units, each step
// naming the piece that stands on its square), nothing otherwise.
std::optional<board> play_turn(const board &b, const move_t &m);

// The list of moves built by "first arrival wins": the units of b, then, entry after entry, an
// entry reaching a placement seen before is erased; any other entry with steps left and no rabbit
// on a goal rank gets its units appended. Placements, not signatures, tell positions apart;
// the empty board (signature 0, which the signature set never finds) is new at every arrival.
struct listed {
    move_t move{};
    bool erased = false;
};
std::vector<listed> first_arrival_list(const board &b);

}  // namespace reference_rules
