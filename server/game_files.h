// The games' files on disk: each written whole without ever following a link, read back at
// most GAME_FILE_MOST bytes, taken away as a tree; and the thread that flushes what was written
// to the disk, so that no request waits for the disk.
#pragma once

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace server {

// A folder opened without following a link at its last name; -1 when it cannot be.
int open_folder_at(int at, const char *name);

// Closes a descriptor at the end of a scope.
struct fd_closer {
    int fd;
    ~fd_closer() {
        if (fd >= 0) ::close(fd);
    }
};

// What stands at a name that should be a file or folder of ours, in words.
std::string what_is_there(int err);

// The most a game's file may hold when it is read back: many times the longest game.
constexpr size_t GAME_FILE_MOST = size_t{4} << 20;

// Writes text over the file at path (made when missing) and cuts off what is left of a longer
// text. Not atomic: for files only this server reads, or that nothing reads meanwhile. The file
// is never reached through a link: a link (or anything but a regular file) in its place is
// reported on standard error and taken away, itself and not what it leads to, and a file of our
// own made there.
bool overwrite_file(const std::filesystem::path &path, const std::string &text);
// The same for the file `name` in the folder open as `folder`.
bool overwrite_file_at(int folder, const std::string &name, const std::string &text);

// Writes text to path through a scratch file beside it (path + ".part") that then changes places
// with path in one step: a reader (or a server started again after being killed) finds the old
// text or the new one, whole. The scratch file keeps the old version for the next change, so no
// file is made or freed. False when any part fails (path is then left as it was). The text
// reaches the disk when the system writes it back, or at flush_to_disk. Where names cannot be
// exchanged (and for the first version) the scratch file is renamed over path; with `replaced`,
// the version replaced is then left open there (else -1), so that its space is freed where it
// is closed.
bool replace_file(const std::filesystem::path &path, const std::string &text,
                  int *replaced = nullptr);
// The same for the file `name` in the folder open as `folder`; *exchanged tells whether the old
// version is now the scratch file (so that exchanging again puts it back).
bool replace_file_at(int folder, const std::string &name, const std::string &text,
                     int *replaced = nullptr, bool *exchanged = nullptr);

// The text of the regular file `name` in the folder open as `folder`, read without following a
// link, without waiting (a FIFO is refused, not opened for long) and at most GAME_FILE_MOST
// bytes; false with *why saying what is there instead.
bool read_file_at(int folder, const std::string &name, std::string *text, std::string *why);

// Takes `name` away from the folder open as `folder`: a file or a link itself, a folder with
// everything in it, never following a link. False (errno set) when something could not go.
bool remove_tree_at(int folder, const std::string &name);

// Waits until the file or folder at path is on the disk (fsync). False when it cannot.
bool flush_to_disk(const std::filesystem::path &path);

// Flushes files and folders renamed or made to the disk off the request threads: a request
// hands them over without a lock and without waiting, and a thread of its own flushes everything
// handed over since its last look in one round, every few milliseconds.
class disk_flusher {
public:
    // `each_round` runs on the thread before each round, until stop.
    explicit disk_flusher(std::function<void()> each_round);
    ~disk_flusher();
    disk_flusher(const disk_flusher &) = delete;
    disk_flusher &operator=(const disk_flusher &) = delete;

    // Hands over paths to flush, with a replaced version for the thread to close (or -1).
    void hand(std::initializer_list<std::filesystem::path> paths, int replaced = -1);
    // Flushes what was handed over, then ends the thread.
    void stop();

private:
    void thread_main();

    // A list that requests push onto and the thread takes whole.
    struct flush_item {
        std::vector<std::filesystem::path> paths;
        int replaced;
        flush_item *next;
    };
    std::function<void()> each_round_;
    std::atomic<flush_item *> unflushed_{nullptr};
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace server
