// arena: the bot protocol, faults of misbehaving bots, whole games and tournaments between the
// real bots, resuming, Ctrl-C, the sequential test, and the statistics behind the summary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "arena/pairs.h"
#include "arena/report.h"
#include "arena/results_file.h"
#include "arena/stats.h"
#include "match/bot_runner.h"
#include "match/escape.h"
#include "match/game.h"
#include "match/referee.h"
#include "notation/record.h"
#include "tests/support/archived.h"
#include "tests/support/run.h"
#include "viewer/game_page.h"
#include "viewer/game_record.h"

namespace {

namespace fs = std::filesystem;
using testing_support::archived_record;
using testing_support::read_file;
using testing_support::run_in;
using testing_support::temp_dir;
using testing_support::write_file;

// Both paths are macros given by the build: the arena program to run and the folder with the fake
// bot's script, its answer files and the setup book. The tests run arena in temporary folders, so
// these paths have to hold from any working directory.
const std::string ARENA = BOTS_ARENA_PATH;
const std::string DATA = BOTS_ARENA_DATA;

// Builds a command line, not a list of words: arena splits it itself, so a mode with blanks,
// quotes or backslashes must arrive already wrapped in single quotes. The answers file supplies
// the legal setups, where it has any, and the mode says how the bot behaves once it has no
// prepared answer.
std::string fake_bot(const std::string &answers, const std::string &mode) {
    return DATA + "/fake_bot.sh " + DATA + "/" + answers + " " + mode;
}
// The text {seed} stays in the command until arena fills in the seed of each game. A fixed depth
// instead of a time limit keeps the moves independent of the machine's speed, which the test that
// replays a game from its seed relies on.
std::string seeker(int depth) {
    return testing_support::seeker_path() + " -d " + std::to_string(depth) + " -r {seed}";
}
std::string roller() { return testing_support::roller_path() + " -b -r {seed}"; }

// The line ends are dropped, and a last line without one still counts: "a\nb" and "a\nb\n" both
// give two lines, while an empty text gives none. A carriage return would stay in its line.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The rows of results.csv below its header, sorted by game number.
std::vector<std::vector<std::string>> results(const fs::path &dir) {
    // The checks here are the EXPECT kind because an ASSERT cannot be used in a function that
    // returns a value. The header is compared whole, so a column added or moved in results.csv
    // fails here, in every test that reads the rows, before an index quietly points at the wrong
    // field.
    const auto lines = lines_of(read_file(dir / "results.csv"));
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(lines.empty() ? "" : lines[0],
              "game,white_name,black_name,white,black,seed,result,winner,reason,turns,"
              "white_seconds,black_seconds,detail");
    std::vector<std::vector<std::string>> rows;
    // Fields are split with arena's own reader, which undoes the CSV quoting, so the tests compare
    // plain values such as 2w "hello world" rather than their quoted form.
    for (size_t i = 1; i < lines.size(); ++i) rows.push_back(arena::csv_fields(lines[i]));
    // Games that run at once may finish in any order, so the rows are put in order of game number
    // and a test can take rows[g] as game g + 1. The numbers are compared as integers, because as
    // text "10" would sort before "2".
    std::sort(rows.begin(), rows.end(),
              [](const auto &a, const auto &b) { return std::stoi(a[0]) < std::stoi(b[0]); });
    return rows;
}

// Indexes into a row of results.csv, in the order of its header: GAME is 0 and DETAIL is 12, which
// makes the 13 fields the tests ask for. A plain enum converts to an index by itself. Keep it in
// step with the header text in results().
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

// --- Misbehaving bots ---------------------------------------------------------------------

struct fault_case {
    const char *name;
    std::string bot;      // plays white (A) against roller
    const char *reason;   // in results.csv
    const char *detail;   // part of the detail column
    // Two when both setups were accepted and the fault came at white's first move; zero when
    // white's setup was itself refused, since nothing legal came before it.
    size_t record_lines;  // lines kept in the game record
};

TEST(ArenaFaults, AMisbehavingBotLosesWithTheReasonRecorded) {
    const fault_case cases[] = {
        {"garbage", fake_bot("setups.txt", "garbage"), "unreadable", "2w \"hello world\"", 2},
        {"silent", fake_bot("setups.txt", "silent"), "no-answer", "2w: ended without", 2},
        {"sleeps past its time", fake_bot("setups.txt", "sleep"), "timeout", "2w: no answer", 2},
        {"crash", fake_bot("setups.txt", "crash"), "crash", "signal 11", 2},
        {"non-zero exit", fake_bot("setups.txt", "fail"), "crash",
         "exit status 3 after printing \"Ee2n\"", 2},
        {"five steps", fake_bot("five_steps.txt", "silent"), "illegal",
         "2w \"Ee2n Ee3n Ee4n Ee5n Ee6w\": 5 steps", 2},
        {"bad setup", fake_bot("bad_setup.txt", "silent"), "illegal",
         "Ee3 Cf2 Dg2 Hh2\": not on ranks 1 and 2: \"Ee3\"", 0},
        {"garbage setup", fake_bot("no-answers.txt", "garbage"), "unreadable",
         "1w \"hello world\": unreadable setup word \"hello\"", 0},
        {"printed without flushing, still running", fake_bot("setups.txt", "unflushed"), "timeout",
         "2w: no answer within 1.5 s, nothing reached its standard output (print the answer, "
         "flush it and exit)",
         2},
        {"an empty answer, the move on stderr", fake_bot("setups.txt", "stderr"), "unreadable",
         "2w \"\": no step; stderr: \"Ee2n\"", 2},
        {"an answer past 65,536 bytes", fake_bot("setups.txt", "long:65533"), "unreadable",
         "\": answer longer than 65,536 bytes", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir t;
        const auto r = run_in(
            t.path(), ARENA,
            {"--games", "1", "--tcmove", "1", "--margin", "0.5", "--out", "t", c.bot, roller()});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto rows = results(t / "t");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][RESULT], "0-1");
        EXPECT_EQ(rows[0][WINNER], "B");
        EXPECT_EQ(rows[0][REASON], c.reason);
        EXPECT_NE(rows[0][DETAIL].find(c.detail), std::string::npos) << rows[0][DETAIL];
        // The record keeps only what was legal.
        EXPECT_EQ(lines_of(read_file(t / "t" / "game-0001.txt")).size(), c.record_lines);
    }
}

// An answer of exactly 65,536 bytes is still read: blanks, then a legal move.
TEST(ArenaFaults, AnAnswerOf65536BytesIsRead) {
    temp_dir t;
    const auto r = run_in(t.path(), ARENA,
                          {"--games", "1", "--max-turns", "1", "--out", "t",
                           fake_bot("setups.txt", "long:65532"), roller()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = results(t / "t");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][REASON], "max-turns") << rows[0][DETAIL];
    EXPECT_EQ(lines_of(archived_record(t / "t", 1)).back(), "2w Ee2n");
}

