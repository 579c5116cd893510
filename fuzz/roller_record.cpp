// roller -b end to end on a fuzzed game record.
//
// First byte: bit 0 -np, bit 1 -xn, bit 2 -xs, bit 3 -ar, bit 4 -d (debug lines and both logs),
// bit 5 a setup file.
#include <cstddef>
#include <cstdint>

#include "core/movegen.h"
#include "driver/settings.h"
#include "fuzz/harness.h"
#include "fuzz/record_target.h"
#include "programs/roller_program.h"
#include "random/roller.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::quiet(argc, argv);
    build_move_offsets();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const unsigned flags = data[0];
    bot = 1;
    roller::nopass = flags & 1;
    roller::notrap = (flags >> 1) & 1;
    roller::noselftrap = (flags >> 2) & 1;
    roller::advrabbit = (flags >> 3) & 1;
    debug = (flags >> 4) & 1;
    fuzz::run_record(ROLLER, data + 1, size - 1, {(flags & 32) != 0, debug != 0});
    return 0;
}
