// The rules of the game, each written once: the traps and what they capture, which pieces are
// stronger, freezing, the directions a piece may step in (a rabbit never steps back), pushes and
// pulls, the goal and elimination. The move generators, the move maker, the step search, the
// random mover, the referee and the viewer all use these, so a rule changes in one place. They are
// inline one-liners where the search runs them at every node.
#pragma once

#include <cstdint>

#include "core/bitboard.h"
#include "core/position.h"
#include "core/types.h"

// ---- Traps ----------------------------------------------------------------------------------

constexpr u64 TRAP_SQUARES = 0x0000240000240000ull;  // c6, f6, c3, f3

// The trap squares beside each square. No square touches two traps.
constexpr auto TRAPS_BESIDE = [] {
    struct table {
        u64 at[64];
    } t{};
    for (int sq = 0; sq < 64; ++sq) t.at[sq] = neighbors_of(bit(sq)) & TRAP_SQUARES;
    return t;
}();

// The pieces of `own` (one colour's union board) standing on a square of `traps` with no piece
// of `own` beside them: the ones a trap captures. The traps stand on files c and f, so the
// neighbours of a trap square need no edge masks.
constexpr u64 unguarded_on(u64 own, u64 traps) {
    const u64 x = own & traps;
    if (x == 0) return 0;
    return x & ~((own << 1) | (own >> 1) | (own << 8) | (own >> 8));
}

// The pieces colour c loses when one of its pieces steps from fsq to tsq on a settled board (no
// piece unguarded on a trap), given `own`, c's union board before the step: at most one, on the
// trap beside fsq (the piece itself arriving there, or one it was guarding). Nothing else can
// become unguarded, and the other colour loses nothing.
// The squares may be int or unsigned (as read from a step word); the trap table is looked up
// with the type given, so each caller compiles as if it had written the lookup itself.
template <class Square>
constexpr u64 lost_by_settled_step(u64 own, Square fsq, Square tsq) {
    return unguarded_on(own ^ bit(static_cast<int>(fsq)) ^ bit(static_cast<int>(tsq)),
                        TRAPS_BESIDE.at[fsq]);
}

// ---- Strength -------------------------------------------------------------------------------

// The types' names, by type (index 0 unused): what a page calls the pieces it draws by letter.
constexpr const char *PIECE_NAMES[7] = {"", "rabbit", "cat", "dog", "horse", "camel", "elephant"};

// The types are strengths: elephant 6 down to rabbit 1. Only a stronger enemy piece freezes a
// piece, and a piece pushes or pulls only weaker ones. Walking the types weakest first, the
// enemy pieces stronger than a type are those stronger than the type below it, less the ones of
// that type; the walks of the generators carry them from one type to the next with these
// one-liners, and stronger_enemies gives them for a single type. Everything is read from the
// enemy's union board and its type boards as they stand, so a malformed position (a square held
// twice, a union board that is not the union of the type boards) is read alike everywhere.

// The enemy pieces stronger than type typ, from `stronger_than_below`, those stronger than type
// typ - 1, and `enemy`, the enemy's boards (bd[col ^ 1]): the ones of type typ drop out.
constexpr u64 stronger_enemies_next(u64 stronger_than_below, const u64 (&enemy)[7], int typ) {
    return stronger_than_below & ~enemy[typ];
}

// The enemy pieces weaker than type typ, from `weaker_than_below`, those weaker than type
// typ - 1, and `enemy`, the enemy's boards: the ones of type typ - 1 join them.
constexpr u64 weaker_enemies_next(u64 weaker_than_below, const u64 (&enemy)[7], int typ) {
    return weaker_than_below | enemy[typ - 1];
}

// The enemy pieces (colour col ^ 1) stronger than a piece of type typ: all of them (the enemy's
// union board) for type 0, and fewer for every type up.
constexpr u64 stronger_enemies(const position *p, int col, int typ) {
    const u64(&enemy)[7] = p->bd[col ^ 1];
    u64 stronger = enemy[0];
    for (int t = 1; t <= typ; ++t) stronger = stronger_enemies_next(stronger, enemy, t);
    return stronger;
}

// ---- Freezing -------------------------------------------------------------------------------

// A piece next to a stronger enemy piece with no friendly piece beside it is frozen: it cannot
// act. unfrozen_squares gives the squares where a piece is not frozen, from `beside_friends`, the
// squares beside its colour's pieces, and `stronger`, the enemy pieces stronger than it.
constexpr u64 unfrozen_squares(u64 beside_friends, u64 stronger) {
    return beside_friends | ~neighbors_of(stronger);
}

