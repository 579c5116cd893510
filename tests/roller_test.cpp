// roller's move chooser: the list of every move of the turn, the draws and filters, and the
// built program end to end.
#include "random/roller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/make_move.h"
#include "core/movegen.h"
#include "core/position.h"
#include "core/rules.h"
#include "core/stream.h"
#include "core/zobrist.h"
#include "driver/settings.h"
#include "driver/setup.h"
#include "notation/reader.h"
#include "notation/writer.h"
#include "random/turn_list.h"
#include "tests/support/board.h"
#include "tests/support/reference_rules.h"
#include "tests/support/run.h"

namespace {

namespace ref = reference_rules;
using testing_support::board;
using testing_support::read_file;
using testing_support::replay_text;
using testing_support::roller_path;
using testing_support::run_in;
using testing_support::temp_dir;
using testing_support::write_file;

const std::string DATA = BOTS_ROLLER_DATA;

// The position a record file asks a move for: its setups and move lines replayed.
position from_record(const std::string &path) { return replay_text(read_file(path)); }

std::string text_of(const position &p, const move_t &m) {
    position after;
    char buf[MOVE_TEXT_MAX];
    notate_make(&p, &after, m, buf);
    return buf;
}

// A small generator for test positions, apart from the C library's stream the bots draw from.
struct test_stream {
    unsigned long long s;
    unsigned next(unsigned n) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<unsigned>(s % n);
    }
};

// Up to `per_side` pieces of a real set for each side on random squares, no rabbit already on
// its goal rank and no piece unguarded on a trap. (No game reaches the latter; from it, a push or
// pull by that piece would move it after it is lost, which the rules of a real board cannot
// state.)
position random_position(test_stream &g, int per_side, int ply) {
    static const char SET[] = "EMHHDDCCRRRRRRRR";
    for (;;) {
        std::string words;
        std::array<int, 64> colour_at;
        colour_at.fill(-1);
        for (int c = 0; c < 2; ++c) {
            const int n = 1 + static_cast<int>(g.next(static_cast<unsigned>(per_side)));
            for (int k = 0; k < n; ++k) {
                char letter = SET[g.next(16)];
                int sq;
                do sq = static_cast<int>(g.next(64));
                while (colour_at[sq] >= 0 || (letter == 'R' && sq / 8 == (c == 0 ? 0 : 7)));
                colour_at[sq] = c;
                if (c == 1) letter = static_cast<char>(letter - 'A' + 'a');
                words += std::string(1, letter) + "abcdefgh"[sq % 8] + "87654321"[sq / 8] + " ";
            }
        }
        bool unguarded = false;
        for (int trap = 0; trap < 64; ++trap) {
            if ((TRAP_SQUARES & bit(trap)) == 0 || colour_at[trap] < 0) continue;
            bool guarded = false;
            for (int d : {-8, -1, 1, 8}) {
                const int n = trap + d;
                guarded |= colour_at[n] == colour_at[trap];
            }
            unguarded |= !guarded;
        }
        if (!unguarded) return board(words, ply);
    }
}

class RollerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        build_zobrist_table(20240601);
        build_move_offsets();
    }
    settings options;  // roller's: no filter and no debug lines unless a test sets them
};

// A one-file world: a white elephant above a black rabbit on file a, every square of file b
// held by a black elephant (equal, so it neither freezes nor can be moved), `blocker` optionally
// closing file a further down.
position column(const std::string &blocker = "") {
    return board("Ea8 ra7 eb8 eb7 eb6 eb5 eb4 eb3 eb2 eb1 " + blocker);
}

// --- Counting -----------------------------------------------------------------------------

struct counted_case {
    const char *name;
    position start;
    int size;    // entries, erased ones included; -1: not counted by hand
    int unique;  // distinct positions reached
};

TEST_F(RollerTest, HandCountedPositionsGiveTheirDistinctMoves) {
    const counted_case cases[] = {
        // Every square within four steps of a8 (15 with a8 itself, reached by going and coming
        // back) except c6, where the lone elephant is lost. The empty board left has signature
        // 0, never found, so both arrivals at c6 (from b6 and from c7) count: 14 + 2.
        {"lone elephant in a corner", board("Ea8"), -1, 16},
        // From d4 a rabbit goes east, west and north only: 8 squares of rank 4 (d4 itself by
        // going and coming back), 7 of rank 5, b6 d6 e6, c7 d7 e7 and d8: 22. It is lost on c6
        // (from c5 and d6, three steps) and on f6 (from e6 and f5, four steps): 4 more.
        {"lone rabbit", board("Rd4"), -1, 26},
        // Push a7 down (2 steps); then the elephant steps back up (3), pushes again (4) or pulls
        // the rabbit back (4, the start again); from the 3-step position stepping down repeats
        // the 2-step one (erased).
        {"push and pull on one file", column(), 5, 4},
        // With a5 held no second push exists.
        {"push and pull on a closed file", column("ea5"), 4, 3},
        // The only step puts the rabbit on the goal rank; it is not extended along rank 8.
        {"rabbit whose only step reaches the goal", board("Ra7 rb7"), 1, 1},
        // A rabbit frozen by the elephant beside it: no step at all.
        {"frozen rabbit", board("Rh1 eg1"), 0, 0},
    };
    for (const counted_case &c : cases) {
        SCOPED_TRACE(c.name);
        turn_list full;
        ASSERT_TRUE(full.build(c.start, true));
        if (c.size >= 0) {
            EXPECT_EQ(full.size(), c.size);
        }
        EXPECT_EQ(full.unique(), c.unique);
        turn_list lazy;
        ASSERT_TRUE(lazy.build(c.start, false));
        EXPECT_EQ(lazy.size(), full.size());
        EXPECT_EQ(lazy.max_steps(), full.max_steps());
    }
}

