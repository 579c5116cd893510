// What each kind of bad input gets from the built programs, end to end: standard output, the
// warnings and messages on standard error, and the exit status. Under the sanitizer build every
// run here is also a check that the bots neither overrun memory nor invoke undefined behaviour.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/movegen.h"
#include "core/position.h"
#include "core/stream.h"
#include "core/zobrist.h"
#include "driver/driver.h"
#include "driver/settings.h"
#include "driver/setup.h"
#include "notation/reader.h"
#include "programs/roller_program.h"
#include "programs/seeker_program.h"
#include "tests/support/board.h"
#include "tests/support/reference_rules.h"
#include "tests/support/run.h"

namespace {

namespace ref = reference_rules;
using testing_support::read_file;
using testing_support::roller_path;
using testing_support::run_result;
using testing_support::seeker_path;
using testing_support::temp_dir;
using testing_support::write_file;
using strings = std::vector<std::string>;

const std::string WHITE_SETUP = DEFAULT_SETUP_WHITE;
const std::string BLACK_SETUP = DEFAULT_SETUP_BLACK;
const std::string SETUPS = "1w " + WHITE_SETUP + "\n1b " + BLACK_SETUP + "\n";

// The two programs as a test runs them: seeker bounded by depth, roller playing; both seeded.
struct bot {
    const char *name;
    const std::string &(*path)();
    strings args;
};
const bot SEEKER_BOT{"seeker", seeker_path, {"-d", "3", "-r", "1"}};
const bot ROLLER_BOT{"roller", roller_path, {"-b", "-r", "1"}};

std::string warning(int line, const std::string &word, const std::string &why) {
    return "warning: game record line " + std::to_string(line) + ": skipped \"" + word +
           "\": " + why + "\n";
}

std::string repeat(const std::string &s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// The position a record asks its move for, replayed as the driver does (its warnings dropped).
position replay(const std::string &text) {
    testing::internal::CaptureStderr();
    const position p = testing_support::replay_text(text);
    testing::internal::GetCapturedStderr();
    return p;
}

class BadInput : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        build_zobrist_table(1);
        build_move_offsets();
    }

    temp_dir dir;

    run_result run(const bot &b, const strings &more, double timeout = 120) {
        strings args = b.args;
        args.insert(args.end(), more.begin(), more.end());
        return testing_support::run_in(dir.path(), b.path(), args, timeout);
    }
    run_result run(const bot &b, const std::string &record_text) {
        write_file(dir / "rec", record_text);
        return run(b, strings{"x", "rec"});
    }
    std::string log(const std::string &name) {
        return std::filesystem::exists(dir / name) ? read_file(dir / name) : "<not created>";
    }

    // What a move request on a position no game reaches must get: status 0, nothing on standard
    // error, one line: empty (NO_MOVE), or a move of one to four steps whose words read back
    // without a warning, legal by the rules where asked (LEGAL_MOVE).
    enum expect { NO_MOVE, LEGAL_MOVE, SOME_MOVE };
    void check_answers(const position &p, const std::string &record, expect what,
                       const std::vector<bot> &bots = {SEEKER_BOT, ROLLER_BOT}) {
        for (const bot &b : bots) {
            const run_result r = run(b, record);
            EXPECT_EQ(r.status, 0) << b.name << "\n" << r.err;
            EXPECT_EQ(r.err, "") << b.name;
            ASSERT_FALSE(r.out.empty()) << b.name;
            ASSERT_EQ(r.out.find('\n'), r.out.size() - 1) << b.name << ": " << r.out;
            const std::string answer = r.out.substr(0, r.out.size() - 1);
            if (what == NO_MOVE) {
                EXPECT_EQ(answer, "") << b.name;
                continue;
            }
            ASSERT_NE(answer, "") << b.name;
            std::string words = "2w " + answer;
            char *tok[LINE_WORDS_MAX];
            move_t m;
            testing::internal::CaptureStderr();
            const int steps = read_move(ParseString(words.data(), tok), tok, &m, 0);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << b.name << ": " << answer;
            EXPECT_GE(steps, 1) << b.name;
            if (what == LEGAL_MOVE) {
                EXPECT_TRUE(ref::play_turn(ref::from_position(p), m).has_value())
                    << b.name << ": " << answer;
            }
        }
    }
};

// ---------------------------------------------------------------------------------------------
// Record lines

