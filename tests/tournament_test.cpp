// arena with more than two bots, end to end: round robins and gauntlets of named bots, their
// results, crosstable and ratings; the setup book; resuming a tournament written before bots had
// names.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "arena/broken_bot.h"
#include "arena/crosstable.h"
#include "arena/pairs.h"
#include "arena/report.h"
#include "arena/results_file.h"
#include "core/position.h"
#include "tests/support/archived.h"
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
    // crash never scores: the prior still rates it, last. In the gauntlet roll-np, which only
    // drew with roll, stays below it: roll's wins over crash lift roll above the mean.
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::vector<game_row> games;
        std::string crosstable, ratings;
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
         "  crash    0.0/2    0.0/2      -  0.0/4\n",
         "Ratings (most likely Elo over all games with a prior of 2 draws, roll at 0; 95% "
         "intervals):\n"
         "   1  roll        +0.0\n"
         "   2  roll-np     +0.0 +/- 364.0\n"
         "   3  crash     -305.8 +/- 414.9\n"},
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
         "  crash    0.0/4               -  0.0/4\n",
         "Ratings (most likely Elo over all games with a prior of 2 draws, roll at 0; 95% "
         "intervals):\n"
         "   1  roll        +0.0\n"
         "   2  roll-np    -39.3 +/- 300.2\n"
         "   3  crash     -313.8 +/- 381.4\n"},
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
        EXPECT_NE(r.out.find(c.crosstable + c.ratings), std::string::npos) << r.out;
        // The summary file holds the summary printed last.
        const std::string summary = read_file(t / "t" / "summary.txt");
        EXPECT_NE(summary.find(c.crosstable + c.ratings), std::string::npos) << summary;
        // The whole crosstable has a file of its own, for the tournaments whose table is too
        // wide for the summary.
        EXPECT_EQ(read_file(t / "t" / "crosstable.txt"), c.crosstable);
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
        const auto record = lines_of(testing_support::archived_record(t / "t", game));
        ASSERT_EQ(record.size(), 4u);
        EXPECT_EQ(record[0], white);
        EXPECT_EQ(record[1], black_of_pair[(game - 1) / 2]);
    }
    EXPECT_NE(r.out.find("setups from " + (t / "book.txt").string()), std::string::npos) << r.out;
}

// A book is read as the bots read their setup files: the project's example book plays, what
// follows white's 63 characters is ignored unless it is black's setup, and a line that does not
// start with an upper-case letter is a comment.
TEST(Tournaments, ABookLineIsReadAsTheBotsReadASetupLine) {
    const std::string usual = "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2";
    const std::string usual_black =
        "rh8 rg8 rf8 re8 rd8 rc8 rb8 ra8 hh7 dg7 cf7 me7 ed7 cc7 db7 ha7";
    const std::string corners = "Ca1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Ch1 Ra2 Db2 Hc2 Md2 Ee2 Hf2 Dg2 Rh2";
    const std::string corners_black =
        "ch8 rg8 rf8 re8 rd8 rc8 rb8 ca8 rh7 dg7 hf7 me7 ed7 hc7 db7 ra7";
    const std::string given = "ra8 rb8 rc8 rd8 re8 rf8 rg8 rh8 ha7 db7 cc7 ed7 me7 cf7 dg7 hh7";
    const struct {
        const char *name;
        std::string book;  // empty: the project's example book
        int pair;          // the pair (from 0) whose setups are checked
        std::string white, black;
    } cases[] = {
        {"the example book's third line, its rest ignored", "", 2, corners, corners_black},
        {"free words as a comment, and after the setup",
         "these are my setups\n" + usual + " the rest\n", 0, usual, usual_black},
        {"words glued to the setup", usual + "x " + given + "\n", 0, usual, usual_black},
        {"black's setup after the blanks", usual + "   " + given + "\n", 0, usual, given},
    };
    const std::string bot = fake_bot("moves_only.txt", "silent");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir t;
        std::string book = BOTS_EXAMPLES "/setups.txt";
        if (!c.book.empty()) {
            write_file(t / "book.txt", c.book);
            book = "book.txt";
        }
        const std::string games = std::to_string(2 * c.pair + 2);
        const auto r = run_in(
            t.path(), ARENA,
            {"--setups", book, "--games", games, "--max-turns", "2", "--out", "t", bot, bot});
        ASSERT_EQ(r.status, 0) << r.err;
        for (int game : {2 * c.pair + 1, 2 * c.pair + 2}) {
            const auto record = lines_of(testing_support::archived_record(t / "t", game));
            ASSERT_GE(record.size(), 2u);
            EXPECT_EQ(record[0], "1w " + c.white);
            EXPECT_EQ(record[1], "1b " + c.black);
        }
    }
}