TEST_F(RollerTest, GoalMoveIsListedButNotExtended) {
    const position p = board("Ra7 rb7");
    turn_list list;
    ASSERT_TRUE(list.build(p, true));
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(text_of(p, list.move(0)), "Ra7n");
    // The rules alone would let the rabbit run on along rank 8.
    EXPECT_EQ(ref::reachable(ref::from_position(p)).size(), 4u);

    // A push that brings the black rabbit to black's goal rank on white's move is listed too
    // (the goal test answers -1) and not extended, while the push beside it goes on.
    const position q = board("Ed3 rd2");
    turn_list pushed;
    ASSERT_TRUE(pushed.build(q, true));
    int to_goal = 0, after_goal = 0, after_side_push = 0;
    pushed.for_each([&](int, const move_t &m, bool) {
        if (m.steps < 2) return;
        move_t head = m;
        head.steps = 2;
        const std::string first = text_of(q, head);
        if (first == "rd2s Ed3s") ++(m.steps == 2 ? to_goal : after_goal);
        if (first == "rd2e Ed3s" && m.steps > 2) ++after_side_push;
    });
    EXPECT_EQ(to_goal, 1);
    EXPECT_EQ(after_goal, 0);
    EXPECT_GT(after_side_push, 0);
}

// --- The list against the rules -----------------------------------------------------------

// Checks the list of p entry by entry against the first-arrival reference, and its positions
// against every placement the rules allow. Returns whether the full equality of the sets
// applied (no arrival order or goal could cut a continuation).
bool check_against_rules(const position &p) {
    turn_list list;
    EXPECT_TRUE(list.build(p, true));
    const ref::board start = ref::from_position(p);
    const auto mimic = ref::first_arrival_list(start);
    EXPECT_EQ(static_cast<size_t>(list.size()), mimic.size());
    if (static_cast<size_t>(list.size()) != mimic.size()) return false;

    const auto reachable = ref::reachable(start);
    const std::string empty_board(64, '-');
    std::unordered_set<std::string> listed;
    int mismatches = 0, empty_arrivals = 0;
    list.for_each([&](int i, const move_t &m, bool erased) {
        if (!moves_equal(&m, &mimic[i].move) || erased != mimic[i].erased) ++mismatches;
        if (erased) return;
        const auto played = ref::play_turn(start, m);
        if (!played) {
            ++mismatches;
            return;
        }
        position after;
        make_move(&p, &after, m);
        const std::string key = ref::placement(*played);
        if (key != ref::placement(ref::from_position(after)) || !reachable.count(key)) ++mismatches;
        listed.insert(key);
        empty_arrivals += key == empty_board;
    });
    EXPECT_EQ(mismatches, 0);
    // Kept entries reach distinct placements, except the empty board: its signature, 0, is never
    // found, so every arrival there is kept.
    EXPECT_EQ(listed.size() - (empty_arrivals > 0) + empty_arrivals,
              static_cast<size_t>(list.unique()));
    for (const auto &key : listed) EXPECT_TRUE(reachable.count(key));

    // The first arrival keeps a position, so a later, shorter arrival loses its continuations;
    // and no entry past a goal is extended. Without either, every placement must be listed.
    std::unordered_map<std::string, int> first_steps;
    bool cut = false;
    for (const auto &e : mimic) {
        ref::board b = start;
        for (int k = 0; k < e.move.steps; ++k) ref::play(b, e.move.list[k]);
        const std::string key = ref::placement(b);
        if (!e.erased) {
            first_steps[key] = e.move.steps;
            if (e.move.steps < 4 && ref::goal(b, start.side) != 0) cut = true;
        } else if (first_steps[key] > e.move.steps) {
            cut = true;
        }
    }
    if (!cut) {
        EXPECT_EQ(listed.size(), reachable.size());
    }
    return !cut;
}

TEST_F(RollerTest, ListFollowsTheRulesOnRandomPositions) {
    test_stream g{0x9E3779B97F4A7C15ull};
    int exact_sets = 0, checked = 0;
    for (int k = 0; k < 120; ++k) {
        const position p = random_position(g, 1 + k % 7, k % 2);
        turn_list probe;
        ASSERT_TRUE(probe.build(p, false));
        if (probe.size() > 60000) continue;  // keeps the reference quick
        SCOPED_TRACE(k);
        ++checked;
        if (check_against_rules(p)) ++exact_sets;
    }
    EXPECT_GT(checked, 80);
    EXPECT_GT(exact_sets, 10);  // the equality of the sets was really tested
}

