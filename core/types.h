// The position record and the step, move and variation types shared by both programs.
#pragma once

#include <bit>
#include <cstdint>

using u64 = std::uint64_t;

// The machine stores the low byte of a word first (x86, ARM, WebAssembly) or its high byte first.
constexpr bool LOW_BYTE_FIRST = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// One step of one piece. Packed, from the least significant bit up, into one 32-bit word.
// Compilers for machines that store the high byte first lay bit-fields out from the most
// significant bit down: there the fields are declared the other way round, so that the word is
// the same on every machine.
struct step_t {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    int fsq : 8;  // square the piece leaves
    int tsq : 8;  // square the piece enters
    int typ : 4;  // type of the moving piece, 1 (rabbit) ... 6 (elephant)
    int col : 2;  // colour of the moving piece; in a push or pull one step moves an enemy piece
#else
    int : 10;
    int col : 2;
    int typ : 4;
    int tsq : 8;
    int fsq : 8;
#endif
    step_t() = default;
    constexpr step_t(int f, int t, int ty, int c) {
        fsq = f;
        tsq = t;
        typ = ty;
        col = c;
    }
};
static_assert(sizeof(step_t) == 4);

// A step as the 32-bit word it occupies: fsq in bits 0-7, tsq in bits 8-15, typ in bits 16-19,
// col in bits 20-21 (the bit-fields of step_t, lowest first). Building the word once per piece
// and adding the destination is cheaper than filling four bit-fields per entry.
constexpr std::uint32_t step_word(int fsq, int tsq, int typ, int col) {
    return static_cast<std::uint32_t>(fsq) | static_cast<std::uint32_t>(tsq) << 8 |
           static_cast<std::uint32_t>(typ) << 16 | static_cast<std::uint32_t>(col) << 20;
}
// std::bit_cast as the compilers have it built in: the C++ library of emscripten lacks it.
inline step_t word_step(std::uint32_t w) { return __builtin_bit_cast(step_t, w); }
#if defined(__GNUC__) && !defined(__clang__)  // clang cannot read bit-fields of a bit_cast here
static_assert(__builtin_bit_cast(step_t, step_word(9, 17, 6, 1)).fsq == 9 &&
              __builtin_bit_cast(step_t, step_word(9, 17, 6, 1)).tsq == 17 &&
              __builtin_bit_cast(step_t, step_word(9, 17, 6, 1)).typ == 6 &&
              __builtin_bit_cast(step_t, step_word(9, 17, 6, 1)).col == 1);
#endif

// The steps a turn may have at most.
constexpr int STEPS_PER_TURN = 4;

// A move of up to four steps, in the order they are carried out. Zero steps is a pass.
struct move_t {
    int steps;
    step_t list[STEPS_PER_TURN];
};

// A unit's first eight bytes, `steps` then list[0], as one 64-bit value to store at once: the
// step word is its high half where the low byte comes first, its low half elsewhere.
constexpr int UNIT_HEAD_STEP_SHIFT = LOW_BYTE_FIRST ? 32 : 0;
constexpr u64 unit_head(std::uint32_t steps, std::uint32_t first_step) {
    const u64 s = steps, w = first_step;
    return (s << (32 - UNIT_HEAD_STEP_SHIFT)) | (w << UNIT_HEAD_STEP_SHIFT);
}

// A principal variation: the move to play first at index 0.
struct pv_t {
    int count;
    move_t pv[32];
};

// One position of a history chain. Successors are made by copying the whole record.
struct position {
    u64 bd[2][7];         // bd[c][t]: colour c's pieces of type t; bd[c][0] the union of them
    u64 signature;        // Zobrist signature of the placement only
    const position *his;  // the position this one was made from; not owned
    int ply;              // turns played since the setups; ply & 1 is the side to move
    int steps;            // steps already taken in the current turn
    move_t last_move;     // the move that made this position from his
    void *trans;          // the step search's duplicate table for this turn; not owned, and
                          // opaque to the board core
};

constexpr int WHITE = 0;
constexpr int BLACK = 1;
