// Both programs run end to end in a temporary directory: standard output, standard error, exit
// status and both logs compared byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/stream.h"
#include "driver/driver.h"
#include "driver/setup.h"
#include "tests/support/run.h"

namespace {

using testing_support::read_file;
using testing_support::roller_path;
using testing_support::run_result;
using testing_support::seeker_path;
using testing_support::temp_dir;
using testing_support::write_file;
using strings = std::vector<std::string>;

// Setup strings are sixteen three-character words joined by single spaces, so word k starts at
// index 4 * k. The helper that swaps letters depends on this fixed width.
const std::string WHITE = DEFAULT_SETUP_WHITE;
const std::string BLACK = DEFAULT_SETUP_BLACK;
const std::string SETUPS = "1w " + WHITE + "\n1b " + BLACK + "\n";

// A setup line of a setup file and its half-turn for black.
const std::string FILE_LINE = "Ra1 Rb1 Rc1 Dd1 De1 Rf1 Rg1 Rh1 Ra2 Hb2 Cc2 Ed2 Me2 Cf2 Hg2 Rh2";
// Each word keeps its place in the line while its square turns half round and its letter changes
// case: file a becomes h and rank 1 becomes 8, so Ra1 gives rh8 and Dd1 gives de8. The test
// compares text, so the word order matters as much as the squares.
const std::string FILE_LINE_BLACK =
    "rh8 rg8 rf8 de8 dd8 rc8 rb8 ra8 rh7 hg7 cf7 ee7 md7 cc7 hb7 ra7";

// The setup a run prints when it shuffles the default: after the 2,688 draws of the signature
// keys (and, for roller answering black, its extra draws), `swaps` exchanges of two letters.
std::string shuffled(unsigned seed, std::string setup, int swaps, bool extra_draws) {
    // The generator is state shared by the whole test process. Reseeding here makes each call
    // independent of earlier ones, and the draws below must follow the same order and number as in
    // the program under test, since one draw more or less changes everything after it.
    stream_seed(seed);
    // These results are thrown away; they only move the stream to the point where the program
    // starts on its setup.
    for (int i = 0; i < 2688; ++i) stream_draw();
    if (extra_draws) {
        // The first extra draw decides how many more are discarded. Because the loop bound is
        // inclusive, r = 0 still discards one and r = 9 discards ten, so this branch uses between
        // two and eleven draws.
        const int r = stream_draw() % 10;
        for (int i = 0; i <= r; ++i) stream_draw();
    }
    for (int i = 0; i < swaps; ++i) {
        // Each exchange uses two draws even when a equals b and nothing changes, so 100 exchanges
        // take 200 draws and 1000 take 2000.
        const int a = stream_draw() % 16, b = stream_draw() % 16;
        // Only the piece letters trade places; the squares stay in order. With a = 3 and b = 0 the
        // characters at indexes 12 and 0 are swapped, which are the letters of the fourth and
        // first words.
        std::swap(setup[4 * a], setup[4 * b]);
    }
    return setup;
}

// roller's answer to a bare "1w" with seed `seed`.
std::string roll(unsigned seed) { return shuffled(seed, WHITE, 1000, false); }

// Lines of `err` that begin "warning:" and mention `word`.
int warnings_naming(const std::string &err, const std::string &word) {
    int n = 0;
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        // A last line without a newline still counts as a line.
        if (end == std::string::npos) end = err.size();
        const std::string line = err.substr(start, end - start);
        // rfind with position 0 can match only at the very start, so this is a prefix test. The
        // combined condition adds 0 or 1 to the count.
        n += line.rfind("warning:", 0) == 0 && line.find(word) != std::string::npos;
        // After an unterminated last line this lands one past the size, which ends the loop just
        // as well.
        start = end + 1;
    }
    return n;
}

// Counts newlines, not pieces of text: "abc" gives 0 and "abc\n" gives 1. Expecting 1 therefore
// also demands that the line is terminated.
int lines_in(const std::string &s) {
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
}

// GoogleTest builds a new fixture for each test, so tests do not see each other's files. Within
// one test the directory is shared by all runs, and logs from earlier runs stay there; cases that
// need untouched logs make their own temp_dir.
class DriverE2E : public ::testing::Test {
protected:
    temp_dir dir;

    run_result run(const std::string &program, const strings &args, double timeout = 60) {
        return testing_support::run_in(dir.path(), program, args, timeout);
    }
    // Tests call this several times under the same name and count on the new text replacing the
    // old.
    void record(const std::string &text, const std::string &name = "rec") {
        write_file(dir / name, text);
    }
    bool exists(const std::string &name) { return std::filesystem::exists(dir / name); }
    // The log's contents; a text no log can hold when it was never created.
    std::string log(const std::string &name) {
        // An existing but empty log is a valid outcome in many tests, so a missing one must not
        // read as an empty string.
        return exists(name) ? read_file(dir / name) : "<not created>";
    }
};

// ---------------------------------------------------------------------------------------------
// Command line