// Positions of games roller plays against itself, every few turns.
std::vector<position> positions_from_games(int games, int turns) {
    std::vector<position> out;
    const settings plain;
    roller::chooser chooser(plain);
    for (int game = 0; game < games; ++game) {
        stream_seed(1000 + static_cast<unsigned>(game));
        position cur = board(std::string(DEFAULT_SETUP_WHITE) + " " + DEFAULT_SETUP_BLACK, 0);
        for (int t = 0; t < turns; ++t) {
            pv_t line;
            chooser.root(&cur, 4, &line);
            if (line.count == 0) break;
            position next;
            const int won = make_move(&cur, &next, line.pv[0]);
            next.ply += 1;
            next.steps = 0;
            next.his = nullptr;
            cur = next;
            if (t % 3 == 2) out.push_back(cur);
            if (won != 0) break;
        }
    }
    return out;
}

TEST_F(RollerTest, ListFollowsTheRulesInPlayedGames) {
    const auto positions = positions_from_games(2, 24);
    ASSERT_GT(positions.size(), 8u);
    for (size_t k = 0; k < positions.size(); ++k) {
        SCOPED_TRACE(k);
        check_against_rules(positions[k]);
    }
}

// --- The tail looked at on demand ---------------------------------------------------------

// Compares, on `sample` indices, what the list says when its tail is worked out only where
// asked with what it says when every entry was worked out.
void check_lazy_tail(const position &p, const std::vector<int> &sample) {
    turn_list full, lazy;
    ASSERT_TRUE(full.build(p, true));
    ASSERT_TRUE(lazy.build(p, false));
    ASSERT_EQ(lazy.size(), full.size());
    EXPECT_EQ(lazy.max_steps(), full.max_steps());
    EXPECT_EQ(lazy.any_changing(false), full.any_changing(false));
    EXPECT_EQ(lazy.any_changing(true), full.any_changing(true));
    for (int i : sample) {
        if (i >= full.size()) continue;
        ASSERT_EQ(lazy.erased(i), full.erased(i)) << "entry " << i;
        ASSERT_EQ(lazy.steps(i), full.steps(i)) << "entry " << i;
        const move_t a = lazy.move(i), b = full.move(i);
        ASSERT_TRUE(moves_equal(&a, &b)) << "entry " << i;
    }
}

std::vector<int> tail_sample(const position &p, test_stream &g, int count) {
    turn_list lazy;
    EXPECT_TRUE(lazy.build(p, false));
    std::vector<int> sample;
    const int from = lazy.entries_settled(), n = lazy.size();
    for (int i = from; i < n && i < from + 8; ++i) sample.push_back(i);
    for (int k = 0; k < count && n > from; ++k)
        sample.push_back(from + static_cast<int>(g.next(static_cast<unsigned>(n - from))));
    if (n > 0) sample.push_back(n - 1);
    return sample;
}

TEST_F(RollerTest, TailLookupsAgreeWithTheFullCount) {
    test_stream g{12345};
    std::vector<position> positions;
    for (const char *name : {"opening.txt", "middle.txt", "rich_push.txt", "rich_list.txt"})
        positions.push_back(from_record(DATA + "/" + name));
    for (int k = 0; k < 40; ++k) positions.push_back(random_position(g, 4 + k % 12, k % 2));
    for (size_t k = 0; k < positions.size(); ++k) {
        SCOPED_TRACE(k);
        // Within the lookup limit, then far past it (the tail is then worked out whole).
        check_lazy_tail(positions[k], tail_sample(positions[k], g, 40));
        if (k < 4) check_lazy_tail(positions[k], tail_sample(positions[k], g, 300));
    }
}

// --- Capacity -----------------------------------------------------------------------------

TEST_F(RollerTest, RichestPositionsOutgrowAMillionEntries) {
    // The richest placements found: sixteen free white pieces (and one black piece) with room
    // everywhere, and a crowd of pushes and pulls. Each is checked against the reference list.
    struct rich {
        const char *file;
        int at_least;
    } cases[] = {{"rich_list.txt", 1000000}, {"rich_push.txt", 500000}};
    for (const rich &c : cases) {
        SCOPED_TRACE(c.file);
        const position p = from_record(DATA + "/" + c.file);
        turn_list list;
        ASSERT_TRUE(list.build(p, true));
        EXPECT_GE(list.size(), c.at_least);
        const auto mimic = ref::first_arrival_list(ref::from_position(p));
        ASSERT_EQ(static_cast<size_t>(list.size()), mimic.size());
        int unique = 0, mismatches = 0;
        list.for_each([&](int i, const move_t &m, bool erased) {
            if (!moves_equal(&m, &mimic[i].move) || erased != mimic[i].erased) ++mismatches;
            unique += !erased;
        });
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(unique, list.unique());
        std::printf("[ roller   ] %s: %d entries, %d distinct\n", c.file, list.size(), unique);
    }
}

