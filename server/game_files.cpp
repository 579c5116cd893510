#include "server/game_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

namespace server {

namespace fs = std::filesystem;

int open_folder_at(int at, const char *name) {
    return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::string what_is_there(int err) {
    switch (err) {
        case ELOOP:
            return "a link, not followed";
        case ENOTDIR:
            return "not a folder";
        case ENXIO:
            return "a FIFO or device, not a file";
        default:
            return strerror(err);
    }
}

namespace {

// Opens `name` in `folder` for writing, made when missing, and only ever a regular file: a
// link or anything else planted there is reported and taken away (the link itself), and a file
// of our own made in its place.
int open_for_writing(int folder, const std::string &name) {
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = ::openat(folder, name.c_str(), flags | O_CREAT, 0644);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
        ::close(fd);
        errno = ENXIO;
    }
    if (errno != ELOOP && errno != ENXIO) return -1;
    fprintf(stderr, "playserver: %s in a game's folder is %s: taken away\n", name.c_str(),
            what_is_there(errno).c_str());
    if (::unlinkat(folder, name.c_str(), 0) != 0) return -1;
    fd = ::openat(folder, name.c_str(), flags | O_CREAT | O_EXCL, 0644);
    return fd;
}

}  // namespace

bool overwrite_file(const fs::path &path, const std::string &text) {
    const fd_closer folder{::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    return folder.fd >= 0 && overwrite_file_at(folder.fd, path.filename().string(), text);
}

bool overwrite_file_at(int folder, const std::string &name, const std::string &text) {
    const int fd = open_for_writing(folder, name);
    if (fd < 0) return false;
    bool ok = true;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t w =
            ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (w < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(w);
    }
    // Cut only what is left of a longer text: truncating to nothing and writing again would make
    // the file system write the file out at once when it is closed, in the request.
    struct stat st {};
    if (ok && ::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(text.size()))
        ok = ::ftruncate(fd, static_cast<off_t>(text.size())) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool replace_file(const fs::path &path, const std::string &text, int *replaced) {
    if (replaced) *replaced = -1;
    const fd_closer folder{::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    return folder.fd >= 0 && replace_file_at(folder.fd, path.filename().string(), text, replaced);
}

bool replace_file_at(int folder, const std::string &name, const std::string &text, int *replaced,
                     bool *exchanged) {
    if (replaced) *replaced = -1;
    if (exchanged) *exchanged = false;
    const std::string tmp = name + ".part";
    // The scratch copy beside the file holds an older version, left by the last exchange, or is
    // made now.
    if (!overwrite_file_at(folder, tmp, text)) {
        const int err = errno;
        ::unlinkat(folder, tmp.c_str(), 0);
        errno = err;
        return false;
    }
    // The two names change places in one step: no file is made or freed, and the file system
    // is not made to write the new text out before the exchange, as a rename over the file does.
    // Names change places, whatever they are: nothing is followed.
    if (::renameat2(folder, tmp.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0) {
        if (exchanged) *exchanged = true;
        return true;
    }
    // The first version of the file, or a file system that cannot exchange names.
    const int old =
        replaced ? ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                 : -1;
    const bool ok = ::renameat(folder, tmp.c_str(), folder, name.c_str()) == 0;
    if (!ok) {
        const int err = errno;
        ::unlinkat(folder, tmp.c_str(), 0);
        errno = err;
    }
    if (ok && replaced)
        *replaced = old;
    else if (old >= 0)
        ::close(old);
    return ok;
}

bool read_file_at(int folder, const std::string &name, std::string *text, std::string *why) {
    const fd_closer f{
        ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (f.fd < 0) return *why = name + ": " + what_is_there(errno), false;
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return *why = name + ": " + strerror(errno), false;
    if (!S_ISREG(st.st_mode))
        return *why = name + ": " + (S_ISDIR(st.st_mode) ? "a folder" : "not a regular file"),
               false;
    const std::string too_large = name + ": over " + std::to_string(GAME_FILE_MOST) + " bytes";
    if (static_cast<size_t>(st.st_size) > GAME_FILE_MOST) return *why = too_large, false;
    text->clear();
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return *why = name + ": " + strerror(errno), false;
        if (n == 0) return true;
        text->append(buf, static_cast<size_t>(n));
        if (text->size() > GAME_FILE_MOST) return *why = too_large, false;
    }
}

bool remove_tree_at(int folder, const std::string &name) {
    if (::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT) return true;
    if (errno != EISDIR && errno != EPERM) return false;
    const int fd = open_folder_at(folder, name.c_str());
    if (fd < 0) return false;
    DIR *d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    std::vector<std::string> names;
    while (const dirent *e = ::readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    bool ok = true;
    for (const auto &n : names) ok = remove_tree_at(::dirfd(d), n) && ok;
    ::closedir(d);
    return ok && ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0;
}

bool flush_to_disk(const fs::path &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

disk_flusher::disk_flusher(std::function<void()> each_round)
    : each_round_(std::move(each_round)), thread_([this] { thread_main(); }) {}

disk_flusher::~disk_flusher() { stop(); }

void disk_flusher::stop() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stop_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void disk_flusher::thread_main() {
    bool stopping = false;
    while (true) {
        {
            // Looks every few milliseconds: a request hands its files over without waking this
            // thread, so that it never waits for it.
            std::unique_lock<std::mutex> g(lock_);
            wake_.wait_for(g, std::chrono::milliseconds(20), [this] { return stop_; });
            stopping = stop_;
        }
        if (!stopping) each_round_();
        flush_item *list = unflushed_.exchange(nullptr, std::memory_order_acquire);
        if (!list && stopping) return;  // everything flushed
        // Everything that came in meanwhile is flushed in one round: a file changed many times
        // is flushed once.
        std::set<fs::path> round;
        while (list) {
            round.insert(list->paths.begin(), list->paths.end());
            // The versions replaced were kept open for this: freeing their space (and the
            // disk's discarding it) is done here, not in the request that replaced them.
            if (list->replaced >= 0) ::close(list->replaced);
            delete std::exchange(list, list->next);
        }
        for (const auto &path : round)
            if (!flush_to_disk(path) && fs::exists(path))
                fprintf(stderr, "playserver: cannot flush %s to the disk\n", path.c_str());
    }
}

void disk_flusher::hand(std::initializer_list<fs::path> paths, int replaced) {
    auto *item = new flush_item{paths, replaced, unflushed_.load(std::memory_order_relaxed)};
    while (!unflushed_.compare_exchange_weak(item->next, item, std::memory_order_release,
                                             std::memory_order_relaxed)) {
    }
}

}  // namespace server
