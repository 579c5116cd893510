// Move text: the game-notation and coordinate writers and the reader of record lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/make_move.h"
#include "core/movegen.h"
#include "core/position.h"
#include "core/zobrist.h"
#include "notation/reader.h"
#include "notation/record.h"
#include "notation/writer.h"
#include "tests/support/board.h"
#include "tests/support/xorshift.h"

namespace {

// These tests check move text in both directions: steps are built on small boards, written as
// coordinate or game notation, and read back from record lines. The helpers below do the
// groundwork: a list of squares becomes a move by playing it on a walking copy of the position,
// and a line is cut into words and handed to the reader with its warnings caught. The hand-made
// cases fix the exact words and their order; a random round trip then holds writer, reader and
// make_move against each other. The fixture builds the shared hash and move tables once, before
// the first of its tests. The record-format test at the end works on words and labels alone and
// does without the fixture.
class NotationTest : public ::testing::Test {
protected:
    // Runs once for the suite. The tables are global state that the signatures and the generated
    // moves rest on, so they must stand before a test sets up a board. The fixed seed keeps
    // signatures the same from run to run.
    static void SetUpTestSuite() {
        build_zobrist_table(777);
        build_move_offsets();
    }
};

// The case of the first letter gives the colour: capitals are white, small letters black. White
// fills ranks 1 and 2, black ranks 7 and 8. The setups are not mirror images: white's elephant
// stands on e2, black's on d7.
const char *const DEFAULT_WHITE = "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2";
const char *const DEFAULT_BLACK = "ra8 rb8 rc8 rd8 re8 rf8 rg8 rh8 ha7 db7 cc7 ed7 me7 cf7 dg7 hh7";

// A position with the pieces of setup words such as "Ed4 cd5", side to move from ply.
using testing_support::board;

// Colour and type are looked up on the board, so `from` must be occupied in p. A square without a
// white piece is taken as black, and an empty one would give a step of no real piece.
step_t step(const position &p, const char *from, const char *to) {
    const int f = alg2index(from);
    const int col = type_of(&p, WHITE, f) ? WHITE : BLACK;
    return step_t{f, alg2index(to), type_of(&p, col, f), col};
}

// The steps (from, to) played one after another from p, as one move.
move_t steps_from(const position &p, std::vector<std::pair<const char *, const char *>> steps) {
    // Each step is looked up on the board left by the steps before it. For b2-b3 b3-b4 the piece
    // is found on b3 only once the first step has been played, so each step is made as a move of
    // its own on the walking copy. The caller keeps to four steps or fewer; no bound is checked
    // here.
    move_t m{};
    position walk = p;
    for (auto [from, to] : steps) {
        const step_t s = step(walk, from, to);
        m.list[m.steps++] = s;
        move_t one{};
        one.steps = 1;
        one.list[0] = s;
        position next;
        make_move(&walk, &next, one);
        walk = next;
    }
    return m;
}

// Compares field by field, so a step of the right squares with the wrong piece or colour still
// fails.
bool same_step(step_t a, step_t b) {
    return a.fsq == b.fsq && a.tsq == b.tsq && a.typ == b.typ && a.col == b.col;
}

// The position that notate_make also produces is dropped; p must be the board before the move,
// since captures are worked out from it.
std::string game_text(const position &p, const move_t &m) {
    char buf[MOVE_TEXT_MAX];
    position nxt;
    notate_make(&p, &nxt, m, buf);
    return buf;
}

// Compares the piece sets alone. Ply, step count, signature and history may differ between two
// boards that count as the same here.
bool same_board(const position &a, const position &b) {
    return memcmp(a.bd, b.bd, sizeof a.bd) == 0;
}

// Reads a move line (label first) the way the driver does.
struct read_result {
    move_t move;
    std::string warnings;
};

// The line is copied because ParseString cuts its buffer in place and the words point into it; the
// copy has to live until read_move is done. Standard error is caught around the reader alone, so
// `warnings` holds just what the reader printed. The line number serves only to be named in those
// warnings.
read_result read_line(const std::string &line, int line_no = 7) {
    std::string text = line;
    char *tok[LINE_WORDS_MAX];
    const int tc = ParseString(text.data(), tok);
    read_result r{};
    testing::internal::CaptureStderr();
    read_move(tc, tok, &r.move, line_no);
    r.warnings = testing::internal::GetCapturedStderr();
    return r;
}

std::string coordinate_text(const move_t &m) {
    char buf[MOVE_TEXT_MAX];
    notate(buf, m);
    return buf;
}

using testing_support::xorshift;

// ---------------------------------------------------------------------------------------------
// Writer

TEST_F(NotationTest, SquareText) {
    // Squares count from a8 along each rank and then down the board: index = 8 * (8 - rank) +
    // file, with file a as 0. So d2 is 8 * 6 + 3 = 51 and d5 is 8 * 3 + 3 = 27.
    struct {
        int sq;
        const char *text;
    } cases[] = {{0, "a8"}, {7, "h8"}, {56, "a1"}, {63, "h1"}, {51, "d2"}, {27, "d5"}};
    for (const auto &c : cases) {
        char buf[3];
        alg(buf, c.sq);
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(alg2index(c.text), c.sq) << c.text;
    }
    // Going through the whole board shows that the two conversions undo each other, beyond the
    // hand-picked squares above.
    for (int k = 0; k < 64; ++k) {
        char buf[3];
        alg(buf, k);
        EXPECT_EQ(alg2index(buf), k);
    }
}

// Coordinate text names squares only, without pieces or captures. A single move has spaces between
// its steps and none at the end, unlike a variation, where each move is followed by one.
TEST_F(NotationTest, CoordinateText) {
    const position p = board("Rb2 Ed4 cd5");
    EXPECT_EQ(coordinate_text(steps_from(p, {{"b2", "b3"}, {"b3", "b4"}})), "b2-b3 b3-b4");
    EXPECT_EQ(coordinate_text(steps_from(p, {{"d5", "e5"}, {"d4", "d5"}})), "d5-e5 d4-d5");
    EXPECT_EQ(coordinate_text(move_t{}), "");

    // A variation of no moves must give an empty string, not leave the buffer as it was.
    pv_t line{};
    EXPECT_EQ(
        [&] {
            char buf[LINE_TEXT_MAX];
            get_pv(buf, &line);
            return std::string(buf);
        }(),
        "");
    line.count = 2;
    line.pv[0] = steps_from(p, {{"b2", "b3"}});
    line.pv[1] = steps_from(p, {{"d5", "e5"}, {"d4", "d5"}});
    char buf[LINE_TEXT_MAX];
    get_pv(buf, &line);
    EXPECT_STREQ(buf, "b2-b3 d5-e5 d4-d5 ") << "one space after every move, the last included";
}

// A capture word comes right after the step that caused it: the rabbit pushed to c3 is gone before
// the elephant follows, hence "rc4s rc3x Ec5s". When one step clears several traps, white's losses
// come first, then the higher square index: f3 is 45 and c6 is 18, so Df3x precedes Dc6x although
// c6 is the higher rank. A piece already alone on a trap, such as rf3 in one case, goes with the
// first step played anywhere.
TEST_F(NotationTest, GameNotationWithCaptures) {
    struct {
        const char *name;
        const char *pieces;
        int ply;
        std::vector<std::pair<const char *, const char *>> steps;
        const char *text;
    } cases[] = {
        // clang-format off
        {"one step", "Ed2", 0, {{"d2", "d3"}}, "Ed2n"},
        {"all four directions", "Dd4", 0,
            {{"d4", "d5"}, {"d5", "e5"}, {"e5", "e4"}, {"e4", "d4"}}, "Dd4n Dd5e De5s De4w"},
        {"black rabbit pushed onto c3", "Ec5 rc4", 0, {{"c4", "c3"}, {"c5", "c4"}},
            "rc4s rc3x Ec5s"},
        {"stepping onto an unguarded trap", "Ec4", 0, {{"c4", "c3"}}, "Ec4s Ec3x"},
        {"a step leaves a white piece alone on f3", "Df3 Ce3", 0, {{"e3", "e4"}}, "Ce3n Df3x"},
        {"white capture written before black", "Dc6 Ed6 rf3", 0, {{"d6", "d7"}}, "Ed6n Dc6x rf3x"},
        {"within a colour the higher trap first", "Dc6 Df3 Ra2", 0, {{"a2", "a3"}},
            "Ra2n Df3x Dc6x"},
        {"black's own move", "ee5 Rd5", 1, {{"d5", "d4"}, {"e5", "d5"}}, "Rd5s ee5w"},
        // clang-format on
    };
    for (const auto &c : cases) {
        const position p = board(c.pieces, c.ply);
        EXPECT_EQ(game_text(p, steps_from(p, c.steps)), c.text) << c.name;
    }
    EXPECT_EQ(game_text(board("Ed2"), move_t{}), "") << "a turn without steps has no text";
}

// The turn passes when the steps already taken and those of the move add up to four: ply goes from
// 3 to 4 and the count returns to 0. With 1 + 1 the ply stays 3 and the count becomes 2.
TEST_F(NotationTest, NotateMakeEndsTheTurnAtFourSteps) {
    struct {
        int steps_before, move_steps;
        int ply_after, steps_after;
    } cases[] = {{0, 4, 4, 0}, {0, 3, 3, 3}, {2, 2, 4, 0}, {3, 1, 4, 0}, {1, 1, 3, 2}};
    for (const auto &c : cases) {
        // Four rabbits going from rank 1 to rank 2 touch no trap, so only the counters are at
        // stake.
        position p = board("Ra1 Rb1 Rc1 Rd1", 3);
        p.steps = c.steps_before;
        const char *from[] = {"a1", "b1", "c1", "d1"}, *to[] = {"a2", "b2", "c2", "d2"};
        std::vector<std::pair<const char *, const char *>> steps;
        for (int i = 0; i < c.move_steps; ++i) steps.push_back({from[i], to[i]});
        const move_t m = steps_from(p, steps);
        position nxt;
        char buf[MOVE_TEXT_MAX];
        notate_make(&p, &nxt, m, buf);
        EXPECT_EQ(nxt.ply, c.ply_after) << c.steps_before << "+" << c.move_steps;
        EXPECT_EQ(nxt.steps, c.steps_after) << c.steps_before << "+" << c.move_steps;
        // The new position points back to the one it came from and does not copy it, so p must
        // outlive nxt.
        EXPECT_EQ(nxt.his, &p);
        EXPECT_TRUE(moves_equal(&nxt.last_move, &m));
    }
}

// A variation is a list of units, each a single step or a two-step push, and may run on into the
// opponent's turn. The text stops once four steps are written: a push and two single steps fill
// the turn, and e7-e6 is left out. A shorter variation simply ends early.
TEST_F(NotationTest, BotNotateWritesTheFirstTurnOnly) {
    const position p = board("Ra2 Rb2 Rc2 Rd2 Re2 Ec5 rc4 re7", 0);
    // Each unit is looked up on the board after the units before it, as steps_from does within one
    // move.
    auto units = [&](std::vector<std::vector<std::pair<const char *, const char *>>> list) {
        pv_t line{};
        position walk = p;
        for (auto &u : list) {
            line.pv[line.count] = steps_from(walk, u);
            position next;
            make_move(&walk, &next, line.pv[line.count]);
            walk = next;
            ++line.count;
        }
        return line;
    };
    struct {
        const char *name;
        pv_t line;
        const char *text;
    } cases[] = {
        {"empty variation", pv_t{}, ""},
        {"four single steps, then the other side's",
         units({{{"a2", "a3"}}, {{"c2", "c3"}}, {{"b2", "b3"}}, {{"d2", "d3"}}, {{"e7", "e6"}}}),
         "Ra2n Rc2n Rc3x Rb2n Rd2n"},
        {"a push and two steps",
         units({{{"c4", "c3"}, {"c5", "c4"}}, {{"a2", "a3"}}, {{"b2", "b3"}}, {{"e7", "e6"}}}),
         "rc4s rc3x Ec5s Ra2n Rb2n"},
        {"a variation shorter than the turn", units({{{"a2", "a3"}}, {{"e2", "e3"}}}), "Ra2n Re2n"},
    };
    for (const auto &c : cases) {
        char buf[TURN_TEXT_MAX];
        bot_notate(&p, buf, c.line);
        EXPECT_STREQ(buf, c.text) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Reader

TEST_F(NotationTest, ReaderBuildsTheStepsInOrder) {
    const position p = board("Ed2 rd4", 0);
    const read_result r = read_line("2w Ed2n rd4w Ed3n");
    EXPECT_EQ(r.warnings, "");
    ASSERT_EQ(r.move.steps, 3);
    EXPECT_TRUE(same_step(r.move.list[0], step(p, "d2", "d3")));
    EXPECT_TRUE(same_step(r.move.list[1], step(p, "d4", "c4")));
    // Written out by hand because p has no piece on d3: the elephant gets there with the first
    // step. The reader is given no board, so it takes type and colour from the letter alone.
    EXPECT_TRUE(same_step(r.move.list[2], step_t{alg2index("d3"), alg2index("d4"), 6, WHITE}));
}

// Captures follow from the steps, so the reader passes over well-formed capture words wherever
// they stand, even for pieces that were not there. Letters after the direction are ignored too, as
// in Ed2nfoo.
TEST_F(NotationTest, CaptureWordsAnywhereChangeNothing) {
    const std::string plain = coordinate_text(read_line("2w Ed2n Ed3n").move);
    for (const char *line :
         {"2w rc3x Ed2n Ed3n", "2w Ed2n rc3x Ed3n", "2w Ed2n Ed3n rc3x Cf3x", "2w Ed2nfoo Ed3n"}) {
        const read_result r = read_line(line);
        EXPECT_EQ(coordinate_text(r.move), plain) << line;
        EXPECT_EQ(r.warnings, "") << line;
    }
}

// A good word follows the bad one in nearly every case, to show that reading goes on after the
// skip. The wrap cases matter because squares are plain indices: h4 is 39, and one more is 40,
// which is a3 and not a square to the east. In the last case four steps are kept and the fifth is
// refused, as a turn has no room for it.
TEST_F(NotationTest, MalformedWordsAreSkippedWithAWarning) {
    struct {
        const char *name;
        const char *line;
        const char *steps;     // coordinate text of what is kept
        const char *bad_word;  // the word each warning names; null: no warning
    } cases[] = {
        {"unknown piece letter", "2w Xd2n Ea1n", "a1-a2", "Xd2n"},
        {"dash is no piece", "2w -d2n Ea1n", "a1-a2", "-d2n"},
        {"file off the board", "2w Ei4n Ea1n", "a1-a2", "Ei4n"},
        {"rank off the board", "2w Ed9n Ea1n", "a1-a2", "Ed9n"},
        {"letter only", "2w E Ea1n", "a1-a2", "E"},
        {"square cut short", "2w Ed Ea1n", "a1-a2", "Ed"},
        {"missing direction", "2w Ed2 Ea1n", "a1-a2", "Ed2"},
        {"unknown direction", "2w Ed2q Ea1n", "a1-a2", "Ed2q"},
        {"north off the board", "2w Ed8n Ea1n", "a1-a2", "Ed8n"},
        {"south off the board", "2w Ed1s Ea1n", "a1-a2", "Ed1s"},
        {"east wraps from h to a", "2w Eh4e Ea1n", "a1-a2", "Eh4e"},
        {"west wraps from a to h", "2w Ea4w Ea1n", "a1-a2", "Ea4w"},
        {"malformed capture word", "2w Qc3x Ea1n", "a1-a2", "Qc3x"},
        {"a fifth step word", "2w Ra1n Ra2n Ra3n Ra4n Ra5n", "a1-a2 a2-a3 a3-a4 a4-a5", "Ra5n"},
    };
    for (const auto &c : cases) {
        const read_result r = read_line(c.line, 42);
        EXPECT_EQ(coordinate_text(r.move), c.steps) << c.name;
        // one line, naming the record line and the word
        EXPECT_EQ(std::count(r.warnings.begin(), r.warnings.end(), '\n'), 1) << c.name;
        EXPECT_NE(r.warnings.find("line 42"), std::string::npos) << c.name << ": " << r.warnings;
        EXPECT_NE(r.warnings.find(std::string("\"") + c.bad_word + "\""), std::string::npos)
            << c.name << ": " << r.warnings;
    }
}

// A pass is returned as 0 steps, yet the new position counts 4, a turn used up. The rabbit stays
// on c3 although it stands there unguarded and the line names its capture: without a step nothing
// is taken off the board.
TEST_F(NotationTest, LineOfCaptureWordsOnlyIsAPass) {
    position p = board("Ed2 rc3", 2);
    std::string line = "3w rc3x";
    char *tok[LINE_WORDS_MAX];
    const int tc = ParseString(line.data(), tok);
    position nxt;
    EXPECT_EQ(bot_make(&p, &nxt, tc, tok, 1), 0);
    EXPECT_EQ(nxt.steps, 4);
    EXPECT_TRUE(same_board(nxt, p));
}

TEST_F(NotationTest, ParseStringSplitsOnAnyBlankRun) {
    std::string line = "  2w\tEd2n \r\n";
    char *tok[LINE_WORDS_MAX];
    ASSERT_EQ(ParseString(line.data(), tok), 2);
    EXPECT_STREQ(tok[0], "2w");
    EXPECT_STREQ(tok[1], "Ed2n");
    EXPECT_EQ(tok[2], nullptr);

    std::string many;
    // A hundred words against a list of eight: seven are kept, since the last place belongs to the
    // null pointer that ends the list.
    for (int i = 0; i < 50; ++i) many += "a b ";
    char *few[8];
    EXPECT_EQ(ParseString(many.data(), few, 8), 7) << "the list keeps room for its null pointer";
    EXPECT_EQ(few[7], nullptr);
}

// The bots' in-place splitter and the splitter the referee and the viewer use are one: they
// must give the same words for any line.
TEST_F(NotationTest, SplitWordsGivesTheWordsParseStringGives) {
    const std::string lines[] = {
        "",
        " \t\r\n",
        "2w Ed2n",
        "  2w\tEd2n \r\n",
        "a",
        "a\rb\tc\nd e",
        "x\vy\fz",  // vertical tab and form feed are not separators
        std::string("N\x01\xff  \x7f"),
        "trailing   ",
    };
    for (const std::string &line : lines) {
        // ParseString writes into its buffer, so it gets a copy and split_words sees the line
        // untouched.
        std::string copy = line;
        char *tok[LINE_WORDS_MAX];
        const int tc = ParseString(copy.data(), tok);
        const std::vector<std::string> words = split_words(line);
        // Must stop the test on a mismatch, because the loop below indexes both lists by tc.
        ASSERT_EQ(words.size(), static_cast<size_t>(tc)) << '"' << line << '"';
        for (int i = 0; i < tc; ++i) EXPECT_EQ(words[i], tok[i]) << '"' << line << '"';
    }
    // Separators passed by the caller replace the usual ones, so the same text now falls into
    // three words.
    EXPECT_EQ(split_words("x\vy\fz", " \v\f"), (std::vector<std::string>{"x", "y", "z"}));
}

TEST_F(NotationTest, SetupWords) {
    const position full = board(std::string(DEFAULT_WHITE) + " " + DEFAULT_BLACK);
    // Entry 0 of a colour's sets holds all its pieces, entry 1 its rabbits and entry 6 its
    // elephant. Bit 0 is a8, so ranks 8 and 7 are the low 16 bits and ranks 2 and 1 the high 16.
    EXPECT_EQ(full.bd[WHITE][0] | full.bd[BLACK][0], 0xFFFF00000000FFFFull);
    // The signature kept up while pieces are placed must equal one computed afresh from the
    // finished board.
    EXPECT_EQ(full.signature, compute_signature(&full));
    EXPECT_EQ(full.bd[WHITE][1], 0xFF00000000000000ull);
    EXPECT_EQ(full.bd[BLACK][6], 1ull << alg2index("d7"));

    // any order, and two lines adding to the same position
    position parts{};
    clear_position(&parts);
    std::string black = DEFAULT_BLACK, white =
                                           "Hh2 Dg2 Cf2 Ee2 Md2 Cc2 Db2 Ha2 Rh1 Rg1 Rf1 Re1 "
                                           "Rd1 Rc1 Rb1 Ra1";
    // bot_insert adds to what is already there, so the position has to be cleared once before the
    // first line and not between the two.
    bot_insert(&parts, black.data(), 1);
    bot_insert(&parts, white.data(), 2);
    EXPECT_TRUE(same_board(parts, full));
    EXPECT_EQ(parts.signature, full.signature);

    // bad words are skipped with a warning; the rest is placed
    position p{};
    clear_position(&p);
    // Xb1 has no such piece and Ri1 no such file, which makes the two warnings. Rc1x is placed on
    // c1, its extra letter ignored.
    std::string words = "Ra1 Xb1 Ri1 Rc1x";
    testing::internal::CaptureStderr();
    bot_insert(&p, words.data(), 9);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(p.bd[WHITE][1], (1ull << alg2index("a1")) | (1ull << alg2index("c1")));
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 2) << warnings;

    // a line longer than the word list keeps its first 199 words and overruns nothing
    std::string longline;
    // The same word again and again leaves a single rabbit on a1, so a rabbit on h8 or h7 would
    // show that words past the limit were read.
    for (int i = 0; i < 199; ++i) longline += "Ra1 ";
    longline += "Rh8 Rh7";
    position q{};
    clear_position(&q);
    bot_insert(&q, longline.data(), 3);
    EXPECT_EQ(q.bd[WHITE][1], 1ull << alg2index("a1"));
}

// Random turns from the default setups: the reader applied to the written text puts the same
// pieces on the same squares as make_move applied to the move, captures included.
TEST_F(NotationTest, RoundTripThroughTheText) {
    // A fixed seed plays the same games on every run, so a failure can be repeated.
    xorshift rng{20240601};
    int captures = 0, moves = 0;
    for (int game = 0; game < 30; ++game) {
        position cur = board(std::string(DEFAULT_WHITE) + " " + DEFAULT_BLACK, 0);
        for (int turn = 0; turn < 60; ++turn) {
            // a random turn of one to four steps, built from generated units
            move_t m{};
            position walk = cur;
            walk.steps = 0;
            const int want = 1 + rng.below(4);
            while (m.steps < want) {
                move_t list[MAX_UNITS];
                std::span<move_t> out(list);
                int n = gen_one_step(&walk, out);
                // A push or a pull takes two steps and is offered only while two are left of those
                // wanted. The generators append behind each other: each writes from the n-th place
                // on, and n counts what all have written so far.
                if (want - m.steps >= 2) {
                    n += gen_push_moves(&walk, out.subspan(n));
                    n += gen_pull_moves(&walk, out.subspan(n));
                }
                // With no unit to play, the turn keeps the steps it has; if it has none, the game
                // ends below.
                if (n == 0) break;
                const move_t &u = list[rng.below(n)];
                for (int i = 0; i < u.steps; ++i) m.list[m.steps++] = u.list[i];
                position next;
                make_move(&walk, &next, u);
                walk = next;
            }
            if (m.steps == 0) break;

            const std::string text = game_text(cur, m);
            // The letter x occurs in capture words and nowhere else in the text, so counting it
            // counts captures.
            captures += static_cast<int>(std::count(text.begin(), text.end(), 'x'));
            // The label is the same for both sides, as the colour of each step comes from the case
            // of its letter.
            std::string line = "9w " + text;
            char *tok[LINE_WORDS_MAX];
            const int tc = ParseString(line.data(), tok);
            position by_text, by_move;
            testing::internal::CaptureStderr();
            EXPECT_EQ(bot_make(&cur, &by_text, tc, tok, 1), m.steps) << text;
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << text;
            const int goal = make_move(&cur, &by_move, m);
            ASSERT_TRUE(same_board(by_text, by_move)) << text;
            ++moves;
            // A nonzero result means the game is decided, so the next one starts from the default
            // setup.
            if (goal != 0) break;
            cur = by_move;
            // cur is overwritten in place, so a link back to the previous position would point at
            // cur itself. The turn is then ended by hand, because a random turn may have fewer
            // than four steps.
            cur.his = nullptr;
            cur.ply += 1;
            cur.steps = 0;
        }
    }
    // Guards against a test that passes because it played next to nothing: 30 games of up to 60
    // turns allow 1800 moves. The capture count makes sure that x words were among the text read.
    EXPECT_GT(moves, 500);
    EXPECT_GT(captures, 0);
}

}  // namespace

namespace {

// The record format's one home: a line's kind by its words, the labels, and a log split into its
// copies. Turns 10w to 19b start with "1" and are moves, not setups.
TEST(RecordFormat, LabelsKindsAndCopies) {
    struct kind_case {
        std::vector<std::string> words;
        line_kind kind;
    };
    // Only the exact labels 1w and 1b make a setup, so 10w, 19b and 1wx are moves. A label with no
    // words after it is a request, whichever turn it names.
    const kind_case kinds[] = {
        {{}, line_kind::blank},
        {{"1w", "Ra1"}, line_kind::setup},
        {{"1b", "ra8"}, line_kind::setup},
        {{"1w"}, line_kind::request},
        {{"12b"}, line_kind::request},
        {{"2w", "Ed2n"}, line_kind::move},
        {{"10w", "Ed2n"}, line_kind::move},
        {{"19b", "ed7s"}, line_kind::move},
        {{"1wx", "Ra1"}, line_kind::move},
    };
    for (const auto &c : kinds) EXPECT_EQ(kind_of_line(c.words), c.kind) << c.words.size();

    EXPECT_EQ(setup_label(0), "1w");
    EXPECT_EQ(setup_label(1), "1b");
    // Turns count from 0 after the setups, two to a number, starting at 2: turn 17 is 17 / 2 + 2 =
    // 10 and odd, so 10b; turn 299 is 149 + 2 = 151, again black.
    const std::pair<int, const char *> turns[] = {{0, "2w"}, {1, "2b"}, {17, "10b"}, {299, "151b"}};
    for (const auto &[turn, label] : turns) EXPECT_EQ(turn_label(turn), label);
    EXPECT_EQ(label_colour("10w"), 0);
    EXPECT_EQ(label_colour("3b"), 1);
    // -1 stands for a word that ends in neither colour letter.
    EXPECT_EQ(label_colour("x"), -1);

    // A "game.log": two copies, each from its "1w" line; blank lines dropped, numbers kept.
    const auto copies = split_log("1w Ra1\n1b ra8\n2w\n\n\n1w Ra1\n  \n1b ra8\n2w Ra1n\n2b\n");
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].size(), 3u);
    ASSERT_EQ(copies[1].size(), 4u);
    EXPECT_EQ(copies[1][0].line_no, 6);
    EXPECT_EQ(copies[1][2].line_no, 9);
    EXPECT_EQ(copies[1][3].kind(), line_kind::request);
    EXPECT_TRUE(starts_record_copy("1w Ra1"));
    EXPECT_FALSE(starts_record_copy("1b ra8"));
    EXPECT_FALSE(starts_record_copy("1"));
}

}  // namespace