const std::string WOOPS = "woops!\n";
// The messages are compared with the whole of standard error, so the final newline is part of the
// expectation and any additional output fails the case.
const std::string BAD_TIME = "Illegal -time argument given.\n";
const std::string BAD_STEP = "Illegal -step argument given.\n";
const std::string BAD_SEED = "Illegal -randomSeed argument given.\n";
const std::string NO_FILE = "No setup file given.\n";
// Names for the boolean column of the tables, so that a row shows which program it runs.
constexpr bool SEEKER = true, ROLLER = false;

// A bare "1w" record is present in every case, so a run that gets past its options has something
// to answer. Rows that expect no output while naming "rec" thus show that the run stopped earlier
// or, for roller, that -b was not given.
TEST_F(DriverE2E, CommandLineMessagesAndStatus) {
    // What the logs hold afterwards: not created, created empty, or the record "1w" copied.
    enum logs_t { NONE, EMPTY, COPIED };
    const std::string white = WHITE + "\n";
    // In these rows seeker leaves both logs created even when it reports a bad option or prints
    // its version, while roller creates them only in the row where -d is accepted as a flag. The
    // second positional argument is the record, which is why "-time" or "--help" in front of "rec"
    // merely fills the first place.
    struct {
        bool seeker;
        const char *name;
        strings args;
        std::string out, err;
        int status;
        logs_t logs;
    } cases[] = {
        {SEEKER, "version", {"-v"}, "", "1.1\n", 0, EMPTY},
        {SEEKER, "version before a bad option", {"-v", "-t"}, "", "1.1\n", 0, EMPTY},
        {SEEKER, "-t last", {"x", "rec", "-t"}, "", WOOPS, 1, EMPTY},
        {SEEKER, "-d last", {"-d"}, "", WOOPS, 1, EMPTY},
        {SEEKER, "-r last", {"-r"}, "", WOOPS, 1, EMPTY},
        {SEEKER, "-1 last", {"-1"}, "", WOOPS, 1, EMPTY},
        {SEEKER, "time below 1", {"-t", "0.5", "x", "rec"}, "", BAD_TIME, 1, EMPTY},
        {SEEKER, "time 1 accepted", {"-t", "1", "x", "rec"}, white, "", 0, COPIED},
        {SEEKER, "negative depth", {"-d", "-3"}, "", BAD_STEP, 1, EMPTY},
        {SEEKER, "seed 0", {"-r", "0"}, "", BAD_SEED, 1, EMPTY},
        {SEEKER, "seed not a number", {"-r", "abc"}, "", BAD_SEED, 1, EMPTY},
        {SEEKER, "negative seed accepted", {"-r", "-7", "x", "rec"}, white, "", 0, COPIED},
        {SEEKER, "empty setup file name", {"-1", ""}, "", NO_FILE, 1, EMPTY},
        {SEEKER, "a word like -time is positional", {"-time", "rec"}, white, "", 0, COPIED},
        {SEEKER, "fourth positional ignored", {"x", "rec", "st", "junk"}, white, "", 0, COPIED},

        {ROLLER, "version", {"-v"}, "", "1.0\n", 0, NONE},
        {ROLLER, "version after -d opens no log", {"-d", "-v"}, "", "1.0\n", 0, NONE},
        {ROLLER, "-t last", {"-t"}, "", WOOPS, 1, NONE},
        {ROLLER, "-r last", {"-b", "-r"}, "", WOOPS, 1, NONE},
        {ROLLER, "-1 last", {"-1"}, "", WOOPS, 1, NONE},
        {ROLLER, "-d is a flag", {"-d"}, "", "", 0, EMPTY},
        {ROLLER, "time below 1", {"-t", "0.9"}, "", BAD_TIME, 1, NONE},
        {ROLLER, "negative seed", {"-r", "-7"}, "", BAD_SEED, 1, NONE},
        {ROLLER, "seed 0", {"-r", "0"}, "", BAD_SEED, 1, NONE},
        {ROLLER, "seed not a number", {"-r", "x"}, "", BAD_SEED, 1, NONE},
        {ROLLER, "empty setup file name", {"-1", ""}, "", NO_FILE, 1, NONE},
        {ROLLER, "without -b nothing is played", {"-r", "5", "x", "rec"}, "", "", 0, NONE},
        {ROLLER, "filters accepted", {"-np", "-xn", "-xs", "-ar", "x", "rec"}, "", "", 0, NONE},
        {ROLLER, "time accepted", {"-t", "2", "x", "rec"}, "", "", 0, NONE},
        // --help and -h print the usage only as the only argument; elsewhere they are words as
        // before.
        {SEEKER, "--help with a record is a placeholder", {"--help", "rec"}, white, "", 0, COPIED},
        {SEEKER, "-h with a record is a placeholder", {"-h", "rec"}, white, "", 0, COPIED},
        {ROLLER, "-h with a record", {"-h", "x", "rec"}, "", "", 0, NONE},
        {ROLLER, "no argument at all", {}, "", "", 0, NONE},
    };
    for (const auto &c : cases) {
        // Logs are appended to and the NONE rows check for absence, so a directory left over from
        // another case would spoil the result.
        temp_dir fresh;
        write_file(fresh / "rec", "1w\n");
        const run_result r =
            testing_support::run_in(fresh.path(), c.seeker ? seeker_path() : roller_path(), c.args);
        const std::string name = std::string(c.seeker ? "seeker: " : "roller: ") + c.name;
        EXPECT_EQ(r.out, c.out) << name;
        EXPECT_EQ(r.err, c.err) << name;
        EXPECT_EQ(r.status, c.status) << name;
        for (const char *file : {"game.log", "occ.log"}) {
            const bool there = std::filesystem::exists(fresh / file);
            EXPECT_EQ(there, c.logs != NONE) << name << ": " << file;
            if (!there) continue;
            // Only game.log receives the record; occ.log stays empty in the COPIED rows as well.
            // The two newlines in the expected text are written before a "1w" line, even at the
            // start of the log.
            const bool copy = c.logs == COPIED && std::string(file) == "game.log";
            EXPECT_EQ(read_file(fresh / file), copy ? "\n\n1w\n" : "") << name << ": " << file;
        }
    }
}