TEST_F(RollerTest, HostilePositionsEndWithoutOverflow) {
    // Every square filled: nothing can move.
    std::string all;
    for (int sq = 0; sq < 64; ++sq)
        all += std::string(1, sq < 32 ? "EMHDCR"[sq % 6] : "emhdcr"[sq % 6]) + "abcdefgh"[sq % 8] +
               "87654321"[sq / 8] + " ";
    turn_list full;
    ASSERT_TRUE(full.build(board(all), true));
    EXPECT_EQ(full.size(), 0);

    // More pieces than a game has, and pieces stacked on one square.
    test_stream g{777};
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        std::string crowd;
        for (int n = 0; n < 40; ++n) {
            const int sq = static_cast<int>(g.next(64));
            crowd += std::string(1, (n % 2 ? "emhdcr" : "EMHDCR")[g.next(6)]) + "abcdefgh"[sq % 8] +
                     "87654321"[sq / 8] + " ";
        }
        const position p = board(crowd, k % 2);
        turn_list a, b;
        ASSERT_TRUE(a.build(p, true));
        ASSERT_TRUE(b.build(p, false));
        EXPECT_EQ(a.size(), b.size());
        EXPECT_EQ(a.unique(), b.unique());
        EXPECT_EQ(a.max_steps(), b.max_steps());
    }
}

// --- The signature set ---------------------------------------------------------------------

TEST(SignatureSet, AnswersMembershipThroughGrowth) {
    struct batch {
        const char *name;
        u64 (*value)(unsigned k);
        unsigned distinct;
    } batches[] = {
        // Spread over the table, each value met several times.
        {"spread", [](unsigned k) -> u64 { return (k + 1) * u64{0x9E3779B97F4A7C15}; }, 60000},
        // All with the same home slot, the last one: one probe run wrapping round the end.
        {"one home", [](unsigned k) -> u64 { return ~u64{0} - k; }, 5000},
    };
    for (const batch &b : batches) {
        SCOPED_TRACE(b.name);
        signature_set set;
        std::unordered_set<u64> truth;
        test_stream g{42};
        for (int k = 0; k < 200000; ++k) {
            const u64 v = b.value(g.next(b.distinct));
            ASSERT_EQ(set.insert(v), truth.insert(v).second ? 1 : 0);
        }
        EXPECT_EQ(set.size(), truth.size());
        for (u64 v : truth) ASSERT_TRUE(set.contains(v));
        EXPECT_FALSE(set.contains(b.value(b.distinct)));
        // 0 cannot be told from an empty slot: never stored, new every time.
        EXPECT_EQ(set.insert(0), 1);
        EXPECT_EQ(set.insert(0), 1);
        EXPECT_FALSE(set.contains(0));
        set.clear();
        EXPECT_EQ(set.size(), 0u);
        EXPECT_FALSE(set.contains(b.value(0)));
    }
}

// --- What the filters judge in a move --------------------------------------------------------

// A move from the words of its game notation (captures are found again from the position).
move_t move_of(const std::string &text) {
    std::string words = "2w " + text;
    char *tok[LINE_WORDS_MAX];
    move_t m;
    read_move(ParseString(words.data(), tok), tok, &m, 0);
    return m;
}

class RollerFilters : public RollerTest {};

