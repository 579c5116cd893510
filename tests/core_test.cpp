// The board core: bitboard helpers, the position record, signatures, the rules (directions,
// freezing, settled positions), the generators and make_move with its trap captures and goal
// test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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
#include "tests/support/xorshift.h"

namespace {

// The stream test restarts the stream from this same seed to replay the draws behind the fixture's
// keys, so both must keep using one constant.
constexpr unsigned KEY_SEED = 12345;

// Fills the global key and direction tables once, before the first test of the suite runs. The
// helpers below lean on them: board() computes a signature from the keys, and the direction tests
// read move_offset directly.
class CoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        build_zobrist_table(KEY_SEED);
        build_move_offsets();
    }
};

// Squares count from a8 = 0 along each rank down to h1 = 63. "d4" gives 3 + 8 * 4 = 35. Only the
// first two characters are read, so a pointer into a longer word list works too.
int sq(const char *s) { return (s[0] - 'a') + 8 * ('8' - s[1]); }

// Inverse of sq(): 35 gives file 35 % 8 = 3, "d", and rank index 35 / 8 = 4, "4".
std::string sq_text(int k) { return {"abcdefgh"[k % 8], "87654321"[k / 8]}; }

// A position holding the pieces of words such as "Ed4 cd5" (letter, square), side to move from
// ply, at the start of a turn.
position board(const std::string &words, int ply = 0) {
    position p{};
    clear_position(&p);
    // Each word takes three characters and a separator, hence the stride of 4. The bound lets the
    // last word end the string without a trailing space, and an empty string leaves an empty
    // board.
    for (size_t i = 0; i + 3 <= words.size(); i += 4) {
        // The index of a letter packs colour and type as colour * 8 + type: 'E' is 6 (white, type
        // 6) and 'c' is 10 (black, type 2). Letters must come from PIECE_LETTERS.
        const int k = static_cast<int>(strchr(PIECE_LETTERS, words[i]) - PIECE_LETTERS);
        const int s = sq(&words[i + 1]);
        p.bd[k / 8][k % 8] |= bit(s);
        // Entry 0 of a colour holds the union of its pieces and has to be kept in step with the
        // per-type sets. No capture is applied here, so a test can place an unguarded piece on a
        // trap.
        p.bd[k / 8][0] |= bit(s);
    }
    // clear_position leaves the signature alone, so it is computed once the pieces are in place.
    p.signature = compute_signature(&p);
    p.ply = ply;
    return p;
}

// Builds a step from the piece standing on `from` in p, so p must be the position just before that
// step. For the second step of a move that means the board after the first one.
step_t step(const position &p, const char *from, const char *to) {
    const int f = sq(from);
    // Black is the fallback, so an empty `from` square would yield a black step of type 0.
    const int col = type_of(&p, WHITE, f) ? WHITE : BLACK;
    return step_t{f, sq(to), type_of(&p, col, f), col};
}

// An empty list gives a move of zero steps, which is a pass. Nothing checks the length, so callers
// must stay within the capacity of move_t's list.
move_t move_of(std::initializer_list<step_t> steps) {
    move_t m{};
    for (step_t s : steps) m.list[m.steps++] = s;
    return m;
}

// "Ed4d5" per step, steps of one entry joined by a space.
std::string unit_text(const move_t &m) {
    std::string s;
    for (int i = 0; i < m.steps; ++i) {
        const step_t t = m.list[i];
        if (i > 0) s += ' ';
        // Reverses the packing used by board(): colour 1 and type 2 give index 10, the letter 'c'.
        s += PIECE_LETTERS[t.col * 8 + t.typ];
        s += sq_text(t.fsq) + sq_text(t.tsq);
    }
    return s;
}

using generator = int (*)(const position *, std::span<move_t>);

// Runs one generator and turns its entries into text in the order they were written, so comparing
// the vectors checks the order as well as the contents.
std::vector<std::string> generate(generator gen, const position &p) {
    move_t list[MAX_UNITS];
    const int n = gen(&p, std::span<move_t>(list));
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(unit_text(list[i]));
    return v;
}

std::string board_text(const position &p) {
    // open_memstream allocates the buffer and grows it as text is written; buf and len are filled
    // in through these pointers.
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    display_position(&p, f);
    // Closing the stream flushes it and makes buf and len final, so the string must be built after
    // this and before the buffer is freed.
    fclose(f);
    std::string s(buf, len);
    free(buf);
    return s;
}