// Three bots and a book of three lines: however many pairings there are, each pairing plays
// every line of the book once in its first three pairs, in the book's order or in one order
// shuffled from the seed and kept for every pairing.
TEST(Tournaments, EveryPairingPlaysEveryLineOfTheBook) {
    const std::string lines[3] = {
        "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2",
        "Ra1 Rb1 Rc1 Dd1 De1 Rf1 Rg1 Rh1 Ra2 Hb2 Cc2 Ed2 Me2 Cf2 Hg2 Rh2",
        "Ca1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Ch1 Ra2 Db2 Hc2 Md2 Ee2 Hf2 Dg2 Rh2"};
    const std::string bot = fake_bot("moves_only.txt", "silent");
    std::vector<int> random_order[2];  // by seed
    for (const char *order : {"sequential", "random"}) {
        for (const char *seed : {"1", "2"}) {
            SCOPED_TRACE(std::string(order) + " from seed " + seed);
            temp_dir t;
            write_file(t / "book.txt", lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n");
            const auto r = run_in(t.path(), ARENA,
                                  {"--bot", "x=" + bot, "--bot", "y=" + bot, "--bot", "z=" + bot,
                                   "--setups", "book.txt", "--setups-order", order, "--seed", seed,
                                   "--games", "18", "--max-turns", "2", "--out", "t"});
            ASSERT_EQ(r.status, 0) << r.err;
            // The lines each pairing played, pair after pair.
            std::map<std::string, std::vector<int>> played;
            for (int game = 1; game <= 18; game += 2) {
                const auto row = rows_of(t / "t")[static_cast<size_t>(game - 1)];
                const auto record = lines_of(testing_support::archived_record(t / "t", game));
                ASSERT_FALSE(record.empty());
                const auto line =
                    std::find(std::begin(lines), std::end(lines), record[0].substr(3));
                ASSERT_NE(line, std::end(lines)) << record[0];
                played[row[WHITE_NAME] + "-" + row[BLACK_NAME]].push_back(
                    static_cast<int>(line - std::begin(lines)));
            }
            ASSERT_EQ(played.size(), 3u);
            const std::vector<int> first = played.begin()->second;
            for (const auto &[pairing, each] : played) {
                SCOPED_TRACE(pairing);
                EXPECT_EQ(each, first);  // every pairing the same order
                ASSERT_EQ(each.size(), 3u);
                EXPECT_TRUE(std::is_permutation(each.begin(), each.end(),
                                                std::vector<int>{0, 1, 2}.begin()));
            }
            if (std::string(order) == "sequential")
                EXPECT_EQ(first, (std::vector<int>{0, 1, 2}));
            else
                random_order[seed[0] - '1'] = first;
            EXPECT_NE(r.out.find(std::string(order) == "random" ? "shuffled" : "book's order"),
                      std::string::npos)
                << r.out;
        }
    }
    // The order is drawn from the seed: the two seeds give orders of their own.
    EXPECT_NE(random_order[0], random_order[1]);
}

// Bots described in a file: their names, commands whose files are found from each bot's own
// folder, and a bot's own seconds per move in its game-state file; --resume keeps them.
TEST(Tournaments, BotsDescribedInAFile) {
    temp_dir t;
    fs::create_directories(t / "bots" / "mine");
    for (const char *file : {"fake_bot.sh", "setups.txt"})
        fs::copy_file(DATA + "/" + file, t / "bots" / "mine" / file);
    write_file(t / "bots" / "bots.json",
               "[\n"
               "  {\"name\": \"fake\", \"command\": \"sh fake_bot.sh setups.txt crash\",\n"
               "   \"folder\": \"mine\", \"tcmove\": 5},\n"
               "  {\"name\": \"roll\", \"command\": \"" +
                   ROLL + "\"}\n]\n");
    auto r = run_in(t.path(), ARENA,
                    {"--bots", "bots/bots.json", "--bot", "np=" + ROLL_NP, "--max-turns", "2",
                     "--games", "4", "--tcmove", "3", "--out", "t"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = rows_of(t / "t");
    ASSERT_EQ(rows.size(), 4u);
    // Round robin in the order given: the file's bots first, then --bot's.
    EXPECT_EQ(rows[0][WHITE_NAME], "fake");
    EXPECT_EQ(rows[0][BLACK_NAME], "roll");
    EXPECT_EQ(rows[0][WHITE], "sh fake_bot.sh setups.txt crash");
    EXPECT_EQ(rows[0][REASON], "crash");  // it set up from its own folder's files
    EXPECT_EQ(rows[2][BLACK_NAME], "np");
    EXPECT_EQ(read_file(t / "t" / "game-0001" / "white" / "gamestate.txt"), "tcmove=5\n");
    EXPECT_EQ(read_file(t / "t" / "game-0001" / "black" / "gamestate.txt"), "tcmove=3\n");
    // Resumed, the bots keep their folders and times. Games are played at once and their rows
    // written as they end: game 1's row is found by its number, not its place.
    const auto lines = lines_of(read_file(t / "t" / "results.csv"));
    std::string kept = lines[0] + "\n";
    for (size_t i = 1; i < lines.size(); ++i)
        if (arena::csv_fields(lines[i])[GAME] == "1") kept += lines[i] + "\n";
    write_file(t / "t" / "results.csv", kept);
    fs::remove_all(t / "t" / "game-0002");
    fs::remove_all(t / "bots" / "bots.json");
    r = run_in(t.path(), ARENA, {"--resume", "--out", "t"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(rows_of(t / "t").size(), 4u);
    EXPECT_EQ(read_file(t / "t" / "game-0002" / "black" / "gamestate.txt"), "tcmove=5\n");
    EXPECT_EQ(rows_of(t / "t")[1][REASON], "crash");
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

// What arena does on its own for each finished game (beside writing its files) must not grow
// with the games finished before: the running tallies, the check for a bot that cannot start,
// the progress line and the test. Timed here at 1,000 and at 20,000 games done between two bots;
// walking every finished game per game made the second some twenty times the first.
TEST(Tournaments, TheWorkPerFinishedGameDoesNotGrowWithTheGamesDone) {
    arena::options o;
    o.bots = {{"A", "a"}, {"B", "b"}};
    o.quiet = true;
    o.sprt = true;
    o.elo0 = 0, o.elo1 = 10;
    o.games = 1000000;
    const std::vector<std::string> names = {"A", "B"};
    const auto pairings = arena::pairings_of(2, {});
    auto row_of = [&](int game) {
        arena::result_row row;
        row.game = game;
        const arena::game_bots bots = arena::bots_of_game(pairings, game);
        row.white_name = names[bots.white];
        row.black_name = names[bots.black];
        row.winner = game % 3 == 0 ? -1 : game % 3 == 1 ? 0 : 1;
        row.reason = row.winner < 0 ? match::end_reason::max_turns : match::end_reason::goal;
        return row;
    };
    // Seconds per game for `count` games after `before` were finished, each counted as the
    // tournament counts it.
    auto per_game = [&](int before, int count) {
        temp_dir t;
        arena::report rep(o, t.path());
        arena::finished_games done;
        arena::standings table(names);
        arena::start_failures failures(names, {2, 2}, false);
        for (int g = 1; g <= before; ++g) {
            done[g] = row_of(g);
            table.add(done[g]);
            failures.add(done[g]);
        }
        const position final_position{};
        int decided = 0;  // as the scheduler asks after each game
        const auto t0 = std::chrono::steady_clock::now();
        for (int g = before + 1; g <= before + count; ++g) {
            done[g] = row_of(g);
            table.add(done[g]);
            failures.add(done[g]);
            rep.finished(done[g], final_position, table, done.size());
            decided +=
                failures.broken() >= 0 || arena::sprt_of(o, table.between(0, 1)).decision != 0;
        }
        if (decided > 0) std::printf("decided after %d games\n", before);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / count;
    };
    const double small = per_game(1000, 2000), large = per_game(20000, 2000);
    std::printf("arena's own work per game: %.2f us at 1,000 done, %.2f us at 20,000 done\n",
                small * 1e6, large * 1e6);
    // A generous bound: constant work gives a ratio near 1, walking the games one of 20.
    EXPECT_LT(large, 4 * small + 20e-6);
}

// The tournament's page links a game's own page by the name the data gives: every name a page
// that is there, and every game page there named. Game 1 is lost by a fault (white never
// answers its first move), game 2 drawn at the limit.
TEST(Tournaments, ThePageDataNamesEachGamesOwnPage) {
    const struct {
        std::vector<std::string> options;
        std::map<std::string, std::string> pages;  // by game
    } cases[] = {{{}, {{"1", "game-0001.html"}}},
                 {{"--keep", "none"}, {}},
                 {{"--pages"}, {{"1", "game-0001.html"}, {"2", "game-0002.html"}}}};
    for (const auto &c : cases) {
        std::string name;
        for (const auto &o : c.options) name += o + " ";
        SCOPED_TRACE(name);
        temp_dir t;
        std::vector<std::string> args = {"--games", "2", "--max-turns", "1", "--out", "t"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {fake_bot("setups.txt", "silent"), ROLL});
        const auto r = run_in(t.path(), ARENA, args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::string> named, on_disk;
        const auto data = nlohmann::json::parse(read_file(t / "t" / "status.json"));
        for (const auto &[game, page] : data.at("pages").items()) named[game] = page;
        EXPECT_EQ(named, c.pages);
        for (const auto &e : fs::directory_iterator(t / "t"))
            if (e.path().extension() == ".html" && e.path().filename() != "index.html")
                on_disk[e.path().filename().string()] = "";
        for (const auto &[game, page] : named) on_disk.erase(page);
        EXPECT_TRUE(on_disk.empty()) << on_disk.begin()->first << " is not named";
        for (const auto &[game, page] : named) EXPECT_TRUE(fs::exists(t / "t" / page)) << page;
    }
}

}  // namespace
