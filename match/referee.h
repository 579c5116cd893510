// The referee: the full rules of the game, applied to the setups and moves the bots answer.
//
// It differs from the bots' own rules in what a bot never has to decide: it reads a move's text
// as single steps, pushes and pulls in any way that makes it legal, checks every capture word,
// refuses a turn that leaves the position unchanged or makes a position occur for the third time
// with the same side to move, and after each turn decides whether the game is over.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/types.h"
#include "match/end.h"

namespace match {

// The referee's judgement of a setup or a turn: accepted (with the game's end, if it ends), or
// refused with the reason and what is wrong.
struct verdict {
    bool legal = false;
    end_reason refusal = end_reason::none;  // illegal or unreadable when !legal
    std::string why;                        // what is wrong with a refused answer
    std::string text;                       // an accepted answer, words one space apart
    end_reason end = end_reason::none;      // goal, elimination or immobilization
    int winner = -1;                        // colour winning by `end`, -1 while the game goes on
};

class referee {
public:
    // An empty board waiting for the white setup, then the black one.
    referee();

    // A position given as setup words (piece letter and square, e.g. "Ed4 rd5"), with the side
    // to move; it counts as the first occurrence of itself.
    static referee from_pieces(const std::string &pieces, int side_to_move);

    // Checks and places one side's setup: sixteen words, each piece of the side once on its own
    // two home ranks (R eight times, C, D and H twice, M and E once).
    verdict setup(int side, const std::string &text);

    // Checks and plays a turn of the side to move; after a legal turn, decides the end of game.
    verdict play(const std::string &text);

    // The same for a turn given as units (single steps, pushes, pulls), as a person builds it:
    // each must be a unit the board core generates in the position it is played from. The
    // accepted text holds the units' step words, each followed by the capture words it causes.
    verdict play_units(std::span<const move_t> units);
    // What play_units would answer, without playing the turn.
    verdict judge_units(std::span<const move_t> units) const;

    // Whether the side to move has a turn that is possible and not illegal by repetition.
    bool has_legal_turn() const;

    const position &current() const { return cur_; }
    int side_to_move() const { return cur_.ply & 1; }
    int turns() const { return cur_.ply; }
    bool set_up(int side) const { return placed_[side]; }

private:
    struct placement {
        u64 bd[2][7];
        int side;  // side to move
    };

    // Steps 4 and 5 of a turn: `after` (the steps carried out) must change the position and not
    // repeat one for the third time; then the turn is played and the end decided.
    verdict conclude(position after, std::string text);
    int occurrences(const position &p, int side) const;
    void remember(const position &p);

    position cur_;
    bool placed_[2] = {false, false};
    std::vector<placement> seen_;
};

// What freezes a piece, and why a piece cannot go to a square not beside it, as the play page
// says them.
extern const char *const FROZEN_TEXT;
extern const char *const NOT_BESIDE_TEXT;

// Why the piece of the side to move on `from` has no unit the turn has room for (p.steps steps
// are taken) at all (to -1), or none that takes it to `to`, in the words a person reads on the
// play page; empty when it has one.
std::string why_no_unit(const position &p, int from, int to);
// The same with `units`, the board core's units in p (units_of), made once for many questions.
std::string why_no_unit(const position &p, int from, int to, std::span<const move_t> units);

// The board as text with coordinates, rank 8 on top; empty traps shown as 'x'.
std::string board_text(const position &p);

}  // namespace match