TEST_F(RollerFilters, TraitsComeFromTheStepsAsPlayed) {
    // A square of black's union board that no type board holds (no game has one), on c3 with
    // nothing black beside it: lost on the trap at every step, as no piece.
    position ghost = board("Ed2 rh8", 1);
    ghost.bd[BLACK][0] |= bit(alg2index("c3"));
    struct traits_case {
        const char *name;
        position from;
        const char *move;
        bool captures, loses_own, advances_rabbit;
    } cases[] = {
        {"plain steps", board("Ed2 rh8"), "Ed2n Ed3n", false, false, false},
        {"a push leaves a black rabbit alone on c3", board("Ee3 dd3 rc3 Ra1"), "dd3n Ee3w", true,
         false, false},
        {"a white cat steps onto c3 alone", board("Cd3 rh8"), "Cd3w", true, true, false},
        {"a black cat steps onto c6 alone", board("cd6 Rh1", 1), "cd6w", true, true, false},
        {"the white cat lost on black's move", board("Cd3 rh8", 1), "Cd3w", true, false, false},
        {"a white rabbit goes north", board("Rb2 rh8"), "Rb2n Rb3n", false, false, true},
        {"sideways only", board("Rb2 rh8"), "Rb2e Rc2w", false, false, false},
        {"a white rabbit goes north and is lost", board("Rc2 rh8"), "Rc2n", true, true, true},
        {"a black rabbit goes south on black's move", board("rd7 Rh1", 1), "rd7s", false, false,
         true},
        {"a black rabbit pulled south on white's move", board("Ed4 rd5 Rh1"), "Ed4s rd5s", false,
         false, false},
        {"a white rabbit pushed north on black's move", board("ed3 Rd4 rh8", 1), "Rd4n ed3n", false,
         false, false},
        {"a black piece with no type lost on black's move", ghost, "rh8w", true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const roller::move_traits t = roller::traits_of(c.from, move_of(c.move));
        EXPECT_EQ(t.captures, c.captures);
        EXPECT_EQ(t.loses_own, c.loses_own);
        EXPECT_EQ(t.advances_rabbit, c.advances_rabbit);
    }
}

// What the game notation of m played from p shows: a capture word; a capture word of a piece of
// the side to move; a step word of a rabbit of the side to move toward its goal rank (north for
// white).
roller::move_traits traits_in_notation(const position &p, const move_t &m) {
    const int side = p.ply & 1;
    roller::move_traits t;
    for (const std::string &w : split_words(text_of(p, m))) {
        int col, typ;
        const bool piece = read_piece(w[0], &col, &typ);
        if (w.size() == 4 && w[3] == 'x') {
            t.captures = true;
            t.loses_own = t.loses_own || (piece && col == side);
        } else if (piece && col == side && typ == 1 && w[3] == (side == WHITE ? 'n' : 's')) {
            t.advances_rabbit = true;
        }
    }
    return t;
}

// Every entry of roller's list of p: its traits read as its notation reads. Returns how many
// entries showed each trait.
std::array<int, 3> check_traits_against_notation(const position &p) {
    std::array<int, 3> shown{};
    turn_list list;
    EXPECT_TRUE(list.build(p, true));
    list.for_each([&](int i, const move_t &m, bool) {
        const roller::move_traits t = roller::traits_of(p, m), n = traits_in_notation(p, m);
        EXPECT_EQ(t.captures, n.captures) << i << ": " << text_of(p, m);
        EXPECT_EQ(t.loses_own, n.loses_own) << i << ": " << text_of(p, m);
        EXPECT_EQ(t.advances_rabbit, n.advances_rabbit) << i << ": " << text_of(p, m);
        shown[0] += t.captures, shown[1] += t.loses_own, shown[2] += t.advances_rabbit;
    });
    return shown;
}

TEST_F(RollerFilters, TraitsAgreeWithTheNotationOfEveryListedMove) {
    std::vector<position> scenes = {from_record(DATA + "/opening.txt"),
                                    board("Cc3 Rc2 Cf3 Rf2 Ra2 rh8"), board("Rb4 Cd3 Ee5 re6 rh8"),
                                    board("rc6 hd6 Re2 Md5 cf6", 1)};
    test_stream g{4242};
    for (int k = 0; k < 30; ++k) scenes.push_back(random_position(g, 1 + k % 5, k % 2));
    // Malformed: pieces stacked on one square, and a square with no type on a trap.
    scenes.push_back(board("Dd3 dd3 rc3 Cc4 ea1 Ra8", 0));
    position ghost = board("Hd2 rd7 Rb2", 1);
    ghost.bd[BLACK][0] |= bit(alg2index("c6"));
    ghost.bd[WHITE][0] |= bit(alg2index("f3"));
    scenes.push_back(ghost);
    std::array<int, 3> shown{};
    for (size_t k = 0; k < scenes.size(); ++k) {
        SCOPED_TRACE(k);
        const auto s = check_traits_against_notation(scenes[k]);
        for (int t = 0; t < 3; ++t) shown[t] += s[t];
    }
    // Each trait was seen on some entries (and so both ways).
    EXPECT_GT(shown[0], 0);
    EXPECT_GT(shown[1], 0);
    EXPECT_GT(shown[2], 0);
}

// --- Draws --------------------------------------------------------------------------------

// The move a fresh chooser with the settings draws from p after stream_seed(seed).
pv_t choose(const settings &set, position p, unsigned seed) {
    stream_seed(seed);
    roller::chooser chooser(set);
    pv_t line;
    chooser.root(&p, 4, &line);
    return line;
}

TEST_F(RollerTest, NoChangeMoveIsKeptButNeverPlayed) {
    const position p = column();
    turn_list list;
    ASSERT_TRUE(list.build(p, true));
    // Entry 3 pulls the rabbit back: the start position, counted as a distinct move.
    ASSERT_FALSE(list.erased(3));
    EXPECT_EQ(text_of(p, list.move(3)), "ra7s Ea8s Ea7n ra6n");
    std::vector<std::string> seen;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        const pv_t line = choose(options, p, seed);
        ASSERT_EQ(line.count, 1);
        const std::string text = text_of(p, line.pv[0]);
        EXPECT_NE(text, "ra7s Ea8s Ea7n ra6n");
        if (std::find(seen.begin(), seen.end(), text) == seen.end()) seen.push_back(text);
    }
    EXPECT_EQ(seen.size(), 3u);  // the other three are all played

    // Only full-length moves: the second push is the one left.
    options.nopass = 1;
    for (unsigned seed = 1; seed <= 20; ++seed)
        EXPECT_EQ(text_of(p, choose(options, p, seed).pv[0]), "ra7s Ea8s ra6s Ea7s");
}

