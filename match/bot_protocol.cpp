#include "match/bot_protocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "match/escape.h"

namespace match {

namespace fs = std::filesystem;

namespace {

std::string seconds_text(double s) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.1f", s);
    return buf;
}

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

std::string request_text(const std::vector<std::string> &lines, const std::string &label) {
    std::string text;
    for (const auto &line : lines) text += line + "\n";
    if (!label.empty()) text += label + "\n";
    return text;
}

bot_reply ask_bot(const bot_request &q) {
    std::error_code ec;
    fs::create_directories(q.dir, ec);
    write_file(q.dir / "record.txt", q.record);
    write_file(q.dir / "gamestate.txt", "tcmove=" + std::to_string(q.tcmove) + "\n");
    std::vector<std::string> argv = command_words(q.command, q.seed, q.base);
    argv.push_back(q.placeholder);
    argv.push_back((q.dir / "record.txt").string());
    argv.push_back((q.dir / "gamestate.txt").string());
    static const std::atomic<bool> never{false};
    return run_bot(argv, q.dir, q.tcmove + q.margin, q.stop ? *q.stop : never, q.niceness);
}

std::optional<game_end> reply_fault(const bot_reply &reply, int side, const std::string &label) {
    game_end e;
    e.winner = side ^ 1;
    const std::string at = label + ": ";
    if (reply.too_long && (reply.kind == bot_reply::answered || reply.kind == bot_reply::timeout)) {
        e.reason = end_reason::unreadable;
        e.detail = label + " \"" + escape_shortened(reply.line, ANSWER_SHOWN) +
                   "\": answer longer than 65,536 bytes";
        return e;
    }
    switch (reply.kind) {
        case bot_reply::answered:
        case bot_reply::stopped:
            return std::nullopt;
        case bot_reply::no_answer:
            e.reason = end_reason::no_answer;
            e.detail = at + "ended without printing an answer";
            break;
        case bot_reply::timeout:
            e.reason = end_reason::timeout;
            e.detail = at + "no answer within " + seconds_text(reply.seconds) + " s";
            // Still running, and not a byte on its standard output: often an answer printed
            // into a buffer that was never flushed.
            if (reply.silent)
                e.detail +=
                    ", nothing reached its standard output (print the answer, flush it and exit)";
            break;
        case bot_reply::crash:
            e.reason = end_reason::crash;
            e.detail = at + reply.detail;
            if (!reply.line.empty())
                e.detail +=
                    " after printing \"" + escape_shortened(reply.line, ANSWER_SHOWN) + "\"";
            break;
    }
    // What the bot said on standard error tells why, when it failed to answer.
    if (!reply.stderr_line.empty())
        e.detail += "; stderr: \"" + escape_shortened(reply.stderr_line, ANSWER_SHOWN) + "\"";
    return e;
}

bool blank_answer(const std::string &answer) {
    return answer.find_first_not_of(" \t\r") == std::string::npos;
}

game_end refusal_end(int side, const std::string &label, const std::string &answer,
                     const verdict &v, const std::string &stderr_line) {
    game_end e;
    e.winner = side ^ 1;
    e.reason = v.refusal;
    // The referee's reason may quote the answer's bytes as well.
    e.detail =
        label + " \"" + escape_shortened(answer, ANSWER_SHOWN) + "\": " + escape_bytes(v.why);
    // An empty answer: what the bot said on standard error may hold the answer it meant.
    if (blank_answer(answer) && !stderr_line.empty())
        e.detail += "; stderr: \"" + escape_shortened(stderr_line, ANSWER_SHOWN) + "\"";
    return e;
}

}  // namespace match