// Compares the piece sets of both colours, unions included, and ignores ply, steps, signature and
// history. Tests that care about those check them separately.
bool same_board(const position &a, const position &b) {
    return memcmp(a.bd, b.bd, sizeof a.bd) == 0;
}

using testing_support::xorshift;

// Every unit the side to move may play next within its turn: single steps, and pushes and pulls
// while two steps still fit.
int legal_units(const position &p, move_t *list) {
    std::span<move_t> out(list, MAX_UNITS);
    int n = gen_one_step(&p, out);
    // A turn has four steps and a push or pull uses two, so with steps at 3 only single steps
    // remain. This keeps steps from passing 4 in the random games.
    if (p.steps <= 2) {
        // Each generator writes from the start of the span it is given, so the span has to skip
        // the n entries already in the list.
        n += gen_push_moves(&p, out.subspan(n));
        n += gen_pull_moves(&p, out.subspan(n));
    }
    return n;
}

// Both setups fill two full ranks, with rabbits on the back rank. They are separate strings so
// that a test can place white alone or join the two with a space.
const char *const DEFAULT_WHITE = "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2";
const char *const DEFAULT_BLACK = "ra8 rb8 rc8 rd8 re8 rf8 rg8 rh8 ha7 db7 cc7 ed7 me7 cf7 dg7 hh7";

// ---------------------------------------------------------------------------------------------
// Bitboard helpers and the position record

TEST_F(CoreTest, LixAndBitCount) {
    // lix gives the index of the highest set bit and -1 for an empty set: bits 3 and 40 give 40,
    // and 0x00FF000000000000 covers bits 48 to 55 and gives 55.
    struct {
        u64 b;
        int lix, count;
    } cases[] = {
        {0, -1, 0},        {1, 0, 1},
        {bit(63), 63, 1},  {bit(3) | bit(40), 40, 2},
        {~u64{0}, 63, 64}, {0x00FF000000000000ull, 55, 8},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(lix(c.b), c.lix) << std::hex << c.b;
        EXPECT_EQ(bit_count(c.b), c.count) << std::hex << c.b;
    }
}

// On a board numbered by rows, the h square of one rank and the a square of the next are
// consecutive bits, so a plain shift by one would join them. For a8, bit 0, the neighbours are b8
// (bit 1) and a7 (bit 8), which makes 0x102.
TEST_F(CoreTest, NeighborsDoNotWrapAcrossFiles) {
    const u64 file_a = 0x0101010101010101ull, file_h = 0x8080808080808080ull;
    struct {
        const char *name;
        u64 target, expected;
    } cases[] = {
        {"a8", bit(sq("a8")), 0x0000000000000102ull},
        {"h1", bit(sq("h1")), 0x4080000000000000ull},
        {"e4", bit(sq("e4")), bit(sq("e5")) | bit(sq("d4")) | bit(sq("f4")) | bit(sq("e3"))},
        {"h4", bit(sq("h4")), bit(sq("h5")) | bit(sq("g4")) | bit(sq("h3"))},
        // two adjacent squares each appear as the other's neighbour
        {"d4+e4", bit(sq("d4")) | bit(sq("e4")),
         bit(sq("c4")) | bit(sq("d4")) | bit(sq("e4")) | bit(sq("f4")) | bit(sq("d5")) |
             bit(sq("e5")) | bit(sq("d3")) | bit(sq("e3"))},
    };
    for (const auto &c : cases) EXPECT_EQ(neighbors_of(c.target), c.expected) << c.name;
    // Whole files catch a wrap on any rank at once, where the cases above try single squares.
    EXPECT_EQ(neighbors_of(file_a) & file_h, 0u);
    EXPECT_EQ(neighbors_of(file_h) & file_a, 0u);
}

TEST_F(CoreTest, RankTablesAgree) {
    for (int c = 0; c < 2; ++c) EXPECT_EQ(adv[7][c], win_rank[c]);
    // The two colours must mirror each other. Together with the previous check this ties adv[0][1]
    // to win_rank[0] and adv[0][0] to win_rank[1].
    for (int k = 0; k < 8; ++k) EXPECT_EQ(adv[k][0], adv[7 - k][1]) << k;
    EXPECT_EQ(TRAP_SQUARES, bit(sq("c6")) | bit(sq("f6")) | bit(sq("c3")) | bit(sq("f3")));
}

