// The evaluation, the step search and the root search, run in-process on small positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/make_move.h"
#include "core/movegen.h"
#include "core/position.h"
#include "core/stream.h"
#include "core/zobrist.h"
#include "driver/setup.h"
#include "notation/reader.h"
#include "notation/writer.h"
#include "search/eval.h"
#include "search/step_search.h"
#include "tests/support/board.h"

namespace {

using search::DUPLICATE;
using search::NO_SCORE;

step_t step_of(const position &p, const char *from, const char *to) {
    const int f = alg2index(from);
    const int col = type_of(&p, WHITE, f) ? WHITE : BLACK;
    return step_t{f, alg2index(to), type_of(&p, col, f), col};
}

// One step of the piece on `from`.
move_t one(const position &p, const char *from, const char *to) {
    move_t m{};
    m.steps = 1;
    m.list[0] = step_of(p, from, to);
    return m;
}

position after(const position &p, const move_t &m) {
    position n;
    make_move(&p, &n, m);
    return n;
}

std::string text(const move_t &m) {
    std::string s;
    for (int i = 0; i < m.steps; ++i) {
        char a[3], b[3];
        alg(a, m.list[i].fsq);
        alg(b, m.list[i].tsq);
        s += std::string(s.empty() ? "" : " ") + a + "-" + b;
    }
    return s;
}

std::vector<std::string> texts(const pv_t &line) {
    std::vector<std::string> v;
    for (int i = 0; i < line.count; ++i) v.push_back(text(line.pv[i]));
    return v;
}

const std::string FULL_WHITE = DEFAULT_SETUP_WHITE;
const std::string FULL_BLACK = DEFAULT_SETUP_BLACK;

std::string replace(std::string s, const std::string &from, const std::string &to) {
    s.replace(s.find(from), from.size(), to);
    return s;
}

class SearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        build_zobrist_table(1);
        build_move_offsets();
    }
    void SetUp() override { fresh(); }
    // A fresh searcher without limits, its clock started.
    void fresh() {
        worker = std::make_unique<search::searcher>(search::search_limits{});
        worker->start_time = seconds();
    }
    // A position with the pieces of two setup texts (any squares), at the start of a turn of the
    // root side, using the searcher's table of turn level 0.
    position board(const std::string &white, const std::string &black, int ply = 0) const {
        position p = testing_support::board(white + " " + black, ply);
        p.trans = worker->trans_tabs[0];
        return p;
    }
    // Searches `move` from p with a full window; line receives the continuation.
    int full(const position &p, int depth, int ssteps, const move_t &move, int level = 0) {
        return worker->srch(&p, NO_SCORE, -NO_SCORE, depth, ssteps, move, &line, level);
    }
    std::unique_ptr<search::searcher> worker;
    pv_t line{};
};

// ---- evaluation ----

struct eval_case {
    const char *name;
    std::string white, black;
    int white_to_move;  // the score with white to move; with black to move it is the negation
};

TEST_F(SearchTest, EvalScoresMaterialAndRabbitAdvanceAntisymmetrically) {
    const eval_case cases[] = {
        {"full sets on their home ranks", FULL_WHITE, FULL_BLACK, 0},
        {"one white rabbit two ranks up", replace(FULL_WHITE, "Ra1", "Ra3"), FULL_BLACK, 8},
        {"white lost a C: 9 x 35 against 9 x 37", replace(FULL_WHITE, " Cc2", ""), FULL_BLACK, -18},
        {"black lost a rabbit: 8 x 36 against 9 x 37", FULL_WHITE, replace(FULL_BLACK, "ra8 ", ""),
         45},
        {"both sides advanced", "Rc5 Rd7 Ee2", "rf4 rg2 mh8",
         (3 * 8 + 64 + 216) - (3 * 7 + 64 + 216)},
        {"no rabbits: factor 1, no advancement", "Ee8 Mh1 Ca1", "dd4", 13 - 3},
        {"a side without pieces", "", FULL_BLACK, -333},
        {"empty board", "", "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        position w = board(c.white, c.black, 0);
        position b = board(c.white, c.black, 1);
        EXPECT_EQ(search::eval(&w), c.white_to_move);
        EXPECT_EQ(search::eval(&b), -c.white_to_move);
    }
}

TEST_F(SearchTest, EvalRewardsEachRabbitWithTheCubeOfItsAdvance) {
    const int reward[8] = {0, 1, 8, 27, 64, 125, 216, 343};
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE("ranks advanced: " + std::to_string(k));
        // A lone rabbit is worth (1 + 1) x 1 plus its reward; non-rabbits earn nothing.
        const std::string white_rank = std::to_string(1 + k), black_rank = std::to_string(8 - k);
        position w = board("Rd" + white_rank + " Hf" + white_rank, "");
        EXPECT_EQ(search::eval(&w), 2 * (1 + 4) + reward[k]);
        position b = board("", "rd" + black_rank + " hf" + black_rank);
        EXPECT_EQ(search::eval(&b), -(2 * (1 + 4) + reward[k]));
    }
}