// The next value of the C library's stream, compared with a stream seeded alike: tells whether
// a call drew anything.
bool drew_nothing(const settings &set, const position &p, unsigned seed) {
    const pv_t line = choose(set, p, seed);
    const long after = stream_draw();
    stream_seed(seed);
    return line.count == 0 && after == stream_draw();
}

TEST_F(RollerTest, NoMoveIsAnsweredWithoutDrawing) {
    // No legal step at all.
    EXPECT_TRUE(drew_nothing(options, board("Rh1 eg1"), 5));
    // Only full-length moves, and the only four-step move comes back to the start.
    options.nopass = 1;
    EXPECT_TRUE(drew_nothing(options, column("ea5"), 5));
    // Without -np the same position has moves.
    options.nopass = 0;
    EXPECT_EQ(choose(options, column("ea5"), 5).count, 1);
}

// What the list offers a draw: per entry its step count (0 when erased), whether it changes the
// position and what the three filters judge in it.
struct offer {
    int steps;
    bool changes, captures, loses_own, rabbit_forward;
};

std::vector<offer> offers_of(const position &p) {
    turn_list list;
    EXPECT_TRUE(list.build(p, true));
    std::vector<offer> out;
    list.for_each([&](int, const move_t &m, bool erased) {
        position after;
        make_move(&p, &after, m);
        const roller::move_traits t = roller::traits_of(p, m);
        out.push_back(offer{erased ? 0 : m.steps, after.signature != p.signature, t.captures,
                            t.loses_own, t.advances_rabbit});
    });
    return out;
}

// The draw as the comment on roller::chooser::root in random/roller.h states it, step by step;
// or, to show that a scenario tells the rules apart, with one counter kept otherwise than stated
// there.
enum class counting { as_stated, captures_in_total, losses_in_total, rabbits_reset_with_captures };

int stated_draw(const std::vector<offer> &list, unsigned seed, bool nopass, bool notrap,
                bool noselftrap, bool advrabbit, counting rule = counting::as_stated) {
    int maxsteps = 0;
    for (const offer &o : list) maxsteps = std::max(maxsteps, o.steps);
    stream_seed(seed);
    int trap_try = 0, self_try = 0, rabbit_try = 0;
    for (;;) {
        const int i = stream_draw() % static_cast<int>(list.size());
        const offer &o = list[i];
        if (o.steps <= 0 || (nopass && o.steps < maxsteps) || !o.changes) continue;
        if (notrap && trap_try <= 2 && o.captures) {
            ++trap_try;
            continue;
        }
        if (rule != counting::captures_in_total) trap_try = 0;
        if (rule == counting::rabbits_reset_with_captures) rabbit_try = 0;
        if (noselftrap && self_try <= 2 && o.loses_own) {
            ++self_try;
            continue;
        }
        if (rule != counting::losses_in_total) self_try = 0;
        if (advrabbit && rabbit_try <= 2 && !o.rabbit_forward) {
            ++rabbit_try;
            continue;
        }
        return i;
    }
}

TEST_F(RollerTest, FiltersTurnAwayAtMostThreeDrawsAsRollerStates) {
    const position scenes[] = {
        // White can advance a rabbit (b4), lose its cat on c3, push a black rabbit onto f6, or
        // make plain moves.
        board("Rb4 Cd3 Ee5 re6 rh8"),
        // Cats on c3 and f3 each guarded by one rabbit: most moves lose one of them.
        board("Cc3 Rc2 Cf3 Rf2 Ra2 rh8"),
    };
    struct flags {
        bool nopass, notrap, noselftrap, advrabbit;
    } combos[] = {{false, true, false, false}, {false, false, true, false},
                  {false, false, false, true}, {false, true, false, true},
                  {true, true, true, true},    {false, true, true, false},
                  {false, false, true, true}};
    const counting others[] = {counting::captures_in_total, counting::losses_in_total,
                               counting::rabbits_reset_with_captures};
    int told_apart[3] = {};
    for (const position &p : scenes) {
        const auto list = offers_of(p);
        turn_list order;
        ASSERT_TRUE(order.build(p, true));
        for (const flags &f : combos)
            for (unsigned seed = 1; seed <= 60; ++seed) {
                options.nopass = f.nopass;
                options.notrap = f.notrap;
                options.noselftrap = f.noselftrap;
                options.advrabbit = f.advrabbit;
                const int chosen =
                    stated_draw(list, seed, f.nopass, f.notrap, f.noselftrap, f.advrabbit);
                const pv_t line = choose(options, p, seed);
                ASSERT_EQ(line.count, 1);
                const move_t expected = order.move(chosen);
                EXPECT_TRUE(moves_equal(&line.pv[0], &expected))
                    << "seed " << seed << ": " << text_of(p, line.pv[0]) << " instead of "
                    << text_of(p, expected);
                for (int k = 0; k < 3; ++k)
                    told_apart[k] += stated_draw(list, seed, f.nopass, f.notrap, f.noselftrap,
                                                 f.advrabbit, others[k]) != chosen;
            }
    }
    // The scenes are rich enough that each counter kept otherwise would have chosen another move
    // at least once: the capture and own-loss counters count rejections in a row, and the rabbit
    // counter is not reset when a draw gets past the capture test.
    EXPECT_GT(told_apart[0], 0);
    EXPECT_GT(told_apart[1], 0);
    EXPECT_GT(told_apart[2], 0);
}