// Whatever bytes a bot prints reach results.csv and the progress lines escaped and whole: each
// row stays one line, and --resume reads every row back without playing a game again.
TEST(ArenaFaults, AnswerBytesAreEscapedAndEveryRowStaysWhole) {
    // The bytes pass through several readers: the C++ literal "\\000" is the four characters \000
    // in the command, and the script's printf turns them into one NUL byte. The column `shown` is
    // written the same way, so "\\0" there means a backslash and a zero, the escaped form of that
    // byte.
    struct bytes_case {
        const char *name;
        const char *answers;  // setups.txt: the bad answer is a move; else it is the setup
        const char *mode;     // fake_bot.sh's mode: printf's format of the answer
        const char *shown;    // what the detail shows of it
    } cases[] = {
        {"NUL in a setup", "no-answers.txt", "say:x\\000y\\n", "\"x\\0y\""},
        {"NUL in a move", "setups.txt", "say:Ee2n x\\000y\\n", "\"Ee2n x\\0y\""},
        {"CR and tab", "setups.txt", "say:a\\rb\\tc\\n", "\"a\\rb\\tc\""},
        {"quotes and commas", "setups.txt", "say:say \"hi\", twice,\\n", "\"say \"hi\", twice,\""},
        {"not UTF-8", "setups.txt", "say:\\377\\376ok \\303\\251 \\303\\n",
         "\"\\xff\\xfeok \xc3\xa9 \\xc3\""},
        {"backslash", "setups.txt", "say:a\\\\0b\\n", "\"a\\\\0b\""},
        {"crash after printing", "setups.txt", "die:x\\000y,\\r\\377\\n",
         "exit status 3 after printing \"x\\0y,\\r\\xff\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir t;
        // The single quotes keep the mode one word when arena splits the command. Without them the
        // blanks in say:say "hi", twice,\n would cut it into several words, and its quotes and
        // backslashes would be taken as the command's own.
        const std::string bot =
            DATA + "/fake_bot.sh " + DATA + "/" + c.answers + " '" + c.mode + "'";
        // Two games make a pair with the colours swapped, so the bad answer is given once as white
        // and once as black. One job at a time and a fixed seed keep the run in the same order
        // each time.
        const auto r =
            run_in(t.path(), ARENA,
                   {"--games", "2", "--jobs", "1", "--seed", "1", "--out", "t", bot, roller()});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string csv = read_file(t / "t" / "results.csv");
        // A raw NUL could cut the text short for other programs, and a raw carriage return could
        // overwrite a progress line on a terminal, so neither may reach the output. Every row is
        // then checked for the escaped form in its place.
        EXPECT_EQ(csv.find('\0'), std::string::npos);
        EXPECT_EQ(r.out.find('\0'), std::string::npos);
        EXPECT_EQ(r.out.find('\r'), std::string::npos);
        const auto rows = results(t / "t");
        ASSERT_EQ(rows.size(), 2u) << csv;
        for (const auto &row : rows) {
            // Commas and quotes in an answer must be quoted in the file. The answer say "hi",
            // twice, has two commas, and unquoted they would push the row past its 13 columns.
            ASSERT_EQ(row.size(), 13u) << csv;
            EXPECT_EQ(row[WINNER], "B");
            EXPECT_NE(row[DETAIL].find(c.shown), std::string::npos) << row[DETAIL];
            // The progress line carries the same detail in square brackets. Comparing it with the
            // field read back from the CSV file checks that both outputs escape the bytes alike.
            EXPECT_NE(r.out.find("[" + row[DETAIL] + "]"), std::string::npos) << r.out;
        }
        // Resuming finds both games finished: nothing is played or written again.
        const auto again = run_in(t.path(), ARENA, {"--resume", "--out", "t"});
        // No bots and no settings are given here: the resumed run takes them from the output
        // folder. The same holds for the bot command, whose quoting must survive being saved and
        // read.
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_NE(again.out.find("resuming: 2 games already finished"), std::string::npos)
            << again.out;
        // Comparing the bytes of the whole file is stricter than counting rows: a game played
        // again, a row rewritten or a second header would all show up here.
        EXPECT_EQ(read_file(t / "t" / "results.csv"), csv);
        // Cuts out the one line that starts at "Endings:", up to but without its line end, or
        // gives an empty string when there is none. The check that the first run's line is not
        // empty comes first, since two missing lines would otherwise compare as equal.
        const auto endings = [](const std::string &out) {
            const size_t at = out.find("Endings:");
            return at == std::string::npos ? std::string()
                                           : out.substr(at, out.find('\n', at) - at);
        };
        EXPECT_FALSE(endings(r.out).empty()) << r.out;
        EXPECT_EQ(endings(again.out), endings(r.out));
    }
}

// Every game gets a page, naming the players by their names (their commands in the details): a
// game that ended at a setup shows the answer at fault and the reason.
TEST(ArenaPages, EveryGameHasAPageThatNamesItsPlayers) {
    temp_dir t;
    const std::string bad = fake_bot("no-answers.txt", "'say:Ra1 <b>&\\n'");
    const auto r = run_in(t.path(), ARENA,
                          {"--bot", "bad=" + bad, "--bot", "roll=" + roller(), "--bot",
                           "again=" + roller(), "--games", "6", "--max-turns", "4", "--jobs", "1",
                           "--seed", "2", "--pages", "--out", "t"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("no page"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("no page"), std::string::npos) << r.out;
    // Games 1 and 2: bad fails at white's setup, then at black's.
    for (int game : {1, 2}) {
        SCOPED_TRACE(game);
        const std::string page = read_file(t / "t" / (arena::game_name(game) + ".html"));
        for (const std::string &part :
             {std::string("<b>bad</b>"), std::string("<b>roll</b>"), std::string("'s answer"),
              std::string(game == 1 ? "1w" : "1b") + " &quot;Ra1 &lt;b&gt;&amp;&quot;",
              std::string("<details><summary>Commands</summary>"),
              std::string("<code>") + roller() + "</code>"})
            EXPECT_NE(page.find(part), std::string::npos) << part << "\n" << page;
    }
    // A game played out: the replay page names the players, the commands in its details.
    const std::string page = read_file(t / "t" / (arena::game_name(5) + ".html"));
    EXPECT_NE(page.find("\"white\":\"roll\",\"black\":\"again\""), std::string::npos) << page;
    EXPECT_NE(page.find("\"white_command\":\""), std::string::npos);
    EXPECT_NE(page.find("id=\"commands\""), std::string::npos);
}

// The silent mode answers the setup and then ends without a move. The files in white's folder are
// therefore those of its last request, the first move, and can be read after the tournament: the
// two setups played, then the label that was due without any text.
TEST(ArenaFaults, TheBotIsAskedWithTheRecordAndTheGameState) {
    temp_dir t;
    const auto r = run_in(t.path(), ARENA,
                          {"--games", "1", "--tcmove", "3", "--out", "t",
                           fake_bot("setups.txt", "silent"), roller()});
    ASSERT_EQ(r.status, 0) << r.err;
    const fs::path white = t / "t" / "game-0001" / "white";
    const auto asked = lines_of(read_file(white / "record.txt"));
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].substr(0, 3), "1w ");
    EXPECT_EQ(asked[1].substr(0, 3), "1b ");
    EXPECT_EQ(asked[2], "2w");  // the bare label of the request
    EXPECT_EQ(read_file(white / "gamestate.txt"), "tcmove=3\n");
    // The black side's directory saw the request for its setup.
    EXPECT_EQ(lines_of(read_file(t / "t" / "game-0001" / "black" / "record.txt")).back(), "1b");
}

// --- Games and tournaments between the real bots --------------------------------------------

// Replays a game record through a fresh referee; returns the verdict of its last line.
match::verdict replay(const std::vector<std::string> &record) {
    // The first two lines are the setups, white's then black's, and the turns count from the
    // third: line index 2 is turn 0, labelled 2w, and index 3 is turn 1, labelled 2b. The labels
    // are checked along with the moves, so a line lost or doubled in the record is found too.
    match::referee ref;
    match::verdict v;
    for (size_t i = 0; i < record.size(); ++i) {
        const std::string &line = record[i];
        const size_t space = line.find(' ');
        const std::string label = line.substr(0, space), text = line.substr(space + 1);
        if (i < 2) {
            EXPECT_EQ(label, ::setup_label(static_cast<int>(i)));
            v = ref.setup(static_cast<int>(i), text);
        } else {
            EXPECT_EQ(label, ::turn_label(static_cast<int>(i) - 2));
            v = ref.play(text);
        }
        // Checked for each line and not only for the last, so that a failure names the first line
        // the referee refuses. The verdict returned tells how the game ended, if the last line
        // ended it.
        EXPECT_TRUE(v.legal) << line << ": " << v.why;
    }
    return v;
}

TEST(ArenaGames, SeekerAgainstRollerInPairsWithColoursSwapped) {
    temp_dir t;
    const auto r = run_in(t.path(), ARENA,
                          {"--games", "2", "--jobs", "2", "--seed", "11", "--pages", "--keep",
                           "all", "--out", "t", seeker(2), roller()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Elo difference A - B"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Pairs (1)"), std::string::npos) << r.out;
    const auto rows = results(t / "t");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][SEED], rows[1][SEED]);
    for (const auto &row : rows) {
        SCOPED_TRACE("game " + row[GAME]);
        const bool a_white = std::stoi(row[GAME]) % 2 == 1;
        EXPECT_EQ(row[WHITE], a_white ? seeker(2) : roller());
        EXPECT_EQ(row[BLACK], a_white ? roller() : seeker(2));
        char name[32];
        snprintf(name, sizeof name, "game-%04d.txt", std::stoi(row[GAME]));
        const auto record = lines_of(read_file(t / "t" / name));
        ASSERT_GE(record.size(), 3u);
        // The page that replays the game stands beside its record and names both players.
        const std::string page = read_file(t / "t" / fs::path(name).replace_extension(".html"));
        EXPECT_NE(page.find("<svg"), std::string::npos);
        EXPECT_EQ(std::stoi(row[TURNS]), static_cast<int>(record.size()) - 2);
        // The page words the end as record2html does from the record alone, where it can.
        viewer::game_record rec;
        std::string error;
        ASSERT_TRUE(viewer::read_game_file(t / "t" / name, &rec, &error)) << error;
        const viewer::game_outcome seen = viewer::infer_outcome(rec, viewer::replay(rec));
        if (row[REASON] == "goal" || row[REASON] == "elimination") {
            EXPECT_EQ(seen.result, row[RESULT] == "1-0" ? "white wins" : "black wins");
            EXPECT_NE(
                page.find("\"result\":\"" + seen.result + "\",\"reason\":\"" + seen.reason + "\""),
                std::string::npos)
                << seen.reason;
        }
        // Every move is legal, and the last one ends the game as results.csv says.
        const match::verdict last = replay(record);
        if (row[REASON] != "max-turns") {
            EXPECT_EQ(match::end_reason_name(last.end), row[REASON]);
            EXPECT_EQ(row[RESULT], last.winner == 0 ? "1-0" : "0-1");
        }
        // seeker keeps its logs in its own working directory; roller writes none.
        const fs::path game_dir = t / "t" / ("game-000" + row[GAME]);
        EXPECT_TRUE(fs::exists(game_dir / (a_white ? "white" : "black") / "occ.log"));
        EXPECT_FALSE(fs::exists(game_dir / (a_white ? "black" : "white") / "occ.log"));
    }
}

TEST(ArenaGames, TheSameSeedReplaysTheSameGame) {
    temp_dir t;
    for (const char *out : {"a", "b"}) {
        const auto r = run_in(t.path(), ARENA,
                              {"--games", "1", "--seed", "5", "--max-turns", "20", "--out", out,
                               seeker(3), roller()});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    const std::string a = archived_record(t / "a", 1);
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, archived_record(t / "b", 1));
}

TEST(ArenaGames, MaxTurnsDrawsTheGame) {
    temp_dir t;
    // The limit counts the turns of both sides together: three turns are 2w, 2b and 3w, so it can
    // fall after white's turn as well as after black's.
    const auto r = run_in(t.path(), ARENA,
                          {"--games", "1", "--max-turns", "3", "--out", "t", roller(), roller()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = results(t / "t");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][RESULT], "1/2-1/2");
    // A drawn game has the word draw where a winner's name would stand. This is why arena refuses
    // a bot of that name, which is one of the command line errors tested further down.
    EXPECT_EQ(rows[0][WINNER], "draw");
    EXPECT_EQ(rows[0][REASON], "max-turns");
    EXPECT_EQ(rows[0][TURNS], "3");
}

