// Runs one program end to end, in process, on a fuzzed game record.
//
// The first byte of an input chooses options, bit by bit (see each target); the rest is the
// record. Seed files begin with a printable letter ('@' = no option) so that they stay readable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/program.h"
#include "driver/settings.h"

namespace fuzz {

struct record_options {
    bool setup_file;  // setups come from a small setup file instead of the default
    bool logs;        // both logs are written (to /dev/null); otherwise they are closed
};

// Runs the record with the caller's settings, to which it adds the seed 1, the logs and the
// setup file. Reseeds the random stream with the seed 1, so each input replays the same way
// whatever ran before it, and returns do_bot's exit status.
int run_record(const program &prog, settings set, const uint8_t *data, size_t size,
               record_options opts);

}  // namespace fuzz