TEST_F(BadInput, LinesWithoutWordsAreSkipped) {
    // Blank lines, blanks only, a lone carriage return: never a request, also not at the end.
    const std::string noise = "\n   \n\t \r\n\r\n";
    for (const bot &b : {SEEKER_BOT, ROLLER_BOT}) {
        SCOPED_TRACE(b.name);
        const run_result clean = run(b, "1w " + WHITE_SETUP + "\n1b\n");
        const run_result noisy =
            run(b, noise + "1w " + WHITE_SETUP + "\n" + noise + "1b\n" + noise);
        EXPECT_EQ(noisy.status, 0);
        EXPECT_EQ(noisy.err, "");
        EXPECT_EQ(noisy.out, clean.out);
        ASSERT_GT(clean.out.size(), 1u);

        const run_result only_noise = run(b, noise);
        EXPECT_EQ(only_noise.status, 0);
        EXPECT_EQ(only_noise.out, "");
        EXPECT_EQ(only_noise.err, "");
    }
}

TEST_F(BadInput, RecordWithoutRequestReplaysAndPrintsNothing) {
    struct {
        const char *name;
        std::string record;
    } cases[] = {
        {"empty file", ""},
        {"setups only", SETUPS},
        {"last line a move", SETUPS + "2w Ee2n Ee3n\n"},
        {"cut inside a word", SETUPS + "2w Ee2n Ee3n\n2b ed7s ed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const run_result r = run(SEEKER_BOT, c.record);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(log("game.log"), (c.record.empty() ? "" : "\n\n") + c.record);
        std::filesystem::remove(dir / "game.log");
        if (c.record.find("ed7s ed") != std::string::npos) {
            EXPECT_EQ(r.err, warning(4, "ed", "not a square of the board"));
        } else {
            EXPECT_EQ(r.err, "");
        }
        const run_result rr = run(ROLLER_BOT, c.record);
        EXPECT_EQ(rr.status, 0);
        EXPECT_EQ(rr.out, "");
    }
}

TEST_F(BadInput, MalformedWordsAreSkippedWithAWarning) {
    struct {
        const char *word;
        const char *why;
    } cases[] = {
        {"Xe2n", "no piece has this letter"},  {"-e2n", "no piece has this letter"},
        {"Ei2n", "not a square of the board"}, {"Ee9n", "not a square of the board"},
        {"E", "not a square of the board"},    {"Ee2", "no direction n, s, e or w"},
        {"Ee2q", "no direction n, s, e or w"}, {"Ea8n", "the step leaves the board"},
        {"Ea1s", "the step leaves the board"}, {"Eh4e", "the step leaves the board"},
        {"Ea4w", "the step leaves the board"},
    };
    // The bad word sits between two good ones; the move is what the good ones make.
    for (const bot &b : {SEEKER_BOT, ROLLER_BOT}) {
        const std::string expected = run(b, SETUPS + "2w Ee2n Ee3n\n2b\n").out;
        ASSERT_GT(expected.size(), 1u) << b.name;
        for (const auto &c : cases) {
            const run_result r = run(b, SETUPS + "2w Ee2n " + c.word + " Ee3n\n2b\n");
            EXPECT_EQ(r.status, 0) << b.name << " " << c.word;
            EXPECT_EQ(r.err, warning(3, c.word, c.why)) << b.name;
            EXPECT_EQ(r.out, expected) << b.name << " " << c.word;
        }
    }
}

TEST_F(BadInput, MoveOfNineStepsKeepsItsFirstFour) {
    const std::string nine = "Ee2n Ee3n Ee4n Ee5n Ee6s Ee5s Ee4s Ee3s Ee2n";
    const run_result r = run(SEEKER_BOT, SETUPS + "2w " + nine + "\n2b\n");
    const run_result four = run(SEEKER_BOT, SETUPS + "2w Ee2n Ee3n Ee4n Ee5n\n2b\n");
    EXPECT_EQ(r.status, 0);
    std::string expected;
    for (const char *w : {"Ee6s", "Ee5s", "Ee4s", "Ee3s", "Ee2n"})
        expected += warning(3, w, "a move has at most four steps");
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(r.out, four.out);

    // The board the search started from has the elephant four squares up.
    const position p = replay(SETUPS + "2w " + nine + "\n2b\n");
    EXPECT_EQ(type_of(&p, WHITE, 20), 6) << "elephant on e6";
    EXPECT_EQ(type_of(&p, WHITE, 52), 0) << "e2 left";

    const run_result rr = run(ROLLER_BOT, SETUPS + "2w " + nine + "\n2b\n");
    EXPECT_EQ(rr.status, 0);
    EXPECT_EQ(rr.err, expected);
    EXPECT_EQ(rr.out, run(ROLLER_BOT, SETUPS + "2w Ee2n Ee3n Ee4n Ee5n\n2b\n").out);
}

TEST_F(BadInput, OverlongSetupLines) {
    // More words than the setup word list holds in one 510-character piece: the first 199 are
    // read (here junk, each warned about), the rest are never looked at.
    const std::string crowded = "1w" + repeat(" R", 200) + " Ea1\n1b ra8\n2w\n";
    const position p = replay(crowded);
    EXPECT_EQ(p.bd[WHITE][0], 0u) << "Ea1 lies past the word list";
    const run_result r = run(SEEKER_BOT, crowded);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n") << "white has no piece, so no move";
    EXPECT_EQ(r.err, repeat(warning(1, "R", "not a square of the board"), 199));

    // A thousand words: the first 510 characters are the setup line; each further piece of the
    // line reads as a move line of words without direction, which seeker replays as a pass and
    // roller refuses.
    const std::string thousand = "1w" + repeat(" Ra1", 1000) + "\n1b ra8\n2w\n";
    const run_result s = run(SEEKER_BOT, thousand);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.out, "\n");
    EXPECT_NE(s.err.find(warning(1, "Ra1", "no direction n, s, e or w")), std::string::npos);
    const run_result rr = run(ROLLER_BOT, thousand);
    EXPECT_EQ(rr.status, 1);
    EXPECT_EQ(rr.out, "");
    const std::string tail = "hit a passing move\n";
    ASSERT_GE(rr.err.size(), tail.size());
    EXPECT_EQ(rr.err.substr(rr.err.size() - tail.size()), tail);
}

