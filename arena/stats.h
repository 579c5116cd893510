// Scores, the Elo difference with its 95 % interval, and the sequential test on game pairs.
#pragma once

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

// Sequential probability ratio test of "A is elo1 stronger" against "A is elo0 stronger" on the
// complete pairs. The log-likelihood ratio is the generalized one over the five pair outcomes:
// each hypothesis is represented by the distribution of pair results closest to the observed
// one (the maximum-likelihood distribution whose mean score is that hypothesis's expected
// score). An outcome not seen yet counts as PAIR_PRIOR of a pair, so the observed distribution
// never collapses onto one outcome and the ratio stays finite: the test decides on evidence,
// never after a pair or two.
sprt_result sprt(const int pairs[5], double elo0, double elo1, double alpha = 0.05,
                 double beta = 0.05);

// The weight of an outcome not observed yet, in pairs.
constexpr double PAIR_PRIOR = 1e-3;

// The log-likelihood of the frequencies `freq` (summing to 1) under the closest distribution
// of pair outcomes with mean score `score` (per pair, in points per game), relative to `freq`
// itself: 0 when the observed mean is `score`, below 0 otherwise.
double pair_log_likelihood(const double freq[5], double score);

}  // namespace arena
