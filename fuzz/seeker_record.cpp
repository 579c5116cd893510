// seeker end to end on a fuzzed game record, with a depth limit of 3 steps (or 4 with random
// setups, as "-d 0" gives) so that each input is answered quickly.
//
// First byte: bit 0 "-d 0", bit 1 a setup file, bit 2 the logs written.
#include <cstddef>
#include <cstdint>

#include "core/movegen.h"
#include "driver/settings.h"
#include "fuzz/harness.h"
#include "fuzz/record_target.h"
#include "programs/seeker_program.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::quiet(argc, argv);
    build_move_offsets();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const unsigned flags = data[0];
    settings set;
    set.time_level = NO_TIME_LIMIT;
    set.playrand = flags & 1;
    set.step_level = set.playrand ? 4 : 3;
    fuzz::run_record(SEEKER, set, data + 1, size - 1, {(flags & 2) != 0, (flags & 4) != 0});
    return 0;
}
