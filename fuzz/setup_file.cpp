// Setup selection on a fuzzed setup file, for both sides, and the game-state file reader on the
// same bytes.
//
// Properties: the chosen setup is empty or exactly one setup line's 63 characters; for black it
// is white's choice turned half a turn; a "tcmove=" value read is a whole number of seconds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/stream.h"
#include "driver/options.h"
#include "driver/settings.h"
#include "driver/setup.h"
#include "fuzz/harness.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::quiet(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static fuzz::memory_file file("setups");
    file.write(data, size);

    // The same draw for both sides, so black's line is white's turned.
    char white[SETUP_TEXT_MAX], black[SETUP_TEXT_MAX];
    stream_seed(1);
    pick_setup(white, 'w', file.name());
    stream_seed(1);
    pick_setup(black, 'b', file.name());
    const size_t n = strlen(white);
    FUZZ_CHECK(n == 0 || (n == SETUP_LINE_LEN && white[0] >= 'A' && white[0] <= 'Z'));
    FUZZ_CHECK(strlen(black) == n);
    if (n > 0) {
        // Digits 1 and 2 and files a..h swap ends; then everything is lower case.
        for (size_t i = 0; i < n; ++i) {
            char w = white[i];
            if (w == '1')
                w = '8';
            else if (w == '2')
                w = '7';
            else if (w >= 'a' && w <= 'h')
                w = static_cast<char>('h' - (w - 'a'));
            if (w >= 'A' && w <= 'Z') w = static_cast<char>(w - 'A' + 'a');
            FUZZ_CHECK(black[i] == w);
        }
    }

    settings set;
    if (read_gamestate(file.name(), set)) {
        FUZZ_CHECK(set.time_level >= 1.0 && set.time_level == std::floor(set.time_level));
    } else {
        FUZZ_CHECK(set.time_level == 0.0);
    }
    return 0;
}
