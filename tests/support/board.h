// Test positions: built from setup words, or replayed from a record's text as the driver replays
// it.
#pragma once

#include <string>

#include "core/types.h"

namespace testing_support {

// A position holding the pieces of setup words of both colours ("Ea8 rb8 ..."), on any squares,
// at the start of a turn with `ply` turns played, linked to no game.
position board(const std::string &words, int ply = 0);

// The position a record's text asks its move for (or the last one it reaches), replayed with the
// driver's replay loop; the reader's warnings go to standard error. The game behind it (`his`)
// stays valid until the next call.
position replay_text(const std::string &text);

}  // namespace testing_support
