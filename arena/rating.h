// Ratings of all the bots of a tournament from all its games: the maximum-likelihood ratings on
// the Elo scale, one bot anchored at 0, with 95 % intervals.
//
// The model is the logistic one of Elo ratings: a bot rated d higher scores 1 / (1 + 10^(-d /
// 400)) on average. A win counts 1, a draw half a win for each side. The ratings maximise the
// likelihood of the whole table of results; each interval is 1.96 standard errors from the
// inverse of the observed information (minus the Hessian of the log-likelihood) at the
// maximum, with the anchor held at 0, so it says how well a bot is placed relative to the
// anchor.
#pragma once

#include <string>
#include <vector>

#include "arena/crosstable.h"

namespace arena {

struct ratings {
    // False when the likelihood has no finite maximum: some bots never lost a point to the
    // others, or never took one from them, or met none of them. `why` names them.
    bool finite = false;
    std::string why;
    std::vector<double> elo;     // by bot; the anchor's is 0
    std::vector<double> margin;  // half the 95 % interval; 0 for the anchor
};

// The ratings from table (see crosstable_of), the bot `anchor` at 0; `names` for `why`.
ratings rate(const score_table &table, const std::vector<std::string> &names, int anchor = 0);

// The ratings as text, best first.
std::string ratings_text(const ratings &r, const std::vector<std::string> &names, int anchor = 0);

}  // namespace arena
