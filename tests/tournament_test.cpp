// arena with more than two bots, end to end: round robins and gauntlets of named bots, their
// results, crosstable and ratings; the setup book; resuming a tournament written before bots had
// names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "arena/pairs.h"
#include "arena/results_file.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_in;
using testing_support::temp_dir;
using testing_support::write_file;

const std::string ARENA = BOTS_ARENA_PATH;
const std::string DATA = BOTS_ARENA_DATA;

std::string fake_bot(const std::string &answers, const std::string &mode) {
    return DATA + "/fake_bot.sh " + DATA + "/" + answers + " " + mode;
}
const std::string ROLL = testing_support::roller_path() + " -b -r {seed}";
const std::string ROLL_NP = testing_support::roller_path() + " -b -np -r {seed}";
// Sets up from its answers, then crashes at its first move.
const std::string CRASH = fake_bot("setups.txt", "crash");

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The lines of results.csv after the header, as fields.
std::vector<std::vector<std::string>> rows_of(const fs::path &dir) {
    const auto lines = lines_of(read_file(dir / "results.csv"));
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 1; i < lines.size(); ++i) rows.push_back(arena::csv_fields(lines[i]));
    std::sort(rows.begin(), rows.end(),
              [](const auto &a, const auto &b) { return std::stoi(a[0]) < std::stoi(b[0]); });
    return rows;
}

enum column { GAME, WHITE_NAME, BLACK_NAME, WHITE, BLACK, SEED, RESULT, WINNER, REASON, TURNS };

// What a game's row says: the bots by name, and how it ended.
struct game_row {
    const char *white, *black, *result, *winner, *reason;
};

