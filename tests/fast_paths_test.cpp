// The step search's fast paths against the plain board core: the node list made in one pass,
// its first unit and the killer test found from the rules, the move maker for settled
// positions, the evaluation carried from a position to the next. Each must give exactly what the
// plain generators and make_move give, on positions met in random games from several starts.
#include "search/fast_paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/make_move.h"
#include "core/movegen.h"
#include "core/position.h"
#include "core/zobrist.h"
#include "notation/reader.h"
#include "search/eval.h"
#include "tests/support/xorshift.h"

namespace {

class FastPathsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        build_zobrist_table(1);
        build_move_offsets();
    }
};

position board(const std::string &white, const std::string &black, int ply = 0) {
    position p;
    clear_position(&p);
    std::string w = white, b = black;  // split in place
    bot_insert(&p, w.data(), 0);
    bot_insert(&p, b.data(), 0);
    p.ply = ply;
    return p;
}

// The plain list of the step search: pushes, pulls (when two steps fit), single steps.
std::vector<move_t> plain_units(const position &p, bool two_step, size_t room = MAX_UNITS) {
    std::vector<move_t> list(room);
    const std::span<move_t> out(list);
    int n = 0;
    if (two_step) {
        n += gen_push_moves(&p, out);
        n += gen_pull_moves(&p, out.subspan(static_cast<size_t>(n)));
    }
    n += gen_one_step(&p, out.subspan(static_cast<size_t>(n)));
    list.resize(static_cast<size_t>(n));
    return list;
}

bool same_position(const position &a, const position &b) {
    return memcmp(a.bd, b.bd, sizeof a.bd) == 0 && a.signature == b.signature && a.his == b.his &&
           a.ply == b.ply && a.steps == b.steps && moves_equal(&a.last_move, &b.last_move) &&
           a.trans == b.trans;
}

// Every check of this file on one position. `others` are units of other positions, to be told
// apart from the position's own by the killer test.
void check_position(const position &p, const std::vector<move_t> &others) {
    for (const bool two_step : {false, true}) {
        SCOPED_TRACE(two_step ? "pushes and pulls too" : "single steps only");
        const std::vector<move_t> plain = plain_units(p, two_step);

        // The list made in one pass, also when the room ends inside it.
        for (const size_t room : {static_cast<size_t>(MAX_UNITS), plain.size(), plain.size() / 2}) {
            std::vector<move_t> list(room + 1);
            memset(list.data(), 0xEE, list.size() * sizeof(move_t));
            const int n = gen_search_units(&p, std::span<move_t>(list.data(), room), two_step);
            ASSERT_EQ(n, static_cast<int>(std::min(room, plain.size()))) << "room " << room;
            for (int i = 0; i < n; ++i) ASSERT_TRUE(moves_equal(&list[i], &plain[i])) << i;
            const auto *past = reinterpret_cast<const unsigned char *>(&list[room]);
            for (size_t b = 0; b < sizeof(move_t); ++b) ASSERT_EQ(past[b], 0xEE) << "room " << room;
        }

        // Its first unit.
        move_t first{};
        ASSERT_EQ(first_search_unit(&p, &first, two_step), !plain.empty());
        if (!plain.empty()) {
            ASSERT_TRUE(moves_equal(&first, &plain[0]));
        }

        // Nothing is cut off by the room when the fit test says so.
        if (search_units_fit(&p, two_step)) {
            ASSERT_EQ(plain.size(), plain_units(p, two_step, 4096).size());
        }

        // The killer test: the list's own units, and those of other positions only when equal
        // to one of them.
        for (const move_t &m : plain) ASSERT_TRUE(search_units_hold(&p, m, two_step));
        for (const move_t &m : others) {
            bool listed = false;
            for (const move_t &q : plain) listed = listed || moves_equal(&m, &q);
            ASSERT_EQ(search_units_hold(&p, m, two_step), listed);
        }
    }

    // The move maker for settled positions, and the signature of a unit found without making
    // it, with the pieces it loses (the search's duplicate test and its horizon use them).
    ASSERT_TRUE(settled(&p));
    for (const move_t &m : plain_units(p, true)) {
        position a, b;
        const int ra = make_move_settled(&p, &a, m);
        const int rb = make_move(&p, &b, m);
        ASSERT_EQ(ra, rb);
        ASSERT_TRUE(same_position(a, b));
        if (m.steps == 1) {
            ASSERT_EQ(signature_after_settled(&p, m.list[0]), b.signature);
        }
        ASSERT_TRUE(is_unit(m));
        u64 lost = ~u64{0};
        ASSERT_EQ(unit_signature_settled(&p, m, &lost), b.signature);
        const u64 before = p.bd[0][0] | p.bd[1][0], after = b.bd[0][0] | b.bd[1][0];
        ASSERT_EQ(bit_count(before) - bit_count(lost), bit_count(after));
        ASSERT_EQ(lost & after, 0u);

        // What the search's horizon and the shares it hands down take from a unit: the rabbit it
        // moves, if any, decides the goal test (no goal rank holds a trap), and the shares after
        // it follow from those before it, with the rabbit's reward alone where it captures
        // nothing.
        const step_t *r = search::rabbit_step(m);
        bool moves_rabbit = false;
        for (int i = 0; i < m.steps; ++i) moves_rabbit = moves_rabbit || m.list[i].typ == 1;
        ASSERT_EQ(r != nullptr, moves_rabbit);
        const bool goal = r != nullptr && (bit(r->tsq) & win_rank[r->col]) != 0;
        ASSERT_EQ(rb, goal ? (r->col == (p.ply & 1) ? 1 : -1) : 0);
        const search::eval_shares made = search::shares_of(&b);
        const search::eval_shares carried = search::shares_after(&p, search::shares_of(&p), m);
        ASSERT_EQ(carried.of[0], made.of[0]);
        ASSERT_EQ(carried.of[1], made.of[1]);
        if (lost == 0) {
            search::eval_shares sh = search::shares_of(&p);
            if (r != nullptr) sh.of[r->col] += search::reward_change(*r);
            ASSERT_EQ(sh.of[0], made.of[0]);
            ASSERT_EQ(sh.of[1], made.of[1]);
        }
        for (const int s : {0, 1})
            ASSERT_EQ(search::score_of(made, s), search::eval(&b) * (s == (b.ply & 1) ? 1 : -1));
    }
}

