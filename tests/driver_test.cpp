// The driver's parts in-process: option scanning, the game-state file and the search limit,
// setup selection and shuffling, and the shipped sample records.
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/bitboard.h"
#include "core/make_move.h"
#include "core/movegen.h"
#include "core/position.h"
#include "core/stream.h"
#include "core/zobrist.h"
#include "driver/options.h"
#include "driver/settings.h"
#include "driver/setup.h"
#include "notation/reader.h"
#include "notation/replay.h"
#include "notation/writer.h"
#include "tests/support/run.h"

namespace {

using testing_support::temp_dir;
using testing_support::write_file;

// ---------------------------------------------------------------------------------------------
// Option scanning

// A test table: the shared options and a flag that counts itself in the settings' bot field.
constexpr option_def TABLE[] = {
    {"-v", option_def::version, nullptr},
    {"-t", option_def::value, set_time_level},
    {"-r", option_def::value, set_seed_unsigned},
    {"-1", option_def::value, set_setup_file},
    {"-f", option_def::flag,
     [](settings &s, const char *) -> const char * { return ++s.bot, nullptr; }},
};

// Every row goes through one scan with fresh settings. The rows also fix where the scan stops: in
// "-f -v -t" the flag has been counted, so flags is 1, but the bare "-t" after "-v" is not reached
// and raises no complaint about its missing value.
TEST(OptionScanner, Cases) {
    using strings = std::vector<std::string>;
    constexpr auto run = scan_result::run, version = scan_result::show_version,
                   error = scan_result::error;
    // The text names -time although the table's option is "-t", because it comes from the setter
    // set_time_level and not from the scanner.
    const char *const BAD_TIME = "Illegal -time argument given.\n";
    struct {
        const char *name;
        strings args;
        scan_result::outcome_t outcome;
        // Null means that no message is expected. EXPECT_STREQ takes two null pointers as equal
        // but tells null from an empty string.
        const char *message;
        strings positional;
        // Compared after errors too. The setter stores the number before refusing it, so "-t 0.5"
        // ends in an error with 0.5 left in the settings.
        double time_level;
        int flags;
    } cases[] = {
        // clang-format off
        {"positionals only", {"x", "rec", "state"}, run, nullptr, {"x", "rec", "state"}, 0, 0},
        {"a fourth positional is dropped", {"x", "rec", "state", "more"}, run, nullptr,
            {"x", "rec", "state"}, 0, 0},
        {"words that only look like options", {"-time", "-x", "--t", "-tt"}, run, nullptr,
            {"-time", "-x", "--t"}, 0, 0},
        {"a value option takes the next word", {"-t", "5", "-f", "x"}, run, nullptr, {"x"}, 5, 1},
        {"options between positionals", {"x", "-f", "rec", "-t", "2.5", "state"}, run, nullptr,
            {"x", "rec", "state"}, 2.5, 1},
        {"later option overwrites", {"-t", "10", "-t", "3"}, run, nullptr, {}, 3, 0},
        {"lenient number prefix", {"-t", "1.5sec"}, run, nullptr, {}, 1.5, 0},
        {"value option last", {"x", "-t"}, error, "woops!\n", {"x"}, 0, 0},
        {"below one second", {"-t", "0.5"}, error, BAD_TIME, {}, 0.5, 0},
        {"exactly one second", {"-t", "1"}, run, nullptr, {}, 1, 0},
        {"not a number", {"-t", "abc"}, error, BAD_TIME, {}, 0, 0},
        {"the value may be an option word", {"-t", "-v"}, error, BAD_TIME, {}, 0, 0},
        {"version stops the scan", {"-f", "-v", "-t"}, version, nullptr, {}, 0, 1},
        {"an error stops the scan", {"-t", "0.5", "-v", "-f"}, error, BAD_TIME, {}, 0.5, 0},
        {"empty setup file name", {"-1", ""}, error, "No setup file given.\n", {}, 0, 0},
        // clang-format on
    };
    for (const auto &c : cases) {
        settings set;
        std::vector<char *> argv{const_cast<char *>("prog")};
        // The words are copied because argv needs writable characters and c is const. The pointers
        // taken from args stay valid because the vector is not changed again before the scan.
        strings args = c.args;
        for (auto &a : args) argv.push_back(a.data());
        // As in main, a null pointer follows the last word. The count passed to the scanner
        // includes the program name but not this entry: two words give a count of 3 and an argv of
        // 4.
        argv.push_back(nullptr);
        const scan_result r =
            scan_options(TABLE, static_cast<int>(args.size()) + 1, argv.data(), set);
        EXPECT_EQ(r.outcome, c.outcome) << c.name;
        EXPECT_STREQ(r.message, c.message) << c.name;
        // Positionals are compared only when the scan ran to its end, so the {"x"} in the row
        // "value option last" is not checked.
        if (c.outcome == run) {
            EXPECT_EQ(r.positional, c.positional) << c.name;
        }
        EXPECT_EQ(set.time_level, c.time_level) << c.name;
        EXPECT_EQ(set.bot, c.flags) << c.name;
    }
}

// A NaN compares false with every number, so a test for "less than 1" alone would let it through.
// Infinity passes the lower bound and is accepted.
TEST(OptionScanner, NotANumberIsNoTimeAllowance) {
    settings set;
    EXPECT_STREQ(set_time_level(set, "nan"), "Illegal -time argument given.\n");
    EXPECT_EQ(set_time_level(set, "inf"), nullptr);
}

TEST(OptionScanner, Seeds) {
    const char *const bad = "Illegal -randomSeed argument given.\n";
    struct {
        const char *value;
        const char *unsigned_error;  // seeker: taken as unsigned, only 0 refused
        // Both setters are held to this number where they accept the text. "-7" wraps modulo 2^32,
        // so 4294967296 - 7 gives 4294967289; rows refused by both carry an unused 0.
        unsigned unsigned_seed;
        const char *positive_error;  // roller: 0 and below refused
    } cases[] = {
        {"7", nullptr, 7, nullptr},
        {"-7", nullptr, 4294967289u, bad},
        {"0", bad, 0, bad},
        {"abc", bad, 0, bad},
        {"12abc", nullptr, 12, nullptr},
        {"2147483647", nullptr, 2147483647u, nullptr},
    };
    for (const auto &c : cases) {
        settings seeker;
        EXPECT_STREQ(set_seed_unsigned(seeker, c.value), c.unsigned_error) << c.value;
        // The stored seed is looked at only after an accepted value; what a refusal leaves in
        // rseed is not fixed by this test.
        if (!c.unsigned_error) {
            EXPECT_EQ(seeker.rseed, c.unsigned_seed) << c.value;
        }
        // A second settings object keeps the seed stored by the first setter from passing for a
        // result of the second.
        settings roller;
        EXPECT_STREQ(set_seed_positive(roller, c.value), c.positive_error) << c.value;
        if (!c.positive_error) {
            EXPECT_EQ(roller.rseed, c.unsigned_seed) << c.value;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Game-state file and the search limit

TEST(GameState, TcmoveLine) {
    temp_dir dir;
    // The 510 x's fill one read exactly, so the next piece starts with "tcmove=9" and counts as
    // the start of a line, although in the file it stands in the middle of one.
    const std::string long_line = std::string(510, 'x') + "tcmove=9\n";
    struct {
        const char *name;
        std::string content;
        // The return value of read_gamestate: 1 when a usable time was found, 0 otherwise, with a
        // file that cannot be opened also giving 0.
        int found;
        double seconds;
    } cases[] = {
        {"value", "turn=w\ntcmove=30\ntcgame=0\n", 1, 30},
        {"zero skipped, later line used", "tcmove=0\ntcmove=45\n", 1, 45},
        {"negative and non-numbers skipped", "tcmove=-5\ntcmove=abc\ntcmove=\ntcmove=12\n", 1, 12},
        {"blanks before the number", "tcmove=   8\n", 1, 8},
        {"number prefix", "tcmove=20s\n", 1, 20},
        {"first usable line wins", "tcmove=3\ntcmove=4\n", 1, 3},
        {"no final newline", "tcmove=7", 1, 7},
        {"must begin the line", " tcmove=30\nTCMOVE=30\ntcmove 30\n", 0, 0},
        {"no such line", "tcgame=300\n", 0, 0},
        {"empty file", "", 0, 0},
        {"a long line is read in pieces of 510", long_line, 1, 9},
    };
    for (const auto &c : cases) {
        // Fresh settings for each row, so the 0 seconds expected where nothing is found cannot be
        // hidden by the time of the row before.
        settings set;
        write_file(dir / "gamestate", c.content);
        EXPECT_EQ(read_gamestate((dir / "gamestate").c_str(), set), c.found) << c.name;
        EXPECT_EQ(set.time_level, c.seconds) << c.name;
    }
    settings set;
    EXPECT_EQ(read_gamestate((dir / "missing").c_str(), set), 0);
}

TEST(GameState, SeekerSettlesItsLimit) {
    temp_dir dir;
    write_file(dir / "thirty", "tcmove=30\n");
    write_file(dir / "late", "tcmove=0\ntcmove=45\n");
    write_file(dir / "none", "turn=b\n");
    // The table below keeps bare c_str() pointers, so these strings have to be named variables
    // that outlive it; temporaries would leave the pointers dangling.
    const std::string thirty = (dir / "thirty").string(), late = (dir / "late").string(),
                      none = (dir / "none").string(), missing = (dir / "missing").string();
    struct {
        const char *name;
        // A 0 here together with 0 steps stands for "neither option given", and those are the rows
        // in which the file decides. A depth given alone is entered as NO_TIME_LIMIT with its step
        // count.
        double given_time;  // as -t or -d left it
        int given_steps;
        const char *state;
        double time;
        int steps;
    } cases[] = {
        {"tcmove=30", 0, 0, thirty.c_str(), 30, 0},
        {"a 0 then 45", 0, 0, late.c_str(), 45, 0},
        {"no tcmove line: depth 8", 0, 0, none.c_str(), NO_TIME_LIMIT, 8},
        {"missing file: depth 8", 0, 0, missing.c_str(), NO_TIME_LIMIT, 8},
        {"no game-state file named: depth 8", 0, 0, nullptr, NO_TIME_LIMIT, 8},
        {"-t given: the file is not used", 5, 0, thirty.c_str(), 5, 0},
        {"-d given: the file is not used", NO_TIME_LIMIT, 6, thirty.c_str(), NO_TIME_LIMIT, 6},
        {"-d 6 then -t 10", 10, 6, thirty.c_str(), 10, 6},
    };
    for (const auto &c : cases) {
        settings set;
        set.time_level = c.given_time;
        set.step_level = c.given_steps;
        // Rows with a limit already set must come out unchanged, even with both set: 10 seconds
        // and 6 steps stay 10 and 6, though the file offers 30.
        settle_search_limit(c.state, set);
        EXPECT_EQ(set.time_level, c.time) << c.name;
        EXPECT_EQ(set.step_level, c.steps) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Setup selection and shuffling

const std::string LINE_A = "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2";
// Each of the three lines has 63 characters, sixteen words of three and fifteen blanks between
// them. They differ from one another, so the picked text tells which line was chosen.
const std::string LINE_B = "Ra1 Rb1 Rc1 Dd1 De1 Rf1 Rg1 Rh1 Ra2 Hb2 Cc2 Ed2 Me2 Cf2 Hg2 Rh2";
const std::string LINE_C = "Ca1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Ch1 Ra2 Db2 Hc2 Md2 Ee2 Hf2 Dg2 Rh2";

std::string pick(const std::string &file, char side) {
    char s[SETUP_TEXT_MAX];
    // With the buffer full of 'Z' no zero byte is there by chance. The empty string expected when
    // there is no setup can then come only from pick_setup ending the text itself.
    memset(s, 'Z', sizeof s);
    pick_setup(s, side, file.c_str());
    return s;
}

// The draw pick_setup is expected to make: after seeding with `seed`, stream_draw() % count.
int expected_pick(unsigned seed, int count) {
    // This reseeds the shared stream and leaves it one draw further on. The test of the choice by
    // seed depends on that when it takes the following draw as its mark.
    stream_seed(seed);
    return stream_draw() % count;
}

TEST(SetupFile, WhichLinesAreSetups) {
    temp_dir dir;
    const std::string file = (dir / "setups").string();
    // One character short of a full setup line, which is 63 long.
    const std::string sixty_two = LINE_A.substr(0, 62);
    struct {
        const char *name;
        std::string content;
        std::string white;  // what is picked for white; "" = nothing
    } cases[] = {
        {"one line", LINE_A + "\n", LINE_A},
        {"no final newline", LINE_A, LINE_A},
        {"seventeen words cut to sixteen", LINE_A + " Rh3\n", LINE_A},
        {"trailing comment cut", LINE_A + "   # default\n", LINE_A},
        {"62 characters is no setup line", sixty_two + "\n", ""},
        {"CR-LF: the carriage return falls beyond the cut", LINE_A + "\r\n", LINE_A},
        {"lower-case first letter", "r" + LINE_A.substr(1) + "\n", ""},
        {"comments, blanks and short lines around one setup",
         "# my setups\n\n   " + LINE_B + "\n" + "Ra1 Rb1\n" + LINE_C + "\n# end\n", LINE_C},
        {"empty file", "", ""},
    };
    for (const auto &c : cases) {
        write_file(file, c.content);
        // The picker draws from the shared stream, so a fixed seed keeps a row independent of the
        // draws made by rows and tests before it.
        stream_seed(1);
        EXPECT_EQ(pick(file, 'w'), c.white) << c.name;
    }
    EXPECT_EQ(pick((dir / "missing").string(), 'w'), "");
}

TEST(SetupFile, ChoosesByOneDrawAndRotatesForBlack) {
    temp_dir dir;
    const std::string file = (dir / "setups").string();
    // The second copy of LINE_B has a '#' directly in front and must not be counted. Three
    // candidates remain, in the order of the array below, which is what makes the drawn number
    // usable as an index.
    write_file(file, "# three setups\n" + LINE_A + "\n#" + LINE_B + "\n" + LINE_B + "\n\n" +
                         LINE_C + "\n");
    const std::string lines[] = {LINE_A, LINE_B, LINE_C};
    bool seen[3] = {};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        const int expected = expected_pick(seed, 3);
        // expected_pick has used the first draw after the seed, so this is the second. The picker
        // must leave the stream just before it.
        const int after = stream_draw();
        stream_seed(seed);
        EXPECT_EQ(pick(file, 'w'), lines[expected]) << seed;
        // Had the picker drawn twice or not at all, the stream would stand at another place and
        // this number would normally differ.
        EXPECT_EQ(stream_draw(), after) << "exactly one draw, seed " << seed;
        seen[expected] = true;
    }
    // Guards the loop itself: if the 40 seeds never reached one of the lines, a picker unable to
    // choose that line could pass.
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);

    write_file(file, LINE_A + "\n");
    // Black's text is white's turned by half a circle, with small letters and the words in their
    // old order. Files are mirrored as well as ranks: Md2 becomes me7, where swapping ranks alone
    // would give md7.
    EXPECT_EQ(pick(file, 'b'), "rh8 rg8 rf8 re8 rd8 rc8 rb8 ra8 hh7 dg7 cf7 me7 ed7 cc7 db7 ha7");
    write_file(file, LINE_C + "\n");
    EXPECT_EQ(pick(file, 'b'), "ch8 rg8 rf8 re8 rd8 rc8 rb8 ca8 rh7 dg7 hf7 me7 ed7 hc7 db7 ra7");

    // No setup line: no draw at all.
    write_file(file, "# nothing here\n");
    // The first draw after seed 5 is noted, then the stream is set back. If the picker drew even
    // with nothing to choose from, the later comparison would meet the second draw instead.
    stream_seed(5);
    const int first = stream_draw();
    stream_seed(5);
    EXPECT_EQ(pick(file, 'w'), "");
    EXPECT_EQ(stream_draw(), first);
}

TEST(SetupFile, StringHelpers) {
    struct {
        const char *in;
        // The replacement is case-sensitive: in "aAa" with 'a' to 'H' the capital stays, giving
        // "HAH" only because the two outer letters change.
        char from, to;
        const char *replaced;
        const char *lowered;
    } cases[] = {
        {"Ra1 Rb1", '1', '8', "Ra8 Rb8", "ra1 rb1"},
        {"aAa", 'a', 'H', "HAH", "aaa"},
        {"", 'a', 'b', "", ""},
        {"Zz-9", 'q', 'r', "Zz-9", "zz-9"},
    };
    for (const auto &c : cases) {
        std::string s = c.in;
        setup_text::strrep(s.data(), c.from, c.to);
        EXPECT_EQ(s, c.replaced);
        // strrep has edited s in place, so the input is copied again before the lowering is tried
        // on it.
        s = c.in;
        setup_text::strlwr(s.data());
        EXPECT_EQ(s, c.lowered);
    }
}

TEST(SetupShuffle, PermutesLettersOverTheSameSquares) {
    auto letters = [](const std::string &s) {
        std::string l;
        // A word and its blank take four characters, so piece letters stand at 0, 4, up to 60.
        // Sorting them drops their order and keeps how many there are of each kind.
        for (size_t k = 0; k < 16; ++k) l += s[4 * k];
        std::sort(l.begin(), l.end());
        return l;
    };
    auto squares = [](std::string s) {
        // Blanking the letters leaves squares and spacing, so equality here shows that nothing but
        // letters moved.
        for (size_t k = 0; k < 16; ++k) s[4 * k] = '.';
        return s;
    };
    for (int swaps : {100, 1000}) {
        for (unsigned seed : {1u, 2u, 99u}) {
            std::string s = DEFAULT_SETUP_WHITE;
            stream_seed(seed);
            // Runs the stream past the two draws per swap, 200 for 100 swaps, to learn which
            // number must come next after the shuffle.
            for (int i = 0; i < 2 * swaps; ++i) stream_draw();
            const int after = stream_draw();
            stream_seed(seed);
            shuffle_pieces(s.data(), swaps);
            EXPECT_EQ(stream_draw(), after) << "two draws per swap";
            EXPECT_EQ(letters(s), letters(DEFAULT_SETUP_WHITE));
            EXPECT_EQ(squares(s), squares(DEFAULT_SETUP_WHITE));
            // Keeps a shuffle that does nothing from passing, since the unchanged text would
            // satisfy the letter and square checks. The seeds are fixed, so the outcome is the
            // same on each run.
            EXPECT_NE(s, DEFAULT_SETUP_WHITE) << swaps << " swaps, seed " << seed;
        }
    }
    std::string s = DEFAULT_SETUP_BLACK;
    shuffle_pieces(s.data(), 0);
    EXPECT_EQ(s, DEFAULT_SETUP_BLACK);
}

// ---------------------------------------------------------------------------------------------
// The replay loop

struct replayed_record {
    replay_end end;
    int moves = 0;   // positions the move lines made
    int pieces = 0;  // pieces of lines handed to on_piece
    int white = 0;   // pieces on the start position
    int black = 0;
    int last_ply = 0;  // of the position the replay reached
};

// Replays text with a history of `room` positions; on_move stops at the first pass when asked.
replayed_record replay_string(std::string text, size_t room = 8, bool stop_at_pass = false) {
    // The room includes the start position: 3 entries hold the start and two moves, and a third
    // move line ends the replay as history_full.
    std::vector<position> history(room);
    record_replay game(history);
    replayed_record r;
    replay_hooks hooks;
    hooks.on_piece = [&](const char *, int) { ++r.pieces; };
    // A false return stops the replay. Steps are 0 for a pass, so the hook lets ordinary moves go
    // on and halts at the first pass.
    if (stop_at_pass) hooks.on_move = [](int steps, int) { return steps != 0; };
    FILE *f = fmemopen(text.data(), text.size(), "r");
    testing::internal::CaptureStderr();  // the reader's warnings
    r.end = replay_record(f, game, hooks);
    testing::internal::GetCapturedStderr();
    fclose(f);
    // Positions lie one after another in the history, so the distance between the two pointers is
    // the number of moves played.
    r.moves = static_cast<int>(game.current() - game.start());
    // Entry 0 of a colour's boards is the union of its piece boards, so its bit count is the
    // number of pieces on the board.
    r.white = bit_count(game.start()->bd[WHITE][0]);
    r.black = bit_count(game.start()->bd[BLACK][0]);
    r.last_ply = game.current()->ply;
    return r;
}

TEST(RecordReplay, EndsWhereTheRecordSays) {
    const std::string setups = "1w Ra1 Eb1\n1b ra8\n";
    const std::string long_blank = std::string(LINE_PIECE_MAX, ' ') + "2w\n";
    struct {
        const char *name;
        std::string text;
        size_t room;
        bool stop_at_pass;
        replay_end::kind_t kind;
        // Set to 'w' or 'b' for a setup request and 0 for every other ending.
        char side;
        int line_no, moves, pieces, white, black;
    } cases[] = {
        // clang-format off
        {"no request", setups + "2w Ra1n\n", 8, false, replay_end::end_of_record, 0, 3, 1, 3, 2, 1},
        {"empty text", "", 8, false, replay_end::end_of_record, 0, 0, 0, 0, 0, 0},
        {"move request", setups + "\n2w Ra1n\n2b\n3w Ra2n\n", 8, false,
            replay_end::move_request, 0, 5, 1, 5, 2, 1},
        {"white setup request", "1w\n1b ra8\n", 8, false, replay_end::setup_request, 'w', 1, 0,
            1, 0, 0},
        {"black setup request after white's", "1w Ra1\n\t1b \r\n", 8, false,
            replay_end::setup_request, 'b', 2, 0, 2, 1, 0},
        {"a blank line is no request", "1w Ra1\n \t\r\n1b\n", 8, false,
            replay_end::setup_request, 'b', 3, 0, 3, 1, 0},
        {"a long line is read in pieces, one line number", setups + long_blank + "2b\n", 8,
            false, replay_end::move_request, 0, 3, 0, 4, 2, 1},
        {"history full", setups + "2w Ra1n\n2b ra8s\n3w Ra2n\n", 3, false,
            replay_end::history_full, 0, 5, 2, 5, 2, 1},
        {"a pass stops when asked", setups + "2w Ra1n\n2b\tx\n3w Ra2n\n", 8, true,
            replay_end::stopped, 0, 4, 2, 4, 2, 1},
        {"a pass is played otherwise", setups + "2w Ra1n\n2b\tx\n3w Ra2n\n", 8, false,
            replay_end::end_of_record, 0, 5, 3, 5, 2, 1},
        // clang-format on
    };
    for (const auto &c : cases) {
        const replayed_record r = replay_string(c.text, c.room, c.stop_at_pass);
        EXPECT_EQ(r.end.kind, c.kind) << c.name;
        EXPECT_EQ(r.end.side, c.side) << c.name;
        EXPECT_EQ(r.end.line_no, c.line_no) << c.name;
        EXPECT_EQ(r.moves, c.moves) << c.name;
        EXPECT_EQ(r.last_ply, c.moves) << c.name << ": each move line ends a turn";
        EXPECT_EQ(r.pieces, c.pieces) << c.name;
        EXPECT_EQ(r.white, c.white) << c.name;
        EXPECT_EQ(r.black, c.black) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// The sample game records shipped with the project

struct replay_check {
    int move_lines = 0, captures = 0;
    // One text for each fault found; an empty list means that the record passed.
    std::vector<std::string> problems;
};

// Replays a record and checks that every move line is a legal turn: a sequence of generated
// single steps, pushes and pulls of the side to move, one to four steps, that changes the board,
// and written as the writer writes it (capture words included).
replay_check replay_legally(const std::string &path) {
    replay_check r;
    FILE *f = fopen(path.c_str(), "r");
    if (f == nullptr) {
        // A file that cannot be opened counts as a problem, so a wrong path makes the test fail
        // instead of passing with nothing checked.
        r.problems.push_back("cannot open " + path);
        return r;
    }
    // Static storage keeps the large array off the stack but also keeps the positions of the
    // previous call. The first is cleared below, and each later one is filled by make_move before
    // cur reaches it.
    static position gme[600];
    position *cur = &gme[0];
    clear_position(cur);
    char s[LINE_BUFFER], ps[LINE_BUFFER];
    char *tok[LINE_WORDS_MAX];
    int line_no = 0;
    while (fgets(s, LINE_PIECE_MAX + 1, f) != nullptr) {
        ++line_no;
        // ParseString cuts s into words, while bot_insert needs the line whole, so the copy has to
        // be made first.
        strcpy(ps, s);
        const int tc = ParseString(s, tok);
        // Blank lines and a label standing alone have at most one word and describe no move.
        if (tc <= 1) continue;
        if (!strcmp(tok[0], "1w") || !strcmp(tok[0], "1b")) {
            // Pieces go onto the first position, past the three characters of "1w ". Setup lines
            // have to come before the moves, since later positions are derived from this one.
            bot_insert(&gme[0], ps + 3, line_no);
            continue;
        }
        const std::string where = "line " + std::to_string(line_no) + ": ";
        move_t m;
        read_move(tc, tok, &m, line_no);
        // The turn is tried out on a copy, leaving cur as it was for the notation and the real
        // move further down.
        position walk = *cur;
        // The copy may still carry the steps of the turn before, and the count decides below
        // whether pushes and pulls are generated.
        walk.steps = 0;
        int done = 0;
        while (done < m.steps) {
            move_t list[MAX_UNITS];
            std::span<move_t> out(list);
            int n = gen_one_step(&walk, out);
            // A push or pull takes two of the four steps, so it fits only while at most two have
            // been used.
            if (walk.steps <= 2) {
                n += gen_push_moves(&walk, out.subspan(n));
                n += gen_pull_moves(&walk, out.subspan(n));
            }
            const move_t *unit = nullptr;
            for (int k = 0; k < n && unit == nullptr; ++k) {
                // head is the next stretch of the recorded move, cut to the length of the
                // generated unit. The second bound keeps it inside the turn: with 2 of 3 steps
                // done, a two-step unit is compared with a head of one step.
                move_t head{};
                for (int i = 0; i < list[k].steps && done + i < m.steps; ++i)
                    head.list[head.steps++] = m.list[done + i];
                if (moves_equal(&head, &list[k])) unit = &list[k];
            }
            // Leaving here keeps done below m.steps, which is how the check after the loop learns
            // that a step matched no generated unit.
            if (unit == nullptr) break;
            position next;
            make_move(&walk, &next, *unit);
            walk = next;
            done += unit->steps;
        }
        if (m.steps == 0 || done < m.steps) r.problems.push_back(where + "not a legal turn");
        position nxt;
        char text[MOVE_TEXT_MAX];
        notate_make(cur, &nxt, m, text);
        std::string written;
        // The words are joined again with single blanks and without the label, so extra spacing in
        // the record does not count as a difference.
        for (int k = 1; k < tc; ++k) written += std::string(k > 1 ? " " : "") + tok[k];
        if (written != text) r.problems.push_back(where + "written as \"" + text + "\"");
        // Piece letters, files and directions contain no 'x', so each one found belongs to a
        // capture word.
        r.captures += static_cast<int>(std::count(written.begin(), written.end(), 'x'));
        // The move is played even when a problem was noted, so that the remaining lines are still
        // checked and reported.
        make_move(cur, cur + 1, m);
        // Compares the piece boards alone and must run before cur moves on, while cur and cur[1]
        // are still the positions before and after the turn.
        if (memcmp(cur[1].bd, cur->bd, sizeof cur->bd) == 0)
            r.problems.push_back(where + "the board is unchanged");
        ++cur;
        cur->ply += 1;
        ++r.move_lines;
        const char label_side = tok[0][strlen(tok[0]) - 1];
        // The ply has already been raised, so odd means that white has just moved: the first move
        // line takes it from 0 to 1 and must be labelled 'w'.
        if (label_side != ((cur->ply & 1) ? 'w' : 'b'))
            r.problems.push_back(where + "label names the wrong side");
    }
    fclose(f);
    return r;
}

TEST(Examples, MidGameRecordIsLegalAndHasCaptures) {
    // Both tables are built before any position is set up or move generated, since the board code
    // works from them.
    build_zobrist_table(1);
    build_move_offsets();
    const replay_check r = replay_legally(std::string(BOTS_SOURCE_DIR) + "/examples/midgame.txt");
    EXPECT_TRUE(r.problems.empty()) << ::testing::PrintToString(r.problems);
    // A record without move lines would have no problems either; these lower bounds make sure that
    // turns and captures were really replayed.
    EXPECT_GE(r.move_lines, 6);
    EXPECT_GE(r.captures, 2);
}

// The check above would pass anything if it could not tell a bad record from a good one.
TEST(Examples, TheLegalityCheckRefusesBadRecords) {
    // Built here again so that this test also works when it is run alone.
    build_zobrist_table(1);
    build_move_offsets();
    temp_dir dir;
    const std::string setups =
        std::string("1w ") + DEFAULT_SETUP_WHITE + "\n1b " + DEFAULT_SETUP_BLACK + "\n";
    struct {
        const char *name;
        const char *moves;
    } cases[] = {
        {"rabbit steps backwards", "2w Ee2n Ra2s\n"},
        {"piece not there", "2w Ee3n\n"},
        {"five steps", "2w Ee2n Ee3n Ee4n Ee5w Ed5w\n"},
        {"capture word missing", "2w Cc2n Db2n Cc3e\n2b cc7s\n"},
        {"board unchanged", "2w Ee2n Ee3s\n"},
        {"black moves first", "2b ee7s\n"},
    };
    for (const auto &c : cases) {
        write_file(dir / "record", setups + c.moves);
        // One reported problem of whatever kind is enough. "2b ee7s" as the first move, for
        // instance, is caught by its label, because the ply after it is 1 and calls for 'w'.
        EXPECT_FALSE(replay_legally((dir / "record").string()).problems.empty()) << c.name;
    }
}

}  // namespace
