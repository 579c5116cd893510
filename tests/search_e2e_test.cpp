// seeker answering move requests end to end: the progress table in occ.log, the printed move,
// the depth and time limits and reproducibility with a seed.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "search/step_search.h"
#include "tests/support/run.h"

namespace {

namespace ts = testing_support;

// ask() joins this with a record file's name by a slash, so the value carries no trailing slash of
// its own.
const std::string DATA = BOTS_SEARCH_DATA;

// parse_log compares this line and the rule below for exact equality, so a change of one space in
// the program's table shows up as a problem.
const char HEADER[] = "Depth   Elapsed      Knps    Eval  Main Line";
const char RULE[] = "-----  --------  --------  ------  ------------------------------------------";

struct row {
    int depth;
    int eval;
    std::string line;  // coordinate text, each step followed by a space
};

// What occ.log holds after one move request, split into its parts; parse errors are recorded in
// `problems` so a test shows every line that breaks the format.
struct search_log {
    std::vector<std::string> board;
    std::vector<row> rows;
    // Empty optional means no aborted row was printed; an empty string means one was printed with
    // no steps in it. The tests rely on telling these apart.
    std::optional<std::string> aborted_line;
    std::optional<unsigned long long> node_count;
    std::string applied;
    std::vector<std::string> problems;
};

// A closing newline adds no extra element, and empty text gives an empty list. An unterminated
// tail is marked, so "a\nb" gives "a" and "b<no newline>", which then fails the exact comparisons.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> v;
    std::string cur;
    for (char ch : text) {
        if (ch == '\n') {
            v.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    if (!cur.empty()) v.push_back(cur + "<no newline>");
    return v;
}

// The numeric columns are printed with %8.1f: at least eight characters, one decimal.
bool fixed_column(const std::string &s) {
    // The pattern has no minus sign, so negative figures are refused. "    12.5" passes with
    // exactly eight characters; "12.5" matches the pattern but is too short.
    static const std::regex num(R"( *\d+\.\d)");
    return s.size() >= 8 && std::regex_match(s, num);
}

// Walks the text once with the cursor i, in the order the log is laid out. A mismatch is recorded
// and the cursor still moves on, so one missing line can cause several follow-on problems.
search_log parse_log(const std::string &text) {
    // Groups are depth, time, speed, score and main line. The time and speed groups are lazy and
    // open-ended because %8.1f widens for large values; they accept any characters, which is why
    // fixed_column checks them again.
    static const std::regex done(
        R"(^([ \d]{4}\d)  (.{8,}?)  (.{8,}?)  ( *-?\d+)  ((?:[a-h][1-8]-[a-h][1-8] )*)$)");
    // The score column holds "--" right-aligned to six characters, so the six spaces before it are
    // the two-space separator plus four of padding.
    static const std::regex aborted(
        R"(^   --  (.{8,}?)  (.{8,}?)      --  ((?:[a-h][1-8]-[a-h][1-8] )*)$)");
    static const std::regex count(R"(^   --    node count = (\d+)$)");
    static const std::regex board_row(R"(^( [-RCDHMErcdhme]){8}$)");
    search_log log;
    const auto lines = lines_of(text);
    size_t i = 0;
    auto expect_line = [&](const std::string &want) {
        if (i >= lines.size() || lines[i] != want)
            log.problems.push_back("line " + std::to_string(i) + ": wanted \"" + want +
                                   "\", got \"" + (i < lines.size() ? lines[i] : "<end>") + "\"");
        ++i;
    };
    expect_line("");
    // A bad row uses up its line as well, so the cursor stands at index 9 after the loop whatever
    // was found.
    for (int r = 0; r < 8; ++r, ++i) {
        if (i < lines.size() && std::regex_match(lines[i], board_row))
            log.board.push_back(lines[i]);
        else
            log.problems.push_back("bad board row " + std::to_string(i));
    }
    expect_line("");
    expect_line(HEADER);
    expect_line(RULE);
    std::smatch m;
    for (; i < lines.size() && !lines[i].empty(); ++i) {
        const std::string &l = lines[i];
        // The conditions on log fix the order of the table: completed rows come first, then at
        // most one aborted row, then at most one node count, which needs the aborted row before
        // it. Anything else becomes a problem.
        if (std::regex_match(l, m, done) && fixed_column(m[2]) && fixed_column(m[3]) &&
            m[4].length() >= 6 && !log.aborted_line) {
            log.rows.push_back({std::stoi(m[1]), std::stoi(m[4]), m[5]});
        } else if (std::regex_match(l, m, aborted) && fixed_column(m[1]) && fixed_column(m[2]) &&
                   !log.aborted_line) {
            log.aborted_line = m[3];
        } else if (std::regex_match(l, m, count) && log.aborted_line && !log.node_count) {
            log.node_count = std::stoull(m[1]);
        } else {
            log.problems.push_back("unexpected table line: \"" + l + "\"");
        }
    }
    expect_line("");
    const std::string prefix = "Applying this move: ";
    // An empty move leaves applied empty, which is valid. If the log's last newline is missing,
    // applied ends in the "<no newline>" mark and no longer equals the printed move.
    if (i < lines.size() && lines[i].rfind(prefix, 0) == 0)
        log.applied = lines[i].substr(prefix.size());
    else
        log.problems.push_back("no \"Applying this move\" line");
    ++i;
    if (i != lines.size()) log.problems.push_back("text after the applied move");
    return log;
}

// Blanks the time and speed columns, which differ from run to run.
std::string without_times(const std::string &log_text) {
    // With multiline, ^ matches at every line start. The header is rewritten too, but identically
    // in both texts. The node count line has no second column gap, so it stays and is compared
    // between runs.
    static const std::regex timed(R"(^(.{5})  .{8,}?  .{8,}?  )", std::regex::multiline);
    return std::regex_replace(log_text, timed, "$1  <time>  <speed>  ");
}

struct answer {
    ts::run_result run;
    std::string log_text;
    search_log log;
    double wall_seconds;
};

// Options go before the "x" and the record path, and the optional game-state file comes last. Each
// call uses its own temporary directory, so the log read back belongs to this run alone.
answer ask(const std::string &record_file, const std::vector<std::string> &options,
           const std::string &gamestate = "") {
    ts::temp_dir dir;
    std::vector<std::string> args = options;
    args.push_back("x");
    args.push_back(DATA + "/" + record_file);
    if (!gamestate.empty()) {
        ts::write_file(dir / "gamestate.txt", gamestate);
        args.push_back("gamestate.txt");
    }
    // A steady clock is not moved by system time changes. The interval also covers starting the
    // process, so it is slightly longer than the search.
    const auto t0 = std::chrono::steady_clock::now();
    answer a;
    a.run = ts::run_in(dir.path(), ts::seeker_path(), args, 60.0);
    a.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    a.log_text = ts::read_file(dir / "occ.log");
    a.log = parse_log(a.log_text);
    return a;
}

std::vector<std::string> words(const std::string &s) {
    std::istringstream in(s);
    std::vector<std::string> v;
    for (std::string w; in >> w;) v.push_back(w);
    return v;
}

// The printed move is the first turn of the returned line: its step words (capture words are
// skipped) name the squares of the line's first steps, as many as the printed move has.
void expect_move_is_head_of(const std::string &move, const std::string &line) {
    static const std::regex step_word(R"([RCDHMErcdhme][a-h][1-8][nsew])");
    static const std::regex capture_word(R"([RCDHMErcdhme](c3|f3|c6|f6)x)");
    const auto line_steps = words(line);
    // Counts step words only, so captures do not shift the comparison. For "Re5n" the squares are
    // e5 and e6, which must equal the line's "e5-e6".
    size_t k = 0;
    for (const auto &w : words(move)) {
        if (std::regex_match(w, capture_word)) continue;
        // This must come before w[3] is read: it guarantees four characters and a known direction.
        // A step off the board, such as e8n, gives "e9", which no parsed line can contain.
        ASSERT_TRUE(std::regex_match(w, step_word)) << w;
        ASSERT_LT(k, line_steps.size()) << move << " | " << line;
        const std::string from = w.substr(1, 2);
        std::string to = from;
        switch (w[3]) {
            case 'n':
                to[1] += 1;
                break;
            case 's':
                to[1] -= 1;
                break;
            case 'e':
                to[0] += 1;
                break;
            case 'w':
                to[0] -= 1;
                break;
        }
        EXPECT_EQ(line_steps[k], from + "-" + to) << move << " | " << line;
        ++k;
    }
    // A turn has at most four steps.
    EXPECT_LE(k, 4u);
}

void expect_consistent(const answer &a) {
    EXPECT_EQ(a.run.status, 0) << a.run.err;
    EXPECT_TRUE(a.log.problems.empty()) << ::testing::PrintToString(a.log.problems) << "\n"
                                        << a.log_text;
    // Guards back() on an empty string. A failed assertion leaves only this helper, not the
    // calling test, so the tests check row counts themselves before indexing.
    ASSERT_FALSE(a.run.out.empty());
    EXPECT_EQ(a.run.out.back(), '\n');
    const std::string printed = a.run.out.substr(0, a.run.out.size() - 1);
    EXPECT_EQ(printed, a.log.applied);
    // Iterations start at depth 2 and leave no gaps: row 0 is depth 2, row 1 is depth 3.
    for (size_t k = 0; k < a.log.rows.size(); ++k) EXPECT_EQ(a.log.rows[k].depth, int(k) + 2);
    // The aborted row is printed last, so its line is the one the move comes from; without it the
    // deepest completed row counts, and without any row the move must be empty.
    const std::string final_line = a.log.aborted_line   ? *a.log.aborted_line
                                   : a.log.rows.empty() ? std::string()
                                                        : a.log.rows.back().line;
    expect_move_is_head_of(printed, final_line);
}

struct record_case {
    const char *name;
    const char *record;
    std::vector<std::string> options;
    int last_depth;  // deepest completed iteration
};

TEST(SeekerSearch, AnswersMoveRequestsWithTheProgressTable) {
    const record_case cases[] = {
        {"opening, depth 8", "opening.txt", {"-d", "8", "-r", "1"}, 8},
        {"mid-game after captures, white", "midgame.txt", {"-d", "7", "-r", "2"}, 7},
        {"mid-game after captures, black", "midgame_black.txt", {"-d", "6", "-r", "3"}, 6},
        {"-d 0: depth 4 with random play", "opening.txt", {"-d", "0", "-r", "4"}, 4},
        {"default depth 8 without limits", "midgame.txt", {"-r", "5"}, 8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const answer a = ask(c.record, c.options);
        expect_consistent(a);
        // Depths 2 to last_depth give one row fewer than last_depth, so depth 8 means 7 rows.
        ASSERT_EQ(a.log.rows.size(), size_t(c.last_depth - 1));
        // The depth limit cuts the next iteration: an aborted row repeating the last line.
        ASSERT_TRUE(a.log.aborted_line);
        EXPECT_EQ(*a.log.aborted_line, a.log.rows.back().line);
        ASSERT_TRUE(a.log.node_count);
        EXPECT_GT(*a.log.node_count, 0u);
        EXPECT_FALSE(words(a.run.out).empty());
    }
}

// The first iteration would be depth 2, already past the limit, so nothing is searched and the
// printed move is a bare newline.
TEST(SeekerSearch, StepLimitOneRunsNoIteration) {
    const answer a = ask("opening.txt", {"-d", "1", "-r", "1"});
    expect_consistent(a);
    EXPECT_TRUE(a.log.rows.empty());
    ASSERT_TRUE(a.log.aborted_line);
    EXPECT_EQ(*a.log.aborted_line, "");
    // An absent count fails here too, since an empty optional never equals a number.
    EXPECT_EQ(a.log.node_count, 0u);
    EXPECT_EQ(a.run.out, "\n");
}

TEST(SeekerSearch, SideWithoutStepsStopsAfterTheFirstIteration) {
    // The only white piece is a rabbit frozen by the black C above it.
    const answer a = ask("frozen.txt", {"-d", "8", "-r", "1"});
    expect_consistent(a);
    ASSERT_EQ(a.log.rows.size(), 1u);
    EXPECT_EQ(a.log.rows[0].eval, search::NO_SCORE);
    EXPECT_EQ(a.log.rows[0].line, "");
    EXPECT_FALSE(a.log.aborted_line);
    EXPECT_EQ(a.run.out, "\n");
}

TEST(SeekerSearch, GoalWithinTheDepthEndsTheDeepening) {
    // A white rabbit three free squares from rank 8.
    const answer a = ask("goal.txt", {"-d", "8", "-r", "1"});
    expect_consistent(a);
    // The goal takes three steps, so the depth 2 row misses it and the depth 3 row finds it. The
    // decided score ends the deepening long before depth 8, hence no aborted row.
    ASSERT_EQ(a.log.rows.size(), 2u);
    EXPECT_LT(a.log.rows[0].eval, search::DECIDED);  // not decided: the deepening goes on
    EXPECT_EQ(a.log.rows[1].eval, 99999);
    EXPECT_EQ(a.log.rows[1].line, "e5-e6 e6-e7 e7-e8 ");
    EXPECT_FALSE(a.log.aborted_line);
    EXPECT_EQ(a.run.out, "Re5n Re6n Re7n\n");
}

// Only depth limits these runs. With a time allowance the number of rows would depend on the speed
// of the machine.
TEST(SeekerSearch, SameSeedAndDepthGiveTheSameRowsAndMove) {
    for (const char *record : {"opening.txt", "midgame.txt"}) {
        SCOPED_TRACE(record);
        const answer a = ask(record, {"-d", "8", "-r", "42"});
        const answer b = ask(record, {"-d", "8", "-r", "42"});
        expect_consistent(a);
        EXPECT_EQ(without_times(a.log_text), without_times(b.log_text));
        EXPECT_EQ(a.run.out, b.run.out);
    }
}

TEST(SeekerSearch, TimeAllowanceEndsTheSearchWithAnAbortedRow) {
    struct {
        const char *name;
        std::vector<std::string> options;
        std::string gamestate;
    } cases[] = {
        {"-t 1", {"-t", "1", "-r", "1"}, ""},
        {"tcmove=1 in the game-state file", {"-r", "1"}, "tcmove=1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty game state makes ask() pass no file, so the first case gets its second from the
        // option alone and the other from the file alone.
        const answer a = ask("midgame.txt", c.options, c.gamestate);
        expect_consistent(a);
        ASSERT_TRUE(a.log.aborted_line);
        // Keeps back() below from being called on an empty list.
        ASSERT_FALSE(a.log.rows.empty());
        EXPECT_EQ(*a.log.aborted_line, a.log.rows.back().line);
        // The allowance must be used up, not merely respected: stopping early fails as well.
        EXPECT_GE(a.wall_seconds, 1.0);
        // Generous against a loaded machine; the overshoot itself is measured separately.
        EXPECT_LT(a.wall_seconds, 1.6);
    }
}

}  // namespace
