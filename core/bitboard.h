// Square numbering, bitboard helpers and the constant rank tables.
//
// Square index = 8 * (8 - rank) + file: a8 = 0, h8 = 7, a7 = 8, ..., a1 = 56, h1 = 63.
// Every walk over a bitboard takes the highest set square first (lix), so lists built from a
// bitboard run from h1 down to a8; generation order and capture order depend on it.
#pragma once

#include <bit>

#include "core/types.h"

constexpr u64 NOT_FILE_A = 0xFEFEFEFEFEFEFEFEull;
constexpr u64 NOT_FILE_H = 0x7F7F7F7F7F7F7F7Full;

// Piece letters indexed by colour * 8 + type.
constexpr const char PIECE_LETTERS[] = "-RCDHME--rcdhme-";

constexpr u64 bit(int sq) { return u64{1} << sq; }

// Number of set bits; the same result as clearing the lowest set bit until none is left.
constexpr int bit_count(u64 b) { return std::popcount(b); }

// Index of the most significant set bit, -1 for an empty board.
constexpr int lix(u64 b) { return 63 - std::countl_zero(b); }

constexpr u64 neighbors_of(u64 target) {
    return ((target & NOT_FILE_H) << 1) | ((target & NOT_FILE_A) >> 1) | (target << 8) |
           (target >> 8);
}

// adv[k][c]: the rank lying k ranks ahead of colour c's home rank.
constexpr u64 adv[8][2] = {
    {0xFF00000000000000ull, 0x00000000000000FFull}, {0x00FF000000000000ull, 0x000000000000FF00ull},
    {0x0000FF0000000000ull, 0x0000000000FF0000ull}, {0x000000FF00000000ull, 0x00000000FF000000ull},
    {0x00000000FF000000ull, 0x000000FF00000000ull}, {0x0000000000FF0000ull, 0x0000FF0000000000ull},
    {0x000000000000FF00ull, 0x00FF000000000000ull}, {0x00000000000000FFull, 0xFF00000000000000ull},
};

// Calls fn(sq) for every set square of b, highest square first.
template <class Fn>
inline void for_each_square(u64 b, Fn &&fn) {
    while (b) {
        int sq = lix(b);
        b ^= bit(sq);
        fn(sq);
    }
}