// Random games from `start`, turns of four steps made of the units the search would try; every
// position after the first step is checked, and the units of earlier positions serve as other
// positions' units.
int play_randomly(const position &start, unsigned seed, int games, int steps) {
    EXPECT_TRUE(well_formed(&start));
    int checked = 0;
    testing_support::xorshift rng{0x9E3779B97F4A7C15ull * (seed + 1)};
    std::vector<position> line(static_cast<size_t>(steps) + 1);
    for (int g = 0; g < games; ++g) {
        line[0] = start;
        line[0].steps = 0;
        std::vector<move_t> others;
        for (int k = 0; k < steps; ++k) {
            position &p = line[static_cast<size_t>(k)];
            const std::vector<move_t> units = plain_units(p, p.steps <= 2);
            if (units.empty()) break;
            const move_t m = units[static_cast<size_t>(rng.below(static_cast<int>(units.size())))];
            position &q = line[static_cast<size_t>(k) + 1];
            if (make_move(&p, &q, m) != 0) break;  // a rabbit reached its goal
            if (q.steps == 4) {
                q.steps = 0;
                q.ply += 1;
            }
            EXPECT_TRUE(well_formed(&q));
            SCOPED_TRACE("game " + std::to_string(g) + ", step " + std::to_string(k + 1));
            check_position(q, others);
            if (::testing::Test::HasFatalFailure()) return checked;
            ++checked;
            for (int i = 0; i < 6 && !units.empty(); ++i)
                others.push_back(
                    units[static_cast<size_t>(rng.below(static_cast<int>(units.size())))]);
            if (others.size() > 60) others.erase(others.begin(), others.begin() + 30);
        }
    }
    return checked;
}

const char *const WHITE_SETUP = "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2";
const char *const BLACK_SETUP = "ra8 rb8 rc8 rd8 re8 rf8 rg8 rh8 ha7 db7 cc7 ed7 me7 cf7 dg7 hh7";

TEST_F(FastPathsTest, AgreeWithThePlainCoreInRandomGames) {
    struct {
        const char *name;
        const char *white, *black;
        int ply;
    } starts[] = {
        {"both default setups", WHITE_SETUP, BLACK_SETUP, 0},
        // Pieces in contact around the traps, some of them frozen, black to move.
        {"contact", "Ra1 Rb2 Rc1 Dc2 Cd3 He3 Mf4 Ee4 Rg2 Rh1", "rc6 dd6 ce5 he6 md5 ef5 rg6 rh7",
         1},
        // Few pieces and open space, with an unguarded piece left on a trap at the start.
        {"late game", "Rc3 Ea1 Hh4 Rb5", "rg7 ef6 cc8 rd2", 0},
        // Sixteen pieces that all push and pull, more than a list is known to hold room for.
        {"crowded", "Ea1 Eb2 Ec3 Ed4 Ee5 Ef6 Eg7 Eh8 Ma8 Mb7 Hc6 Hd5 De4 Df3 Cg2 Ch1",
         "ra2 rh5 rb3 ra4 rc4 rd3 rc5 rd6 re7 rf8 rg6 rh7 rf5 rg4 rh3 re2", 0},
    };
    for (unsigned i = 0; i < std::size(starts); ++i) {
        SCOPED_TRACE(starts[i].name);
        const int checked =
            play_randomly(board(starts[i].white, starts[i].black, starts[i].ply), i, 6, 40);
        if (HasFatalFailure()) return;
        EXPECT_GE(checked, 100);  // the games went on long enough to test something
    }
}

// A square holding two pieces, or a union board that is not the union of its type boards, is
// not well-formed: the fast paths are not used there.
TEST_F(FastPathsTest, WellFormedPositions) {
    position p = board(WHITE_SETUP, BLACK_SETUP);
    EXPECT_TRUE(well_formed(&p));
    position twice = board("Ra1 Ca1", "rh8");
    EXPECT_FALSE(well_formed(&twice));
    position both = board("Ra1", "ra1");
    EXPECT_FALSE(well_formed(&both));
    position ghost = p;
    ghost.bd[WHITE][0] |= bit(alg2index("e4"));
    EXPECT_FALSE(well_formed(&ghost));
    EXPECT_FALSE(search_units_fit(&ghost, true));
}

}  // namespace
