// The game-record driver: replays the record, answers the setup or move request at its end.
#pragma once

#include "core/types.h"
#include "driver/program.h"
#include "driver/settings.h"

// Positions the history holds: the setups and up to HISTORY_MAX - 1 move lines.
constexpr int HISTORY_MAX = 10000;

// Returns the exit status: 0 after an answer or a record without a request, 1 when the record
// cannot be read or replayed.
int do_bot(const program &prog, const settings &set, const char *file);

// Permutes the sixteen piece letters of a setup in place with `swaps` random exchanges.
void shuffle_pieces(char *s, int swaps);