// --help or -h as the only argument: the usage on standard output, status 0, and no log
// written.
TEST_F(DriverE2E, HelpAsTheOnlyArgumentPrintsTheUsage) {
    for (const bool seeker : {SEEKER, ROLLER})
        for (const char *help : {"--help", "-h"}) {
            const std::string name = std::string(seeker ? "seeker " : "roller ") + help;
            temp_dir fresh;
            const run_result r = testing_support::run_in(
                fresh.path(), seeker ? seeker_path() : roller_path(), {help});
            EXPECT_EQ(r.status, 0) << name;
            EXPECT_EQ(r.err, "") << name;
            EXPECT_EQ(r.out.rfind(seeker ? "usage: seeker [-t SECONDS | -d STEPS]"
                                         : "usage: roller -b [-r SEED]",
                                  0),
                      0u)
                << name << ": " << r.out;
            for (const char *option : {"-t S", "-r N", "-1 F", "-v ", "--help, -h"})
                EXPECT_NE(r.out.find(option), std::string::npos) << name << ": " << option;
            EXPECT_NE(r.out.find(seeker ? "-d N" : "-np"), std::string::npos) << name;
            EXPECT_TRUE(std::filesystem::is_empty(fresh.path())) << name;
        }
}

// The game-state file is a FIFO holding one "tcmove=" line: a run that reads it drains it, a run
// that must not open it leaves it full (and cannot block on it).
TEST_F(DriverE2E, GameStateFileOpenedOnlyWithoutALimit) {
    // A bare setup request keeps the runs short, and its one-line answer shows that the run went
    // on normally whether or not it opened the state file.
    record("1w\n");
    struct {
        const char *name;
        const std::string &program;
        strings options;
        // Whether the run is expected to consume the line. The "-d 0" row shows that giving the
        // option is what counts, not a value above zero.
        bool read;
    } cases[] = {
        {"no limit given", seeker_path(), {}, true},
        {"-t given", seeker_path(), {"-t", "5"}, false},
        {"-d given", seeker_path(), {"-d", "3"}, false},
        {"-d 0 given", seeker_path(), {"-d", "0"}, false},
        {"roller never reads it", roller_path(), {"-b"}, false},
    };
    for (const auto &c : cases) {
        const auto fifo = dir / "state";
        // Each case starts with a new FIFO, so bytes left unread by one case cannot be taken for
        // those of the next. On the first pass there is nothing to remove, which is not an error.
        std::filesystem::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // Opening for both reading and writing succeeds on Linux without a peer, whereas a
        // non-blocking open for writing alone fails when there is no reader. Keeping this end open
        // also lets the program's own open return at once. O_NONBLOCK belongs to this descriptor
        // and does not affect the program.
        const int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        const std::string line = "tcmove=30\n";
        // The ten bytes fit in the pipe's buffer, so the write completes before any reader exists.
        ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        strings args = c.options;
        for (const char *a : {"x", "rec", "state"}) args.push_back(a);
        // As this process still holds a write end, the program never meets end of file on the
        // FIFO, and reading on past the line would wait. The shorter limit ends such a run sooner
        // than the default.
        const run_result r = run(c.program, args, 20);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(lines_in(r.out), 1) << c.name;
        char buf[64];
        // When the line has been consumed the non-blocking read returns -1 at once instead of
        // waiting; when it is untouched it returns 10.
        const ssize_t left = read(fd, buf, sizeof buf);
        EXPECT_EQ(left <= 0, c.read) << c.name;
        close(fd);
    }
}

// ---------------------------------------------------------------------------------------------
// Setup requests

