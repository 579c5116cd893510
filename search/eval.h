// Static evaluation at the horizon of the step search.
#pragma once

#include "core/types.h"

namespace search {

// Material, each piece worth its type number times (own rabbits + 1), plus the cube of every
// rabbit's advance from its home rank. Seen from the side to move; exactly antisymmetric.
int eval(const position *p);

// Colour c's share of eval: (its rabbits + 1) * its weighted piece sum + its rabbits' advance
// reward. eval(p) is the share of the side to move less the other side's.
int eval_side(const position *p, int c);

}  // namespace search