// The k-th draw (1-based) that gets past the checks without a retry limit.
int kth_candidate(const std::vector<offer> &list, unsigned seed, int k) {
    stream_seed(seed);
    for (;;) {
        const int i = stream_draw() % static_cast<int>(list.size());
        if (list[i].steps > 0 && list[i].changes && --k == 0) return i;
    }
}

TEST_F(RollerTest, FourthDrawPassesAFilterThatRejectsEverything) {
    // Every move of the black rabbit pushed along file a loses nothing and no white rabbit can
    // advance: -ar turns away three draws and plays the fourth.
    const position p = column();
    const auto list = offers_of(p);
    turn_list order;
    ASSERT_TRUE(order.build(p, true));
    options.advrabbit = 1;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const move_t expected = order.move(kth_candidate(list, seed, 4));
        const pv_t line = choose(options, p, seed);
        EXPECT_TRUE(moves_equal(&line.pv[0], &expected)) << "seed " << seed;
    }

    // A black rabbit standing unguarded on c3 (as a setup can leave it) is lost at the first step
    // of any white move, so every move captures: -xn turns away three draws and plays the fourth.
    const position q = board("Dd3 rc3 ea1 ea8");
    const auto trapped = offers_of(q);
    for (const offer &o : trapped) ASSERT_TRUE(o.steps == 0 || !o.changes || o.captures);
    turn_list qorder;
    ASSERT_TRUE(qorder.build(q, true));
    options.advrabbit = 0;
    options.notrap = 1;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const move_t expected = qorder.move(kth_candidate(trapped, seed, 4));
        const pv_t line = choose(options, q, seed);
        EXPECT_TRUE(moves_equal(&line.pv[0], &expected)) << "seed " << seed;
    }
}

TEST_F(RollerTest, SameSeedSameMove) {
    const position p = from_record(DATA + "/middle.txt");
    for (unsigned seed : {1u, 2u, 99u}) {
        const pv_t a = choose(options, p, seed), b = choose(options, p, seed);
        ASSERT_EQ(a.count, 1);
        EXPECT_TRUE(moves_equal(&a.pv[0], &b.pv[0]));
    }
}

// --- The built program --------------------------------------------------------------------

// A record asking for a move after the given setups and move lines.
std::string record(const std::vector<std::string> &lines, const std::string &request) {
    std::string r;
    for (const auto &l : lines) r += l + "\n";
    return r + request + "\n";
}

TEST_F(RollerTest, PlaysALegalMoveAndTheSameOneForTheSameSeed) {
    temp_dir dir;
    write_file(dir / "game.txt", read_file(DATA + "/opening.txt"));
    const auto a = run_in(dir.path(), roller_path(), {"-b", "-r", "7", "x", "game.txt"});
    const auto b = run_in(dir.path(), roller_path(), {"-b", "-r", "7", "x", "game.txt"});
    ASSERT_EQ(a.status, 0);
    EXPECT_EQ(a.out, b.out);
    ASSERT_FALSE(a.out.empty());
    EXPECT_EQ(a.out.back(), '\n');
    // Without -d no log is written.
    EXPECT_FALSE(std::filesystem::exists(dir / "occ.log"));
    EXPECT_FALSE(std::filesystem::exists(dir / "game.log"));

    const position p = from_record(DATA + "/opening.txt");
    std::string words = "2w " + a.out;
    char *tok[LINE_WORDS_MAX];
    move_t m;
    read_move(ParseString(words.data(), tok), tok, &m, 0);
    EXPECT_TRUE(ref::play_turn(ref::from_position(p), m).has_value()) << a.out;
}

