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

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::quiet(argc, argv);
    build_move_offsets();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const unsigned flags = data[0];
    settings set;
    set.bot = 1;
    set.nopass = flags & 1;
    set.notrap = (flags >> 1) & 1;
    set.noselftrap = (flags >> 2) & 1;
    set.advrabbit = (flags >> 3) & 1;
    set.debug = (flags >> 4) & 1;
    fuzz::run_record(ROLLER, set, data + 1, size - 1, {(flags & 32) != 0, set.debug != 0});
    return 0;
}
