// seeker's move chooser: iterative-deepening alpha-beta over single steps, pushes and pulls.
#pragma once

#include "core/types.h"

namespace search {

// Deepens from 2 steps up to the step or time limit and returns the variation of the last
// completed iteration (the bot's turn first). Writes the progress table to flog.
pv_t begin_search(position *p);

}  // namespace search
