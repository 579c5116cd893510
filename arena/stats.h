// Scores, the Elo difference with its 95 % interval, and the sequential test on game pairs.
#pragma once

#include <string>

namespace arena {

// Results of bot A against bot B.
struct tally {
    int wins = 0, losses = 0, draws = 0;
    // Complete pairs (the same seed, colours swapped) by A's points in half points:
    // 0 lost both, 1 lost one and drew one, 2 split or drew both, 3 won one and drew one, 4 won
    // both.
    int pairs[5] = {};

    int games() const { return wins + losses + draws; }
    double points() const { return wins + 0.5 * draws; }
    int pair_count() const { return pairs[0] + pairs[1] + pairs[2] + pairs[3] + pairs[4]; }
};

// Expected score of a side that is `elo` stronger, and back; +-infinity at scores 1 and 0.
double expected_score(double elo);
double elo_from_score(double score);

struct elo_range {
    double elo = 0, low = 0, high = 0;  // estimate and 95 % interval
};

// The estimate from A's score over all games. The interval comes from the spread of the pair
// results when there are at least two complete pairs (pairing cancels the luck of setups and
// random choices), else from the spread of single game results; when all results are alike
// (no spread at all), from the Wilson interval of the score.
elo_range estimate_elo(const tally &t);

// The likelihood of superiority: the chance that A is the stronger bot, given the results. It
// comes from the mean and spread of the pair results when there are at least two complete
// pairs (normal approximation; 1 or 0 when every pair is alike and not even, 0.5 when even),
// else from the decisive games alone: Phi((wins - losses) / sqrt(wins + losses)).
double likelihood_of_superiority(const tally &t);

struct sprt_result {
    double llr = 0;               // log-likelihood ratio of elo1 against elo0
    double lower = 0, upper = 0;  // bounds for error rates alpha and beta
    int decision = 0;             // +1: at least elo1; -1: at most elo0; 0: go on
};

// What the test's Elo bounds measure.
//   logistic: Elo as everywhere else, a side elo stronger scores 1 / (1 + 10^(-elo / 400)).
//   normalized: normalized Elo (nElo), the mean score of a pair over its spread:
//     nElo = (800 / ln 10) (mu - 1/2) / (sqrt(2) sigma),
//   mu and sigma the mean and standard deviation of a pair's score per game. sqrt(2) sigma is
//   the spread of one game's score that pairs of this spread stand for, and 800 / ln 10 makes
//   nElo agree with Elo near 0 when every game is decisive (sigma of a game 1/2). Bounds in nElo
//   do not depend on the draw ratio or on how much the pairing cancels luck.
enum class sprt_model { logistic, normalized };
const char *sprt_model_name(sprt_model m);  // "logistic", "normalized"
bool sprt_model_from_name(const std::string &name, sprt_model *m);
// The unit of the bounds in words: "Elo", "nElo".
const char *sprt_unit(sprt_model m);
// The summary's line about the model.
std::string sprt_model_text(sprt_model m);

// Sequential probability ratio test of "A is elo1 stronger" against "A is elo0 stronger" on the
// complete pairs. With the logistic model: The log-likelihood ratio is the generalized one over the
// five pair outcomes: each hypothesis is represented by the distribution of pair results closest to
// the observed one (the maximum-likelihood distribution whose mean score is that hypothesis's
// expected score). An outcome not seen yet counts as PAIR_PRIOR of a pair, so the observed
// distribution never collapses onto one outcome and the ratio stays finite: the test decides on
// evidence, never after a pair or two.
//
// With the normalized model the pair scores are taken as normal, of mean mu and spread sigma,
// and each hypothesis fixes (mu - 1/2) / sigma = t, t = sqrt(2) (ln 10 / 800) nElo. Per pair,
// with d = score - 1/2, D1 and D2 the mean of d and of d^2 (the outcomes weighted as above),
// and u = 1 / sigma, the log-likelihood is log u - D2 u^2 / 2 + t D1 u - t^2 / 2 (a constant
// left out), largest at u = (t D1 + sqrt(t^2 D1^2 + 4 D2)) / (2 D2); the ratio is the number
// of pairs times the difference of these maxima for t1 and t0.
sprt_result sprt(const int pairs[5], double elo0, double elo1, double alpha = 0.05,
                 double beta = 0.05, sprt_model model = sprt_model::logistic);

// The weight of an outcome not observed yet, in pairs.
constexpr double PAIR_PRIOR = 1e-3;

// The log-likelihood of the frequencies `freq` (summing to 1) under the closest distribution
// of pair outcomes with mean score `score` (per pair, in points per game), relative to `freq`
// itself: 0 when the observed mean is `score`, below 0 otherwise.
double pair_log_likelihood(const double freq[5], double score);

}  // namespace arena
