// What every fuzz target shares: quiet bots and a file in memory to hand them each input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// For LLVMFuzzerInitialize: the bots' own output (answers, warnings, messages) goes to
// /dev/null, while libFuzzer's progress and the sanitizers' reports still reach the terminal.
// It adds -close_fd_mask=3 to the command line unless one is given there.
void quiet(int *argc, char ***argv);

// A file that lives in memory only, named by a path fopen can open as often as it likes.
class memory_file {
public:
    explicit memory_file(const char *label);
    memory_file(const memory_file &) = delete;
    memory_file &operator=(const memory_file &) = delete;

    // Replaces the contents with the given bytes.
    void write(const uint8_t *data, size_t size);
    void write(const std::string &text) {
        write(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    }
    const char *name() const { return name_.c_str(); }

private:
    int fd_;
    std::string name_;
};

// Stops the run as a finding when a property that must hold does not.
#define FUZZ_CHECK(cond)                                    \
    do {                                                    \
        if (!(cond)) fuzz::fail(#cond, __FILE__, __LINE__); \
    } while (0)
[[noreturn]] void fail(const char *what, const char *file, int line);

}  // namespace fuzz