TEST(ArenaGames, ShowPrintsTheMovesAndTheFinalBoard) {
    temp_dir t;
    const auto r = run_in(t.path(), ARENA,
                          {"--games", "1", "--show", "--quiet", "--seed", "2", "--max-turns", "12",
                           "--out", "t", seeker(2), roller()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto record = archived_record(t / "t", 1);
    for (const auto &line : lines_of(record)) EXPECT_NE(r.out.find(line + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("    a b c d e f g h\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("game 1/1: A (white) - B (black)"), std::string::npos) << r.out;
}

TEST(ArenaTournament, ResumeAddsTheMissingGames) {
    temp_dir t;
    auto r = run_in(
        t.path(), ARENA,
        {"--games", "2", "--seed", "9", "--max-turns", "6", "--out", "t", roller(), roller()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string first = archived_record(t / "t", 1);
    // Forget game 2, as if the tournament had been stopped during it, and ask for two more.
    auto lines = lines_of(read_file(t / "t" / "results.csv"));
    ASSERT_EQ(lines.size(), 3u);
    std::string kept;
    for (const auto &l : lines)
        if (l.rfind("2,", 0) != 0) kept += l + "\n";
    write_file(t / "t" / "results.csv", kept);
    r = run_in(t.path(), ARENA, {"--resume", "--out", "t", "--games", "4"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("resuming: 1 game already finished"), std::string::npos) << r.out;
    const auto rows = results(t / "t");
    ASSERT_EQ(rows.size(), 4u);
    for (int g = 0; g < 4; ++g) EXPECT_EQ(rows[g][GAME], std::to_string(g + 1));
    EXPECT_EQ(archived_record(t / "t", 1), first);
    EXPECT_EQ(rows[1][SEED], rows[0][SEED]);
}

// Forgets the rows of results.csv from game `from` on, as if the tournament had been stopped
// before they were played.
void forget_games_from(const fs::path &dir, int from) {
    std::string kept;
    for (const auto &l : lines_of(read_file(dir / "results.csv")))
        if (l.rfind("game,", 0) == 0 || std::stoi(l) < from) kept += l + "\n";
    write_file(dir / "results.csv", kept);
}

// What a resume changes (--games, --jobs, --keep) is saved before its first game, so that a
// later resume plays on with it: an extended tournament stopped again still plays its last
// games, and a plain resume keeps the first run's --jobs and --keep. The settings file is
// written whole, through no link.
TEST(ArenaTournament, AResumeKeepsItsChangesAndTheRunsOwnSettings) {
    temp_dir t;
    auto r = run_in(t.path(), ARENA,
                    {"--games", "4", "--jobs", "2", "--keep", "none", "--seed", "9", "--max-turns",
                     "6", "--out", "t", roller(), roller()});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_in(t.path(), ARENA, {"--resume", "--out", "t", "--games", "10"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("resuming: 4 games already finished, 6 to play"), std::string::npos)
        << r.out;
    EXPECT_EQ(results(t / "t").size(), 10u);
    EXPECT_NE(read_file(t / "t" / "tournament.txt").find("\ngames=10\n"), std::string::npos);

    // Stopped after game 7 (as if by Ctrl-C); a link left where the fresh settings go.
    forget_games_from(t / "t", 8);
    write_file(t / "victim.txt", "untouched\n");
    fs::create_symlink(t / "victim.txt", t / "t" / "tournament.txt.new");
    r = run_in(t.path(), ARENA, {"--resume", "--out", "t"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("10 games, 2 at once"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("resuming: 7 games already finished, 3 to play"), std::string::npos)
        << r.out;
    const auto rows = results(t / "t");
    ASSERT_EQ(rows.size(), 10u);
    for (int g = 0; g < 10; ++g) EXPECT_EQ(rows[g][GAME], std::to_string(g + 1));
    for (int g = 1; g <= 10; ++g) {
        char folder[32];
        snprintf(folder, sizeof folder, "game-%04d", g);
        EXPECT_FALSE(fs::exists(t / "t" / folder)) << folder << " kept against --keep none";
    }
    EXPECT_EQ(read_file(t / "victim.txt"), "untouched\n");
    EXPECT_FALSE(fs::is_symlink(t / "t" / "tournament.txt"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t / "t" / "tournament.txt.new")));

    // A resume that gives them again changes them for the next one too.
    forget_games_from(t / "t", 10);
    r = run_in(t.path(), ARENA, {"--resume", "--out", "t", "--keep", "all"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(t / "t" / "game-0010"));
    EXPECT_NE(read_file(t / "t" / "tournament.txt").find("\nkeep=all\n"), std::string::npos);
}

// The progress line ends with the time the rest may take, at the pace of the games so far; with
// the test, the most it may take (every game left) and, once the ratio moves, the time at its
// pace to the nearer bound. The last game has nothing left to time.
TEST(ArenaTournament, TheProgressLineSaysWhenTheTournamentShouldEnd) {
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string last, before_last;  // the ends of the progress lines of games 4 and 3
    } cases[] = {
        {"all games to play", {"--games", "4"}, " turns; A 2.0 - B 2.0\n", "; ETA "},
        {"with the test",
         {"--games", "4", "--sprt", "-10", "10"},
         "; A 2.0 - B 2.0\n",
         "; ETA at most "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir t;
        std::vector<std::string> args = {"--jobs", "1", "--max-turns", "1",
                                         "--seed", "3", "--out",       "t"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {roller(), roller()});
        const auto r = run_in(t.path(), ARENA, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const size_t third = r.out.find("game 3");
        const size_t fourth = r.out.find("game 4");
        ASSERT_NE(fourth, std::string::npos) << r.out;
        const std::string line3 = r.out.substr(third, fourth - third);
        EXPECT_NE(line3.find(c.before_last), std::string::npos) << line3;
        const std::string line4 = r.out.substr(fourth, r.out.find('\n', fourth) - fourth + 1);
        EXPECT_NE(line4.find(c.last), std::string::npos) << line4;
        EXPECT_EQ(line4.find("ETA"), std::string::npos) << line4;
    }
}

// The test's model is a setting of the tournament: named in the summary, kept for --resume.
TEST(ArenaTournament, TheTestsModelIsSavedAndNamed) {
    const struct {
        const char *name;
        std::vector<std::string> model;  // options
        const char *line;
    } cases[] = {
        {"logistic by default", {}, "SPRT model: generalized SPRT on the pentanomial pair counts"},
        {"normalized",
         {"--sprt-model", "normalized"},
         "SPRT model: generalized SPRT on the pairs' scores taken as normal, bounds in "
         "normalized Elo (nElo)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir t;
        std::vector<std::string> args = {"--sprt", "-10",         "10", "--games", "4", "--seed",
                                         "9",      "--max-turns", "6",  "--out",   "t"};
        args.insert(args.end(), c.model.begin(), c.model.end());
        args.insert(args.end(), {roller(), roller()});
        auto r = run_in(t.path(), ARENA, args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
        forget_games_from(t / "t", 3);
        r = run_in(t.path(), ARENA, {"--resume", "--out", "t"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
    }
}

// A tournament stopped while it wrote row 3: --resume plays games 3 and 4 once, and a second
// --resume finds nothing left to play.
TEST(ArenaTournament, ResumeAfterATornLastRowPlaysEachGameOnce) {
    temp_dir t;
    auto r = run_in(
        t.path(), ARENA,
        {"--games", "4", "--seed", "9", "--max-turns", "6", "--out", "t", roller(), roller()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto before = results(t / "t");
    auto lines = lines_of(read_file(t / "t" / "results.csv"));
    ASSERT_EQ(lines.size(), 5u);
    // Leaves the header, two whole rows and the first 12 characters of the next row without a line
    // end, which is what a write broken off in the middle looks like.
    write_file(t / "t" / "results.csv",
               lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3].substr(0, 12));
    for (const char *game : {"game-0003.txt", "game-0004.txt", "game-0003.html", "game-0004.html"})
        fs::remove(t / "t" / game);
    // The first pass must play the two games that are gone and the second must play none. After
    // the loop r holds the output of the second pass, so the final check on the four finished
    // games speaks about that one.
    for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again);
        r = run_in(t.path(), ARENA, {"--resume", "--out", "t"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto rows = results(t / "t");
        ASSERT_EQ(rows.size(), 4u);
        for (int g = 0; g < 4; ++g) {
            ASSERT_EQ(rows[g].size(), 13u);
            EXPECT_EQ(rows[g][GAME], std::to_string(g + 1));
            // The seed of a game follows from the base seed and the game's number, so a game
            // played again after the interruption gets the seed it had before.
            EXPECT_EQ(rows[g][SEED], before[g][SEED]);
        }
    }
    EXPECT_NE(r.out.find("4 games already finished"), std::string::npos) << r.out;
}

TEST(ArenaTournament, CtrlCStopsTheGamesAndKeepsTheFinishedOnes) {
    temp_dir t;
    const std::string out = (t / "out.txt").string();
    // --report and --quiet are not settings of the tournament: the resume command names them.
    const std::vector<std::string> args = {ARENA,
                                           "--games",
                                           "2",
                                           "--jobs",
                                           "1",
                                           "--report",
                                           "5",
                                           "--quiet",
                                           "--out",
                                           "t",
                                           "--tcmove",
                                           "60",
                                           fake_bot("no-answers.txt", "sleep"),
                                           roller()};
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(t.path().c_str()) != 0) _exit(126);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        std::vector<char *> argv;
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Wait until the sleeping bot has started, then interrupt.
    const fs::path pid_file = t / "t" / "game-0001" / "white" / "sleeping.pid";
    for (int i = 0; i < 200 && !fs::exists(pid_file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(pid_file));
    const auto t0 = std::chrono::steady_clock::now();
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(took, 5.0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_NE(read_file(out).find("continue with: arena --resume --out t --report 5 --quiet\n"),
              std::string::npos)
        << read_file(out);
    EXPECT_TRUE(results(t / "t").empty());
    // The bot was stopped with the game.
    const int bot_pid = std::stoi(read_file(pid_file));
    EXPECT_NE(kill(bot_pid, 0), 0);
}

TEST(ArenaTournament, SequentialTestStopsOnceDecided) {
    // A bot that crashes at its first move loses every game: a few pairs decide the test.
    temp_dir t;
    const auto r = run_in(t.path(), ARENA,
                          {"--sprt", "0", "200", "--games", "40", "--jobs", "2", "--out", "t",
                           roller(), fake_bot("setups.txt", "crash")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("accepted elo1"), std::string::npos) << r.out;
    EXPECT_LT(results(t / "t").size(), 40u);
    // Once two pairs are in, the progress line times the rest at the ratio's pace too.
    EXPECT_NE(r.out.find(" at the test's pace so far\n"), std::string::npos) << r.out;
}

// The error rates set the bounds, are kept for --resume and decide when the test stops: the
// stricter the test, the more pairs of the same results it needs.
TEST(ArenaTournament, SequentialTestUsesTheChosenErrorRates) {
    temp_dir t;
    struct rates_case {
        const char *out, *alpha, *beta;
        const char *shown;  // the bounds are log(beta / (1 - alpha)) and log((1 - beta) / alpha)
    } cases[] = {
        {"loose", "0.2", "0.3", "alpha 0.2, beta 0.3: LLR"},
        {"strict", "0.001", "0.002", "alpha 0.001, beta 0.002: LLR"},
    };
    // From the formulas above: log(0.3 / 0.8) = -0.98 and log(0.7 / 0.2) = 1.25 for the loose
    // test, log(0.002 / 0.999) = -6.21 and log(0.998 / 0.001) = 6.91 for the strict one. The
    // bounds that lie further apart need more evidence before one of them is crossed.
    const char *bounds[] = {"(bounds -0.98, 1.25)", "(bounds -6.21, 6.91)"};
    size_t played[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        const auto &c = cases[k];
        SCOPED_TRACE(c.out);
        // A wins all the games in both runs, so the evidence grows in the same way and only the
        // bounds differ. The limit of 60 games has to leave the strict test enough room to decide,
        // or the check for its verdict fails.
        const auto r = run_in(
            t.path(), ARENA,
            {"--sprt", "0", "200", "--sprt-alpha", c.alpha, "--sprt-beta", c.beta, "--games", "60",
             "--jobs", "2", "--out", c.out, roller(), fake_bot("setups.txt", "crash")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string(c.shown)), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(bounds[k]), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("accepted elo1"), std::string::npos) << r.out;
        const std::string settings = read_file(t / c.out / "tournament.txt");
        // The rates are kept as the text that was given, one key=value to a line. The line end is
        // part of the search, so that 0.2 is not found in a longer number such as 0.25.
        EXPECT_NE(settings.find(std::string("sprt_alpha=") + c.alpha + "\n"), std::string::npos);
        EXPECT_NE(settings.find(std::string("sprt_beta=") + c.beta + "\n"), std::string::npos);
        played[k] = results(t / c.out).size();
        // Resumed, the tournament keeps its error rates.
        const auto again = run_in(t.path(), ARENA, {"--resume", "--out", c.out});
        // The resumed run is not told the rates. Showing the same bounds means that it read them
        // from tournament.txt and did not fall back on its defaults.
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_NE(again.out.find(bounds[k]), std::string::npos) << again.out;
    }
    EXPECT_LT(played[0], played[1]);
}

// What the opening lines promise is what the tournament does.
TEST(ArenaTournament, TheOpeningLinesSayWhatWillBePlayed) {
    // hardware_concurrency may return 0 when the number of cores is not known, so one core is
    // assumed at least.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // One game more than there are cores, used for both --games and --jobs: with fewer games than
    // jobs only as many run at once as there are games, as the case with 4 jobs and 2 games shows,
    // and the warning would have no cause.
    const std::string more = std::to_string(cores + 1);
    struct wording_case {
        const char *name;
        std::vector<std::string> args;
        std::string said;      // on standard output
        std::string not_said;  // on standard output
        bool warned;           // about more games at once than cores
    } cases[] = {
        {"one game", {"--games", "1"}, "arena: 1 game, 1 at once,", "2 at once", false},
        {"one game, one game everywhere",
         {"--games", "1"},
         "Draw ratio 100.0% (1 of 1 game)",
         "1 games",
         false},
        {"as many jobs as games",
         {"--games", "2", "--jobs", "4"},
         "arena: 2 games, 2 at once,",
         "4 at once",
         false},
        {"a test", {"--games", "2", "--sprt", "-10", "10"}, "arena: up to 2 games,", "", false},
        {"a test's default",
         {"--sprt", "-10", "10", "--max-turns", "1", "--games", "2"},
         "game 1 of up to 2:",
         "game 1/2",
         false},
        {"more games at once than cores",
         {"--games", more, "--jobs", more},
         "arena: " + more + " games, " + more + " at once,",
         "",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir t;
        std::vector<std::string> args = c.args;
        for (const std::string &a : {std::string("--max-turns"), std::string("2"),
                                     std::string("--out"), std::string("t"), roller(), roller()})
            args.push_back(a);
        const auto r = run_in(t.path(), ARENA, args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
        // An empty not_said means that the case has nothing to rule out. It has to be skipped,
        // because an empty string is found in every text.
        if (!c.not_said.empty()) {
            EXPECT_EQ(r.out.find(c.not_said), std::string::npos) << r.out;
        }
        // Compared with the flag in both directions: the warning must appear where it is due and
        // must be absent in the other cases.
        EXPECT_EQ(r.err.find("warning: --jobs") != std::string::npos, c.warned) << r.err;
    }
}

// --- A bot that cannot play -----------------------------------------------------------------

// A bot's files named without a '/' are found although the bot runs in a folder of its own.
TEST(ArenaBrokenBots, FilesNamedInTheCommandAreFoundFromTheBotsFolder) {
    temp_dir t;
    for (const char *file : {"fake_bot.sh", "setups.txt"})
        fs::copy_file(DATA + "/" + file, t / file);
    const auto r =
        run_in(t.path(), ARENA,
               {"--games", "1", "--out", "t", "sh fake_bot.sh setups.txt silent", roller()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = results(t / "t");
    ASSERT_EQ(rows.size(), 1u);
    // Both setups came from the script: it stopped only at its first move, as it should.
    EXPECT_EQ(rows[0][REASON], "no-answer");
    EXPECT_EQ(rows[0][DETAIL].substr(0, 4), "2w: ") << rows[0][DETAIL];
    EXPECT_EQ(lines_of(archived_record(t / "t", 1)).size(), 2u);
}

// A bot that fails at its first request in each of its first games stops the tournament with
// the reason it gave on standard error; the games played are written whole.
TEST(ArenaBrokenBots, ABotThatNeverStartsStopsTheTournament) {
    struct broken_case {
        const char *name;
        std::vector<std::string> args;
        int bot;            // the one that fails, in its pairing: 0 the first, 1 the second
        const char *who;    // its name
        size_t games;       // finished and written
        bool book = false;  // its first request is then its first move
    } cases[] = {
        {"A", {"--games", "6", "sh missing.sh", roller()}, 0, "A", 2},
        {"B", {"--games", "6", roller(), "sh missing.sh"}, 1, "B", 2},
        {"a single game", {"--games", "1", "sh missing.sh", roller()}, 0, "A", 1},
        {"B, with a setup book",
         {"--games", "6", "--setups", DATA + "/book.txt", roller(), "sh missing.sh"},
         1,
         "B",
         2,
         true},
        // Pairings r-gone, r-r2, gone-r2: gone's two games are the first two.
        {"a named bot of three",
         {"--games", "6", "--bot", "r=" + roller(), "--bot", "gone=sh missing.sh", "--bot",
          "r2=" + roller()},
         1,
         "gone",
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir t;
        std::vector<std::string> args = {"--jobs", "1", "--out", "t"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = run_in(t.path(), ARENA, args);
        EXPECT_EQ(r.status, 1);
        const auto rows = results(t / "t");
        ASSERT_EQ(rows.size(), c.games) << r.out;
        for (const auto &row : rows) {
            EXPECT_EQ(row[REASON], "crash");
            // The detail gives the exit status and the shell's own words.
            EXPECT_NE(row[DETAIL].find(": exit status 2; stderr: \""), std::string::npos)
                << row[DETAIL];
            EXPECT_NE(row[DETAIL].find("missing.sh"), std::string::npos) << row[DETAIL];
            EXPECT_TRUE(fs::exists(t / "t" / (arena::game_name(std::stoi(row[GAME])) + ".txt")));
        }
        // It failed at its setup, or with a book at its first move, whatever its colour.
        const int last = static_cast<int>(c.games);
        const int colour = arena::white_bot(last) == c.bot ? 0 : 1;
        EXPECT_EQ(rows.back()[DETAIL].substr(0, 4),
                  (c.book ? ::turn_label(colour) : ::setup_label(colour)) + ": ");
        // The message names the bot, its command and what it said.
        const std::string stderr_line =
            read_file(match::side_dir(t / "t" / arena::game_name(last), colour) / "stderr.log");
        ASSERT_FALSE(stderr_line.empty());
        EXPECT_NE(r.err.find(std::string("bot ") + c.who + " failed before its first move"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("command: sh missing.sh\n"), std::string::npos) << r.err;
        // Every game it failed in is named, not only the last.
        EXPECT_NE(r.err.find(c.games == 1 ? "in its only game (game 1);"
                                          : "in each of its first 2 games (games 1 and 2);"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("standard error: " + lines_of(stderr_line).back() + "\n"),
                  std::string::npos)
            << r.err;
    }
}

// A link planted where black's folder of game 1 should be (by white, at its setup): arena refuses
// to write through it, and since that is no fault of black's, the game counts for no one: arena
// stops with an error that names the folder, and --resume plays the game.
TEST(ArenaBrokenBots, AFaultOfArenasOwnStopsTheTournamentAndScoresNoOne) {
    temp_dir t;
    fs::create_directory(t / "elsewhere");
    write_file(t / "plant.sh", R"(flag=$1 elsewhere=$2; shift 2
if [ ! -e "$flag" ]; then touch "$flag"; rm -rf ../black; ln -s "$elsewhere" ../black; fi
exec "$@"
)");
    const std::string planter = "sh plant.sh " + (t / "planted").string() + " " +
                                (t / "elsewhere").string() + " " + roller();
    auto r = run_in(
        t.path(), ARENA,
        {"--jobs", "1", "--games", "2", "--max-turns", "6", "--out", "t", planter, roller()});
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string folder = (t / "t" / arena::game_name(1) / "black").string();
    EXPECT_NE(r.err.find(folder), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("link"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(t / "planted"));
    EXPECT_TRUE(fs::is_empty(t / "elsewhere"));
    EXPECT_TRUE(results(t / "t").empty());

    r = run_in(t.path(), ARENA, {"--resume", "--out", "t"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto rows = results(t / "t");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][GAME], "1");
    EXPECT_EQ(rows[1][GAME], "2");
}

// arena copied into a folder of its own (its bin/), where the keeper between it and each bot is
// missing, cannot be run or is not ours: no bot is at fault, and the message says which file
// arena looked for and what was wrong with it.
TEST(ArenaBrokenBots, AKeeperMissingOrBrokenIsAFaultOfArenasOwn) {
    const struct {
        const char *name;
        const char *keeper;  // the file's text at libexec/bots/keeper; nullptr: no file
        fs::perms mode;
        std::string said;  // after the keeper's path in the message
    } cases[] = {
        {"missing", nullptr, fs::perms::none, std::string(": ") + strerror(ENOENT)},
        {"not executable", "#!/bin/sh\n", fs::perms::owner_read,
         std::string(": ") + strerror(EACCES)},
        {"ends without a word", "#!/bin/sh\nexit 0\n", fs::perms::owner_all, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir t;
        fs::create_directories(t / "bin");
        fs::create_directories(t / "libexec" / "bots");
        fs::copy_file(ARENA, t / "bin" / "arena");
        const fs::path keeper = t / "libexec" / "bots" / "keeper";
        if (c.keeper) {
            write_file(keeper, c.keeper);
            fs::permissions(keeper, c.mode);
        }
        const auto r = run_in(t.path(), (t / "bin" / "arena").string(),
                              {"--jobs", "1", "--games", "2", "--out", "t", roller(), roller()});
        EXPECT_EQ(r.status, 1) << r.err;
        const std::string expected =
            c.said.empty() ? "the keeper of a bot in " : keeper.string() + c.said;
        EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
        EXPECT_TRUE(results(t / "t").empty());
    }
}

// --- What stays on disk, and what is printed ---------------------------------------------------

// With --max-turns 1, game 1 ends in a fault of A (white, no answer to its first move), game 2
// in a draw at the limit (A is black and never asked).
// Game 1 is lost by a fault, game 2 drawn: what stays of each beside the archive, which holds
// both whatever is kept.
TEST(ArenaTournament, KeepChoosesTheWorkingFoldersThatStay) {
    const struct {
        std::vector<std::string> options;
        bool fault_kept, draw_kept;    // the game's working folder
        bool fault_files, draw_files;  // its record and page
    } cases[] = {{{}, true, false, true, false},
                 {{"--keep", "all"}, true, true, true, false},
                 {{"--keep", "faults"}, true, false, true, false},
                 {{"--keep", "none"}, false, false, false, false},
                 {{"--pages"}, true, false, true, true},
                 {{"--keep", "none", "--pages"}, false, false, true, true}};
    for (const auto &c : cases) {
        std::string name;
        for (const auto &o : c.options) name += o + " ";
        SCOPED_TRACE(name);
        temp_dir t;
        std::vector<std::string> args = {
            "--games", "2", "--max-turns", "1", "--out", "t", fake_bot("setups.txt", "silent"),
            roller()};
        args.insert(args.begin(), c.options.begin(), c.options.end());
        const auto r = run_in(t.path(), ARENA, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto rows = results(t / "t");
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0][REASON], "no-answer");
        EXPECT_EQ(rows[1][REASON], "max-turns");
        EXPECT_EQ(fs::exists(t / "t" / "game-0001" / "white" / "stderr.log"), c.fault_kept);
        EXPECT_EQ(fs::exists(t / "t" / "game-0002"), c.draw_kept);
        for (const char *file : {"game-0001.txt", "game-0001.html"})
            EXPECT_EQ(fs::exists(t / "t" / file), c.fault_files) << file;
        for (const char *file : {"game-0002.txt", "game-0002.html"})
            EXPECT_EQ(fs::exists(t / "t" / file), c.draw_files) << file;
        EXPECT_EQ(lines_of(archived_record(t / "t", 1)).size(), 2u);
        EXPECT_EQ(lines_of(archived_record(t / "t", 2)).size(), 3u);
    }
}

TEST(ArenaTournament, ReportPrintsTheSummaryWhileTheTournamentRuns) {
    temp_dir t;
    // A summary is due after each second game, and one game runs at a time, so the place of each
    // summary among the progress lines is fixed and can be compared.
    const auto r = run_in(t.path(), ARENA,
                          {"--games", "6", "--jobs", "1", "--report", "2", "--max-turns", "2",
                           "--out", "t", roller(), roller()});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t at2 = r.out.find("Summary after 2 games:\n");
    const size_t at4 = r.out.find("Summary after 4 games:\n");
    ASSERT_NE(at2, std::string::npos) << r.out;
    ASSERT_NE(at4, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Summary after 6 games"), std::string::npos) << r.out;  // the end's own
    // Each comes after the games it sums up and before the next game.
    EXPECT_LT(r.out.find("game 2/6:"), at2);
    EXPECT_GT(r.out.find("game 3/6:"), at2);
    EXPECT_GT(r.out.find("game 5/6:"), at4);
    // Counts the summaries by their Endings line: after game 2, after game 4 and at the end, three
    // in all. A fourth would mean that the one due after game 6 was printed as well as the final
    // one.
    const size_t summaries = [&] {
        size_t n = 0;
        for (size_t at = r.out.find("Endings:"); at != std::string::npos;
             at = r.out.find("Endings:", at + 1))
            ++n;
        return n;
    }();
    EXPECT_EQ(summaries, 3u) << r.out;
}

struct error_case {
    const char *name;
    std::vector<std::string> args;
    const char *message;
};

TEST(ArenaCommandLine, ErrorsOfItsOwnExitWithStatusOne) {
    temp_dir t;
    fs::create_directories(t / "old");
    write_file(t / "old" / "results.csv", "game\n");
    write_file(t / "README.md", "# a file\n");
    const std::string setup = "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2";
    write_file(t / "short.txt", "# a book\n" + setup + "\nRa1 Rb1\n");
    write_file(t / "rank3.txt",
               "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee3 Cf2 Dg2 Hh2\n");
    write_file(t / "black.txt", setup + " ra8 rb8\n");
    write_file(t / "comments.txt", "# nothing but\n\n# comments\n");
    write_file(t / "one.json", "[{\"name\": \"a\", \"command\": \"x\"}]");
    write_file(t / "object.json", "{\"name\": \"a\"}");
    write_file(t / "nameless.json", "[{\"command\": \"roller\"}]");
    write_file(t / "typo.json", "[{\"name\": \"a\", \"command\": \"x\", \"tc\": 3}]");
    write_file(t / "time.json", "[{\"name\": \"a\", \"command\": \"x\", \"tcmove\": 0}]");
    write_file(t / "folder.json", "[{\"name\": \"a\", \"command\": \"x\", \"folder\": \"no\"}]");
    // A program in the bot's folder named without "./": looked up on PATH, as a shell would.
    fs::create_directory(t / "mybot");
    write_file(t / "mybot" / "greedy", "#!/bin/sh\n");
    fs::permissions(t / "mybot" / "greedy", fs::perms::owner_all);
    write_file(t / "bare.json",
               "[{\"name\": \"g\", \"command\": \"greedy -r {seed}\", \"folder\": \"mybot\"}, "
               "{\"name\": \"r\", \"command\": \"" +
                   roller() + "\"}]");
    write_file(t / "twice.json",
               "[{\"name\": \"a\", \"command\": \"x\"}, "
               "{\"name\": \"a\", \"command\": \"y\"}]");
    const std::string bot = roller();
    const error_case cases[] = {
        {"bot without a name", {"--bot", bot, "--bot", "b=" + bot}, "expected NAME=COMMAND"},
        {"bot name with a blank",
         {"--bot", "my bot=" + bot, "--bot", "b=" + bot},
         "a bot's name is made of letters, digits"},
        {"bot named draw", {"--bot", "draw=" + bot, "--bot", "b=" + bot}, "\"draw\" stands for"},
        {"two bots of one name",
         {"--bot", "a=" + bot, "--bot", "a=x"},
         "--bot a=x: another bot has that name"},
        {"one named bot", {"--bot", "a=" + bot}, "two bots or more are needed"},
        {"bots given both ways", {"--bot", "a=" + bot, bot, bot}, "not both"},
        {"no bot after --bot", {bot, bot, "--bot"}, "--bot needs a value"},
        {"unknown format", {"--format", "swiss", bot, bot}, "--format swiss: expected roundrobin"},
        {"test of three bots",
         {"--sprt", "0", "5", "--bot", "a=" + bot, "--bot", "b=" + bot, "--bot", "c=" + bot},
         "--sprt tests one bot against another: this tournament has 3 bots"},
        {"no book", {"--setups", "none.txt", "--out", "b1", bot, bot}, "none.txt: cannot read"},
        {"book line too short",
         {"--setups", "short.txt", "--out", "b2", bot, bot},
         "short.txt line 3: not a setup line"},
        {"book setup off its ranks",
         {"--setups", "rank3.txt", "--out", "b3", bot, bot},
         "rank3.txt line 1: white's setup: not on ranks 1 and 2"},
        {"book line with half a black setup",
         {"--setups", "black.txt", "--out", "b4", bot, bot},
         "black.txt line 1: black's setup: "},
        {"book without setups",
         {"--setups", "comments.txt", "--out", "b5", bot, bot},
         "comments.txt: no setup line in the file"},
        {"unknown order of the book",
         {"--setups", "short.txt", "--setups-order", "shuffled", bot, bot},
         "--setups-order shuffled: expected sequential or random"},
        {"order without a book",
         {"--setups-order", "random", bot, bot},
         "--setups-order belongs to the setup book: give --setups FILE too"},
        {"resume with a new order of the book",
         {"--resume", "--out", "old", "--setups-order", "random"},
         "--setups-order cannot change"},
        {"no bots file", {"--bots", "none.json"}, "--bots none.json: cannot read the file"},
        {"bots file not an array", {"--bots", "object.json"}, "object.json: not a JSON array"},
        {"bot in a file without a name",
         {"--bots", "nameless.json"},
         "bot 1: a bot needs \"name\""},
        {"misspelt key", {"--bots", "typo.json"}, "bot 1: unknown key \"tc\""},
        {"bot time 0", {"--bots", "time.json"}, "\"tcmove\" must be whole seconds from 1"},
        {"bot folder missing", {"--bots", "folder.json"}, "\"a\": no folder "},
        {"two bots of one name in a file", {"--bots", "twice.json"}, "two bots named a"},
        {"one bot in a file", {"--bots", "one.json"}, "or describe them in --bots FILE"},
        {"resume with a new format",
         {"--resume", "--out", "old", "--format", "gauntlet"},
         "--format cannot change"},
        {"no bots", {}, "two bot commands are needed"},
        {"three bots", {bot, bot, bot}, "more than two bot commands (3 words): quote each"},
        {"commands not quoted", {"seeker", "-d", "4", "roller", "-b"}, "quote each bot command"},
        {"output folder is a file", {"--out", "README.md", bot, bot}, "README.md is a file"},
        {"resume from a file", {"--resume", "--out", "README.md"}, "README.md is a file"},
        {"error rate too big",
         {"--sprt", "0", "5", "--sprt-alpha", "0.5", bot, bot},
         "--sprt-alpha 0.5: expected a chance between 0 and 0.5"},
        {"unknown test model",
         {"--sprt", "0", "5", "--sprt-model", "bayes", bot, bot},
         "--sprt-model bayes: expected logistic or normalized"},
        {"test model without the test",
         {"--sprt-model", "normalized", bot, bot},
         "--sprt-model belongs to the test"},
        {"test model changed on resume",
         {"--resume", "--out", "old", "--sprt-model", "normalized"},
         "--sprt-model cannot change"},
        {"error rate not a number",
         {"--sprt", "0", "5", "--sprt-beta=x", bot, bot},
         "--sprt-beta x: expected a chance"},
        {"error rate without the test",
         {"--sprt-beta", "0.1", bot, bot},
         "--sprt-beta belongs to the test"},
        {"resume with new error rates",
         {"--resume", "--out", "old", "--sprt-alpha", "0.1"},
         "--sprt-alpha cannot change"},
        {"no summaries", {"--report", "0", bot, bot}, "--report 0: expected a number of games"},
        {"keep what", {"--keep", "some", bot, bot}, "--keep some: expected all, faults or none"},
        {"unknown option", {"--frob", bot, bot}, "unknown option --frob"},
        {"no value", {bot, bot, "--games"}, "--games needs a value"},
        {"zero games", {"--games", "0", bot, bot}, "--games 0"},
        {"bad test bounds", {"--sprt", "5", "1", bot, bot}, "ELO1 must be above ELO0"},
        {"missing program", {"no/such/bot -r {seed}", bot}, "bot A: cannot run \"no/such/bot\""},
        {"program in the bot's folder without ./",
         {"--bots", "bare.json"},
         "bot g: cannot run \"greedy\" (not found on PATH; the program greedy in its folder "
         "is written ./greedy)"},
        {"unclosed quote", {bot, "'roller"}, "bot B: unclosed quote"},
        {"results already there", {"--out", "old", bot, bot}, "already holds a tournament"},
        {"resume without a folder", {"--resume"}, "--resume needs --out"},
        {"resume nothing", {"--resume", "--out", "empty"}, "no tournament to resume"},
        {"resume with new settings",
         {"--resume", "--out", "old", "--tcmove", "3"},
         "--tcmove cannot change"},
        {"attached value", {"--games=0", bot, bot}, "--games 0: expected a number of games"},
        {"empty attached value", {"--out=", bot, bot}, "--out \"\": expected a folder name"},
        {"flag with a value", {"--resume=1", bot, bot}, "--resume 1: takes no value"},
        {"one test bound", {"--sprt", "1"}, "--sprt needs two values"},
        {"test bounds attached", {"--sprt=1", "2", bot, bot}, "--sprt needs two values"},
        {"negative test bounds", {"--sprt", "-10", "-20", bot, bot}, "ELO1 must be above"},
        {"negative margin", {"--margin", "-1", bot, bot}, "--margin -1: expected seconds"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run_in(t.path(), ARENA, c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    const auto help = run_in(t.path(), ARENA, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: arena [options] BOT_A BOT_B"), std::string::npos);
    EXPECT_NE(help.out.find("arena [options] --bot NAME=COMMAND --bot NAME=COMMAND"),
              std::string::npos);
    // It names every file a tournament makes, the replay pages too.
    for (const char *file :
         {"games.jsonl", "game-0001.txt", "results.csv", "summary.txt", "tournament.txt"})
        EXPECT_NE(help.out.find(file), std::string::npos) << file;
    const auto version = run_in(t.path(), ARENA, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("arena ") + BOTS_VERSION + "\n");
}

// scripts/play.sh is where a new user starts: it needs little, and its last line says where
// the page that replays the game is.
TEST(ArenaCommandLine, ThePlayScriptBuildsThePageMakerAndNamesThePage) {
    const std::string script = read_file(fs::path(DATA) / "../../../scripts/play.sh");
    const auto lines = lines_of(script);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("game-0001.html"), std::string::npos) << lines.back();
    // Neither the tests nor the server: their libraries are not installed for it.
    for (const char *part :
         {"-DBOTS_TESTS=OFF", "-DBOTS_SERVER=OFF", "--target seeker roller arena record2html",
          "install_missing cmake ninja-build g++ libcli11-dev nlohmann-json3-dev"})
        EXPECT_NE(script.find(part), std::string::npos) << part;
    const std::string installer = read_file(fs::path(DATA) / "../../../scripts/debian_packages.sh");
    EXPECT_NE(installer.find("apt-get -o DPkg::Lock::Timeout=600 install"), std::string::npos);
}

// --- Pieces of the protocol and the statistics ----------------------------------------------

TEST(ArenaProtocol, BotCommandsSplitIntoWords) {
    // Blanks and tabs part the words, however many there are. Quotes of both kinds and a backslash
    // before a blank keep a word together, and a pair of quotes with nothing inside makes an empty
    // word, which must not be lost.
    struct {
        const char *command;
        std::vector<std::string> words;
    } cases[] = {
        {"seeker  -d 4\t-r {seed}", {"seeker", "-d", "4", "-r", "{seed}"}},
        {"'my bot' -1 \"a b\"", {"my bot", "-1", "a b"}},
        {"my\\ bot x", {"my bot", "x"}},
        {"a '' b", {"a", "", "b"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> words;
        std::string error;
        EXPECT_TRUE(match::split_command(c.command, &words, &error)) << c.command;
        EXPECT_EQ(words, c.words) << c.command;
    }
    std::vector<std::string> words;
    std::string error;
    // A quote left open and a command of blanks only are refused: the first has no clear end, and
    // the second has no program to run.
    EXPECT_FALSE(match::split_command("bot 'open", &words, &error));
    EXPECT_FALSE(match::split_command("   ", &words, &error));
}

// A bot asked to run below its caller's priority does, and by default runs at the caller's.
TEST(ArenaProtocol, ABotRunsAtTheNicenessAsked) {
    temp_dir t;
    const int own = getpriority(PRIO_PROCESS, 0);
    const std::atomic<bool> stop{false};
    for (const int asked : {0, 10}) {
        // The command nice without arguments prints the niceness it runs at, so the bot itself
        // reports what it was given. The value asked is added to the caller's own: a test run at 5
        // expects 5 and 15. The sum is capped at 19, the highest niceness.
        const match::bot_reply r =
            match::run_bot({"/bin/sh", "-c", "nice"}, t.path(), 10, stop, asked);
        ASSERT_EQ(r.kind, match::bot_reply::answered) << r.detail;
        EXPECT_EQ(r.line, std::to_string(std::min(own + asked, 19))) << "asked " << asked;
    }
}

TEST(ArenaProtocol, SeedsAndPathsAreFilledIn) {
    temp_dir t;
    fs::create_directories(t / "bin");
    write_file(t / "bin" / "bot", "");
    write_file(t / "mybot.py", "");
    write_file(t / "seeker", "");
    const std::string at = t.path().string() + "/";
    // The files made above decide what is changed: a word that names one of them gets its full
    // path, while bin/none does not exist and stays. The first word is special: without a '/' it
    // is left for PATH. The seed is filled in inside a longer word too, so x{seed}y becomes x42y.
    const struct {
        const char *name;
        std::vector<std::string> words, ready;
    } cases[] = {
        {"seeds and a program with a '/'",
         {"bin/bot", "-r", "{seed}", "x{seed}y", "bin/none", "/abs"},
         {at + "bin/bot", "-r", "42", "x42y", "bin/none", "/abs"}},
        {"an interpreter's script",
         {"python3", "mybot.py", "-v"},
         {"python3", at + "mybot.py", "-v"}},
        {"a folder and a file in it",
         {"sh", "./bin", "bin/bot"},
         {"sh", at + "bin", at + "bin/bot"}},
        // Found on PATH as a shell would, even with a file of that name here.
        {"a program without a '/'", {"seeker", "seeker"}, {"seeker", at + "seeker"}},
        {"an empty word", {"bot", ""}, {"bot", ""}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(match::command_words(c.words, 42, t.path()), c.ready) << c.name;
    // Both games of a pair share a seed every bot accepts; pairs differ.
    for (unsigned long long base : {0ull, 1ull, 123456789ull}) {
        // Steps over the odd numbers, the first game of each pair: games 1 and 2 must share a
        // seed, and game 3 must have another. The range starts at 1, so a seed of 0 is not handed
        // out, and ends at 2^31 - 2, which fits a signed 32-bit number.
        for (int game = 1; game <= 20; game += 2) {
            const unsigned s = arena::game_seed(base, game);
            EXPECT_EQ(s, arena::game_seed(base, game + 1));
            EXPECT_NE(s, arena::game_seed(base, game + 2));
            EXPECT_GE(s, 1u);
            EXPECT_LE(s, 2147483646u);
        }
    }
    EXPECT_NE(arena::game_seed(1, 1), arena::game_seed(2, 1));
}

TEST(ArenaProtocol, RecordLabels) {
    EXPECT_EQ(::setup_label(0), "1w");
    EXPECT_EQ(::setup_label(1), "1b");
    // Two turns share a number, and the numbers start at 2 because the setups have 1. Turn t is
    // number 2 + t / 2, white when t is even: turn 299 gives 2 + 149 = 151 and, being odd, black.
    EXPECT_EQ(::turn_label(0), "2w");
    EXPECT_EQ(::turn_label(1), "2b");
    EXPECT_EQ(::turn_label(2), "3w");
    EXPECT_EQ(::turn_label(299), "151b");
}

TEST(ArenaProtocol, CsvFieldsWithQuotes) {
    EXPECT_EQ(arena::csv_fields("1,\"a, b\",\"say \"\"hi\"\"\",,x"),
              (std::vector<std::string>{"1", "a, b", "say \"hi\"", "", "x"}));
    // A quote that is not closed gives no fields at all instead of a shorter row. That is how a
    // row broken off inside a quoted field can be told from a whole one.
    EXPECT_TRUE(arena::csv_fields("1,\"torn").empty());
}

TEST(ArenaProtocol, BotBytesAreEscapedOneToOne) {
    using namespace std::string_literals;
    // A backslash in the answer is doubled, so the two characters \0 typed by a bot and a real NUL
    // byte stay different in the output. Whole UTF-8 characters pass as they are; bytes that do
    // not form one are shown in hexadecimal, each for itself. Quotes are left for the CSV writer.
    const struct {
        std::string bytes, shown;
    } cases[] = {
        {"Ee2n Ee3n", "Ee2n Ee3n"},
        {"x\0y"s, "x\\0y"},
        {"\0"
         "1"s,
         "\\01"},  // no octal reading: \0 is always one byte
        {"a\rb\tc\nd", "a\\rb\\tc\\nd"},
        {"back\\slash", "back\\\\slash"},
        {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
        {"say \"hi\", twice", "say \"hi\", twice"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x90\x87", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x90\x87"},
        {"\xff\xfe", "\\xff\\xfe"},
        {"\xc3", "\\xc3"},                    // a character cut short
        {"\xc0\xaf", "\\xc0\\xaf"},           // an overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
        {"\x80z", "\\x80z"},                  // a stray continuation byte
    };
    for (const auto &c : cases) EXPECT_EQ(match::escape_bytes(c.bytes), c.shown) << c.shown;

    // A long answer is cut, never inside a character, and the cut is marked.
    EXPECT_EQ(match::escape_shortened("abcdef", 6), "abcdef");
    EXPECT_EQ(match::escape_shortened("abcdef", 4), "abcd...");
    // The limit counts the bytes of the answer before escaping. The third byte here is the first
    // half of a two-byte character, so the character goes as a whole and two bytes are left. In
    // the next case the third byte is no part of a character and stays, shown as four.
    EXPECT_EQ(match::escape_shortened("ab\xc3\xa9", 3), "ab...");
    EXPECT_EQ(match::escape_shortened("ab\xff\xff", 3), "ab\\xff...");
}

// --- results.csv -----------------------------------------------------------------------------

std::vector<arena::result_row> sample_rows() {
    // The rows hold what is hard to write and read back: commas, quotes, a line end, the largest
    // 32-bit seed, a draw with an empty detail, and a jump in the numbers from 2 to 12. Both the
    // reading and the writing tests build on them.
    std::vector<arena::result_row> rows(3);
    rows[0].game = 1;
    rows[0].white_name = "A";
    rows[0].black_name = "B";
    rows[0].white = "seeker -d 4, \"deep\"";  // commas and quotes in a command
    rows[0].black = "roller\n-b";             // a line end is a blank between words
    rows[0].seed = 4294967295u;
    rows[0].winner = 1;
    rows[0].reason = match::end_reason::unreadable;
    rows[0].turns = 7;
    rows[0].seconds[0] = 1.25;
    // The file keeps three decimals of a second. The value is rounded in the same way before it is
    // stored, or the row read back would not equal the one written.
    rows[0].seconds[1] = arena::row_seconds(0.1234);
    rows[0].detail = "2w \"x\\0y, \\r\\xff\": no such \"piece\"";
    rows[1] = rows[0];
    rows[1].game = 2;
    std::swap(rows[1].white, rows[1].black);
    std::swap(rows[1].white_name, rows[1].black_name);
    rows[1].winner = -1;
    rows[1].reason = match::end_reason::max_turns;
    rows[1].detail = "";
    rows[2] = rows[1];
    rows[2].game = 12;
    rows[2].winner = 0;
    rows[2].reason = match::end_reason::goal;
    return rows;
}

TEST(ArenaResults, RowsAreReadBackAsWritten) {
    const auto rows = sample_rows();
    std::string text = arena::CSV_HEADER;
    for (const auto &row : rows) text += arena::csv_line(row);
    EXPECT_EQ(arena::read_rows(text), rows);

    // A row cut anywhere by an interrupted write is left out, whatever it holds.
    arena::result_row last = rows[0];
    last.game = 13;
    const std::string torn = arena::csv_line(last);
    // Tries every cut from nothing to all but the last character, which is the line end. Even a
    // row with all its fields is left out without it, since nothing else shows that the last field
    // is complete.
    for (size_t cut = 0; cut < torn.size(); ++cut)
        EXPECT_EQ(arena::read_rows(text + torn.substr(0, cut)), rows) << torn.substr(0, cut);
}

// A row torn by an interrupted write is cut off before the next row is added: the new row
// starts a line of its own, and every row is read back, whatever the cut holds.
TEST(ArenaResults, ANewRowIsNotGluedOntoATornOne) {
    const auto rows = sample_rows();
    std::string text = arena::CSV_HEADER;
    for (const auto &row : rows) text += arena::csv_line(row);
    arena::result_row next = rows[0];
    next.game = 13;
    const std::string torn = arena::csv_line(next);
    const std::string header = arena::CSV_HEADER;
    temp_dir t;
    const fs::path file = t / "results.csv";
    // Starts at 1, since a cut of 0 leaves no torn row. The file must end up as the good rows
    // followed by the new one, byte for byte, so opening it has to remove the remains and nothing
    // else.
    for (size_t cut = 1; cut < torn.size(); ++cut) {
        SCOPED_TRACE(torn.substr(0, cut));
        write_file(file, text + torn.substr(0, cut));
        {
            // The writer lives in a block of its own, so that it is destroyed, and its file
            // closed, before the file is read and compared.
            arena::results_writer w;
            std::string error;
            ASSERT_TRUE(w.open(file, &error)) << error;
            ASSERT_TRUE(w.append(next));
        }
        EXPECT_EQ(read_file(file), text + torn);
    }
    // So is a header torn before its line end.
    for (size_t cut = 1; cut < header.size(); ++cut) {
        // A header that lacks even its line end alone must be replaced by a whole one. If the
        // piece were kept, the new row would be joined to it and lost.
        write_file(file, header.substr(0, cut));
        {
            arena::results_writer w;
            std::string error;
            ASSERT_TRUE(w.open(file, &error)) << error;
            ASSERT_TRUE(w.append(next));
        }
        EXPECT_EQ(read_file(file), header + torn) << header.substr(0, cut);
    }
}

TEST(ArenaResults, RowsThatDoNotMakeSenseAreLeftOut) {
    arena::result_row row = sample_rows()[0];
    const std::string line = arena::csv_line(row);
    // Changes the first place where the text occurs. It reports when there is none: the row would
    // otherwise stay good, and the case would fail without saying that the format of the line had
    // changed.
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string l = line;
        const size_t at = l.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? l : l.replace(at, from.size(), to);
    };
    const struct {
        const char *name;
        std::string line;
    } cases[] = {
        {"winner not the result's", replaced(",0-1,B,", ",0-1,A,")},
        {"unknown result", replaced(",0-1,B,", ",2-0,B,")},
        {"unknown reason", replaced(",unreadable,", ",resigned,")},
        {"no game number", replaced("1,", "x,")},
        {"negative seconds", replaced(",1.250,", ",-1.250,")},
        {"a column short", replaced(",7,", ",")},
        {"a column more", replaced(",7,", ",7,7,")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(arena::read_rows(c.line).empty()) << c.line;
        // The rows around it are still read.
        EXPECT_EQ(arena::read_rows(line + c.line + line).size(), 2u);
    }
}

TEST(ArenaStats, EloFromScores) {
    EXPECT_DOUBLE_EQ(arena::elo_from_score(0.5), 0.0);
    // The Elo scale gives 400 * log10(p / (1 - p)) for a score p: for 0.75 that is 400 * log10(3)
    // = 190.85. Scores that mirror each other around 0.5 differ only in the sign, and a score of 1
    // has no finite value.
    EXPECT_NEAR(arena::elo_from_score(0.75), 190.85, 0.01);
    EXPECT_NEAR(arena::elo_from_score(0.25), -190.85, 0.01);
    EXPECT_TRUE(std::isinf(arena::elo_from_score(1.0)));
    EXPECT_NEAR(arena::expected_score(arena::elo_from_score(0.6)), 0.6, 1e-12);

    arena::tally t;
    t.wins = 30, t.losses = 10, t.draws = 0;
    // The index is the number of half points A took from a pair: 4 for both games won, 2 for one
    // point out of two. Ten pairs won and ten split make the 30 wins and 10 losses set above, so
    // the two views of the games agree.
    t.pairs[4] = 10, t.pairs[2] = 10;
    const arena::elo_range e = arena::estimate_elo(t);
    EXPECT_NEAR(e.elo, 190.85, 0.01);
    EXPECT_LT(e.low, e.elo);
    EXPECT_GT(e.high, e.elo);
    // Four times the games halve the spread of the score: a narrower interval.
    arena::tally more = t;
    more.wins *= 4, more.losses *= 4;
    for (int &p : more.pairs) p *= 4;
    const arena::elo_range m = arena::estimate_elo(more);
    EXPECT_LT(m.high - m.low, e.high - e.low);
}

TEST(ArenaStats, AllGamesWonStillBoundTheDifferenceFromBelow) {
    arena::tally t;
    t.wins = 100;
    t.pairs[4] = 50;
    const arena::elo_range e = arena::estimate_elo(t);
    EXPECT_TRUE(std::isinf(e.elo));
    EXPECT_TRUE(std::isinf(e.high));
    // The Wilson bound of 100 wins out of 100: a score of at least 100 / (100 + 1.96^2).
    EXPECT_NEAR(e.low, arena::elo_from_score(100 / (100 + 1.96 * 1.96)), 1e-9);
    EXPECT_GT(e.low, 500);

    // Ten draws have no spread either, and an interval made from the spread would have no width.
    // Few games cannot be that certain, so the ends must lie on both sides of zero.
    arena::tally drawn;
    drawn.draws = 10;
    drawn.pairs[2] = 5;
    const arena::elo_range d = arena::estimate_elo(drawn);
    EXPECT_EQ(d.elo, 0.0);
    EXPECT_LT(d.low, 0.0);
    EXPECT_GT(d.high, 0.0);
}

TEST(ArenaStats, LikelihoodOfSuperiority) {
    // For games the value is Phi((wins - losses) / sqrt(wins + losses)). For the six pairs {1, 0,
    // 2, 0, 3} the mean is (2 * 0.5 + 3) / 6 = 2/3 and the variance 0.1389, so Phi((2/3 - 1/2) /
    // sqrt(0.1389 / 6)) = Phi(1.095) = 0.8633. Where all pairs are the same, the spread is zero
    // and the mean alone decides.
    const struct {
        const char *name;
        int wins, losses, draws;
        std::vector<int> pairs;  // empty: fewer than two pairs, the games decide
        double los;              // worked out by hand
    } cases[] = {
        {"games: Phi(4 / sqrt 6)", 5, 1, 0, {}, 0.948765},
        {"games: only draws", 0, 0, 3, {}, 0.5},
        {"pairs: mean 2/3, spread 0.1389", 6, 3, 3, {1, 0, 2, 0, 3}, 0.863339},
        {"pairs: the mirror image", 3, 6, 3, {3, 0, 2, 0, 1}, 1 - 0.863339},
        {"pairs: all even", 2, 2, 6, {0, 0, 5, 0, 0}, 0.5},
        {"pairs: all won and drawn", 3, 0, 3, {0, 0, 0, 3, 0}, 1.0},
    };
    for (const auto &c : cases) {
        arena::tally t;
        t.wins = c.wins, t.losses = c.losses, t.draws = c.draws;
        for (size_t k = 0; k < c.pairs.size(); ++k) t.pairs[k] = c.pairs[k];
        EXPECT_NEAR(arena::likelihood_of_superiority(t), c.los, 1e-6) << c.name;
    }
}

// A's points in each game, and how it ended; the rows say it by colour and winner.
arena::finished_games games_with(const std::vector<std::pair<double, match::end_reason>> &games) {
    arena::finished_games done;
    for (size_t i = 0; i < games.size(); ++i) {
        arena::result_row row;
        row.game = static_cast<int>(i) + 1;
        // A's colour in this game. A win for A is then a win for that colour: in game 2 A has
        // black, so one point gives winner 1, and no point gives winner 0. The points are only 0,
        // 0.5 or 1, which a double holds exactly, so comparing them with == works.
        const int a_colour = arena::white_bot(row.game) == 0 ? 0 : 1;
        // The same index serves for both names, as there are just two: with A as white the names
        // are A and B, with A as black they are B and A.
        row.white_name = arena::BOT_NAME[a_colour];
        row.black_name = arena::BOT_NAME[a_colour ^ 1];
        const double points = games[i].first;
        row.winner = points == 0.5 ? -1 : points == 1 ? a_colour : a_colour ^ 1;
        row.reason = games[i].second;
        done[row.game] = row;
    }
    return done;
}

TEST(ArenaStats, TheSummaryGivesWhatTournamentRunnersPrint) {
    using match::end_reason;
    // Pairs: won both, lost and drew, won and lost, won and drew.
    const auto done = games_with({{1, end_reason::goal},
                                  {1, end_reason::goal},
                                  {0, end_reason::elimination},
                                  {0.5, end_reason::max_turns},
                                  {1, end_reason::goal},
                                  {0, end_reason::timeout},
                                  {1, end_reason::goal},
                                  {0.5, end_reason::max_turns}});
    // The games above are listed by A's points and taken two by two, so the order of the list
    // decides the pairs: [0, 1, 1, 1, 1] counts one pair each with 0.5, 1, 1.5 and 2 points. The
    // +/- value in the text is half the interval's width, (106.7 + 379.6) / 2.
    arena::options o;
    o.bots = {{"A", "seeker -d 4"}, {"B", "roller -b"}};
    o.sprt = true;
    o.elo0 = 0, o.elo1 = 10, o.alpha = 0.1, o.beta = 0.2;
    const std::string text = arena::summary_text(o, done);
    // Score 5/8: +88.7 Elo; pair scores 1, 0.25, 0.5, 0.75 per game give the spread of the
    // interval (-106.7 .. +379.6) and Phi(0.125 / 0.13975) for the likelihood of superiority.
    for (const char *line : {
             "  A: seeker -d 4\n     wins 4, losses 2, draws 2, score 5.0/8 (62.5%)\n",
             "  B: roller -b\n     wins 2, losses 4, draws 2, score 3.0/8 (37.5%)\n",
             "Draw ratio 25.0% (2 of 8 games)\n",
             "Elo difference A - B: +88.7 +/- 243.2 (95% interval -106.7 .. +379.6), LOS 81.4%\n",
             "Pentanomial (pairs by A's points 0 .. 2): [0, 1, 1, 1, 1]\n",
             "Endings: goal 4, elimination 1, timeout 1, max-turns 2\n",
             "SPRT elo0 0.0, elo1 10.0, alpha 0.1, beta 0.2: LLR ",
             "(bounds -1.50, 2.08): undecided\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    // Without the test, no test line.
    o.sprt = false;
    EXPECT_EQ(arena::summary_text(o, done).find("SPRT"), std::string::npos);
}

// A handful of games: no infinite Elo, interval ends only where the games set them, and the
// test's verdict names its numbers.
TEST(ArenaStats, TinySamplesGiveNoInfiniteElo) {
    using match::end_reason;
    const auto won = std::make_pair(1.0, end_reason::goal);
    const auto lost = std::make_pair(0.0, end_reason::goal);
    // A score of 0 or 1 has an infinite Elo value, so words must stand in its place. With three
    // wins and a loss the pair scores are 1 and 0.5: the mean 0.75 plus 1.96 * 0.177 goes beyond
    // 1, and only the lower end can be given. The long lists are 100 pairs each, enough for a
    // verdict.
    const struct {
        const char *name;
        std::vector<std::pair<double, end_reason>> games;
        double elo0, elo1;
        std::vector<std::string> lines;
    } cases[] = {
        {"two pairs lost",
         {lost, lost, lost, lost},
         -10,
         10,
         {"Elo difference A - B: not yet estimable, A lost every game (95% interval at most ",
          "), LOS 0.0%\n", ": undecided\n"}},
        {"two pairs won",
         {won, won, won, won},
         -10,
         10,
         {"Elo difference A - B: not yet estimable, A won every game (95% interval at least +",
          "), LOS 100.0%\n"}},
        {"a pair split", {won, lost}, -10, 10, {"A - B: +0.0 (95% interval not yet bounded), "}},
        {"three won, one lost: no upper end",
         {won, won, won, lost},
         -10,
         10,
         {"A - B: +190.8 (95% interval at least "}},
        {"many pairs won",
         std::vector<std::pair<double, end_reason>>(200, won),
         -5,
         15,
         {"accepted elo1: A is at least 15.0 Elo stronger than B\n"}},
        {"many pairs lost",
         std::vector<std::pair<double, end_reason>>(200, lost),
         -5,
         15,
         {"accepted elo0: A is at most -5.0 Elo stronger than B\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        arena::options o;
        o.bots = {{"A", "a"}, {"B", "b"}};
        o.sprt = true;
        o.elo0 = c.elo0, o.elo1 = c.elo1;
        const std::string text = arena::summary_text(o, games_with(c.games));
        for (const auto &line : c.lines)
            EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
        // Catches an infinite value printed anywhere in the summary, whichever line it slipped
        // into.
        EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    }
}

// Every page words the end of a game alike: arena's pages from its referee's verdict, the
// viewer's from the final position.
TEST(ArenaPages, TheEndIsWordedOnceForEveryPage) {
    const struct {
        int winner;
        const char *ending, *detail, *result, *reason;
    } cases[] = {
        {0, "goal", "", "white wins", "a white rabbit reached rank 8"},
        {1, "goal", "", "black wins", "a black rabbit reached rank 1"},
        {1, "elimination", "", "black wins", "white has no rabbits left"},
        {0, "immobilization", "", "white wins", "black has no legal move"},
        {-1, "max-turns", "", "draw", "the game reached its turn limit"},
        {1, "crash", "2w: exit status 3", "black wins", "white's bot crashed: 2w: exit status 3"},
        {0, "unreadable", "1b \"x\": unreadable setup word \"x\"", "white wins",
         "black's answer could not be read: 1b \"x\": unreadable setup word \"x\""},
    };
    // The ends by the rules are worded from the position and need no detail. An elimination or a
    // fault names the loser, the colour other than the winner, and a fault adds the detail after a
    // colon, so the page tells which answer was wrong.
    for (const auto &c : cases) {
        const viewer::game_outcome o = viewer::ending_outcome(c.winner, c.ending, c.detail);
        EXPECT_EQ(o.result, c.result) << c.ending;
        EXPECT_EQ(o.reason, c.reason) << c.ending;
    }
}

TEST(ArenaStats, SequentialTestDecidesBothWays) {
    // Counts of pairs by A's half points. The strong list has 146 of 160 half points and must
    // accept the higher Elo value (1), the weak one is its mirror image and must accept the lower
    // (-1), and six even pairs are too few to decide (0).
    const int strong[5] = {0, 0, 4, 6, 30};
    const int weak[5] = {30, 6, 4, 0, 0};
    const int even[5] = {1, 1, 2, 1, 1};
    EXPECT_EQ(arena::sprt(strong, 0, 50).decision, 1);
    EXPECT_EQ(arena::sprt(weak, 0, 50).decision, -1);
    EXPECT_EQ(arena::sprt(even, 0, 50).decision, 0);
    // Before the first pair is complete there is nothing to average. The ratio has to be 0 then
    // and not the result of a division by zero, since a summary may be asked for that early.
    const int none[5] = {};
    EXPECT_EQ(arena::sprt(none, 0, 50).llr, 0.0);
}

}  // namespace

// --- The archive of the games, the tournament's page and the files a tournament leaves -------

namespace {

std::vector<arena::archived_game> archive_of(const fs::path &out) {
    std::vector<arena::archived_game> games;
    std::string error;
    EXPECT_TRUE(arena::read_archive_file(out / arena::ARCHIVE_FILE, &games, &error)) << error;
    return games;
}

// What two runs of the same games have alike: all but the times.
arena::archived_game untimed(arena::archived_game g) {
    g.start = g.end = "";
    g.move_seconds.assign(g.move_seconds.size(), 0);
    g.row.seconds[0] = g.row.seconds[1] = 0;
    return g;
}

}  // namespace

// Each game's entry holds what its row of results.csv says, its record as the referee took it,
// a time for each record line, and the boards the page shows: as the keys the README names.
TEST(ArenaArchive, EveryGameIsArchivedWithEachMovesTime) {
    temp_dir t;
    const auto r = run_in(t.path(), ARENA,
                          {"--games", "4", "--seed", "3", "--max-turns", "30", "--out", "t",
                           "--bot", "first=" + roller(), "--bot", "second=" + roller()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = arena::read_results_file(t / "t" / arena::RESULTS_FILE);
    const auto games = archive_of(t / "t");
    ASSERT_EQ(games.size(), 4u);
    for (const auto &g : games) {
        SCOPED_TRACE("game " + std::to_string(g.row.game));
        ASSERT_EQ(rows.count(g.row.game), 1u);
        EXPECT_EQ(g.row, rows.at(g.row.game));
        EXPECT_EQ(static_cast<int>(g.record.size()), g.row.turns + 2);
        EXPECT_EQ(g.move_seconds.size(), g.record.size());
        EXPECT_EQ(g.tcmove[0], 2);
        EXPECT_EQ(g.margin, 2.0);
        EXPECT_EQ(g.start.size(), 20u) << g.start;
        EXPECT_LE(g.start, g.end);
        EXPECT_EQ(g.start_board.size(), 64u);
        EXPECT_EQ(g.board_changes.size(), g.record.size() - 2);
        const match::verdict last = replay(g.record);
        if (g.row.reason != match::end_reason::max_turns) {
            EXPECT_EQ(last.end, g.row.reason);
        }
    }
    // One JSON object a line, with the keys a tool reads.
    const std::string text = read_file(t / "t" / arena::ARCHIVE_FILE);
    const auto first = lines_of(text).front();
    for (const char *key : {"\"game\":", "\"white\":{", "\"black\":{",
                            "\"name\":", "\"command\":", "\"seed\":", "\"result\":", "\"reason\":",
                            "\"detail\":", "\"turns\":", "\"start\":", "\"end\":", "\"record\":[",
                            "\"move_ms\":[", "\"tcmove\":", "\"margin\":", "\"start_board\":"})
        EXPECT_NE(first.find(key), std::string::npos) << key << "\n" << first;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
}

// A tournament stopped while it wrote: --resume cuts a torn last entry and the entry of a game
// results.csv does not hold, plays those games again, and the archive holds the games of an
// uninterrupted run, each once.
TEST(ArenaArchive, AResumedArchiveIsThatOfAnUninterruptedRun) {
    temp_dir t;
    const std::vector<std::string> play = {"--games", "6",      "--seed", "9",      "--max-turns",
                                           "20",      "--jobs", "1",      roller(), roller()};
    auto whole = play;
    whole.insert(whole.end(), {"--out", "whole"});
    ASSERT_EQ(run_in(t.path(), ARENA, whole).status, 0);
    std::map<int, arena::archived_game> want;
    for (const auto &g : archive_of(t / "whole")) want[g.row.game] = untimed(g);
    ASSERT_EQ(want.size(), 6u);

    const struct {
        const char *name;
        int rows_kept;     // results.csv keeps the rows of games 1 .. rows_kept
        int entries_kept;  // the archive the entries of games 1 .. entries_kept
        bool torn;         // and the first half of the next entry after them
    } cases[] = {{"a torn last entry", 3, 3, true},
                 {"an entry without its row", 3, 4, false},
                 {"both", 2, 4, true},
                 {"nothing torn", 4, 4, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = t / c.name;
        fs::copy(t / "whole", out, fs::copy_options::recursive);
        const auto rows = lines_of(read_file(out / arena::RESULTS_FILE));
        std::string csv = rows[0] + "\n";
        for (const auto &[game, row] : arena::read_results_file(t / "whole" / "results.csv"))
            if (game <= c.rows_kept) csv += arena::csv_line(row);
        write_file(out / arena::RESULTS_FILE, csv);
        std::string archive;
        for (const auto &line : lines_of(read_file(t / "whole" / arena::ARCHIVE_FILE))) {
            arena::archived_game g;
            ASSERT_TRUE(arena::read_archive_line(line, &g));
            if (g.row.game <= c.entries_kept) archive += line + "\n";
            if (c.torn && g.row.game == c.entries_kept + 1)
                archive += line.substr(0, line.size() / 2);
        }
        write_file(out / arena::ARCHIVE_FILE, archive);

        const auto r = run_in(t.path(), ARENA, {"--resume", "--out", out.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto text = read_file(out / arena::ARCHIVE_FILE);
        EXPECT_EQ(text.back(), '\n');
        std::map<int, arena::archived_game> got;
        for (const auto &g : archive_of(out)) {
            EXPECT_EQ(got.count(g.row.game), 0u) << "game " << g.row.game << " twice";
            got[g.row.game] = untimed(g);
        }
        EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), got.size());
        EXPECT_EQ(got, want);
    }
}

// The files arena writes are never reached through a link, and a file it cannot write stops the
// tournament with a message instead of a game scored without it.
TEST(ArenaArchive, FilesAreNotWrittenThroughLinksAndWriteErrorsStopTheTournament) {
    const struct {
        const char *name;
        const char *file;  // made in the output folder before the tournament
        bool link;         // a link to a file outside; else a folder in the way
        int status;
        const char *message;
    } cases[] = {
        {"the archive a link", "games.jsonl", true, 1, "t/games.jsonl"},
        {"the status a link", "status.json", true, 0, ""},
        {"the page a link", "index.html", true, 0, ""},
        {"the status cannot be put in place", "status.json.new/x", false, 1,
         "cannot write t/status.json"},
        {"the page cannot be put in place", "index.html.new/x", false, 1,
         "cannot write t/index.html"},
        {"the results a link", "results.csv", true, 1, "t already holds a tournament"},
        {"the summary a link", "summary.txt", true, 0, ""},
        {"the summary's scratch a link", "summary.txt.new", true, 0, ""},
        {"a game's record a link", "game-0001.txt", true, 0, ""},
        {"a game's page a link", "game-0001.html", true, 0, ""},
        {"a game's page's scratch a link", "game-0001.html.new", true, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir t;
        fs::create_directories(t / "t");
        write_file(t / "outside", "not arena's\n");
        if (c.link)
            fs::create_symlink(t / "outside", t / "t" / c.file);
        else
            fs::create_directories(t / "t" / c.file);
        const auto r = run_in(
            t.path(), ARENA,
            {"--games", "2", "--max-turns", "4", "--pages", "--out", "t", roller(), roller()});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(read_file(t / "outside"), "not arena's\n");
        if (c.status == 0) {
            EXPECT_FALSE(fs::is_symlink(t / "t" / c.file));
            EXPECT_EQ(archive_of(t / "t").size(), 2u);
        }
    }
    // A resumed tournament whose results file has become a link: refused, not read, cut or
    // appended to.
    temp_dir t;
    write_file(t / "outside", "not arena's\n");
    ASSERT_EQ(run_in(t.path(), ARENA,
                     {"--games", "2", "--max-turns", "4", "--out", "t", roller(), roller()})
                  .status,
              0);
    fs::remove(t / "t" / "results.csv");
    fs::create_symlink(t / "outside", t / "t" / "results.csv");
    const auto r = run_in(t.path(), ARENA, {"--resume", "--out", "t", "--games", "4"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("t/results.csv: it is a link, which is never followed"), std::string::npos)
        << r.err;
    EXPECT_EQ(read_file(t / "outside"), "not arena's\n");
}

// A move that took longer than the bot's time but stayed within the margin is no fault, and is
// counted in the summary for the bot that made it.
TEST(ArenaTime, MovesOverTheirTimeAreCountedPerBot) {
    temp_dir t;
    write_file(t / "slow.sh",
               "#!/bin/sh\nsleep 1.3\nexec " + testing_support::roller_path() + " \"$@\"\n");
    fs::permissions(t / "slow.sh", fs::perms::owner_all);
    const auto r =
        run_in(t.path(), ARENA,
               {"--games", "1", "--tcmove", "1", "--margin", "3", "--max-turns", "2", "--out", "t",
                "--bot", "slow=" + (t / "slow.sh").string() + " -b -r {seed}", "--bot",
                "quick=" + roller()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = results(t / "t");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][REASON], "max-turns");
    // The slow bot played white: its setup and its one move.
    const std::string line = "slow over time: 2 moves, worst 1.3";
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" s of 1 s\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("quick over time"), std::string::npos) << r.out;
    EXPECT_NE(read_file(t / "t" / "summary.txt").find(line), std::string::npos);
    const auto games = archive_of(t / "t");
    ASSERT_EQ(games.size(), 1u);
    ASSERT_EQ(games[0].move_seconds.size(), 4u);
    EXPECT_GE(games[0].move_seconds[0], 1.3);
    EXPECT_LT(games[0].move_seconds[1], 1.0);
}

TEST(ArenaFiles, GameNamesSortAsTheirNumbers) {
    const struct {
        int game, games;
        const char *name;
    } cases[] = {{1, 2, "game-0001"},         {9999, 9999, "game-9999"},
                 {1, 10000, "game-00001"},    {10000, 10000, "game-10000"},
                 {1000, 10000, "game-01000"}, {42, 123456, "game-000042"}};
    for (const auto &c : cases) EXPECT_EQ(arena::game_name(c.game, c.games), c.name) << c.name;
    std::vector<std::string> names;
    for (int game = 1; game <= 10001; ++game) names.push_back(arena::game_name(game, 10001));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

// Two hundred games with the defaults leave a few files and a few kilobytes a game; a game lost
// by a fault keeps its folder, record and page.
TEST(ArenaFiles, ATournamentLeavesFewFilesAndLittlePerGame) {
    temp_dir t;
    const int games = 200;
    const auto r = run_in(t.path(), ARENA,
                          {"--games", std::to_string(games), "--jobs", "4", "--seed", "5",
                           "--quiet", "--out", "t", roller(), roller()},
                          300);  // a few seconds; a minute or more with sanitizers
    ASSERT_EQ(r.status, 0) << r.err;
    size_t files = 0;
    uintmax_t bytes = 0;
    for (const auto &e : fs::recursive_directory_iterator(t / "t")) {
        if (e.is_regular_file()) bytes += e.file_size();
        files += e.is_regular_file() && e.path().parent_path() == t / "t";
    }
    EXPECT_EQ(results(t / "t").size(), static_cast<size_t>(games));
    EXPECT_LE(files, 10u);
    EXPECT_LE(bytes / games, 5000u) << bytes << " bytes";
    for (const char *file : {"games.jsonl", "index.html", "status.json", "results.csv"})
        EXPECT_TRUE(fs::exists(t / "t" / file)) << file;
}
