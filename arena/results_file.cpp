#include "arena/results_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "arena/cli.h"
#include "arena/pairs.h"
#include "viewer/whole_file.h"

namespace arena {

namespace fs = std::filesystem;

const char RESULTS_FILE[] = "results.csv";
const char CSV_HEADER[] =
    "game,white_name,black_name,white,black,seed,result,winner,reason,turns,white_seconds,"
    "black_seconds,detail\n";
const char CSV_HEADER_UNNAMED[] =
    "game,white,black,seed,result,winner,reason,turns,white_seconds,black_seconds,detail\n";

namespace {

enum column {
    GAME,
    WHITE_NAME,
    BLACK_NAME,
    WHITE,
    BLACK,
    SEED,
    RESULT,
    WINNER,
    REASON,
    TURNS,
    WHITE_S,
    BLACK_S,
    DETAIL
};
constexpr size_t COLUMNS = DETAIL + 1;
constexpr size_t NAME_COLUMNS = 2;  // missing from a row written before bots had names

// The bot of `row` that won, or "draw".
const std::string &winner_name(const result_row &row) {
    static const std::string draw = "draw";
    if (row.winner < 0) return draw;
    return row.winner == 0 ? row.white_name : row.black_name;
}

std::string csv_quote(const std::string &s) {
    if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

std::string millis_text(double s) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.3f", s);
    return buf;
}

// The complete records of a CSV text: a record ends at a line end outside quotes; quoted fields
// may hold line ends; a carriage return outside quotes is dropped. What follows the last line
// end is torn and left out.
std::vector<std::vector<std::string>> csv_records(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"') {
                fields.back() += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                fields.back() += '"';  // a doubled quote stands for one
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c == '\n') {
            records.push_back(std::move(fields));
            fields.assign(1, std::string());
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    return records;
}

bool read_row(std::vector<std::string> f, result_row *row) {
    if (f.size() == COLUMNS - NAME_COLUMNS && !f.empty()) {
        // Written before bots had names: A is white in odd-numbered games, as then.
        long long game = 0;
        if (!read_int(f[GAME], 1, 1000000, &game)) return false;
        const int w = white_bot(static_cast<int>(game));
        f.insert(f.begin() + WHITE_NAME, {BOT_NAME[w], BOT_NAME[w ^ 1]});
    }
    if (f.size() != COLUMNS) return false;
    if (!bad_bot_name(f[WHITE_NAME]).empty() || !bad_bot_name(f[BLACK_NAME]).empty() ||
        f[WHITE_NAME] == f[BLACK_NAME])
        return false;
    row->white_name = f[WHITE_NAME];
    row->black_name = f[BLACK_NAME];
    long long game = 0, seed = 0, turns = 0;
    if (!read_int(f[GAME], 1, 1000000, &game) || !read_int(f[SEED], 0, UINT32_MAX, &seed) ||
        !read_int(f[TURNS], 0, 100000000, &turns))
        return false;
    row->game = static_cast<int>(game);
    row->white = f[WHITE];
    row->black = f[BLACK];
    row->seed = static_cast<unsigned>(seed);
    row->turns = static_cast<int>(turns);
    row->winner = -2;
    for (int w = -1; w <= 1; ++w)
        if (f[RESULT] == result_text(w)) row->winner = w;
    row->reason = match::end_reason_from_name(f[REASON]);
    for (int side = 0; side < 2; ++side)
        if (!read_double(f[WHITE_S + side], &row->seconds[side]) || row->seconds[side] < 0)
            return false;
    row->detail = f[DETAIL];
    return row->winner != -2 && row->reason != match::end_reason::none &&
           f[WINNER] == winner_name(*row);
}

}  // namespace

double result_row::points_of(const std::string &name) const {
    const int colour = name == white_name ? 0 : name == black_name ? 1 : -1;
    if (colour < 0) return 0;
    return winner < 0 ? 0.5 : winner == colour ? 1.0 : 0.0;
}

const char *result_text(int winner) {
    return winner == 0 ? "1-0" : winner == 1 ? "0-1" : "1/2-1/2";
}

double row_seconds(double s) { return static_cast<double>(std::llround(s * 1000)) / 1000; }

std::string csv_line(const result_row &row) {
    return std::to_string(row.game) + "," + row.white_name + "," + row.black_name + "," +
           csv_quote(row.white) + "," + csv_quote(row.black) + "," + std::to_string(row.seed) +
           "," + result_text(row.winner) + "," + winner_name(row) + "," +
           match::end_reason_name(row.reason) + "," + std::to_string(row.turns) + "," +
           millis_text(row.seconds[0]) + "," + millis_text(row.seconds[1]) + "," +
           csv_quote(row.detail) + "\n";
}

std::vector<result_row> read_rows(std::string_view text) {
    std::vector<result_row> rows;
    for (const auto &fields : csv_records(text)) {
        result_row row;
        if (read_row(fields, &row)) rows.push_back(std::move(row));
    }
    return rows;
}

std::map<int, result_row> read_results_file(const fs::path &file) {
    std::ifstream f(file, std::ios::binary);
    std::ostringstream text;
    text << f.rdbuf();
    std::map<int, result_row> done;
    for (auto &row : read_rows(text.str())) done[row.game] = std::move(row);
    return done;
}

std::vector<std::string> csv_fields(const std::string &line) {
    auto records = csv_records(line + "\n");
    if (records.size() != 1) return {};  // torn: the line end was inside quotes
    return std::move(records[0]);
}

results_writer::~results_writer() {
    if (f_ != nullptr) fclose(f_);
}

namespace {

// Rewrites a results file of before with the name columns, through a file put in its place
// whole, so that an interruption leaves the one or the other.
bool add_names(const fs::path &file, std::string *error) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (text.str().rfind(CSV_HEADER_UNNAMED, 0) != 0) return true;
    std::string named = CSV_HEADER;
    for (const auto &row : read_rows(text.str())) named += csv_line(row);
    return viewer::put_file_whole(file, named, error);
}

// The length of the whole records at the start of a CSV text: up to its last line end outside
// quotes (a doubled quote inside quotes turns quoting off and on again).
size_t whole_length(std::string_view text) {
    size_t whole = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == '\n' && !quoted)
            whole = i + 1;
    }
    return whole;
}