// ---- step search ----

TEST_F(SearchTest, GoalOnSecondStepScoresWinAtOnce) {
    position p = board("Re6 Ea1", "rh8");
    // One step from the horizon, so the goal on e8 is the only win (f8 would also be one).
    EXPECT_EQ(full(p, 1, 1, one(p, "e6", "e7")), 99999);
    EXPECT_EQ(texts(line), std::vector<std::string>{"e7-e8"});

    // The call that makes the goal step itself answers 99999 and searches nothing below it. A new
    // generation, as each iteration opens, so the goal board is not a duplicate of the first.
    ++worker->age[0];
    position p1 = after(p, one(p, "e6", "e7"));
    EXPECT_EQ(full(p1, 2, 2, one(p1, "e7", "e8")), 99999);
    EXPECT_EQ(line.count, 0);
}

TEST_F(SearchTest, GoalOnFourthStepIsALossSeenFromTheNextTurn) {
    position p3 = board("Re7 Ea1", "rh8");
    p3.steps = 3;
    EXPECT_EQ(full(p3, 0, 4, one(p3, "e7", "e8")), -99998);

    // Three steps above it the caller has turned it back into a win one turn away.
    ++worker->age[0];
    position p = board("Re4 Ea1", "rh8");
    EXPECT_EQ(full(p, 3, 1, one(p, "e4", "e5")), 99998);
    EXPECT_EQ(texts(line), (std::vector<std::string>{"e5-e6", "e6-e7", "e7-e8"}));
}

struct decided_case {
    const char *name;
    const char *white, *black;
    int ply, steps, level;
    move_t (*move)(const position &);
    int expected;
};

TEST_F(SearchTest, DecidedPositionsScoreByTheTurnsCompleted) {
    const decided_case cases[] = {
        {"own goal inside the root turn", "Re7", "rh8", 0, 1, 0,
         [](const position &p) { return one(p, "e7", "e8"); }, 99999},
        {"own goal inside a later turn", "Ra1", "re2", 1, 1, 1,
         [](const position &p) { return one(p, "e2", "e1"); }, 99998},
        {"own goal ending the turn", "Re7", "rh8", 0, 3, 0,
         [](const position &p) { return one(p, "e7", "e8"); }, -99998},
        {"enemy rabbit pushed onto its goal", "Re7", "de6", 1, 1, 1,
         [](const position &p) {
             move_t m{};
             m.steps = 2;
             m.list[0] = step_of(p, "e7", "e8");
             m.list[1] = step_of(p, "e6", "e7");
             return m;
         },
         1 - 99999},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        worker->age[c.level] = 1;
        position p = board(c.white, c.black, c.ply);
        p.steps = c.steps;
        p.trans = worker->trans_tabs[c.level];
        EXPECT_EQ(full(p, 2, c.steps + 1, c.move(p), c.level), c.expected);
    }
}

TEST_F(SearchTest, SecondStepOrderReachingTheSameBoardIsADuplicate) {
    position p = board("Rb1 Rg1", "rd7");
    const move_t x = one(p, "b1", "b2"), y = one(p, "g1", "g2");
    position px = after(p, x), py = after(p, y);

    EXPECT_NE(full(px, 0, 2, y), DUPLICATE);
    EXPECT_EQ(full(py, 0, 2, x), DUPLICATE);
    EXPECT_EQ(full(px, 0, 2, y), DUPLICATE);

    // A new generation of the table forgets what was reached.
    ++worker->age[0];
    EXPECT_NE(full(py, 0, 2, x), DUPLICATE);
}

