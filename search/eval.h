// Static evaluation at the horizon of the step search.
#pragma once

#include "core/types.h"

namespace search {

// Material, each piece worth its type number times (own rabbits + 1), plus the cube of every
// rabbit's advance from its home rank. Seen from the side to move; exactly antisymmetric.
int eval(const position *p);

}  // namespace search