// Cuts off a row torn by an interrupted write, so that the next row starts a line of its own
// instead of being glued onto it (and then read as neither).
bool cut_torn_row(const fs::path &file, std::string *error) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const size_t whole = whole_length(text.str());
    if (whole == text.str().size()) return true;
    std::error_code ec;
    fs::resize_file(file, whole, ec);
    if (ec) {
        *error = "cannot cut the torn last row of " + file.string() + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace

bool results_writer::open(const fs::path &file, std::string *error) {
    // The file of ours, never another reached through a link: not read, cut or appended to.
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(file, ec);
    if (fs::exists(st) && !fs::is_regular_file(st)) {
        *error =
            "cannot write " + file.string() +
            (fs::is_symlink(st) ? ": it is a link, which is never followed" : ": it is not a file");
        return false;
    }
    if (fs::exists(st) && (!add_names(file, error) || !cut_torn_row(file, error))) return false;
    // A file cut down to nothing (its header was torn) starts again with the header.
    const bool fresh = !fs::exists(st) || fs::file_size(file, ec) == 0;
    const int fd =
        ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    f_ = fd < 0 ? nullptr : fdopen(fd, "a");
    if (f_ == nullptr || (fresh && !put(CSV_HEADER))) {
        *error = "cannot write " + file.string() + ": " + strerror(errno);
        if (f_ == nullptr && fd >= 0) close(fd);
        return false;
    }
    return true;
}

bool results_writer::append(const result_row &row) { return put(csv_line(row)); }

bool results_writer::put(const std::string &text) {
    // fwrite with the length: every byte of the row, whatever it holds.
    return fwrite(text.data(), 1, text.size(), f_) == text.size() && fflush(f_) == 0;
}

}  // namespace arena
