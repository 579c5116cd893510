// Ratings of all the bots of a tournament from all its games, on the Elo scale, one bot anchored
// at 0, with 95 % intervals.
//
// The model is the logistic one of Elo ratings: a bot rated d higher scores 1 / (1 + 10^(-d /
// 400)) on average. A win counts 1, a draw half a win for each side. The ratings maximise the
// likelihood of the whole table of results times a prior: each bot's rating, centred on the
// mean of all, is normal with the weight of `prior_draws` draws against a bot of the mean
// rating (an information of prior_draws / 4 in natural units). With a prior every table has a
// finite maximum, also when a bot scored nothing; without one (prior_draws 0) the maximum may
// not exist. Each interval is 1.96 standard errors of the bot's rating minus the anchor's, from
// the inverse of minus the Hessian of the log-posterior at the maximum, so it says how well a
// bot is placed relative to the anchor.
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

// The weight of the prior of the summary's ratings, in draws against a bot of the mean rating:
// enough to keep the rating of a bot that never scores finite, little beside a few games.
constexpr double PRIOR_DRAWS = 2;

// The ratings from table (see crosstable_of), the bot `anchor` at 0; `names` for `why`.
ratings rate(const score_table &table, const std::vector<std::string> &names, int anchor = 0,
             double prior_draws = 0);

// The ratings as text, best first; prior_draws as given to rate.
std::string ratings_text(const ratings &r, const std::vector<std::string> &names, int anchor = 0,
                         double prior_draws = 0);

}  // namespace arena
