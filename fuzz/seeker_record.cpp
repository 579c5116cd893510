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
#include "search/step_search.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::quiet(argc, argv);
    build_move_offsets();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const unsigned flags = data[0];
    time_level = 999999.0;
    playrand = flags & 1;
    step_level = playrand ? 4 : 3;
    search::clear_search_state();
    fuzz::run_record(SEEKER, data + 1, size - 1, {(flags & 2) != 0, (flags & 4) != 0});
    return 0;
}
