// Asking a bot as a process: the question's files written into its folder, then the run.
#include "match/ask_bot.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "match/bot_runner.h"

namespace match {

namespace fs = std::filesystem;

namespace {

// Writes text over the file `path`, named `name` in the folder open at dir_fd; false with *error
// set when it is not written whole. The file is cut only past the new text: truncating it to
// nothing first would make the file system write it out at once when it is closed.
bool write_file(int dir_fd, const fs::path &path, const std::string &text, std::string *error) {
    const int fd = open_bot_file(dir_fd, path.filename().string(), path, false, error);
    if (fd < 0) return false;
    auto failed = [&](int e) {
        *error = "cannot write " + path.string() + ": " + strerror(e);
        ::close(fd);
        return false;
    };
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t w =
            ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return failed(w < 0 ? errno : EIO);
        done += static_cast<size_t>(w);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return failed(errno);
    if (st.st_size > static_cast<off_t>(text.size()) &&
        ::ftruncate(fd, static_cast<off_t>(text.size())) != 0)
        return failed(errno);
    if (::close(fd) != 0) {
        *error = "cannot write " + path.string() + ": " + strerror(errno);
        return false;
    }
    return true;
}

// A scratch folder of its own below `under` (the system's temporary folder when empty), removed
// with it.
class scratch_folder {
public:
    scratch_folder(const fs::path &under, const std::string &name) {
        std::error_code ec;
        const fs::path base = under.empty() ? fs::temp_directory_path(ec) : under;
        std::string pattern = (base / (name + "-XXXXXX")).string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~scratch_folder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    scratch_folder(const scratch_folder &) = delete;
    scratch_folder &operator=(const scratch_folder &) = delete;
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

std::string read_text(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

bot_reply ask_bot(const bot_request &q) {
    std::string error;
    const int dir_fd = open_bot_folder(q.dir, true, &error);
    if (dir_fd < 0) return harness_reply(error);
    const bot_call c = call_of(q, command_words(q.command, q.seed, q.base));
    if (!write_file(dir_fd, c.record_path, c.record, &error) ||
        !write_file(dir_fd, c.gamestate_path, c.gamestate, &error)) {
        ::close(dir_fd);
        return harness_reply(error);
    }
    static const std::atomic<bool> never{false};
    bot_reply r = run_bot_in(c.argv, dir_fd, q.dir, q.tcmove + q.margin, q.stop ? *q.stop : never,
                             q.niceness);
    ::close(dir_fd);
    return r;
}

scratch_answer ask_bot_in_scratch(bot_request q, const fs::path &under, const std::string &name,
                                  const fs::path &keep) {
    scratch_answer a;
    const scratch_folder scratch(under, name);
    if (scratch.path().empty()) return a;
    a.made = true;
    q.dir = q.dir.empty() ? scratch.path() : scratch.path() / q.dir;
    a.reply = ask_bot(q);
    a.kept = read_text(q.dir / keep);
    return a;
}

}  // namespace match