TEST_F(BadInput, BinaryJunkAndNulBytes) {
    // A NUL byte ends a line's text for the reader; the log still gets every byte read.
    const std::string nul_line = std::string("1w\0 Ra1 junk\n", 13);
    const run_result r = run(SEEKER_BOT, nul_line);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, WHITE_SETUP + "\n");
    EXPECT_EQ(log("game.log"), "\n\n" + nul_line);

    // Bytes of every value, some lines of them far longer than a line is read at a time.
    std::string junk;
    unsigned s = 12345;
    for (int i = 0; i < 20000; ++i) {
        s = s * 1103515245u + 12345u;
        junk += static_cast<char>(s >> 16);
    }
    for (const bot &b : {SEEKER_BOT, ROLLER_BOT}) {
        SCOPED_TRACE(b.name);
        for (const std::string &rec : {junk, SETUPS + junk + "\n3w\n"}) {
            const run_result j = run(b, rec);
            EXPECT_TRUE(j.status == 0 || j.status == 1) << j.status << "\n" << j.err;
            EXPECT_LE(std::count(j.out.begin(), j.out.end(), '\n'), 1);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Setup files and game-state files

TEST_F(BadInput, SetupFilesWithoutASetupLineGiveTheDefault) {
    std::string junk;
    for (int i = 0; i < 3000; ++i) junk += static_cast<char>((i * 7919) % 256);
    std::filesystem::create_directory(dir / "a-directory");
    struct {
        const char *name;
        std::string contents;  // empty: not written
    } cases[] = {
        {"empty", "\n"},
        {"comments only", "# Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2\n"},
        {"62 characters", WHITE_SETUP.substr(0, 62) + "\n"},
        {"binary junk", junk},
        {"no such file", ""},
        {"a directory", ""},
    };
    for (const bot &b : {SEEKER_BOT, ROLLER_BOT}) {
        for (const char *side : {"1w", "1b"}) {
            write_file(dir / side, std::string(side) + "\n");
            const std::string fallback = run(b, strings{"x", side}).out;
            for (const auto &c : cases) {
                const std::string file =
                    std::string(c.name) == "a directory" ? "a-directory" : "setups";
                std::filesystem::remove(dir / "setups");
                if (!c.contents.empty()) write_file(dir / "setups", c.contents);
                const run_result r = run(b, strings{"-1", file, "x", side});
                EXPECT_EQ(r.status, 0) << b.name << " " << side << ": " << c.name;
                EXPECT_EQ(r.err, "") << b.name << " " << side << ": " << c.name;
                EXPECT_EQ(r.out, fallback) << b.name << " " << side << ": " << c.name;
            }
        }
    }
}

// seeker's default white setup shuffled by "-d 0" after `extra` draws beyond the signature keys.
std::string shuffled_white(unsigned seed, int extra) {
    stream_seed(seed);
    for (int i = 0; i < 2688 + extra; ++i) stream_draw();
    std::string setup = WHITE_SETUP;
    for (int i = 0; i < 100; ++i) {
        const int a = stream_draw() % 16, b = stream_draw() % 16;
        std::swap(setup[4 * a], setup[4 * b]);
    }
    return setup + "\n";
}

// A setup file that holds setup lines when they are counted and is gone when the chosen one is
// to be read: the default setup is used. A named pipe serves the lines once and is removed
// before the bot can reach the end of them.
TEST_F(BadInput, SetupFileGoneBeforeTheSecondPass) {
    const auto fifo = dir / "setups";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> served{false};
    std::thread writer([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            // Fails until the bot opens its end for reading.
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            const std::string lines = WHITE_SETUP + "\n" + WHITE_SETUP + "\n";
            served = write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
            std::filesystem::remove(fifo);
            close(fd);
            return;
        }
    });
    write_file(dir / "rec", "1w\n");
    const run_result r = testing_support::run_in(
        dir.path(), seeker_path(), {"-d", "0", "-r", "3", "-1", "setups", "x", "rec"});
    writer.join();
    EXPECT_TRUE(served.load());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The line was drawn (one draw), then the default was shuffled as "-d 0" does; a line read
    // from the file would have been printed as written.
    EXPECT_EQ(r.out, shuffled_white(3, 1));
}

TEST_F(BadInput, GameStateFileWithoutAUsableLimitMeansDepthEight) {
    std::filesystem::create_directory(dir / "a-directory");
    struct {
        const char *name;
        std::string contents;  // empty: not written
    } cases[] = {
        {"no tcmove line", "turn=w\ntcgame=30\n"},
        {"tcmove=0", "tcmove=0\n"},
        {"negative", "tcmove=-5\n"},
        {"not a number", "tcmove=abc\n"},
        {"binary junk", std::string("\x01\xff\0tcmove\n=\x80", 11)},
        {"no such file", ""},
        {"a directory", ""},
    };
    write_file(dir / "rec", "1w Ra1 Ee1\n1b rh8 eh7\n2w\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = std::string(c.name) == "a directory" ? "a-directory" : "state";
        std::filesystem::remove(dir / "state");
        std::filesystem::remove(dir / "occ.log");
        if (!c.contents.empty()) write_file(dir / "state", c.contents);
        const run_result r =
            testing_support::run_in(dir.path(), seeker_path(), {"-r", "1", "x", "rec", file});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        const std::string occ = log("occ.log");
        EXPECT_NE(occ.find("\n    8  "), std::string::npos) << occ;
        EXPECT_EQ(occ.find("\n    9  "), std::string::npos) << occ;
    }
}

// ---------------------------------------------------------------------------------------------
// Positions no real game reaches

// Setup words for every square from `first` to `last` (square numbers), letters taken in turn.
std::string fill(int first, int last, const char *letters) {
    std::string s;
    for (int sq = first, k = 0; sq <= last; ++sq, ++k)
        s += std::string(" ") + letters[k % strlen(letters)] + "abcdefgh"[sq % 8] +
             "87654321"[sq / 8];
    return s;
}

TEST_F(BadInput, HostilePositionsAreAnsweredOrRefusedCleanly) {
    struct {
        const char *name;
        std::string record;
        expect what;
    } cases[] = {
        // clang-format off
        {"every square filled",
            "1w" + fill(0, 31, "EMHDCR") + "\n1b" + fill(32, 63, "emhdcr") + "\n2w\n", NO_MOVE},
        {"sixteen elephants a side",
            "1w" + fill(48, 63, "E") + "\n1b" + fill(0, 15, "e") + "\n2w\n", LEGAL_MOVE},
        {"both colours claimed on one square",
            SETUPS + "1b ra1 rb1 rc1 rd1 re1 rf1 rg1 rh1 ha2 db2 cc2 md2 ee2 cf2 dg2 hh2\n2w\n",
            SOME_MOVE},
        {"six types stacked on every square of a rank",
            "1w" + fill(32, 39, "R") + fill(32, 39, "C") + fill(32, 39, "D") + fill(32, 39, "H") +
            fill(32, 39, "M") + fill(32, 39, "E") + "\n1b" + fill(24, 31, "r") + "\n2w\n",
            SOME_MOVE},
        {"a thousand setup words on one rank", repeat("1w" + fill(32, 39, "EMHDCR") + "\n", 125) +
            "1b" + fill(8, 15, "rcdhme") + "\n2w\n", SOME_MOVE},
        {"side to move without pieces", "1w " + WHITE_SETUP + "\n2w Ee2n\n2b\n", NO_MOVE},
        {"the other side without pieces", "1w " + WHITE_SETUP + "\n2w\n", LEGAL_MOVE},
        {"both sides' rabbits on goal", "1w Ra8 Rb1 Ee2\n1b rh1 rg8 ed7\n2w\n", LEGAL_MOVE},
        {"rabbits on goal, black to move", "1w Ra8 Rb1 Ee2\n1b rh1 rg8 ed7\n2w Ee2n\n2b\n",
            LEGAL_MOVE},
        {"more pieces than a game has",
            "1w Ea1 Ma1 Hb2 Hc2 Dd4 De4 Cf5 Cg6 Rh7 Ra3 Rb3 Rc4 Rd5 Re6 Rf7 Rg3 Rh3 Ea4 Ec5 Ed6\n"
            "1b ea8 ma8 hb7 hc7 dd5 de5 cf4 cg3 rh2 ra6 rb6 rc5 rd4 re3 rf2 rg6 rh6 eb4 ec4 ed3\n"
            "2w\n",
            SOME_MOVE},
        // clang-format on
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        check_answers(replay(c.record), c.record, c.what);
    }
}

// Stacks of all six types next to enemy rabbits on three ranks: far more single steps, pushes
// and pulls than a node's list holds (a real position has at most MAX_UNITS); seeker searches the
// first MAX_UNITS of them. roller's list of turns would pass 80 million entries and half a
// gigabyte here; for a position no game reaches it stops at about four million and says so.
TEST_F(BadInput, MoreUnitsThanTheListsHold) {
    std::string white = "1w", black = "1b";
    for (int rank : {2, 4, 6}) {
        for (int file = 0; file < 8; ++file) {
            const std::string square = std::string(1, "abcdefgh"[file]) + std::to_string(rank);
            if (file % 2 == 0) {
                for (char t : std::string("RCDHME")) white += " " + std::string(1, t) + square;
            } else {
                black += " r" + square;
            }
        }
    }
    const std::string record = white + "\n" + black + "\n2w\n";
    const position p = replay(record);
    std::vector<move_t> all(4096);
    int n = gen_push_moves(&p, all);
    n += gen_pull_moves(&p, std::span(all).subspan(n));
    n += gen_one_step(&p, std::span(all).subspan(n));
    EXPECT_GT(n, 2 * MAX_UNITS);
    check_answers(p, record, SOME_MOVE, {SEEKER_BOT});

    const run_result r = run(ROLLER_BOT, record);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "\n");
    EXPECT_EQ(r.err, "roller: the list of moves could not be built\n");
}