TEST_F(DriverE2E, SetupRequests) {
    write_file(dir / "one-line", "# one setup\n" + FILE_LINE + "\n");
    // The label alone makes a line a request; with words after it, it is a move already made. In
    // w_then_b white's setup is therefore replayed and black's is asked for.
    const std::string w = "1w\n", b = "1b\n", w_then_b = "1w " + WHITE + "\n1b\n";
    const strings file = {"-1", "one-line"};
    // Spaces, a tab and a carriage return stand between the two real lines. Taking any of these
    // lines for a request would change the answer.
    const std::string blank_lines = "1w " + WHITE + "\n\n \t \r\n\n1b\n";
    // Hides the file-level helper of the same name inside this test, because black's rows need
    // their own setup and the extra draws.
    auto roll = [](unsigned seed, const std::string &setup, bool extra_draws) {
        return shuffled(seed, setup, 1000, extra_draws);
    };
    // Seeker exchanges letters 100 times and only with "-d 0"; roller does so 1000 times without
    // being asked. A line taken from a setup file is left as it stands by both, and an unreadable
    // setup file leads back to the default with its usual treatment.
    struct {
        bool seeker;
        const char *name;
        strings options;  // the record is always "x rec"
        std::string record, out;
    } cases[] = {
        {SEEKER, "white default", {}, w, WHITE},
        {SEEKER, "black default", {}, w_then_b, BLACK},
        {SEEKER, "-d 0 shuffles white", {"-d", "0", "-r", "5"}, w, shuffled(5, WHITE, 100, false)},
        {SEEKER, "-d 0 shuffles black", {"-r", "6", "-d", "0"}, b, shuffled(6, BLACK, 100, false)},
        {SEEKER, "-d 4 does not shuffle", {"-d", "4", "-r", "5"}, w, WHITE},
        {ROLLER, "always shuffles white", {"-b", "-r", "9"}, w, roll(9, WHITE, false)},
        {ROLLER, "draws extra before black", {"-b", "-r", "9"}, b, roll(9, BLACK, true)},
        {ROLLER, "black after white's setup", {"-r", "11", "-b"}, w_then_b, roll(11, BLACK, true)},
        {SEEKER, "setup file, white", file, w, FILE_LINE},
        {SEEKER, "setup file, black rotated", file, w_then_b, FILE_LINE_BLACK},
        {SEEKER, "-d 0, setup file not shuffled", {"-d", "0", "-1", "one-line"}, w, FILE_LINE},
        {ROLLER, "setup file not shuffled", {"-b", "-1", "one-line"}, b, FILE_LINE_BLACK},
        {SEEKER, "missing setup file: default", {"-1", "missing"}, w, WHITE},
        {ROLLER, "no such setup file", {"-b", "-r", "3", "-1", "nofile"}, w, roll(3, WHITE, false)},
        {SEEKER, "CR-LF record", {}, "1w " + WHITE + "\r\n1b\r\n", BLACK},
        {SEEKER, "blanks around the label", {}, "  1b \t\n", BLACK},
        {SEEKER, "lines without words are no request", {}, blank_lines, BLACK},
        {SEEKER, "the first request is answered", {}, "1b\n1w\n", BLACK},
    };
    for (const auto &c : cases) {
        record(c.record);
        strings args = c.options;
        args.insert(args.end(), {"x", "rec"});
        const run_result r = run(c.seeker ? seeker_path() : roller_path(), args);
        const std::string name = std::string(c.seeker ? "seeker: " : "roller: ") + c.name;
        EXPECT_EQ(r.out, c.out + "\n") << name;
        // This covers the rows with a missing setup file too: falling back to the default happens
        // without a message.
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(r.status, 0) << name;
    }
    // the shuffles and the extra draws make a difference
    EXPECT_NE(shuffled(5, WHITE, 100, false), WHITE);
    // If both sequences gave the same text, the black rows for roller could not tell whether the
    // extra draws had been made.
    EXPECT_NE(shuffled(9, BLACK, 1000, true), shuffled(9, BLACK, 1000, false));
}

TEST_F(DriverE2E, SetupChosenFromSeveralLinesBySeed) {
    // The three setups differ from one another, so the printed line identifies which one was
    // chosen.
    const std::string lines[] = {
        "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2",
        FILE_LINE,
        "Ca1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Ch1 Ra2 Db2 Hc2 Md2 Ee2 Hf2 Dg2 Rh2",
    };
    // Six lines of which three can be chosen: the two "#" lines are skipped, and the last is cut
    // to 62 of its 63 characters, leaving "Hh" without its rank. The carriage return and the words
    // after a complete setup do not disqualify a line and must not appear in the answer.
    write_file(dir / "setups", "# three\n" + lines[0] + "\n#\n" + lines[1] + "\r\n" + lines[2] +
                                   " and more words\n" + lines[0].substr(0, 62) + "\n");
    record("1w\n");
    for (unsigned seed = 1; seed <= 12; ++seed) {
        stream_seed(seed);
        for (int i = 0; i < 2688; ++i) stream_draw();
        // One draw after the signature keys selects the line. The divisor is the number of usable
        // lines, so counting the cut line would make it 4 and shift the choices.
        const int pick = stream_draw() % 3;
        const run_result r =
            run(seeker_path(), {"-r", std::to_string(seed), "-1", "setups", "x", "rec"});
        EXPECT_EQ(r.out, lines[pick] + "\n") << "seed " << seed;
        // The second run finds logs left by the first, and its answer must not depend on them.
        EXPECT_EQ(run(seeker_path(), {"-r", std::to_string(seed), "-1", "setups", "x", "rec"}).out,
                  r.out)
            << "same seed, same line";
    }
}