// The squares of colour col's pieces of type typ that are not frozen, given `stronger`, the enemy
// pieces stronger than typ.
inline u64 unfrozen(const position *p, int col, int typ, u64 stronger) {
    return p->bd[col][typ] & unfrozen_squares(neighbors_of(p->bd[col][0]), stronger);
}

// Whether colour col's piece on sq is frozen (the square-by-square form of unfrozen).
inline bool frozen(const position *p, int col, int sq) {
    const int typ = type_of(p, col, sq);
    return typ != 0 && (unfrozen(p, col, typ, stronger_enemies(p, col, typ)) & bit(sq)) == 0;
}

// ---- Directions -----------------------------------------------------------------------------

// The four steps as changes of square index, highest first: toward rank 1, toward file h, toward
// file a, toward rank 8.
constexpr int STEP_DELTAS[4] = {8, 1, -1, -8};

// The step that takes colour col's pieces back toward their home rank (rank 1 for white), and
// the one that takes them forward, toward their goal rank.
constexpr int backward_delta(int col) { return col == WHITE ? 8 : -8; }
constexpr int forward_delta(int col) { return -backward_delta(col); }

// Whether colour col's piece of type typ may step by delta: every piece steps north, south, east
// and west, but a rabbit never steps back.
constexpr bool may_step(int col, int typ, int delta) {
    return typ != 1 || delta != backward_delta(col);
}

// Whether step s takes a rabbit one rank toward its colour's goal rank.
constexpr bool advances_rabbit(step_t s) {
    return s.typ == 1 && s.tsq - s.fsq == forward_delta(s.col);
}

// The pieces of b each moved by delta; a piece that would cross an edge of the board is lost.
constexpr u64 shifted(u64 b, int delta) {
    switch (delta) {
        case 8:
            return b << 8;
        case -8:
            return b >> 8;
        case 1:
            return (b & NOT_FILE_H) << 1;
        default:
            return (b & NOT_FILE_A) >> 1;
    }
}

// move_offset[c][t][sq]: the squares colour c's piece of type t on sq may step to on an empty
// board (may_step). Filled by build_move_offsets.
extern u64 move_offset[2][7][64];

void build_move_offsets();

// ---- Pushes and pulls -----------------------------------------------------------------------

// A piece that is not frozen may push or pull an enemy piece of a weaker type beside it. In a
// push the victim steps first, to an empty square beside it (in any direction: a pushed rabbit
// may go back), and the pusher takes its square. In a pull the puller steps first, to an empty
// square beside it, and the victim takes the puller's square.

// The squares a push may send the victim on victim_sq to.
inline u64 push_destinations(u64 empty, int victim_sq) {
    return move_offset[0][2][victim_sq] & empty;
}

// The squares the puller on puller_sq may step to in a pull.
inline u64 pull_destinations(u64 empty, int puller_sq) {
    return move_offset[0][2][puller_sq] & empty;
}

// The two steps of a push or pull, as step words, in the order they are made.
struct step_pair {
    std::uint32_t first, second;
};

// col's piece of type typ on fsq pushes the enemy piece of type vtyp on tsq to pto.
constexpr step_pair push_steps(int col, int typ, int fsq, int vtyp, int tsq, int pto) {
    return {step_word(tsq, pto, vtyp, col ^ 1), step_word(fsq, tsq, typ, col)};
}

// col's piece of type typ on fsq steps to pto, pulling the enemy piece of type vtyp on tsq.
constexpr step_pair pull_steps(int col, int typ, int fsq, int vtyp, int tsq, int pto) {
    return {step_word(fsq, pto, typ, col), step_word(tsq, fsq, vtyp, col ^ 1)};
}

// ---- Goal and elimination -------------------------------------------------------------------

// The goal rank of each colour.
constexpr u64 win_rank[2] = {0x00000000000000FFull, 0xFF00000000000000ull};

// Whether a rabbit of colour col stands on its goal rank.
inline bool rabbit_on_goal(const position *p, int col) {
    return (p->bd[col][1] & win_rank[col]) != 0;
}

// Whether colour col has no rabbits left (the game is lost by elimination).
inline bool out_of_rabbits(const position *p, int col) { return p->bd[col][1] == 0; }

// 1 when a rabbit of colour ctm stands on its goal rank, else -1 when one of the other colour
// stands on its own, else 0.
inline int goal_test(const position *p, int ctm) {
    if (((p->bd[0][1] & win_rank[0]) | (p->bd[1][1] & win_rank[1])) == 0) return 0;
    if (rabbit_on_goal(p, ctm)) return 1;
    if (rabbit_on_goal(p, ctm ^ 1)) return -1;
    return 0;
}
