// Asking a bot as a process: the question's files written into its folder, then the run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "match/bot_protocol.h"

namespace match {

namespace fs = std::filesystem;

namespace {

// Writes text over the file at path. The file is cut only past the new text: truncating it to
// nothing first would make the file system write it out at once when it is closed.
void write_file(const fs::path &path, const std::string &text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t w =
            ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(text.size()))
        if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0) {
        }
    ::close(fd);
}

}  // namespace

bot_reply ask_bot(const bot_request &q) {
    std::error_code ec;
    fs::create_directories(q.dir, ec);
    const bot_call c = call_of(q, command_words(q.command, q.seed, q.base));
    write_file(c.record_path, c.record);
    write_file(c.gamestate_path, c.gamestate);
    static const std::atomic<bool> never{false};
    return run_bot(c.argv, q.dir, q.tcmove + q.margin, q.stop ? *q.stop : never, q.niceness);
}

}  // namespace match