// roll and roll-np draw at the turn limit of 2; crash loses every game at its first move.
TEST(Tournaments, RoundRobinAndGauntletOfThreeBots) {
    const std::string both_ends =
        "Ratings: none, the likelihood has no finite maximum: roll, roll-np never lost a point "
        "to the other bots; crash never took a point from the other bots\n";
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::vector<game_row> games;
        std::string crosstable;
    } cases[] = {
        {"round robin: every pair of bots, one game pair each",
         {},
         {{"roll", "roll-np", "1/2-1/2", "draw", "max-turns"},
          {"roll-np", "roll", "1/2-1/2", "draw", "max-turns"},
          {"roll", "crash", "1-0", "roll", "crash"},
          {"crash", "roll", "0-1", "roll", "crash"},
          {"roll-np", "crash", "1-0", "roll-np", "crash"},
          {"crash", "roll-np", "0-1", "roll-np", "crash"}},
         "Crosstable (points/games of the row's bot against the column's):\n"
         "            roll  roll-np  crash  total\n"
         "  roll         -    1.0/2  2.0/2  3.0/4\n"
         "  roll-np  1.0/2        -  2.0/2  3.0/4\n"
         "  crash    0.0/2    0.0/2      -  0.0/4\n"},
        {"gauntlet: the first bot against the others, pairs dealt in turn",
         {"--format", "gauntlet", "--games", "8"},
         {{"roll", "roll-np", "1/2-1/2", "draw", "max-turns"},
          {"roll-np", "roll", "1/2-1/2", "draw", "max-turns"},
          {"roll", "crash", "1-0", "roll", "crash"},
          {"crash", "roll", "0-1", "roll", "crash"},
          {"roll", "roll-np", "1/2-1/2", "draw", "max-turns"},
          {"roll-np", "roll", "1/2-1/2", "draw", "max-turns"},
          {"roll", "crash", "1-0", "roll", "crash"},
          {"crash", "roll", "0-1", "roll", "crash"}},
         "Crosstable (points/games of the row's bot against the column's):\n"
         "            roll  roll-np  crash  total\n"
         "  roll         -    2.0/4  4.0/4  6.0/8\n"
         "  roll-np  2.0/4        -         2.0/4\n"
         "  crash    0.0/4               -  0.0/4\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir t;
        std::vector<std::string> args = {"--bot",       "roll=" + ROLL,
                                         "--bot",       "roll-np=" + ROLL_NP,
                                         "--bot",       "crash=" + CRASH,
                                         "--max-turns", "2",
                                         "--seed",      "7",
                                         "--out",       "t"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = run_in(t.path(), ARENA, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto rows = rows_of(t / "t");
        ASSERT_EQ(rows.size(), c.games.size()) << read_file(t / "t" / "results.csv");
        const std::map<std::string, std::string> command = {
            {"roll", ROLL}, {"roll-np", ROLL_NP}, {"crash", CRASH}};
        for (size_t g = 0; g < rows.size(); ++g) {
            SCOPED_TRACE("game " + std::to_string(g + 1));
            const auto &row = rows[g];
            const game_row &want = c.games[g];
            EXPECT_EQ(row[WHITE_NAME], want.white);
            EXPECT_EQ(row[BLACK_NAME], want.black);
            EXPECT_EQ(row[WHITE], command.at(want.white));
            EXPECT_EQ(row[BLACK], command.at(want.black));
            EXPECT_EQ(row[RESULT], want.result);
            EXPECT_EQ(row[WINNER], want.winner);
            EXPECT_EQ(row[REASON], want.reason);
            if (g % 2 == 1) {
                EXPECT_EQ(row[SEED], rows[g - 1][SEED]);  // a pair shares its seed
            }
        }
        EXPECT_NE(r.out.find("game 3/" + std::to_string(rows.size()) +
                             ": roll (white) - crash (black) 1-0 crash, 1 turns"),
                  std::string::npos)
            << r.out;
        const size_t at = r.out.find(c.crosstable);
        EXPECT_NE(at, std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.crosstable + both_ends), std::string::npos) << r.out;
        // The summary file holds the summary printed last.
        const std::string summary = read_file(t / "t" / "summary.txt");
        EXPECT_NE(summary.find(c.crosstable + both_ends), std::string::npos) << summary;
        const size_t first_bot = r.out.rfind("  roll: ");
        ASSERT_NE(first_bot, std::string::npos);
        EXPECT_NE(summary.find(r.out.substr(first_bot)), std::string::npos) << summary;
    }
}

// Both games of a pair start from the book line's setups, the bots changing sides; the bots are
// never asked for a setup (these two would answer none and lose).
TEST(Tournaments, ASetupBookGivesBothGamesOfAPairTheSameSetups) {
    temp_dir t;
    write_file(t / "book.txt",
               "# white's setup alone: black's is the same turned half a turn\n"
               "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2\n"
               "\n"
               "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2 "
               "ra8 rb8 rc8 rd8 re8 rf8 rg8 rh8 ha7 db7 cc7 ed7 me7 cf7 dg7 hh7\n");
    const std::string white = "1w Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2";
    const std::string turned = "1b rh8 rg8 rf8 re8 rd8 rc8 rb8 ra8 hh7 dg7 cf7 me7 ed7 cc7 db7 ha7";
    const std::string given = "1b ra8 rb8 rc8 rd8 re8 rf8 rg8 rh8 ha7 db7 cc7 ed7 me7 cf7 dg7 hh7";
    const std::string bot = fake_bot("moves_only.txt", "silent");
    const auto r = run_in(t.path(), ARENA,
                          {"--bot", "one=" + bot, "--bot", "two=" + bot, "--setups", "book.txt",
                           "--games", "6", "--max-turns", "2", "--out", "t"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = rows_of(t / "t");
    ASSERT_EQ(rows.size(), 6u);
    // Pairs 1 and 3 play from the first line, pair 2 from the second: the book wraps around.
    const std::string black_of_pair[3] = {turned, given, turned};
    for (int game = 1; game <= 6; ++game) {
        SCOPED_TRACE("game " + std::to_string(game));
        const auto &row = rows[game - 1];
        EXPECT_EQ(row[REASON], "max-turns");
        EXPECT_EQ(row[WHITE_NAME], game % 2 == 1 ? "one" : "two");
        const auto record = lines_of(read_file(t / "t" / (arena::game_name(game) + ".txt")));
        ASSERT_EQ(record.size(), 4u);
        EXPECT_EQ(record[0], white);
        EXPECT_EQ(record[1], black_of_pair[(game - 1) / 2]);
    }
    EXPECT_NE(r.out.find("setups from " + (t / "book.txt").string()), std::string::npos) << r.out;
}

// A tournament begun before bots had names (its settings name bot_a and bot_b, its results.csv
// has no name columns) resumes as a tournament of A against B, its results rewritten with the
// names.
TEST(Tournaments, ResumeReadsATournamentWrittenBeforeBotsHadNames) {
    temp_dir t;
    fs::create_directories(t / "t");
    write_file(t / "t" / "tournament.txt",
               "# arena tournament settings, read back by --resume\nbot_a=" + ROLL +
                   "\nbot_b=" + ROLL_NP + "\ngames=2\ntcmove=2\nmargin=2\nmax_turns=2\nseed=5\n" +
                   "base=" + t.path().string() + "\n");
    write_file(t / "t" / "results.csv",
               "game,white,black,seed,result,winner,reason,turns,white_seconds,black_seconds,"
               "detail\n1," +
                   ROLL + "," + ROLL_NP + ",77,1/2-1/2,draw,max-turns,2,0.010,0.020,\n");
    // The bots may be given again as they were: two bare commands.
    const auto r = run_in(t.path(), ARENA, {"--resume", "--out", "t", ROLL, ROLL_NP});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("resuming: 1 game already finished"), std::string::npos) << r.out;
    const auto lines = lines_of(read_file(t / "t" / "results.csv"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0] + "\n", arena::CSV_HEADER);
    EXPECT_EQ(lines[1],
              "1,A,B," + ROLL + "," + ROLL_NP + ",77,1/2-1/2,draw,max-turns,2,0.010,0.020,");
    const auto second = arena::csv_fields(lines[2]);
    EXPECT_EQ(second[WHITE_NAME], "B");
    EXPECT_EQ(second[WHITE], ROLL_NP);
    // The summary is A's against B's, over both games.
    EXPECT_NE(r.out.find("  A: " + ROLL + "\n     wins 0, losses 0, draws 2"), std::string::npos)
        << r.out;
}

// A resumed round robin plays the missing games between the same named bots, and refuses
// another set of bots.
TEST(Tournaments, ResumeKeepsTheBotsAndTheirNames) {
    temp_dir t;
    const std::vector<std::string> bots = {"--bot",        "x=" + ROLL, "--bot",
                                           "y=" + ROLL_NP, "--bot",     "z=" + ROLL};
    std::vector<std::string> args = {"--max-turns", "2", "--seed", "3", "--out", "t"};
    args.insert(args.end(), bots.begin(), bots.end());
    ASSERT_EQ(run_in(t.path(), ARENA, args).status, 0);
    // Rows come in the order the games finished, which two games at once may swap.
    const auto first = rows_of(t / "t");
    ASSERT_EQ(first.size(), 6u);
    // Forget the last pair (games 5 and 6), as if interrupted during it.
    const auto lines = lines_of(read_file(t / "t" / "results.csv"));
    std::string kept = lines[0] + "\n";
    for (size_t i = 1; i < lines.size(); ++i)
        if (std::stoi(arena::csv_fields(lines[i])[GAME]) <= 4) kept += lines[i] + "\n";
    write_file(t / "t" / "results.csv", kept);

    const auto other = run_in(
        t.path(), ARENA, {"--resume", "--out", "t", "--bot", "x=" + ROLL, "--bot", "y=" + ROLL});
    EXPECT_EQ(other.status, 1);
    EXPECT_NE(other.err.find("the bots differ from those of the tournament"), std::string::npos)
        << other.err;

    const auto r = run_in(t.path(), ARENA, {"--resume", "--out", "t"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = rows_of(t / "t");
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[4][WHITE_NAME], "y");
    EXPECT_EQ(rows[4][BLACK_NAME], "z");
    EXPECT_EQ(rows[5][WHITE_NAME], "z");
    // Timings aside, the games played again are the games played first.
    auto without_seconds = [](std::vector<std::string> row) {
        row.resize(TURNS + 1);
        return row;
    };
    for (int g = 4; g < 6; ++g) EXPECT_EQ(without_seconds(rows[g]), without_seconds(first[g]));
}

}  // namespace