TEST_F(SearchTest, SameBoardAfterTwoAndAfterFourStepsIsSearchedBothTimes) {
    ++worker->age[1];  // as when the second turn of the tree starts
    position s1 = board("Dd2 Ea1", "rh8");
    s1.steps = 1;
    s1.trans = worker->trans_tabs[1];
    position s3 = board("Dd4 Ea1", "rh8");
    s3.steps = 3;
    s3.trans = worker->trans_tabs[1];
    const move_t to_d3_second = one(s1, "d2", "d3"), to_d3_fourth = one(s3, "d4", "d3");

    EXPECT_NE(full(s1, 0, 6, to_d3_second, 1), DUPLICATE);
    EXPECT_EQ(full(s1, 0, 6, to_d3_second, 1), DUPLICATE);
    EXPECT_NE(full(s3, 0, 8, to_d3_fourth, 1), DUPLICATE);
    // Both keys live in the board's one slot: the later arrival evicted the earlier.
    EXPECT_NE(full(s1, 0, 6, to_d3_second, 1), DUPLICATE);
}

struct repetition_case {
    const char *name;
    const char *first_steps;  // made before the tested step, "from-to" words
    const char *last;         // the step searched
    int depth;
    int level;
    bool ignored;
};

TEST_F(SearchTest, RootSideTurnRecreatingAnEarlierBoardIsIgnored) {
    // The game before the root: the same pieces with the D two squares further up.
    position before_root = board("Dd4 Ee2", "rh8");
    const repetition_case cases[] = {
        {"turn ending on the root board", "d2-d3 d3-d2 e2-e3", "e3-e2", 0, 0, true},
        {"turn ending on a board of the game", "e2-e3 d2-d3 d3-d4", "e3-e2", 0, 0, true},
        {"horizon inside the turn on the root board", "d2-d3", "d3-d2", 0, 0, true},
        {"the same board before the horizon", "d2-d3", "d3-d2", 1, 0, false},
        {"a later turn of the tree", "d2-d3 d3-d2 e2-e3", "e3-e2", 0, 1, false},
    };
    auto step = [](const position &p, const std::string &w) {
        return one(p, w.substr(0, 2).c_str(), w.substr(3, 2).c_str());
    };
    for (const bool noted : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (noted ? ", game noted" : ", chain walked"));
            fresh();
            worker->age[c.level] = 1;
            position chain[4];
            chain[0] = board("Dd2 Ee2", "rh8");
            chain[0].his = &before_root;
            chain[0].trans = worker->trans_tabs[c.level];
            int n = 0;
            std::istringstream words(c.first_steps);
            for (std::string w; words >> w; ++n) chain[n + 1] = after(chain[n], step(chain[n], w));
            if (noted) worker->note_game(&chain[0]);
            const int sc = full(chain[n], c.depth, n + 1, step(chain[n], c.last), c.level);
            EXPECT_EQ(sc == DUPLICATE, c.ignored) << sc;
        }
    }
}

// The noted game takes as many slots as its length needs: a game of 300 boards before the root
// is held whole, and noting a shorter game after it forgets the longer one.
TEST_F(SearchTest, LongGameBeforeTheRootIsHeldWhole) {
    // Game board k: a white E on a8 ... g8 and a white D on one of the squares below, never the
    // turn's last board (Dd4 Ee2); that board replaces game board `at` (-1: none).
    auto game_of = [this](int at) {
        std::vector<position> game(300);
        for (int k = 0; k < 300; ++k) {
            char e[3], d[3];
            alg(e, k / 48);
            alg(d, 16 + k % 48);
            game[static_cast<size_t>(k)] =
                k == at ? board("Dd4 Ee2", "rh8") : board(std::string("E") + e + " D" + d, "rh8");
            if (k > 0) game[static_cast<size_t>(k) - 1].his = &game[static_cast<size_t>(k)];
        }
        return game;
    };
    // The turn "e2-e3 d2-d3 d3-d4 e3-e2" from Dd2 Ee2 behind the game; whether it is ignored.
    auto turn_ignored = [this](const position *game, bool noted) {
        ++worker->age[0];
        position chain[4];
        chain[0] = board("Dd2 Ee2", "rh8");
        chain[0].his = game;
        const char *steps[3][2] = {{"e2", "e3"}, {"d2", "d3"}, {"d3", "d4"}};
        for (int i = 0; i < 3; ++i)
            chain[i + 1] = after(chain[i], one(chain[i], steps[i][0], steps[i][1]));
        if (noted) worker->note_game(&chain[0]);
        return full(chain[3], 0, 4, one(chain[3], "e3", "e2")) == DUPLICATE;
    };
    struct long_game_case {
        const char *name;
        int at;
        bool ignored;
    };
    const long_game_case cases[] = {
        {"the board just before the root", 0, true},
        {"the board 290 moves back", 290, true},
        {"the board nowhere in the game", -1, false},
    };
    for (const bool noted : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (noted ? ", game noted" : ", chain walked"));
            fresh();
            const std::vector<position> game = game_of(c.at);
            EXPECT_EQ(turn_ignored(&game[0], noted), c.ignored);
        }
    }
    // One searcher notes a game holding the board, then games without it: as long, and shorter.
    fresh();
    const std::vector<position> with_board = game_of(290), without = game_of(-1);
    EXPECT_TRUE(turn_ignored(&with_board[0], true));
    EXPECT_FALSE(turn_ignored(&without[0], true));
    EXPECT_FALSE(turn_ignored(&without[250], true));
}

