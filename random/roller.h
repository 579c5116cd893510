// roller's move chooser: every distinct one-turn move, filters, a random choice.
#pragma once

#include "core/types.h"
#include "driver/settings.h"
#include "random/turn_list.h"

namespace roller {

// One chooser: the filters of the settings (nopass, notrap, noselftrap, advrabbit), whether to
// write the debug lines and the log (debug, flog), the list of moves and the counters.
class chooser {
public:
    explicit chooser(const settings &set) : set_(set) {}
    chooser(const chooser &) = delete;
    chooser &operator=(const chooser &) = delete;

    // Chooses the move: a variation of one whole move, or an empty one when there is none.
    // Writes the progress table to flog under debug.
    pv_t begin_search(position *p);

    // Lists every move of the turn from p and puts one in main_line (count 1), or leaves
    // main_line empty (count 0) when no move can ever be accepted. Starts the turn at p:
    // p->steps and p->last_move.steps become 0.
    //
    // The draw: a random entry of the list (a draw % its size) is taken when it is not erased,
    // has the greatest step count when nopass is on, and reaches a position other than p. Then
    // the filters judge it in this order: notrap turns it away when it captures anything,
    // noselftrap when it loses a piece of the side to move, advrabbit when it advances no rabbit
    // of the side to move. Each filter counts the draws it turned away and lets the fourth pass:
    // the counts of notrap and noselftrap start again at 0 once a draw gets past them, so they
    // count draws turned away in a row; a draw that gets past advrabbit is played, so its count
    // never starts again. Draws the earlier checks refuse leave every count as it is.
    void root(position *p, int depth, pv_t *main_line);

    u64 nodec = 0;          // the distinct moves of the last list (counted under debug only)
    double start_time = 0;  // seconds on the wall clock when the choice began

private:
    const settings &set_;
    turn_list moves_;  // keeps its memory from one choice to the next
};

// The program's chooser: a fresh chooser for the settings, one choice.
pv_t begin_search(const settings &set, position *p);

// What the filters judge in move m played from p, found from its steps as make_move carries
// them out (captures after every step).
struct move_traits {
    bool captures = false;         // a piece is lost on a trap (notrap)
    bool loses_own = false;        // a piece of the side to move is lost (noselftrap)
    bool advances_rabbit = false;  // a rabbit of the side to move steps toward its goal rank
                                   // (advrabbit)
};
move_traits traits_of(const position &p, const move_t &m);

}  // namespace roller
