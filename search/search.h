// seeker's move chooser: iterative-deepening alpha-beta over single steps, pushes and pulls.
#pragma once

#include "core/types.h"
#include "driver/settings.h"

namespace search {

// A fresh searcher with the limits of the settings makes one choice: the variation of the last
// completed iteration (the bot's turn first). Writes the progress table to the settings' flog.
pv_t begin_search(const settings &set, position *p);

}  // namespace search