// ---------------------------------------------------------------------------------------------
// The driver called again and again in one process (as the fuzz targets do)

TEST(BadInputInProcess, EachRecordIsClosedAfterItsAnswer) {
    build_zobrist_table(1);
    build_move_offsets();
    temp_dir dir;
    write_file(dir / "setup", "1w\n");
    write_file(dir / "move", SETUPS + "2w\n");
    write_file(dir / "pass", SETUPS + "2w rc3x\n3b\n");
    write_file(dir / "none", SETUPS);

    auto open_descriptors = [] {
        int n = 0;
        for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator("/proc/self/fd"))
            ++n;
        return n;
    };
    // The answers go nowhere: only what stays open after them counts.
    fflush(stdout);
    const int saved = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);
    ASSERT_GE(dup2(null_fd, 1), 0);
    testing::internal::CaptureStderr();
    const int before = open_descriptors();
    int statuses = 0;
    settings set;
    set.rseed = 1;
    set.step_level = 2;
    set.time_level = NO_TIME_LIMIT;
    for (int i = 0; i < 20; ++i) {
        build_zobrist_table(set.rseed);
        for (const char *name : {"setup", "move", "none"})
            statuses += do_bot(SEEKER, set, (dir / name).c_str());
        statuses += do_bot(ROLLER, set, (dir / "pass").c_str());  // refused: status 1
    }
    const int after = open_descriptors();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null_fd);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(statuses, 20);
    EXPECT_EQ(after, before);
}

}  // namespace
