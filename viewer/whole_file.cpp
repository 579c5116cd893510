#include "viewer/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace viewer {

namespace fs = std::filesystem;

// Writes all of `text` to `fd`, through short writes and interruptions.
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool put_file_whole(const fs::path &file, const std::string &text, std::string *error) {
    fs::path fresh = file;
    fresh += ".new";
    std::error_code ec;
    fs::remove(fresh, ec);
    const int fd =
        ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && write_all(fd, text);
    const int err = errno;
    const bool closed = fd >= 0 && close(fd) == 0;
    const int close_err = errno;
    if (written && closed) fs::rename(fresh, file, ec);
    if (!written || !closed || ec) {
        if (fd >= 0) fs::remove(fresh, ec);
        *error = "cannot write " + file.string() + ": " +
                 (!written  ? std::string(strerror(err))
                  : !closed ? std::string(strerror(close_err))
                            : ec.message());
        return false;
    }
    return true;
}

}  // namespace viewer