TEST_F(RollerTest, DebugRunWritesBoardLinesAndSummary) {
    temp_dir dir;
    const std::string game = record({"1w Ea8", "1b ra7 eb8 eb7 eb6 eb5 eb4 eb3 eb2 eb1"}, "2w");
    write_file(dir / "game.txt", game);
    const auto r =
        run_in(dir.path(), roller_path(), {"-b", "-d", "-np", "-r", "3", "x", "game.txt"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ra7s Ea8s ra6s Ea7s\n");
    EXPECT_EQ(r.err,
              "    generated moves = 5\n"
              "               unique moves = 4\n"
              "    selected move has 4 steps\n");
    const std::string log = read_file(dir / "occ.log");
    const std::string board =
        "\n E e - - - - - -"
        "\n r e - - - - - -"
        "\n - e - - - - - -"
        "\n - e - - - - - -"
        "\n - e - - - - - -"
        "\n - e - - - - - -"
        "\n - e - - - - - -"
        "\n - e - - - - - -\n";
    ASSERT_EQ(log.substr(0, board.size()), board);
    const std::string rest = log.substr(board.size());
    const std::string head =
        "\nDepth   Elapsed      Knps    Eval  Main Line\n"
        "-----  --------  --------  ------  ------------------------------------------\n"
        "   --  ";
    ASSERT_EQ(rest.substr(0, head.size()), head);
    // Elapsed and thousands of moves per second as "%8.1f", then the coordinate text.
    const std::string figures = rest.substr(head.size());
    double elapsed = 0, knps = 0;
    char text[64] = {};
    ASSERT_EQ(std::sscanf(figures.c_str(), "%lf %lf -- %63[^\n]", &elapsed, &knps, text), 3);
    EXPECT_EQ(figures[8], ' ');
    EXPECT_GE(elapsed, 0.0);
    EXPECT_NE(figures.find("      --  a7-a6 a8-a7 a6-a5 a7-a6 \n   --    node count = 4\n"
                           "\nApplying this move: ra7s Ea8s ra6s Ea7s\n"),
              std::string::npos)
        << figures;
    EXPECT_EQ(read_file(dir / "game.log"), "\n\n" + game);
}

TEST_F(RollerTest, NoMoveGivesAnEmptyLine) {
    temp_dir dir;
    write_file(dir / "frozen.txt", record({"1w Rh1", "1b eg1"}, "2w"));
    write_file(dir / "closed.txt",
               record({"1w Ea8", "1b ra7 ea5 eb8 eb7 eb6 eb5 eb4 eb3 eb2 eb1"}, "2w"));
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"-b", "x", "frozen.txt"}, {"-b", "-np", "-r", "4", "x", "closed.txt"}}) {
        const auto r = run_in(dir.path(), roller_path(), args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "\n");
    }
}

TEST_F(RollerTest, CrowdedRecordsAreAnswered) {
    temp_dir dir;
    // Every square held, and then forty pieces with some stacked on one square.
    std::string full = "1w", rest = "1b";
    for (int sq = 0; sq < 64; ++sq) {
        const char word[] = {' ', (sq < 32 ? "EMHDCR" : "emhdcr")[sq % 6], "abcdefgh"[sq % 8],
                             "87654321"[sq / 8], '\0'};
        (sq < 32 ? full : rest) += word;
    }
    write_file(dir / "full.txt", record({full, rest}, "2w"));
    write_file(dir / "crowd.txt",
               record({"1w Ea1 Ma1 Hb2 Hc2 Dd4 De4 Cf5 Cg6 Rh7 Ra3 Rb3 Rc4 Rd5 Re6 Rf7 Rg3 Rh3 Ea4 "
                       "Ec5 Ed6",
                       "1b ea8 ma8 hb7 hc7 dd5 de5 cf4 cg3 rh2 ra6 rb6 rc5 rd4 re3 rf2 rg6 rh6 eb4 "
                       "ec4 ed3"},
                      "2w"));
    const auto a = run_in(dir.path(), roller_path(), {"-b", "x", "full.txt"}, 20.0);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.out, "\n");
    const auto b =
        run_in(dir.path(), roller_path(), {"-b", "-d", "-r", "2", "x", "crowd.txt"}, 20.0);
    EXPECT_EQ(b.status, 0);
    EXPECT_GT(b.out.size(), 1u);
}

TEST_F(RollerTest, SelfPlayGivesLegalMovesUntilTheGameEnds) {
    for (const char *seed : {"11", "12"}) {
        SCOPED_TRACE(seed);
        temp_dir dir;
        std::vector<std::string> lines;
        auto ask = [&](const std::string &request) {
            write_file(dir / "game.txt", record(lines, request));
            const auto r =
                run_in(dir.path(), roller_path(), {"-b", "-r", seed, "x", "game.txt"}, 20.0);
            EXPECT_EQ(r.status, 0) << r.err;
            std::string out = r.out;
            if (!out.empty() && out.back() == '\n') out.pop_back();
            return out;
        };
        lines.push_back("1w " + ask("1w"));
        lines.push_back("1b " + ask("1b"));
        int turns = 0;
        for (int ply = 0; ply < 60; ++ply) {
            const std::string label = std::to_string(2 + ply / 2) + (ply % 2 ? "b" : "w");
            const std::string answer = ask(label);
            if (answer.empty()) break;
            const position before = replay_text(record(lines, label));
            std::string words = label + " " + answer;
            char *tok[LINE_WORDS_MAX];
            move_t m;
            read_move(ParseString(words.data(), tok), tok, &m, 0);
            const auto played = ref::play_turn(ref::from_position(before), m);
            ASSERT_TRUE(played.has_value()) << label << " " << answer;
            lines.push_back(label + " " + answer);
            ++turns;
            if (ref::goal(*played, ply % 2) != 0) break;
        }
        EXPECT_GT(turns, 10);
    }
}

}  // namespace
