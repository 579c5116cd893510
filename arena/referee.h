// The referee: the full rules of the game, applied to the setups and moves the bots answer.
//
// It differs from the bots' own rules in what a bot never has to decide: it reads a move's text
// as single steps, pushes and pulls in any way that makes it legal, checks every capture word,
// refuses a turn that leaves the position unchanged or makes a position occur for the third time
// with the same side to move, and after each turn decides whether the game is over.
#pragma once

#include <string>
#include <vector>

#include "core/types.h"

namespace arena {

// How a game ended, or why an answer was refused.
enum class end_reason {
    none,
    goal,            // a rabbit reached its goal rank
    elimination,     // a side has no rabbits left
    immobilization,  // the side to move has no legal turn
    illegal,         // an answer breaking the rules
    unreadable,      // an answer that is not setup or move text
    no_answer,       // the bot ended without printing a line
    timeout,         // the bot ran past its time
    crash,           // the bot died or ended with a non-zero status
    max_turns,       // the game reached its turn limit: a draw
};

// The short name used in results.csv and in the summary ("goal", "max-turns", ...).
const char *end_reason_name(end_reason r);
// end_reason_name read back; end_reason::none for an unknown name.
end_reason end_reason_from_name(const std::string &name);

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

    int occurrences(const position &p, int side) const;
    void remember(const position &p);

    position cur_;
    bool placed_[2] = {false, false};
    std::vector<placement> seen_;
};

// The board as text with coordinates, rank 8 on top; empty traps shown as 'x'.
std::string board_text(const position &p);

}  // namespace arena
