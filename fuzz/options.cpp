// The option scanner on a fuzzed command line (arguments separated by NUL bytes), with seeker's
// table and then roller's.
//
// Properties: an error has a one-line message; at most three positional arguments are kept;
// whatever the scan leaves, seeker settles a limit that ends its search (a time of at least one
// second, a depth not below 0).
#include "driver/options.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "driver/settings.h"
#include "fuzz/harness.h"
#include "programs/roller_program.h"
#include "programs/seeker_program.h"

namespace {

void check(const scan_result &r) {
    FUZZ_CHECK(r.positional.size() <= POSITIONAL_MAX);
    if (r.outcome == scan_result::error) {
        FUZZ_CHECK(r.message != nullptr);
        const size_t n = strlen(r.message);
        FUZZ_CHECK(n > 1 && r.message[n - 1] == '\n' &&
                   strchr(r.message, '\n') == r.message + n - 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz::quiet(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // 1. argv as the system hands it over: the program name, then NUL-terminated arguments.
    std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<char *> argv{const_cast<char *>("bot")};
    if (size > 0) {
        for (size_t start = 0; start <= text.size();) {
            argv.push_back(text.data() + start);
            const size_t end = text.find('\0', start);
            if (end == std::string::npos) break;
            start = end + 1;
            if (start == text.size()) break;
        }
    }
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);

    // 2. seeker: scanned, then its limit settled without a game-state file.
    settings seeker;
    scan_result r = scan_options(SEEKER.options, argc, argv.data(), seeker);
    check(r);
    if (r.outcome == scan_result::run) {
        settle_search_limit(nullptr, seeker);
        FUZZ_CHECK(seeker.time_level >= 1.0 && seeker.step_level >= 0);
    }

    // 3. roller.
    settings roller;
    r = scan_options(ROLLER.options, argc, argv.data(), roller);
    check(r);
    if (r.outcome == scan_result::run)
        FUZZ_CHECK(roller.time_level == 0.0 || roller.time_level >= 1.0);
    return 0;
}