// type_of answers for one colour at a time, and 0 means that this colour has no piece there.
// step() relies on this to find out whose piece it is moving.
TEST_F(CoreTest, TypeOf) {
    const position p = board("Ed4 cd5 Ra1");
    EXPECT_EQ(type_of(&p, WHITE, sq("d4")), 6);
    EXPECT_EQ(type_of(&p, WHITE, sq("a1")), 1);
    EXPECT_EQ(type_of(&p, BLACK, sq("d5")), 2);
    EXPECT_EQ(type_of(&p, WHITE, sq("d5")), 0) << "a square of the other colour";
    EXPECT_EQ(type_of(&p, BLACK, sq("d4")), 0) << "a square of the other colour";
    EXPECT_EQ(type_of(&p, WHITE, sq("h8")), 0) << "an empty square";
}

TEST_F(CoreTest, MovesEqual) {
    const step_t a{10, 18, 3, 0}, b{11, 19, 3, 0}, a_black{10, 18, 3, 1};
    move_t pass1{}, pass2{};
    // Both passes keep steps at 0 while their first entries differ, which shows that the step
    // count decides how much of the list is compared.
    pass1.list[0] = a;
    pass2.list[0] = b;
    move_t one_a = move_of({a}), one_b = move_of({b}), one_black = move_of({a_black});
    move_t one_a_junk = one_a;
    one_a_junk.list[1] = b;  // beyond `steps`: not compared
    move_t two = move_of({a, b});
    struct {
        const char *name;
        const move_t *x, *y;
        int equal;
    } cases[] = {
        {"two passes whatever their lists", &pass1, &pass2, 1},
        {"same single step", &one_a, &one_a, 1},
        {"entries past steps ignored", &one_a, &one_a_junk, 1},
        {"different squares", &one_a, &one_b, 0},
        {"differ only in col", &one_a, &one_black, 0},
        {"different step counts", &one_a, &two, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(moves_equal(c.x, c.y), c.equal) << c.name;
}

TEST_F(CoreTest, ClearPositionKeepsSignatureAndTrans) {
    position p;
    // The non-zero filler makes every field start out wrong, so a zero found afterwards must have
    // been written by clear_position, and an unchanged value must have been left alone.
    memset(&p, 0x5A, sizeof p);
    const u64 sig = p.signature;
    void *const trans = p.trans;
    // Only the step count of last_move is reset. This entry, saved from the middle of the list,
    // should keep its filler bytes.
    const step_t kept = p.last_move.list[2];
    clear_position(&p);
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 7; ++t) EXPECT_EQ(p.bd[c][t], 0u);
    EXPECT_EQ(p.ply, 0);
    EXPECT_EQ(p.steps, 0);
    EXPECT_EQ(p.his, nullptr);
    EXPECT_EQ(p.last_move.steps, 0);
    EXPECT_EQ(p.signature, sig);
    EXPECT_EQ(p.trans, trans);
    EXPECT_EQ(memcmp(&p.last_move.list[2], &kept, sizeof kept), 0);
}

// The text starts with a blank line, then has one line per rank from 8 down to 1, each square
// being a space and a letter or '-'.
TEST_F(CoreTest, DisplayPosition) {
    const std::string empty_row = " - - - - - - - -\n";
    std::string empty = "\n";
    for (int r = 0; r < 8; ++r) empty += empty_row;
    EXPECT_EQ(board_text(board("")), empty);

    std::string rabbits = "\n";
    for (int r = 0; r < 7; ++r) rabbits += empty_row;
    rabbits += " R R R R R R R R\n";
    EXPECT_EQ(board_text(board("Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1")), rabbits);

    // A square claimed by both colours shows the black letter.
    EXPECT_EQ(board_text(board("Ea8 ca8 Hh1")), "\n c - - - - - - -\n" + empty_row + empty_row +
                                                    empty_row + empty_row + empty_row + empty_row +
                                                    " - - - - - - - H\n");
    // Two types of one colour on a square: the lowest type's letter.
    const position two_types = board("Ea8 Ra8 Dh1 Ch1");
    // The letters run from a8 to h1 without separators. Type 1 wins over type 6 on a8 and type 2
    // over type 3 on h1, whichever was placed first, leaving 62 dashes between.
    EXPECT_EQ(board_letters(&two_types), "R" + std::string(62, '-') + "C");
}

// ---------------------------------------------------------------------------------------------
// Signatures

TEST_F(CoreTest, SignatureOfPlacementOnly) {
    const position empty = board("");
    EXPECT_EQ(compute_signature(&empty), 0u);
    // board() also sets the colour's union in entry 0, yet the signature is the type 6 key alone,
    // so the union must not contribute a key of its own.
    EXPECT_EQ(board("Ed4").signature, zobrist[WHITE][6][sq("d4")]);
    EXPECT_EQ(board("Ed4 cd5", 0).signature, board("Ed4 cd5", 1).signature) << "side to move";
    // The same two squares are occupied in both positions, so only keys that depend on the type
    // can tell them apart.
    EXPECT_NE(board("Ed4 Rd5").signature, board("Rd4 Ed5").signature) << "types swapped";
    EXPECT_NE(board("Ed4").signature, board("ed4").signature) << "colour";
    EXPECT_NE(board("Ed4").signature, board("Ed5").signature) << "square";
}

TEST_F(CoreTest, KeysFollowTheDrawsAndTheStreamContinues) {
    // The stream is global and moves on with each draw. Building the table again reseeds it, so
    // the next draw is known to be the first one after the keys.
    build_zobrist_table(KEY_SEED);
    const int after_keys = stream_draw();
    const u64 first = zobrist[0][0][0], last = zobrist[1][6][63];

    // The keys are three draws each, colour, type 0..6 and square in that order: the
    // 2689th draw is the first one left to the rest of the run.
    stream_seed(KEY_SEED);
    u64 r[3];
    // The draws are widened before use because the shifts by 40 and 20 need 64 bits.
    for (u64 &x : r) x = static_cast<u64>(stream_draw());
    EXPECT_EQ(first, (r[0] << 40) ^ (r[1] << 20) ^ r[2]);
    // There are 2 * 7 * 64 = 896 keys of three draws each, 2688 in total. Three have been read and
    // the last three belong to the final key, so this skips the 2682 between them.
    for (int i = 3; i < 2688 - 3; ++i) stream_draw();
    for (u64 &x : r) x = static_cast<u64>(stream_draw());
    EXPECT_EQ(last, (r[0] << 40) ^ (r[1] << 20) ^ r[2]);
    EXPECT_EQ(stream_draw(), after_keys);

    // The stream now stands past the keys, so this shows that a rebuild depends on the seed and
    // not on where the stream was. It also leaves the shared table as the other tests expect it.
    build_zobrist_table(KEY_SEED);
    EXPECT_EQ(zobrist[0][0][0], first);
    EXPECT_EQ(stream_draw(), after_keys);
}

TEST_F(CoreTest, SamePlacementByDifferentOrdersSameSignature) {
    const position p = board("Ed4 Ma2 cd7");
    const step_t e = step(p, "d4", "d5"), m = step(p, "a2", "a3");
    position x, y, z, back1, back2;
    make_move(&p, &x, move_of({e, m}));
    make_move(&p, &y, move_of({m, e}));
    EXPECT_TRUE(same_board(x, y));
    EXPECT_EQ(x.signature, y.signature);
    make_move(&p, &z, move_of({e}));
    EXPECT_NE(z.signature, p.signature);
    // The way back is built from z because d5 is empty in p, and step() would find no piece there.
    make_move(&z, &back1, move_of({step(z, "d5", "d4")}));
    EXPECT_EQ(back1.signature, p.signature) << "a piece stepping away and back";
    make_move(&p, &back2, move_of({e, step(z, "d5", "d4")}));
    EXPECT_EQ(back2.signature, p.signature);
}

// Random games from the default setups: after every unit the incremental signature equals the
// one computed from scratch. Pushes, pulls and trap captures all occur along the way.
TEST_F(CoreTest, SignatureMatchesRecomputationOverRandomGames) {
    // The fixed seed makes the games repeatable, so the game and unit numbers in a failure message
    // lead back to the same position.
    xorshift rng{0x9E3779B97F4A7C15ull};
    int captures = 0, two_step_units = 0;
    for (int game = 0; game < 40; ++game) {
        position cur = board(std::string(DEFAULT_WHITE) + " " + DEFAULT_BLACK);
        for (int unit = 0; unit < 300; ++unit) {
            move_t list[MAX_UNITS];
            const int n = legal_units(cur, list);
            // A side whose pieces are all blocked or frozen has no unit to play, and the game ends
            // there.
            if (n == 0) break;
            const move_t &u = list[rng.below(n)];
            position nxt;
            const int goal = make_move(&cur, &nxt, u);
            // An error in the incremental signature would carry into every later position, so the
            // test stops at the first mismatch.
            ASSERT_EQ(nxt.signature, compute_signature(&nxt))
                << "game " << game << " unit " << unit;
            // Steps move pieces without changing their number, so a drop in the count of occupied
            // squares over both colours is the number of captures in this unit.
            captures +=
                bit_count(cur.bd[0][0] | cur.bd[1][0]) - bit_count(nxt.bd[0][0] | nxt.bd[1][0]);
            two_step_units += u.steps == 2;
            cur = nxt;
            // make_move set nxt.his to the address of cur, and after the copy cur would point to
            // itself.
            cur.his = nullptr;
            if (goal != 0) break;
            // make_move does not end a turn, so the loop does it: after the fourth step, or with a
            // chance of one in four before that. Raising ply hands the move to the other side, and
            // steps starts again from 0.
            if (cur.steps == 4 || rng.below(4) == 0) {
                cur.ply += 1;
                cur.steps = 0;
            }
        }
    }
    // Without these two checks the test could pass while no capture, push or pull was ever played.
    EXPECT_GT(captures, 0);
    EXPECT_GT(two_step_units, 0);
}

// ---------------------------------------------------------------------------------------------
// Generators

TEST_F(CoreTest, DefaultWhiteSetupSingleStepsInOrder) {
    // The order is by type from weakest to strongest, then from the highest square down: f2 (53)
    // comes before c2 (50). The rabbits are missing because the second rank blocks them, and with
    // no enemy on the board there is nothing to push or pull.
    const position p = board(DEFAULT_WHITE);
    EXPECT_EQ(generate(gen_one_step, p),
              (std::vector<std::string>{"Cf2f3", "Cc2c3", "Dg2g3", "Db2b3", "Hh2h3", "Ha2a3",
                                        "Md2d3", "Ee2e3"}));
    EXPECT_TRUE(generate(gen_push_moves, p).empty());
    EXPECT_TRUE(generate(gen_pull_moves, p).empty());
}

// For one piece the targets also run from the highest square down: from e4 that is f4 (37), d4
// (35), e5 (28). A push lists the victim's step first, since it must vacate the square the pusher
// enters; a pull lists the puller first, for the same reason. Victims are not bound by the rabbit
// rule: the black rabbit on d5 can be pushed to d6.
TEST_F(CoreTest, GeneratorOrdersAndFreezing) {
    using v = std::vector<std::string>;
    struct {
        const char *name;
        const char *pieces;
        int ply;
        v steps, pushes, pulls;
    } cases[] = {
        {"white rabbit never steps back", "Re4", 0, v{"Re4f4", "Re4d4", "Re4e5"}, v{}, v{}},
        {"black rabbit never steps back", "re4", 1, v{"re4e3", "re4f4", "re4d4"}, v{}, v{}},
        {"rabbit beside a stronger enemy is frozen", "Re4 ce5", 0, v{}, v{}, v{}},
        {"a friend of any type frees it", "Re4 ce5 Dd4", 0, v{"Re4f4", "Dd4d3", "Dd4c4", "Dd4d5"},
         v{}, v{}},
        {"equal types neither freeze nor push", "Dd4 de4", 0, v{"Dd4d3", "Dd4c4", "Dd4d5"}, v{},
         v{}},
        {"push and pull order around d4", "Ed4 cd5", 0, v{"Ed4d3", "Ed4e4", "Ed4c4"},
         v{"cd5e5 Ed4d5", "cd5c5 Ed4d5", "cd5d6 Ed4d5"},
         v{"Ed4d3 cd5d4", "Ed4e4 cd5d4", "Ed4c4 cd5d4"}},
        {"black pushes and pulls too", "ed5 Cd4", 1, v{"ed5e5", "ed5c5", "ed5d6"},
         v{"Cd4d3 ed5d4", "Cd4e4 ed5d4", "Cd4c4 ed5d4"},
         v{"ed5e5 Cd4d5", "ed5c5 Cd4d5", "ed5d6 Cd4d5"}},
        {"corner victim has one way out", "Eb8 ra8", 0, v{"Eb8b7", "Eb8c8"}, v{"ra8a7 Eb8a8"},
         v{"Eb8b7 ra8b8", "Eb8c8 ra8b8"}},
        {"corner victim boxed in is only pulled", "Eb8 ra8 Ra7", 0, v{"Ra7b7", "Eb8b7", "Eb8c8"},
         v{}, v{"Eb8b7 ra8b8", "Eb8c8 ra8b8"}},
        {"frozen piece neither steps nor pushes nor pulls", "Dd4 rd5 he4", 0, v{}, v{}, v{}},
        {"a friend releases the frozen piece", "Dd4 rd5 he4 Rd3", 0, v{"Rd3e3", "Rd3c3", "Dd4c4"},
         v{"rd5e5 Dd4d5", "rd5c5 Dd4d5", "rd5d6 Dd4d5"}, v{"Dd4c4 rd5d4"}},
        {"steps, pushes and pulls onto unguarded traps are generated", "Ec5 rc4", 0,
         v{"Ec5d5", "Ec5b5", "Ec5c6"}, v{"rc4c3 Ec5c4", "rc4d4 Ec5c4", "rc4b4 Ec5c4"},
         v{"Ec5d5 rc4c5", "Ec5b5 rc4c5", "Ec5c6 rc4c5"}},
    };
    for (const auto &c : cases) {
        const position p = board(c.pieces, c.ply);
        EXPECT_EQ(generate(gen_one_step, p), c.steps) << c.name;
        EXPECT_EQ(generate(gen_push_moves, p), c.pushes) << c.name;
        EXPECT_EQ(generate(gen_pull_moves, p), c.pulls) << c.name;
    }
}

// Whatever room it is given, a generator writes the first entries of its full list and nothing
// beyond the end of the span.
TEST_F(CoreTest, GeneratorsNeverWritePastAShortList) {
    // The position offers each generator more than two entries, so the rooms tried below include
    // lists that are cut short in the middle.
    const position p = board("Ed4 cd5 ce4 Mb2 rb3 rc2 Ha1 Rg7 dg6 Hh7", 0);
    struct {
        const char *name;
        generator gen;
    } gens[] = {
        {"one step", gen_one_step},
        {"push", gen_push_moves},
        {"pull", gen_pull_moves},
    };
    for (const auto &g : gens) {
        move_t full[MAX_UNITS];
        const int total = g.gen(&p, std::span<move_t>(full));
        ASSERT_GT(total, 2) << g.name;
        // The range covers no room at all, every cut, an exact fit and one entry to spare. With a
        // total of 5, room 3 must return 3 and room 6 must return 5.
        for (int room = 0; room <= total + 1; ++room) {
            // The spare entry keeps list[room] inside the array even for a room of MAX_UNITS.
            move_t list[MAX_UNITS + 1];
            memset(list, 0xEE, sizeof list);
            const int n = g.gen(&p, std::span<move_t>(list, static_cast<size_t>(room)));
            EXPECT_EQ(n, std::min(room, total)) << g.name << " room " << room;
            for (int i = 0; i < n; ++i)
                EXPECT_TRUE(moves_equal(&list[i], &full[i])) << g.name << " room " << room;
            // The entry just past the span is compared byte by byte with the filler, so even a
            // partial write to it shows up.
            const unsigned char *past = reinterpret_cast<const unsigned char *>(&list[room]);
            for (size_t b = 0; b < sizeof(move_t); ++b)
                ASSERT_EQ(past[b], 0xEE) << g.name << " wrote past room " << room;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The rules: directions, freezing, settled positions

// The squares of words such as "c4 e4 d5".
u64 squares(const std::string &words) {
    u64 b = 0;
    // Words are two characters and a space, hence the stride of 3; the last word needs no space
    // after it.
    for (size_t i = 0; i + 2 <= words.size(); i += 3) b |= bit(sq(&words[i]));
    return b;
}

TEST_F(CoreTest, StepDirectionsAndRabbitsNeverStepBack) {
    struct {
        const char *name;
        int col, typ;
        const char *from, *to;
    } cases[] = {
        {"white rabbit: no step toward rank 1", WHITE, 1, "d4", "c4 e4 d5"},
        {"black rabbit: no step toward rank 8", BLACK, 1, "d4", "c4 e4 d3"},
        {"white cat: all four", WHITE, 2, "d4", "c4 e4 d5 d3"},
        {"black elephant: all four", BLACK, 6, "d4", "c4 e4 d5 d3"},
        {"white rabbit on rank 8, file a: no wrap", WHITE, 1, "a8", "b8"},
        {"black rabbit on rank 1, file h: no wrap", BLACK, 1, "h1", "g1"},
        {"white rabbit on file h, no wrap to file a", WHITE, 1, "h5", "g5 h6"},
        {"black dog in a corner", BLACK, 3, "a1", "b1 a2"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(move_offset[c.col][c.typ][sq(c.from)], squares(c.to)) << c.name;
}

// A piece is frozen when a stronger enemy stands beside it and no friend does. Diagonal squares do
// not count on either side: in "Rd4 Re5 cd5" the rabbit on e5 gives no help to d4.
TEST_F(CoreTest, Freezing) {
    struct {
        const char *name;
        const char *pieces;
        const char *square;
        int col;
        bool frozen;
    } cases[] = {
        {"beside a stronger enemy, alone", "Rd4 cd5", "d4", WHITE, true},
        {"beside a stronger enemy, a friend beside", "Rd4 Re4 cd5", "d4", WHITE, false},
        {"an enemy of the same strength does not freeze", "Cd4 cd5", "d4", WHITE, false},
        {"a weaker enemy does not freeze", "Cd4 rd5", "d4", WHITE, false},
        {"a stronger enemy two squares away", "Rd4 cd6", "d4", WHITE, false},
        {"black frozen by white", "Ee5 md5", "d5", BLACK, true},
        {"a friend diagonally does not unfreeze", "Rd4 Re5 cd5", "d4", WHITE, true},
        {"an empty square is not frozen", "Rd4 cd5", "a1", WHITE, false},
    };
    for (const auto &c : cases) {
        const position p = board(c.pieces);
        // The colour is passed in, so the black case works although each board here is set up with
        // ply 0.
        EXPECT_EQ(frozen(&p, c.col, sq(c.square)), c.frozen) << c.name;
    }
}

// Settled: well-formed, and no piece on a trap without a piece of its colour beside it.
TEST_F(CoreTest, SettledPositions) {
    struct {
        const char *name;
        const char *pieces;
        bool settled;
    } cases[] = {
        {"no piece on a trap", "Ra1 rh8", true},
        {"a guarded piece on a trap", "Dc3 Cd3", true},
        {"an unguarded piece on a trap", "Dc3 Ra1", false},
        {"guarded only by an enemy", "Df6 rf7", false},
        {"a black piece guarded on each trap", "cc6 dd6 hf6 rf7 rc3 rc2 ef3 mg3", true},
        {"a square held twice", "Ra1 Ca1", false},
    };
    for (const auto &c : cases) {
        const position p = board(c.pieces);
        EXPECT_EQ(settled(&p), c.settled) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// make_move: trap captures, goal test, pass

TEST_F(CoreTest, TrapCapturesAfterEachStep) {
    struct {
        const char *name;
        const char *pieces;
        int ply;
        std::vector<std::pair<const char *, const char *>> steps;  // from, to, in order
        const char *after;                                         // the resulting pieces
    } cases[] = {
        // clang-format off
        {"stepping onto an unguarded trap", "Dc4 Ra1", 0, {{"c4", "c3"}}, "Ra1"},
        {"stepping onto a guarded trap", "Dc4 Cd3", 0, {{"c4", "c3"}}, "Dc3 Cd3"},
        {"the only guard steps away", "Dc3 Hd3", 0, {{"d3", "e3"}}, "He3"},
        {"lost at the step even if guarded again later", "Dc3 Hd3", 0,
            {{"d3", "e3"}, {"e3", "d3"}}, "Hd3"},
        {"pushed enemy on f6; the pusher's pieces do not guard", "Ee5 cf5 Dg6 Df7", 0,
            {{"f5", "f6"}, {"e5", "f5"}}, "Ef5 Dg6 Df7"},
        {"an unguarded piece found on a trap is lost at the first step", "rc6 Ea1", 0,
            {{"a1", "a2"}}, "Ea2"},
        {"whichever side moves", "Rf3 ea8", 1, {{"a8", "b8"}}, "eb8"},
        {"black piece pulled off its guard's side", "ec6 hd6 Ee6", 0,
            {{"e6", "e5"}, {"d6", "e6"}}, "Ee5 he6"},
        // clang-format on
    };
    for (const auto &c : cases) {
        const position p = board(c.pieces, c.ply);
        // The same steps are played twice: one at a time through walk, and later as a single move
        // from p. Both ways must end on the same board.
        position walk = p;
        move_t m{};
        for (auto [from, to] : c.steps) {
            // The piece is looked up in walk, since the second step may start from a square that
            // the first one has just filled.
            const step_t s = step(walk, from, to);
            m.list[m.steps++] = s;
            position next;
            make_move(&walk, &next, move_of({s}));
            walk = next;
        }
        position nxt;
        make_move(&p, &nxt, m);
        const position expected = board(c.after, c.ply);
        EXPECT_TRUE(same_board(nxt, expected)) << c.name << board_text(nxt);
        EXPECT_TRUE(same_board(walk, expected)) << c.name << " (step by step)";
        // The expected signature is computed from scratch for the pieces left over, so this fails
        // if a captured piece's key stays in the incremental one.
        EXPECT_EQ(nxt.signature, expected.signature) << c.name;
    }
}

TEST_F(CoreTest, CaptureOrderWhiteFirstThenHighestTrap) {
    // White pieces on c6 and f3 and a black one on c3, all unguarded: one step removes them
    // white first, traps from the highest square down within a colour.
    position p = board("Dc6 Df3 rc3 Ea1");
    std::vector<std::string> order;
    // The callback is told the colour, type and square of each piece removed, in the order of
    // removal, while p itself is changed in place.
    apply_step(&p, step(p, "a1", "a2"), [&](int c, int typ, int t) {
        order.push_back(std::string(1, PIECE_LETTERS[c * 8 + typ]) + sq_text(t));
    });
    EXPECT_EQ(order, (std::vector<std::string>{"Df3", "Dc6", "rc3"}));
}

// The result is seen from the side to move: 1 when its own rabbit stands on its goal rank, -1 when
// only the opponent's does, 0 otherwise. In "Ra8 rb2" both rabbits end on goal ranks, and black,
// who moved, gets 1.
TEST_F(CoreTest, GoalTest) {
    struct {
        const char *name;
        const char *pieces;
        int ply;
        std::vector<std::pair<const char *, const char *>> steps;
        int result;
    } cases[] = {
        {"white rabbit reaches rank 8 on white's move", "Re7", 0, {{"e7", "e8"}}, 1},
        {"black pushes a white rabbit onto rank 8", "Re7 hd7", 1, {{"e7", "e8"}, {"d7", "e7"}}, -1},
        {"black rabbit reaches rank 1 on black's move", "rb2", 1, {{"b2", "b1"}}, 1},
        {"both sides on their goal ranks: the mover wins", "Ra8 rb2", 1, {{"b2", "b1"}}, 1},
        {"rabbit on the other side's goal rank does not count", "Ra2", 0, {{"a2", "a1"}}, 0},
        {"nothing reached", "Re6", 0, {{"e6", "e7"}}, 0},
    };
    for (const auto &c : cases) {
        const position p = board(c.pieces, c.ply);
        position walk = p;
        move_t m{};
        for (auto [from, to] : c.steps) {
            // make_move plays the steps it is given without asking whether they are legal, which
            // is how the white rabbit can be sent back to a1 in one case.
            m.list[m.steps++] = step(walk, from, to);
            position next;
            make_move(&walk, &next, move_of({m.list[m.steps - 1]}));
            walk = next;
        }
        position nxt;
        EXPECT_EQ(make_move(&p, &nxt, m), c.result) << c.name;
    }
}

TEST_F(CoreTest, MakeMoveRecordsTheMoveAndNeverEndsTheTurn) {
    position root = board("Ed4 cd6", 3);
    // Starting with one step already used shows that steps is added to and not set: one more step
    // gives 2.
    root.steps = 1;
    const move_t m = move_of({step(root, "d4", "d5")});
    position nxt;
    make_move(&root, &nxt, m);
    EXPECT_EQ(nxt.ply, 3);
    EXPECT_EQ(nxt.steps, 2);
    // his is the address of the position passed in and not a copy, so that position must stay
    // alive as long as the history is followed.
    EXPECT_EQ(nxt.his, &root);
    EXPECT_TRUE(moves_equal(&nxt.last_move, &m));

    // The move may be the record's own last_move: it is read before the record is overwritten.
    position again = nxt;
    make_move(&root, &again, again.last_move);
    EXPECT_TRUE(same_board(again, nxt));
}

TEST_F(CoreTest, PassOnlyUsesUpTheTurn) {
    position prev = board("Ra1");
    position p = board("Ed4 cd6", 5);
    p.steps = 2;
    p.his = &prev;
    p.last_move = move_of({step(p, "d4", "d3")});
    position nxt;
    // The filler makes sure that each field checked below was written by make_move and did not
    // merely happen to hold the right value.
    memset(&nxt, 0x33, sizeof nxt);
    EXPECT_EQ(make_move(&p, &nxt, move_t{}), 0);
    EXPECT_TRUE(same_board(nxt, p));
    EXPECT_EQ(nxt.signature, p.signature);
    EXPECT_EQ(nxt.ply, 5);
    // The pass jumps from 2 steps to the full 4 while ply stays at 5. Moving on to the next ply is
    // left to the caller, as in the random games.
    EXPECT_EQ(nxt.steps, 4);
    // A pass adds no link to the history: his and last_move are carried over from p, where a real
    // move would record &p and the move just played.
    EXPECT_EQ(nxt.his, &prev);
    EXPECT_TRUE(moves_equal(&nxt.last_move, &p.last_move));
}

}  // namespace
