#include "fuzz/harness.h"

#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fuzz {

void quiet(int *argc, char ***argv) {
    // Warnings come one write per word otherwise, which would make most of a run's time.
    static char out_buffer[1 << 16], err_buffer[1 << 16];
    setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
    setvbuf(stderr, err_buffer, _IOFBF, sizeof err_buffer);
    for (int i = 1; i < *argc; ++i)
        if (strncmp((*argv)[i], "-close_fd_mask=", 15) == 0) return;
    // libFuzzer reads its flags after this hook returns, so the added flag takes effect; placed
    // first, it gives way to any later flag.
    static std::vector<char *> args;
    static char mask[] = "-close_fd_mask=3";
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, mask);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
}

memory_file::memory_file(const char *label) : fd_(memfd_create(label, 0)) {
    if (fd_ < 0) {
        perror("memfd_create");
        abort();
    }
    name_ = "/proc/self/fd/" + std::to_string(fd_);
}

void memory_file::write(const uint8_t *data, size_t size) {
    if (ftruncate(fd_, 0) != 0) abort();
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) abort();
        done += static_cast<size_t>(n);
    }
}

void fail(const char *what, const char *file, int line) {
    // Standard error may be closed for the bots; the sanitizers' report channel is not.
    char text[512];
    snprintf(text, sizeof text, "%s:%d: property broken: %s\n", file, line, what);
    __sanitizer_report_error_summary(text);
    abort();
}

}  // namespace fuzz
