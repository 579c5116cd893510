#include "arena/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "arena/cli.h"
#include "match/end.h"
#include "notation/record.h"
#include "viewer/whole_file.h"

namespace arena {

namespace fs = std::filesystem;
using nlohmann::json;

const char ARCHIVE_FILE[] = "games.jsonl";

namespace {

json side_json(const std::string &name, const std::string &command, const std::string &book,
               double seconds, int tcmove) {
    json j = {{"name", name}, {"command", command}, {"seconds", seconds}, {"tcmove", tcmove}};
    if (!book.empty()) j["book_setup"] = book;
    return j;
}

// A file of ours opened for writing: never through a link, never a descriptor a bot inherits.
int open_no_link(const fs::path &file, int flags) {
    return ::open(file.c_str(), flags | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0644);
}

bool read_whole(const fs::path &file, std::string *text, std::string *error) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        *error = "cannot read " + file.string() + ": " + strerror(errno);
        return false;
    }
    char buf[65536];
    ssize_t n = 0;
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) text->append(buf, static_cast<size_t>(n));
    const int err = errno;
    close(fd);
    if (n < 0) {
        *error = "cannot read " + file.string() + ": " + strerror(err);
        return false;
    }
    return true;
}

}  // namespace

std::string utc_text(std::chrono::system_clock::time_point t) {
    const std::time_t s = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&s, &tm);
    char buf[32];
    strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

std::string archive_line(const archived_game &g) {
    const result_row &r = g.row;
    json millis = json::array();
    for (const double s : g.move_seconds) millis.push_back(std::llround(s * 1000));
    const json j = {
        {"game", r.game},
        {"white", side_json(r.white_name, r.white, g.book[0], r.seconds[0], g.tcmove[0])},
        {"black", side_json(r.black_name, r.black, g.book[1], r.seconds[1], g.tcmove[1])},
        {"seed", r.seed},
        {"result", result_text(r.winner)},
        {"reason", match::end_reason_name(r.reason)},
        {"detail", r.detail},
        {"turns", r.turns},
        {"margin", g.margin},
        {"start", g.start},
        {"end", g.end},
        {"record", g.record},
        {"move_ms", millis},
        {"start_board", g.start_board},
        {"board_changes", g.board_changes}};
    // Bytes that are not UTF-8 (a bot's answer quoted in the detail) are replaced, not refused.
    return j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

bool read_archive_line(std::string_view line, archived_game *g) {
    const json j = json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    try {
        archived_game a;
        result_row &r = a.row;
        r.game = j.at("game").get<int>();
        const char *sides[2] = {"white", "black"};
        for (int side = 0; side < 2; ++side) {
            const json &s = j.at(sides[side]);
            (side == 0 ? r.white_name : r.black_name) = s.at("name").get<std::string>();
            (side == 0 ? r.white : r.black) = s.at("command").get<std::string>();
            r.seconds[side] = s.at("seconds").get<double>();
            a.tcmove[side] = s.at("tcmove").get<int>();
            a.book[side] = s.value("book_setup", std::string());
        }
        r.seed = j.at("seed").get<unsigned>();
        const std::string result = j.at("result").get<std::string>();
        r.winner = -2;
        for (int w = -1; w <= 1; ++w)
            if (result == result_text(w)) r.winner = w;
        r.reason = match::end_reason_from_name(j.at("reason").get<std::string>());
        r.detail = j.at("detail").get<std::string>();
        r.turns = j.at("turns").get<int>();
        a.margin = j.at("margin").get<double>();
        a.start = j.at("start").get<std::string>();
        a.end = j.at("end").get<std::string>();
        a.record = j.at("record").get<std::vector<std::string>>();
        for (const long long ms : j.at("move_ms").get<std::vector<long long>>())
            a.move_seconds.push_back(static_cast<double>(ms) / 1000);
        a.start_board = j.value("start_board", std::string());
        a.board_changes = j.value("board_changes", std::vector<std::string>());
        if (r.game < 1 || r.winner == -2 || r.reason == match::end_reason::none ||
            a.move_seconds.size() != a.record.size() || !bad_bot_name(r.white_name).empty() ||
            !bad_bot_name(r.black_name).empty())
            return false;
        *g = std::move(a);
        return true;
    } catch (const json::exception &) {
        return false;
    }
}

std::vector<archived_game> read_archive(std::string_view text) {
    std::vector<archived_game> games;
    size_t at = 0;
    for (size_t end = text.find('\n'); end != std::string_view::npos;
         at = end + 1, end = text.find('\n', at)) {
        archived_game g;
        if (read_archive_line(text.substr(at, end - at), &g)) games.push_back(std::move(g));
    }
    return games;
}

bool read_archive_file(const fs::path &file, std::vector<archived_game> *games,
                       std::string *error) {
    std::string text;
    if (!read_whole(file, &text, error)) return false;
    *games = read_archive(text);
    return true;
}

bool find_archived_game(const std::vector<archived_game> &games, int number, archived_game *game) {
    bool found = false;
    for (const archived_game &g : games)
        if (g.row.game == number) *game = g, found = true;
    return found;
}

void count_over_time(const archived_game &g, over_time_by_bot *by_bot) {
    for (size_t i = 0; i < g.record.size() && i < g.move_seconds.size(); ++i) {
        const int side =
            label_colour(std::string_view(g.record[i]).substr(0, g.record[i].find(' ')));
        if (side < 0) continue;
        const int limit = g.tcmove[side];
        if (limit <= 0 || g.move_seconds[i] <= limit) continue;
        over_time &o = (*by_bot)[side == 0 ? g.row.white_name : g.row.black_name];
        ++o.moves;
        if (g.move_seconds[i] > o.worst) o.worst = g.move_seconds[i], o.worst_limit = limit;
    }
}

std::string over_time_text(const over_time_by_bot &by_bot) {
    std::string text;
    for (const auto &[name, o] : by_bot) {
        char buf[160];
        snprintf(buf, sizeof buf, "%s over time: %d move%s, worst %.3g s of %d s\n", name.c_str(),
                 o.moves, o.moves == 1 ? "" : "s", o.worst, o.worst_limit);
        text += buf;
    }
    return text;
}

archive_writer::~archive_writer() {
    if (fd_ >= 0) close(fd_);
}

bool archive_writer::open(const fs::path &file, const std::set<int> &finished, std::string *error) {
    file_ = file;
    std::string text;
    if (!read_whole(file, &text, error)) return false;
    // Keep the whole entries of finished games, each once; rewrite the file only when that
    // leaves something out, through a file put in its place whole.
    std::string kept;
    std::set<int> seen;
    size_t at = 0;
    for (size_t end = text.find('\n'); end != std::string::npos;
         at = end + 1, end = text.find('\n', at)) {
        archived_game g;
        if (read_archive_line(std::string_view(text).substr(at, end - at), &g) &&
            finished.count(g.row.game) > 0 && seen.insert(g.row.game).second)
            kept.append(text, at, end + 1 - at);
    }
    if (kept != text && !viewer::put_file_whole(file, kept, error)) return false;
    fd_ = open_no_link(file, O_CREAT | O_APPEND);
    if (fd_ < 0) {
        *error = "cannot write " + file.string() + ": " + strerror(errno);
        return false;
    }
    return true;
}

bool archive_writer::append(const archived_game &game, std::string *error) {
    if (fd_ < 0 || !viewer::write_all(fd_, archive_line(game))) {
        *error = "cannot write " + file_.string() + ": " + strerror(errno);
        return false;
    }
    return true;
}

}  // namespace arena
