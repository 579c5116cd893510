/*
 * Generates the pass, an entry of zero steps, offered only after one to three steps.
 */
#include "core/movegen.h"

#include "core/bitboard.h"

int gen_pass_step(const position *p, std::span<move_t> out) {
    if (p->steps < 1 || p->steps > 3 || out.empty()) return 0;
    out[0].steps = 0;
    return 1;
}