TEST_F(SearchTest, NodeWithoutMovesScoresNoScoreWithEmptyLine) {
    // Stepping the D away leaves the rabbit frozen under the c and the D frozen by the h.
    position p = board("Re4 Dd4", "ce5 hd2");
    line.count = 5;
    EXPECT_EQ(full(p, 3, 1, one(p, "d4", "d3")), NO_SCORE);
    EXPECT_EQ(line.count, 0);

    // A turn that leaves the opponent no step: the opponent's node has no moves.
    position p3 = board("Db4", "ra5");
    p3.steps = 3;
    EXPECT_EQ(full(p3, 2, 4, one(p3, "b4", "a4")), NO_SCORE);
    EXPECT_EQ(line.count, 0);
}

struct killer_case {
    const char *name;
    const char *white;
    const char *killer;  // the killer's squares, "" for none
    bool random_play;
    int depth;
    const char *best_first;
};

TEST_F(SearchTest, KillerOfTheStepPlyIsSwappedToTheFront) {
    // Either rabbit can run three ranks; of equal scores the first searched stays best, so the
    // line shows which one went first. After the E's step e1-d1, moves come in generation order:
    // without the C h2-g2, h2-h3, a2-b2, a2-a3; with the C on g2 h2-h3, a2-b2, a2-a3; then the
    // C's and the E's steps.
    const killer_case cases[] = {
        {"generation order without a killer", "Ra2 Rh2 Ee1", "", false, 3, "h2-h3"},
        {"killer first", "Ra2 Rh2 Ee1", "a2a3", false, 3, "a2-a3"},
        {"random play uses no killer", "Ra2 Rh2 Ee1", "a2a3", true, 3, "h2-h3"},
        {"no killer two steps from the horizon", "Ra2 Rh2 Ee1", "a2a3", false, 2, "h2-h3"},
        {"first move blocked to its best", "Ra2 Rh2 Cg2 Ee1", "", false, 3, "h2-h3"},
        // The former first move takes the killer's place at the end, behind a2-a3.
        {"former first move takes the killer's place", "Ra2 Rh2 Cg2 Ee1", "d1c1", false, 3,
         "a2-a3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        worker->limits.playrand = c.random_play ? 1 : 0;
        const position p = board(c.white, "rd7");
        const move_t m = one(p, "e1", "d1");
        const position pm = after(p, m);
        const std::string k = c.killer;
        if (!k.empty()) worker->kill[1] = one(pm, k.substr(0, 2).c_str(), k.substr(2).c_str());
        full(p, c.depth, 1, m);
        ASSERT_GT(line.count, 0);
        EXPECT_EQ(text(line.pv[0]), c.best_first);
    }
}

TEST_F(SearchTest, CutOffStoresTheMoveAsKillerOfItsStepPly) {
    const position p = board("Ra2 Rh2 Ee1", "rd7");
    const move_t m = one(p, "e1", "d1");
    // Any score reaches this beta: the first move searched cuts off.
    const int sc = worker->srch(&p, NO_SCORE, NO_SCORE + 1, 3, 1, m, &line, 0);
    EXPECT_GT(sc, NO_SCORE);
    EXPECT_EQ(text(worker->kill[1]), "h2-g2");
    EXPECT_EQ(worker->kill[0].steps, 0);
}

TEST_F(SearchTest, AbortedSearchMakesNoMove) {
    const position p = board("Ra2 Rh2 Ee1", "rd7");
    worker->abort_flag = 1;
    line.count = 3;
    EXPECT_EQ(full(p, 6, 1, one(p, "e1", "d1")), 0);
    EXPECT_EQ(line.count, 0);
    EXPECT_EQ(worker->nodec, 0u);
}

TEST_F(SearchTest, ClockReadEvery65536CallsStopsTheSearch) {
    position p = board(FULL_WHITE, FULL_BLACK);
    worker->limits.time_level = 0.0;  // spent as soon as the clock is read
    pv_t main_line{};
    worker->root(&p, 2, &main_line);
    EXPECT_EQ(worker->abort_flag, 0);  // far fewer than 65536 calls
    for (int d = 3; d <= 10 && !worker->abort_flag; ++d) worker->root(&p, d, &main_line);
    ASSERT_EQ(worker->abort_flag, 1);
    // Calls 1 ... 65535 each made their move of one or two steps; the 65536th made none.
    EXPECT_GE(worker->nodec, 65535u);
    EXPECT_LE(worker->nodec, 2u * 65535u);
}

// ---- root search ----

TEST_F(SearchTest, RootKeepsItsShuffledListAndPutsThePreviousBestFirst) {
    // Seeds until the best first move lies behind the second place, so that moving it to the
    // front differs from exchanging it with the first move.
    for (unsigned seed = 1; seed <= 50; ++seed) {
        fresh();
        stream_seed(seed);
        position p = board(FULL_WHITE, FULL_BLACK);
        pv_t main_line{};

        worker->root(&p, 2, &main_line);
        std::vector<std::string> first;
        for (const move_t &m : worker->root_moves()) first.push_back(text(m));
        const std::string best = text(main_line.pv[0]);
        const auto at = std::find(first.begin(), first.end(), best) - first.begin();
        if (at < 2) continue;

        std::vector<std::string> sorted = first;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::string>{"a2-a3", "b2-b3", "c2-c3", "d2-d3", "e2-e3",
                                                    "f2-f3", "g2-g3", "h2-h3"}));

        worker->root(&p, 3, &main_line);
        std::vector<std::string> second;
        for (const move_t &m : worker->root_moves()) second.push_back(text(m));
        std::vector<std::string> expected{best};
        for (const auto &s : first)
            if (s != best) expected.push_back(s);
        EXPECT_EQ(second, expected);
        return;
    }
    FAIL() << "no seed put the best first move behind the second place";
}

