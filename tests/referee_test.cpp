// The referee: setups, legal and illegal turns, repetitions and every end of game, plus a
// cross-check of its judgement of turns against the square-by-square rules of the tests.
#include "match/referee.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/bitboard.h"
#include "core/make_move.h"
#include "core/position.h"
#include "notation/writer.h"
#include "tests/support/reference_rules.h"

namespace {

using match::end_reason;
using match::referee;
using match::verdict;

// Rabbits fill the back rank and the eight other pieces the rank in front. These strings serve
// twice: as accepted setups in the table below and as the opening of the cross-check game, so a
// change here also changes which positions that game visits.
const char WHITE_SETUP[] = "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2";
const char BLACK_SETUP[] = "ra8 rb8 rc8 rd8 re8 rf8 rg8 rh8 ha7 db7 cc7 ed7 me7 cf7 dg7 hh7";

// The side is 0 for white and 1 for black, as in the calls to the referee. An empty reason matches
// whatever text the verdict carries, because searching for an empty string succeeds at position 0.
struct setup_case {
    const char *name;
    int side;
    std::string text;
    end_reason refusal;  // none: accepted
    const char *why;     // part of the reason given
};

TEST(RefereeSetup, AcceptsOnlyTheSixteenPiecesOnTheHomeRanks) {
    // The expected refusals fix which fault wins when a text has several. An unreadable word
    // outranks the count: "hello world" is refused for its first word, not for having two. Fifteen
    // or seventeen readable words are illegal, yet an empty text is unreadable. With seventeen
    // words the count is reported, although the last one also reuses a1.
    const setup_case cases[] = {
        {"white default", 0, WHITE_SETUP, end_reason::none, ""},
        {"white reordered", 0, "Ee2 Md2 Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Cf2 Dg2 Hh2",
         end_reason::none, ""},
        {"fifteen words", 0, "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2",
         end_reason::illegal, "16 words"},
        {"rank 3", 0, "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee3 Cf2 Dg2 Hh2",
         end_reason::illegal, "not on ranks 1 and 2"},
        {"black piece in white setup", 0,
         "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 ee2 Cf2 Dg2 Hh2", end_reason::illegal,
         "other side"},
        {"square twice", 0, "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ea2 Cf2 Dg2 Hh2",
         end_reason::illegal, "used twice"},
        {"nine rabbits", 0, "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Rc2 Md2 Ee2 Cf2 Dg2 Hh2",
         end_reason::illegal, "9 of R"},
        {"unreadable word", 0, "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ez2 Cf2 Dg2 Hh2",
         end_reason::unreadable, "Ez2"},
        {"empty", 0, "", end_reason::unreadable, "16 words"},
        {"seventeen readable words", 0,
         "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2 Ra1", end_reason::illegal,
         "16 words, not 17"},
        {"garbage", 0, "hello world", end_reason::unreadable, "unreadable setup word \"hello\""},
        {"a move instead", 0, "Ee2n", end_reason::unreadable, "\"Ee2n\""},
        {"garbage after fifteen pieces", 0,
         "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 oops", end_reason::unreadable,
         "\"oops\""},
        {"black default", 1, BLACK_SETUP, end_reason::none, ""},
        {"black on rank 2", 1, "ra8 rb8 rc8 rd8 re8 rf8 rg8 rh8 ha7 db7 cc7 ed7 me2 cf7 dg7 hh7",
         end_reason::illegal, "not on ranks 7 and 8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new referee for each case keeps an accepted setup from influencing the next one. It
        // also means the black cases are judged without white having been set up.
        referee r;
        const verdict v = r.setup(c.side, c.text);
        EXPECT_EQ(v.legal, c.refusal == end_reason::none) << v.why;
        EXPECT_EQ(v.refusal, c.refusal);
        EXPECT_NE(v.why.find(c.why), std::string::npos) << v.why;
        // The side counts as set up exactly when its text was accepted, so a refusal must not
        // leave pieces half registered.
        EXPECT_EQ(r.set_up(c.side), v.legal);
    }
}

// An answer that is not setup or move text is refused the same way whichever was asked for.
TEST(RefereeAnswer, TextThatIsNoAnswerIsUnreadableAsSetupAndAsMove) {
    // The texts fail at different depths: "Ra1 hello" opens with a good setup word before the bad
    // one, and "Ed4n!" is a good step with one character too many. One unreadable word is enough
    // to make the whole answer unreadable.
    const char *garbage[] = {"hello world", "x", "Ra1 hello", "\x01\x02", "Ed4n!", "1w"};
    for (const char *text : garbage) {
        SCOPED_TRACE(text);
        referee fresh;
        const verdict as_setup = fresh.setup(0, text);
        // A move needs a position in play, so it goes to a second referee that starts from given
        // pieces with white to move.
        referee r = referee::from_pieces("Ed4 Ra2 rh7", 0);
        const verdict as_move = r.play(text);
        EXPECT_EQ(as_setup.refusal, end_reason::unreadable) << as_setup.why;
        EXPECT_EQ(as_move.refusal, end_reason::unreadable) << as_move.why;
        EXPECT_FALSE(fresh.set_up(0));
    }
}

// The reason is matched as a fragment, so the referee's wording may grow around it, but the
// fragments in the table must survive.
struct turn_case {
    const char *name;
    const char *pieces;  // the position, white to move unless side is 1
    int side;
    const char *move;
    end_reason refusal;  // none: legal
    const char *why;     // part of the reason given for a refusal
};

// Background rabbits keep both sides in the game; they stand far from the action.
TEST(RefereeTurn, LegalAndIllegalTurnsOfEveryKind) {
    // Pulls depend on the square just vacated. In "rd5n Ed4n Ed5w ce4w" the elephant leaves d5 but
    // the cat goes from e4 to d4, so it is no pull; from e5 it would land on d5 and be one. In
    // "Dc4s Dc3x rc5s" the dog is lost on c3, yet the rabbit may still take c4. In the five-step
    // case the fourth step reaches f6 unguarded without a capture word, and the expected reason is
    // still the step count.
    const turn_case cases[] = {
        {"single step", "Ed4 Ra2 rh7", 0, "Ed4n", end_reason::none, ""},
        {"four single steps", "Ed4 Ra2 rh7", 0, "Ed4n Ed5n Ed6n Ed7e", end_reason::none, ""},
        {"rabbit sideways and forward", "Rd4 Ra2 rh7", 0, "Rd4e Re4n", end_reason::none, ""},
        {"rabbit backwards", "Rd4 Ra2 rh7", 0, "Rd4s", end_reason::illegal,
         "rabbit stepped backwards"},
        {"black rabbit forward", "Ra2 rd5 rh7", 1, "rd5s", end_reason::none, ""},
        {"black rabbit backwards", "Ra2 rd5 rh7", 1, "rd5n", end_reason::illegal,
         "rabbit stepped backwards"},
        {"frozen piece moved", "Rd4 cd5 Ra2 rh7", 0, "Rd4w", end_reason::illegal,
         "frozen piece moved"},
        {"frozen piece freed by a friend", "Rd4 Rc4 cd5 rh7", 0, "Rd4e", end_reason::none, ""},
        {"frozen by an equal piece: not frozen", "Cd4 cd5 Ra2 rh7", 0, "Cd4e", end_reason::none,
         ""},
        {"push", "Ed4 rd5 Ra2 rh7", 0, "rd5n Ed4n", end_reason::none, ""},
        {"push sends a rabbit backwards", "Ed3 rd4 Ra2 rh7", 0, "rd4n Ed3n", end_reason::none, ""},
        {"pull", "Ed4 rd5 Ra2 rh7", 0, "Ed4s rd5s", end_reason::none, ""},
        {"pull, not a single step and a lone enemy step", "Ee4 re5 Ra2 rh7", 0, "Ee4e re5s",
         end_reason::none, ""},
        {"pulled piece must take the puller's square", "Ed4 rd5 ce4 Ra2 rh7", 0,
         "rd5n Ed4n Ed5w ce4w", end_reason::illegal, "enemy piece moved without a push or pull"},
        {"push then pull by the same piece", "Ed4 rd5 ce5 Ra2 rh7", 0, "rd5n Ed4n Ed5w ce5w",
         end_reason::none, ""},
        {"push by an equal piece", "Cd4 cd5 Ra2 rh7", 0, "cd5n Cd4n", end_reason::illegal,
         "push by a piece that is not stronger"},
        {"pull by an equal piece", "Cd4 cd5 Ra2 rh7", 0, "Cd4s cd5s", end_reason::illegal,
         "pull by a piece that is not stronger"},
        {"push by a weaker piece", "Cd4 hd5 Ra2 rh7", 0, "hd5n Cd4n", end_reason::illegal,
         "push by a piece that is not stronger"},
        {"push by a frozen piece", "Dd4 rd5 ee4 Ra2 rh7", 0, "rd5n Dd4n", end_reason::illegal,
         "push by a frozen piece"},
        {"pull by a frozen piece", "Dd4 rd3 ee4 Ra2 rh7", 0, "Dd4n rd3n", end_reason::illegal,
         "frozen piece moved"},
        {"push not completed", "Ed4 rd5 Ra2 rh7", 0, "rd5n", end_reason::illegal,
         "push not completed"},
        {"push completed after another step", "Ed4 rd5 Ra2 rh7", 0, "rd5n Ra2n Ed4n",
         end_reason::illegal, "enemy piece moved without a push or pull"},
        {"enemy piece moved alone", "Ed4 rh5 Ra2 rh7", 0, "rh5w Ed4n", end_reason::illegal,
         "enemy piece moved without a push or pull"},
        {"pull with the puller lost on a trap", "Dc4 rc5 Ra2 rh7", 0, "Dc4s Dc3x rc5s",
         end_reason::none, ""},
        {"capture words in place", "Ed4 rc4 Ra2 rh7 ra7", 0, "rc4s rc3x Ed4w", end_reason::none,
         ""},
        {"capture word missing", "Ed4 rc4 Ra2 rh7 ra7", 0, "rc4s Ed4w", end_reason::illegal,
         "capture word missing"},
        {"capture word after the wrong step", "Ed4 rc4 Ra2 rh7 ra7", 0, "rc4s Ed4w rc3x",
         end_reason::illegal, "capture word missing"},
        {"capture word invented", "Ed4 Ra2 rh7", 0, "Ed4n rc3x", end_reason::illegal,
         "not caused by"},
        {"capture word before any step", "Ed4 Ra2 rh7", 0, "rc3x Ed4n", end_reason::illegal,
         "before any step"},
        {"own piece lost when its guard leaves", "Cc3 Dd3 Ra2 rh7", 0, "Dd3n Cc3x",
         end_reason::none, ""},
        {"own loss not written", "Cc3 Dd3 Ra2 rh7", 0, "Dd3n", end_reason::illegal,
         "capture word missing"},
        {"no change", "Ed4 Ra2 rh7", 0, "Ed4n Ed5s", end_reason::illegal,
         "does not change the position"},
        {"five steps", "Ed4 Ra2 rh7", 0, "Ed4n Ed5n Ed6e Ee6e Ef6s", end_reason::illegal,
         "at most 4"},
        {"no piece there", "Ed4 Ra2 rh7", 0, "Ee4n", end_reason::illegal, "no piece on e4"},
        {"another piece there", "Ed4 Ra2 rh7", 0, "Md4n", end_reason::illegal,
         "E stands on d4, not M"},
        {"the other side's piece there", "Ed4 rd5 Ra2 rh7", 0, "Rd5n", end_reason::illegal,
         "r stands on d5, not R"},
        {"square taken", "Ed4 rd5 Ra2 rh7", 0, "Ed4n", end_reason::illegal, "d5 is taken"},
        {"off the board", "Ea8 Ra2 rh7", 0, "Ea8n", end_reason::illegal, "off the board"},
        {"the other side moves its own piece", "Ed4 Ra2 rh7", 1, "Ed4n", end_reason::illegal,
         "enemy piece moved without a push or pull"},
        {"garbage", "Ed4 Ra2 rh7", 0, "hello world", end_reason::unreadable, "\"hello\""},
        {"word too long", "Ed4 Ra2 rh7", 0, "Ed4nn", end_reason::unreadable, "Ed4nn"},
        {"empty answer", "Ed4 Ra2 rh7", 0, "", end_reason::unreadable, "no step"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The repetition history starts with this position, so no case can be refused for what an
        // earlier case played.
        referee r = referee::from_pieces(c.pieces, c.side);
        const verdict v = r.play(c.move);
        EXPECT_EQ(v.legal, c.refusal == end_reason::none) << v.why;
        EXPECT_EQ(v.refusal, c.refusal) << v.why;
        EXPECT_NE(v.why.find(c.why), std::string::npos) << v.why;
        // The turn count starts at the side to move: 0 for white, 1 for black. A legal black turn
        // therefore gives 2, and a refused one leaves 1.
        EXPECT_EQ(r.turns(), c.side + (v.legal ? 1 : 0)) << "a refused turn changes nothing";
    }
}

// The starting position counts as its own first occurrence. Turn four restores it for the second
// time, so turn eight would be the third. The three positions in between have each occurred twice
// by turn seven, which is still allowed.
TEST(RefereeTurn, ThirdOccurrenceOfAPositionWithTheSameSideToMoveIsIllegal) {
    referee r = referee::from_pieces("Ed4 Ra2 eh4 rh8", 0);
    // The start position comes back after every four turns.
    for (const char *m : {"Ed4n", "eh4s", "Ed5s", "eh3n", "Ed4n", "eh4s", "Ed5s"})
        ASSERT_TRUE(r.play(m).legal) << m;
    // Both elephants would be back on d4 and h4 with white to move. The refusal must leave black
    // to move with its elephant on h3, since the next turn is tried from there.
    const verdict third = r.play("eh3n");
    EXPECT_FALSE(third.legal);
    EXPECT_NE(third.why.find("third time"), std::string::npos) << third.why;
    // Another turn is still open; the same placement with the other side to move is new.
    EXPECT_TRUE(r.play("eh3w").legal);
}

// The winner is 0 for white, 1 for black and -1 while the game goes on. It need not be the side
// that moved.
struct end_case {
    const char *name;
    const char *pieces;
    int side;
    const char *move;
    end_reason end;
    int winner;
};

TEST(RefereeEnd, EveryEndOfGameInItsOrder) {
    // When one turn satisfies both sides, the mover wins. In "rd2s Ed3s Ra7n" black's rabbit
    // reaches d1 first, but white's own arrival on a8 decides. In the double elimination, f6 takes
    // black's last rabbit and c3 takes white's, and white still wins. In the last case the cat on
    // g2 freezes the lone rabbit on h2, one step short of its goal.
    const end_case cases[] = {
        {"game goes on", "Ed4 Ra2 rh7", 0, "Ed4n", end_reason::none, -1},
        {"own rabbit on its goal", "Ra7 Ed4 rh7", 0, "Ra7n", end_reason::goal, 0},
        {"black rabbit on its goal", "Ra2 Ed4 rh2", 1, "rh2s", end_reason::goal, 1},
        {"enemy rabbit pushed onto its goal", "Ed3 rd2 Ra4 rh7", 0, "rd2s Ed3s", end_reason::goal,
         1},
        {"both goals: the side that moved first", "Ed3 rd2 Ra7 rh7", 0, "rd2s Ed3s Ra7n",
         end_reason::goal, 0},
        {"last enemy rabbit lost", "Ed4 rc4 Ra2 hh8", 0, "rc4s rc3x Ed4w", end_reason::elimination,
         0},
        {"own last rabbit lost", "Rb3 Eh1 rh7", 0, "Rb3e Rc3x", end_reason::elimination, 1},
        {"both last rabbits lost: the side that moved", "Ee5 rf5 Rb3 eh1", 0,
         "rf5n rf6x Ee5e Rb3e Rc3x", end_reason::elimination, 0},
        {"no legal turn left", "Rb4 Cg3 rh2", 0, "Cg3s", end_reason::immobilization, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        referee r = referee::from_pieces(c.pieces, c.side);
        const verdict v = r.play(c.move);
        // Stops on a refusal, because the end and winner compared next belong to a turn that was
        // played.
        ASSERT_TRUE(v.legal) << v.why;
        EXPECT_EQ(v.end, c.end);
        EXPECT_EQ(v.winner, c.winner);
    }
}

TEST(RefereeEnd, NoTurnLeftThatIsNotAThirdRepetition) {
    // Black's cat can only go between a1 and b1 (its rabbit is frozen by the dog): once both of
    // its squares have been seen twice with white to move, black has no legal turn.
    referee r = referee::from_pieces("Ed4 Ca2 Cb2 Cc1 Dh7 Ra5 ca1 rh8", 0);
    // The white elephant shuttles between d4 and d5 while the cat shuttles between a1 and b1.
    // After these six turns the cat has stood on each square twice with white to move, counting
    // the start, and the game must still be open.
    for (const char *m : {"Ed4n", "ca1e", "Ed5s", "cb1w", "Ed4n", "ca1e"}) {
        const verdict v = r.play(m);
        ASSERT_TRUE(v.legal) << m << ": " << v.why;
        ASSERT_EQ(v.end, end_reason::none) << m;
    }
    // Black now has its cat on b1 and the elephant is on d4. Going to a1 would repeat the starting
    // placement a third time, and going there and back changes nothing; three or four steps end on
    // the same two squares. White's turn is legal and wins because black has no answer.
    const verdict last = r.play("Ed5s");
    ASSERT_TRUE(last.legal) << last.why;
    EXPECT_EQ(last.end, end_reason::immobilization);
    EXPECT_EQ(last.winner, 0);
    EXPECT_FALSE(r.has_legal_turn());
}

// --- Cross-check against the square-by-square rules of the tests ------------------------------
// The referee reads turns with the board core's generators; the slow rule checker of the tests
// shares no code with them.

std::string pieces_of(const position &p) {
    // Builds the text that a new referee is started from, one word such as "Ed4 " per piece. The
    // side to move is not part of it and has to be passed separately.
    std::string s;
    // Types run from 1 to 6 because index 0 of a colour holds all its pieces together; including
    // it would list pieces twice. The letters of the second colour begin 8 places further on.
    for (int c = 0; c < 2; ++c)
        for (int t = 1; t <= 6; ++t)
            for_each_square(p.bd[c][t], [&](int sq) {
                // Two characters for the square and one for the terminator.
                char w[3];
                alg(w, sq);
                s += std::string(1, PIECE_LETTERS[c * 8 + t]) + w + " ";
            });
    return s;
}

TEST(RefereeCrossCheck, JudgesTurnsAsTheSquareBySquareRulesDo) {
    // A fixed seed makes the trials, and so the game that grows from them, the same in each run.
    std::mt19937 rng(12345);
    referee game;
    ASSERT_TRUE(game.setup(0, WHITE_SETUP).legal);
    ASSERT_TRUE(game.setup(1, BLACK_SETUP).legal);
    int agreed_legal = 0, agreed_illegal = 0;
    // Setups do not count as turns, so both counters start at 0. Each pass plays one turn; the
    // bounds allow at most 60 positions with 150 trials each.
    for (int turn = 0; turn < 60 && game.turns() == turn; ++turn) {
        const position start = game.current();
        const int ctm = start.ply & 1;
        std::string legal_text;
        for (int trial = 0; trial < 150; ++trial) {
            // 1. Random steps that can be carried out: mostly the side to move's pieces.
            position p = start;
            p.steps = 0;
            move_t mv{};
            const int len = 1 + static_cast<int>(rng() % 4);
            for (int k = 0; k < len; ++k) {
                // Seven draws in ten pick the side to move, the rest its opponent. Without enemy
                // steps no push or pull would ever be tried.
                const int col = rng() % 10 < 7 ? ctm : ctm ^ 1;
                std::vector<step_t> options;
                for_each_square(p.bd[col][0], [&](int sq) {
                    // Only an empty neighbouring square is required. Freezing, strength and the
                    // direction of rabbits are ignored on purpose, so that illegal turns arise as
                    // well as legal ones.
                    for_each_square(
                        neighbors_of(bit(sq)) & ~(p.bd[0][0] | p.bd[1][0]), [&](int to) {
                            options.push_back(step_t{sq, to, type_of(&p, col, sq), col});
                        });
                });
                // The chosen colour may have no piece with a free neighbour. The turn then keeps
                // the steps drawn so far, possibly none.
                if (options.empty()) break;
                const step_t s = options[rng() % options.size()];
                mv.list[mv.steps++] = s;
                // The next step is drawn from the board this one leaves, so one piece can move
                // several times and a push can be completed.
                apply_step(&p, s);
            }
            if (mv.steps == 0) continue;
            // 2. The referee and the generators must agree on it.
            char text[MOVE_TEXT_MAX];
            position after;
            // The notation adds the capture words, so a verdict here turns on the steps themselves
            // rather than on a forgotten word.
            notate_make(&start, &after, mv, text);
            const auto by_rules =
                reference_rules::play_turn(reference_rules::from_position(start), mv);
            const bool by_units = by_rules.has_value();
            const bool unchanged = memcmp(p.bd, start.bd, sizeof p.bd) == 0;
            // The trial referee knows no earlier positions. The reference judges one turn by
            // itself, so a refusal for repetition would show up as a false disagreement.
            referee r = referee::from_pieces(pieces_of(start), ctm);
            const verdict v = r.play(text);
            // Coming back to the starting board is refused by the referee even if the steps obey
            // the movement rules. Such trials are checked for that alone and left out of the
            // comparison and the counts.
            if (unchanged) {
                EXPECT_FALSE(v.legal) << text;
                continue;
            }
            ASSERT_EQ(v.legal, by_units) << pieces_of(start) << "/ " << text << ": " << v.why;
            if (v.legal) {
                // Agreeing that a turn is legal is not enough: both must also end with the same
                // pieces on the same squares, captures included.
                EXPECT_EQ(board_letters(&r.current()), reference_rules::placement(*by_rules))
                    << text;
            }
            ++(by_units ? agreed_legal : agreed_illegal);
            // Keeps the first legal turn found, which moves the game on once the trials are over.
            if (by_units && legal_text.empty()) legal_text = text;
        }
        // 3. Go on with the game through one of the legal moves found.
        if (legal_text.empty()) break;
        // Unlike the trial referees, this one carries its history from turn to turn.
        const verdict v = game.play(legal_text);
        ASSERT_TRUE(v.legal) << legal_text << ": " << v.why;
        if (v.end != end_reason::none) break;
    }
    // Guards against a hollow pass: if the game stopped early or the random steps fell almost
    // entirely on one side, the comparisons above could succeed while testing little.
    EXPECT_GT(agreed_legal, 500);
    EXPECT_GT(agreed_illegal, 500);
}

}  // namespace