// ---------------------------------------------------------------------------------------------
// The record and "game.log"

TEST_F(DriverE2E, GameLogHoldsTheRecordVerbatim) {
    // The percent sequences would be expanded or would write to memory if the line were ever used
    // as a printf format; they must reach the log as plain text. Both turn lines carry words, so
    // nothing here is a request.
    const std::string rec = SETUPS + "2w Ee2n Ee3n %s%n%d 100%\n2b ed7s\n";
    record(rec);
    run_result r = run(seeker_path(), {"x", "rec"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "") << "no request, no answer";
    // There is a single "1w" line in the record, so the two newlines appear once, at the front.
    EXPECT_EQ(log("game.log"), "\n\n" + rec);
    EXPECT_EQ(log("occ.log"), "");

    // every run appends its copy; each "1w" line is preceded by two newlines
    record("1w " + WHITE + "\r\n1b\r\n");
    r = run(seeker_path(), {"x", "rec"});
    EXPECT_EQ(r.out, BLACK + "\n");
    EXPECT_EQ(log("game.log"), "\n\n" + rec + "\n\n1w " + WHITE + "\r\n1b\r\n");

    // a record without a final newline is copied as it is
    record("1w");
    r = run(seeker_path(), {"x", "rec"});
    EXPECT_EQ(r.out, WHITE + "\n");
    // No newline is added after the final "1w", and the two before it come on top of the one
    // ending the previous copy.
    EXPECT_EQ(log("game.log"), "\n\n" + rec + "\n\n1w " + WHITE + "\r\n1b\r\n\n\n1w");
}

TEST_F(DriverE2E, RollerWritesGameLogOnlyWithDebug) {
    record("1w\n");
    run_result r = run(roller_path(), {"-b", "-r", "2", "x", "rec"});
    // The "-b" run answers with 1000 exchanges, the same text expected with "-d" below, so
    // debugging must not consume draws.
    EXPECT_EQ(r.out, shuffled(2, WHITE, 1000, false) + "\n");
    EXPECT_FALSE(exists("game.log"));
    EXPECT_FALSE(exists("occ.log"));
    r = run(roller_path(), {"-b", "-d", "-r", "2", "x", "rec"});
    EXPECT_EQ(r.out, shuffled(2, WHITE, 1000, false) + "\n") << "-d changes no draw";
    EXPECT_EQ(log("game.log"), "\n\n1w\n");
    EXPECT_EQ(log("occ.log"), "");
}

// A line longer than 510 characters is read as several lines.
TEST_F(DriverE2E, LongLinesAreReadInPieces) {
    // The first piece is 510 blanks, which has no words and is no request; the second is "1w" with
    // its newline and is answered.
    record(std::string(510, ' ') + "1w\n");
    const run_result r = run(seeker_path(), {"x", "rec"});
    EXPECT_EQ(r.out, WHITE + "\n");
    // The two newlines sit between the blanks and the label because the second piece is treated as
    // a "1w" line of its own. Read as one line, they would come before the blanks.
    EXPECT_EQ(log("game.log"), std::string(510, ' ') + "\n\n1w\n");
}

TEST_F(DriverE2E, RecordNotNamedOrNotReadable) {
    // On Linux a directory can be opened for reading and the error comes with the first read, so
    // this case exercises a different failure from the missing file.
    std::filesystem::create_directory(dir / "a-directory");
    struct {
        const char *name;
        bool seeker;
        strings args;
        std::string must_mention;
    } cases[] = {
        // clang-format off
        {"no record named", SEEKER, {"x"}, "no game-record file"},
        {"no record named", ROLLER, {"-b"}, "no game-record file"},
        {"missing file", SEEKER, {"x", "nosuchfile"}, "\"nosuchfile\": No such file or directory"},
        {"missing file", ROLLER, {"-b", "x", "nosuchfile"},
            "\"nosuchfile\": No such file or directory"},
        {"a directory", SEEKER, {"x", "a-directory"}, "\"a-directory\": Is a directory"},
        {"a directory", ROLLER, {"-b", "x", "a-directory"}, "\"a-directory\": Is a directory"},
        // clang-format on
    };
    for (const auto &c : cases) {
        const run_result r = run(c.seeker ? seeker_path() : roller_path(), c.args);
        const std::string name = std::string(c.seeker ? "seeker: " : "roller: ") + c.name;
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_EQ(lines_in(r.err), 1) << name << ": " << r.err;
        // The fragment holds the quoted name and the system's error text, leaving the rest of the
        // message free to change.
        EXPECT_NE(r.err.find(c.must_mention), std::string::npos) << name << ": " << r.err;
    }
}

// Back-and-forth moves of both elephants, `count` move lines.
std::string long_game(int count) {
    // Four lines bring both elephants back to where they started, so the moves stay playable at
    // any length.
    static const char *const words[4] = {"Ee2n", "ed7s", "Ee3s", "ed6n"};
    std::string s = SETUPS;
    // Two lines share each turn number, starting at 2: i = 0 gives "2w Ee2n", i = 1 "2b ed7s", i =
    // 2 "3w Ee3s", and i = 4 repeats the first move as "4w Ee2n".
    for (int i = 0; i < count; ++i)
        s += std::to_string(2 + i / 2) + (i % 2 ? "b " : "w ") + words[i % 4] + "\n";
    return s;
}

// The limit counts move lines alone: the two setup lines at the front of the record are in
// addition to the HISTORY_MAX - 1 accepted here.
TEST_F(DriverE2E, HistoryCapacity) {
    // As many move lines as the history holds: replayed, then the request is answered.
    record(long_game(HISTORY_MAX - 1) + "1b\n");
    run_result r = run(seeker_path(), {"x", "rec"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, BLACK + "\n");

    // One more: refused with a message, nothing printed.
    record(long_game(HISTORY_MAX) + "1b\n");
    for (const std::string &program : {seeker_path(), roller_path()}) {
        r = run(program,
                program == seeker_path() ? strings{"x", "rec"} : strings{"-b", "x", "rec"});
        EXPECT_EQ(r.status, 1) << program;
        EXPECT_EQ(r.out, "") << program;
        EXPECT_EQ(lines_in(r.err), 1) << program << ": " << r.err;
        // The message must state the number of lines that are accepted, not the size of the array.
        EXPECT_NE(r.err.find(std::to_string(HISTORY_MAX - 1) + " move lines"), std::string::npos)
            << r.err;
    }
}

TEST_F(DriverE2E, UnwritableLogsStillAnswer) {
    // A directory in the way of each log makes it impossible to open, even for root.
    std::filesystem::create_directory(dir / "occ.log");
    std::filesystem::create_directory(dir / "game.log");
    record("1w\n");
    // A position with moves to choose from, for the rows that ask for a move instead of a setup.
    record(read_file(std::string(BOTS_SOURCE_DIR) + "/examples/midgame.txt"), "midgame");
    struct {
        const char *name;
        const std::string &program;
        strings args;
        // A setup answer is known in advance, while the chosen move is not fixed by this test.
        std::string out;  // empty: any one line (a move)
    } cases[] = {
        {"seeker, setup", seeker_path(), {"x", "rec"}, WHITE + "\n"},
        {"roller -d, setup", roller_path(), {"-b", "-d", "-r", "4", "x", "rec"}, roll(4) + "\n"},
        {"seeker, move", seeker_path(), {"-d", "2", "x", "midgame"}, ""},
        {"roller -d, move", roller_path(), {"-b", "-d", "x", "midgame"}, ""},
    };
    for (const auto &c : cases) {
        // The move rows run the chooser, so they get a longer limit than the default.
        const run_result r = run(c.program, c.args, 300);
        EXPECT_EQ(r.status, 0) << c.name;
        if (c.out.empty()) {
            EXPECT_EQ(lines_in(r.out), 1) << c.name << ": " << r.out;
        } else {
            EXPECT_EQ(r.out, c.out) << c.name;
        }
        // one warning per log, each naming it
        for (const char *file : {"occ.log", "game.log"})
            EXPECT_EQ(warnings_naming(r.err, file), 1) << c.name << ": " << file << ": " << r.err;
    }
}

TEST_F(DriverE2E, MoveLineWithoutStepWords) {
    // "rc3x" is a well-formed word that takes a piece off the board and moves nothing, so the line
    // has words but no step. It is not a request either.
    const std::string rec = SETUPS + "2w Ee2n Ee3n\n2b rc3x\n3w\n";
    record(rec);
    run_result r = run(roller_path(), {"-b", "-d", "x", "rec"});
    EXPECT_EQ(r.err, "hit a passing move\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    // The missing "3w" shows that lines are copied as they are read and not after the whole record
    // has been accepted.
    EXPECT_EQ(log("game.log"), "\n\n" + SETUPS + "2w Ee2n Ee3n\n2b rc3x\n")
        << "the record is copied up to the refused line";

    // Only malformed words: warnings for each, then the same refusal.
    record(SETUPS + "2w Xd2n Ee2\n2b\n");
    r = run(roller_path(), {"-b", "x", "rec"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
    // One warning each for "Xd2n" and "Ee2", then the refusal.
    EXPECT_EQ(lines_in(r.err), 3) << r.err;
    // The refusal is 19 characters long with its newline; comparing the end shows that it comes
    // after the warnings.
    EXPECT_EQ(r.err.substr(r.err.size() - 19), "hit a passing move\n");

    // seeker plays such a line as a pass
    record(SETUPS + "2w Ee2n Ee3n\n2b rc3x\n3w Ee4n\n");
    r = run(seeker_path(), {"x", "rec"});
    EXPECT_EQ(r.status, 0);
    // White's "3w Ee4n" raises no warning, so the line without steps must have passed the turn
    // back to white.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
}

TEST_F(DriverE2E, OverlongArguments) {
    // Longer than Linux allows for a file name or a path, yet below its limit of 131072 bytes for
    // a single argument, so the program still starts and the failure is its own to report.
    const std::string huge(100000, 'a');
    // A 1 followed by 5000 zeros is beyond the range of any built-in integer type and of double,
    // so converting it overflows.
    std::string big_number = "1";
    big_number.append(5000, '0');
    const std::string white = WHITE + "\n";
    record("1w\n");
    // Only the record is essential: an overlong name there ends the run with status 1, while
    // overlong setup and game-state names are passed over in silence and the request is answered.
    struct {
        const char *name;
        const std::string &program;
        strings args;
        int status;
        std::string out;
        const char *err_mentions;  // null: nothing on standard error
    } cases[] = {
        // clang-format off
        {"ignored first positional", seeker_path(), {huge, "rec"}, 0, white, nullptr},
        {"record name", seeker_path(), {"x", huge}, 1, "", "File name too long"},
        {"record name", roller_path(), {"-b", "x", huge}, 1, "", "File name too long"},
        {"setup file name", seeker_path(), {"-1", huge, "x", "rec"}, 0, white, nullptr},
        {"setup file name", roller_path(), {"-b", "-r", "8", "-1", huge, "x", "rec"}, 0,
            roll(8) + "\n", nullptr},
        {"game-state file name", seeker_path(), {"x", "rec", huge}, 0, white, nullptr},
        {"seed", seeker_path(), {"-r", big_number, "x", "rec"}, 0, white, nullptr},
        {"time", seeker_path(), {"-t", big_number, "x", "rec"}, 0, white, nullptr},
        // clang-format on
    };
    for (const auto &c : cases) {
        const run_result r = run(c.program, c.args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        if (c.err_mentions) {
            EXPECT_NE(r.err.find(c.err_mentions), std::string::npos) << c.name << ": " << r.err;
            EXPECT_EQ(lines_in(r.err), 1) << c.name;
        } else {
            EXPECT_EQ(r.err, "") << c.name;
        }
    }
}

// Thousands of lines of junk: every line is replayed (junk words skipped with warnings) and the
// request at the end is still answered.
TEST_F(DriverE2E, RecordFullOfMalformedWords) {
    // Piece letters, digits, directions and blanks make many words nearly valid. There is no
    // newline, since one would split a line and upset the expected log.
    const char alphabet[] = "RCDHMErcdhme-xX19a8hins ewq%\t\r";
    u64 s = 0x243F6A8885A308D3ull;
    // A xorshift generator with a fixed start, so every run builds the same record. The state must
    // not be zero, because shifts and exclusive-ors would keep it there. It is separate from the
    // stream functions and leaves their state alone.
    auto next = [&] {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    };
    std::string rec, logged;
    for (int line = 0; line < 3000; ++line) {
        const int kind = static_cast<int>(next() % 4);
        // Two of the four values give "7x", so about half of the lines have a label other than the
        // two setup labels.
        std::string text = kind == 0 ? "1w " : kind == 1 ? "1b " : "7x ";
        // A line has at most 3 + 12 * 8 + 5 = 104 characters, well below the length at which lines
        // are read in pieces, so each stays whole in the log.
        const int words = 1 + static_cast<int>(next() % 12);
        for (int w = 0; w < words; ++w) {
            const int len = 1 + static_cast<int>(next() % 7);
            // Subtracting 1 leaves out the terminating null character, which would otherwise end
            // up inside the record.
            for (int k = 0; k < len; ++k) text += alphabet[next() % (sizeof alphabet - 1)];
            text += ' ';
        }
        text += "Ra1n\n";  // at least one word after the label: never a request
        rec += text;
        // The log gains two newlines before each "1w" line, whatever words follow the label, so
        // the expected text is built alongside the record.
        if (kind == 0) logged += "\n\n";
        logged += text;
    }
    record(rec + "1b\n");
    const run_result r = run(seeker_path(), {"x", "rec"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, BLACK + "\n");
    EXPECT_EQ(log("game.log"), logged + "1b\n");

    const run_result rr = run(roller_path(), {"-b", "-r", "3", "x", "rec"});
    // Roller may refuse a line without steps, so either ordinary exit status is accepted; the
    // point is that it ends by itself.
    EXPECT_TRUE(rr.status == 0 || rr.status == 1) << rr.status;
}

// ---------------------------------------------------------------------------------------------
// Move requests: what the driver itself writes around the chooser's answer.

const char *const MIDGAME_BOARD =
    "\n"
    " r r r r r r r -\n"
    " h - E e m c - -\n"
    " - - - - - - - r\n"
    " - - - M - - d -\n"
    " - - - - - - h -\n"
    " - - - - - - - -\n"
    " H D C - - C D H\n"
    " R R R R R R R R\n";

TEST_F(DriverE2E, MoveRequestWritesBoardAndMove) {
    const std::string rec = read_file(std::string(BOTS_SOURCE_DIR) + "/examples/midgame.txt");
    // An empty record would hold no request and make the checks below meaningless.
    ASSERT_FALSE(rec.empty());
    record(rec);
    struct {
        const char *name;
        const std::string &program;
        strings args;
        bool logs;
    } cases[] = {
        {"seeker", seeker_path(), {"-d", "2", "-r", "1", "x", "rec"}, true},
        {"roller -d", roller_path(), {"-b", "-d", "-r", "1", "x", "rec"}, true},
        {"roller", roller_path(), {"-b", "-r", "1", "x", "rec"}, false},
    };
    for (const auto &c : cases) {
        temp_dir fresh;
        write_file(fresh / "rec", rec);
        const run_result r = testing_support::run_in(fresh.path(), c.program, c.args, 300);
        EXPECT_EQ(r.status, 0) << c.name;
        // A fatal check, because taking the last character of an empty string below would be
        // undefined.
        ASSERT_EQ(lines_in(r.out), 1) << c.name << ": " << r.out;
        ASSERT_EQ(r.out.back(), '\n') << c.name;
        // Without its newline the answer can be looked for in the log, which ties the two outputs
        // together without fixing the move itself.
        const std::string move = r.out.substr(0, r.out.size() - 1);
        if (!c.logs) {
            EXPECT_FALSE(std::filesystem::exists(fresh / "occ.log")) << c.name;
            EXPECT_FALSE(std::filesystem::exists(fresh / "game.log")) << c.name;
            continue;
        }
        const std::string occ = read_file(fresh / "occ.log");
        // Only the beginning and the end of occ.log are compared; whatever the chooser writes
        // between them is left open.
        EXPECT_EQ(occ.substr(0, strlen(MIDGAME_BOARD)), MIDGAME_BOARD) << c.name;
        const std::string tail = "\nApplying this move: " + move + "\n";
        // Both sizes are unsigned, so subtracting a longer tail from a shorter log would wrap
        // round to a huge position.
        ASSERT_GE(occ.size(), tail.size()) << c.name;
        EXPECT_EQ(occ.substr(occ.size() - tail.size()), tail) << c.name;
        EXPECT_EQ(read_file(fresh / "game.log"), "\n\n" + rec) << c.name;
    }
}

}  // namespace

namespace {

// A record that a harness got wrong is still answered as the position stands, with one warning:
// the answer is the one the same position gets without the fault.
TEST_F(DriverE2E, RequestForTheOtherSideOrAnIllegalMoveLineIsAnsweredWithAWarning) {
    struct row {
        const char *name;
        std::string rec;      // the record given
        std::string same_as;  // a record without the fault reaching the same position
        const char *warning;  // the one line on standard error
    };
    // The white elephant walks four steps from e2 to e6, a full turn, so black is to move. It also
    // puts a white piece on e6 for the row in which black moves it.
    const std::string opening = SETUPS + "2w Ee2n Ee3n Ee4n Ee5n\n";
    const row rows[] = {
        {"request labelled for white, black to move", opening + "3w\n", opening + "2b\n",
         "warning: game record line 4: the request is for white, but black is to move; "
         "answering for black\n"},
        {"request labelled for black, white to move", SETUPS + "2b\n", SETUPS + "2w\n",
         "warning: game record line 3: the request is for black, but white is to move; "
         "answering for white\n"},
        {"black moves a white piece", opening + "2b Ee6n\n3w\n", "",
         "warning: game record line 4: the move is not a legal turn for black; played as "
         "written\n"},
        {"a step onto an occupied square", SETUPS + "2w Ra1e\n2b\n", "",
         "warning: game record line 3: the move is not a legal turn for white; played as "
         "written\n"},
        {"a rabbit stepping back", opening + "2b hh7s hh6s hh5s hh4w\n3w Ee6s\n3b rh8s rh7n\n4w\n",
         "",
         "warning: game record line 6: the move is not a legal turn for black; played as "
         "written\n"},
    };
    for (const row &r : rows) {
        for (const bool roller : {false, true}) {
            const std::string program = roller ? roller_path() : seeker_path();
            // The fixed seed, and for seeker a step limit in place of a time limit, keep the
            // answers repeatable, so that two runs on the same position can be compared.
            const strings args = roller ? strings{"-b", "-r", "5", "x", "rec"}
                                        : strings{"-d", "3", "-r", "5", "x", "rec"};
            record(r.rec);
            const run_result got = run(program, args);
            EXPECT_EQ(got.status, 0) << r.name;
            // Equality with the full text also rules out a second warning for the same fault.
            EXPECT_EQ(got.err, r.warning) << r.name << (roller ? " (roller)" : " (seeker)");
            EXPECT_EQ(std::count(got.out.begin(), got.out.end(), '\n'), 1) << r.name;
            // The rows with an illegal move leave same_as empty, as they have no faultless
            // counterpart to compare with.
            if (!r.same_as.empty()) {
                record(r.same_as);
                const run_result plain = run(program, args);
                // The comparison record must itself be free of warnings, or equal answers would
                // prove little.
                EXPECT_EQ(plain.err, "") << r.name;
                EXPECT_EQ(got.out, plain.out) << r.name;
            }
        }
    }
}

}  // namespace