TEST_F(SearchTest, ScrambleDrawsOncePerMoveAndKeepsTheMoves) {
    const position p = board(FULL_WHITE, FULL_BLACK);
    move_t list[MAX_UNITS];
    const int lc = gen_one_step(&p, std::span<move_t>(list, MAX_UNITS));
    std::vector<std::string> before;
    for (int i = 0; i < lc; ++i) before.push_back(text(list[i]));

    stream_seed(5);
    search::scramble(lc, list);
    const int next = stream_draw();
    stream_seed(5);
    for (int i = 0; i < lc; ++i) stream_draw();
    EXPECT_EQ(stream_draw(), next);

    std::vector<std::string> after_list;
    for (int i = 0; i < lc; ++i) after_list.push_back(text(list[i]));
    EXPECT_TRUE(std::is_permutation(before.begin(), before.end(), after_list.begin()));

    // Each place is exchanged with one drawn from the whole list. Seed 3 draws stream_draw() % 4 as
    // 2, 1, 0, 0: ABCD -> CBAD -> CBAD -> ABCD -> DBCA.
    move_t four[4] = {list[0], list[1], list[2], list[3]};
    stream_seed(3);
    search::scramble(4, four);
    EXPECT_EQ(
        (std::vector<std::string>{text(four[0]), text(four[1]), text(four[2]), text(four[3])}),
        (std::vector<std::string>{text(list[3]), text(list[1]), text(list[2]), text(list[0])}));

    // An empty list draws nothing.
    stream_seed(5);
    search::scramble(0, list);
    const int first = stream_draw();
    stream_seed(5);
    EXPECT_EQ(stream_draw(), first);
}

TEST_F(SearchTest, PvAppendKeepsOrderAndNeverPassesThirtyTwoMoves) {
    const position p = board("Ea1", "");
    const move_t m1 = one(p, "a1", "a2"), m2 = one(p, "a1", "b1");
    struct {
        int a, b, expected;
    } cases[] = {{0, 3, 3}, {5, 0, 5}, {30, 5, 32}, {32, 1, 32}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " + " + std::to_string(c.b));
        pv_t a{}, b{};
        a.count = c.a;
        for (int i = 0; i < c.a; ++i) a.pv[i] = m1;
        b.count = c.b;
        for (int i = 0; i < c.b; ++i) b.pv[i] = m2;
        search::pv_append(&a, &b);
        EXPECT_EQ(a.count, c.expected);
        for (int i = 0; i < a.count; ++i) EXPECT_EQ(text(a.pv[i]), text(i < c.a ? m1 : m2));
    }
}

}  // namespace
