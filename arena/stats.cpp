#include "arena/stats.h"

#include <cmath>
#include <limits>

namespace arena {

double expected_score(double elo) { return 1.0 / (1.0 + std::pow(10.0, -elo / 400.0)); }

double elo_from_score(double score) {
    const double inf = std::numeric_limits<double>::infinity();
    if (score <= 0) return -inf;
    if (score >= 1) return inf;
    return -400.0 * std::log10(1.0 / score - 1.0);
}

namespace {

// A pair's score per game for each outcome: lost both ... won both.
constexpr double PAIR_SCORE[5] = {0.0, 0.25, 0.5, 0.75, 1.0};

// The mean of the complete pairs' scores per game and its standard error.
struct pair_spread {
    double mean = 0, se = 0;
};

pair_spread spread_of_pairs(const tally &t) {
    pair_spread r;
    const int np = t.pair_count();
    double var = 0;
    for (int k = 0; k < 5; ++k) r.mean += t.pairs[k] * PAIR_SCORE[k];
    r.mean /= np;
    for (int k = 0; k < 5; ++k) var += t.pairs[k] * std::pow(PAIR_SCORE[k] - r.mean, 2);
    var /= np;
    r.se = std::sqrt(var / np);
    return r;
}

}  // namespace

elo_range estimate_elo(const tally &t) {
    elo_range r;
    const int n = t.games();
    if (n == 0) return r;
    const double s = t.points() / n;
    double se;
    const int np = t.pair_count();
    if (np >= 2) {
        se = spread_of_pairs(t).se;
    } else {
        const double var = (t.wins * std::pow(1 - s, 2) + t.draws * std::pow(0.5 - s, 2) +
                            t.losses * std::pow(s, 2)) /
                           n;
        se = std::sqrt(var / n);
    }
    const double z = 1.96;
    r.elo = elo_from_score(s) + 0.0;  // no "-0.0"
    if (se > 0) {
        r.low = elo_from_score(s - z * se);
        r.high = elo_from_score(s + z * se);
        return r;
    }
    // Every game or pair alike (all won, say): no spread to measure. The Wilson interval of the
    // game score still bounds the difference on the side that is not infinite.
    const double k = z * z / n;
    const double centre = (s + k / 2) / (1 + k);
    const double half = z * std::sqrt(s * (1 - s) / n + k / (4 * n)) / (1 + k);
    r.low = s <= 0 ? -INFINITY : elo_from_score(centre - half) + 0.0;
    r.high = s >= 1 ? INFINITY : elo_from_score(centre + half) + 0.0;
    return r;
}

double likelihood_of_superiority(const tally &t) {
    auto phi = [](double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); };
    const int np = t.pair_count();
    if (np >= 2) {
        const pair_spread p = spread_of_pairs(t);
        if (p.se > 0) return phi((p.mean - 0.5) / p.se);
        return p.mean > 0.5 ? 1.0 : p.mean < 0.5 ? 0.0 : 0.5;
    }
    const int decisive = t.wins + t.losses;
    if (decisive == 0) return 0.5;
    return phi((t.wins - t.losses) / std::sqrt(static_cast<double>(decisive)));
}

double pair_log_likelihood(const double freq[5], double score) {
    // The closest distribution is p[k] = freq[k] / (1 + lambda * (a[k] - score)) with lambda
    // chosen so that its mean is `score`: the root of g below, which falls as lambda grows.
    // Every p[k] stays positive while lambda lies strictly between -1 / (1 - score) and
    // 1 / score.
    auto g = [&](double lambda) {
        double sum = 0;
        for (int k = 0; k < 5; ++k) {
            const double d = PAIR_SCORE[k] - score;
            sum += freq[k] * d / (1 + lambda * d);
        }
        return sum;
    };
    double lo = -1 / (1 - score), hi = 1 / score;
    const double margin = 1e-12;
    lo += margin * (hi - lo);
    hi -= margin * (hi - lo);
    for (int i = 0; i < 200 && hi - lo > 1e-15; ++i) {
        const double mid = (lo + hi) / 2;
        (g(mid) > 0 ? lo : hi) = mid;
    }
    const double lambda = (lo + hi) / 2;
    double ll = 0;
    for (int k = 0; k < 5; ++k) ll -= freq[k] * std::log1p(lambda * (PAIR_SCORE[k] - score));
    return ll;
}

const char *sprt_model_name(sprt_model m) {
    return m == sprt_model::normalized ? "normalized" : "logistic";
}

bool sprt_model_from_name(const std::string &name, sprt_model *m) {
    for (const sprt_model each : {sprt_model::logistic, sprt_model::normalized})
        if (name == sprt_model_name(each)) {
            *m = each;
            return true;
        }
    return false;
}

const char *sprt_unit(sprt_model m) { return m == sprt_model::normalized ? "nElo" : "Elo"; }

std::string sprt_model_text(sprt_model m) {
    return m == sprt_model::normalized
               ? "SPRT model: generalized SPRT on the pairs' scores taken as normal, bounds in "
                 "normalized Elo (nElo)"
               : "SPRT model: generalized SPRT on the pentanomial pair counts, bounds in "
                 "logistic Elo";
}

namespace {

// The largest log-likelihood per pair of the normal model under (mu - 1/2) / sigma = t, from
// the moments d1, d2 of score - 1/2 (see sprt).
double normal_log_likelihood(double d1, double d2, double t) {
    const double u = (t * d1 + std::sqrt(t * t * d1 * d1 + 4 * d2)) / (2 * d2);
    return std::log(u) - d2 * u * u / 2 + t * d1 * u - t * t / 2;
}

}  // namespace

sprt_result sprt(const int pairs[5], double elo0, double elo1, double alpha, double beta,
                 sprt_model model) {
    sprt_result r;
    r.lower = std::log(beta / (1 - alpha));
    r.upper = std::log((1 - beta) / alpha);
    int n = 0;
    for (int k = 0; k < 5; ++k) n += pairs[k];
    if (n == 0) return r;
    double freq[5], total = 0;
    for (int k = 0; k < 5; ++k) total += freq[k] = pairs[k] > 0 ? pairs[k] : PAIR_PRIOR;
    for (double &f : freq) f /= total;
    if (model == sprt_model::normalized) {
        double d1 = 0, d2 = 0;
        for (int k = 0; k < 5; ++k) {
            d1 += freq[k] * (PAIR_SCORE[k] - 0.5);
            d2 += freq[k] * (PAIR_SCORE[k] - 0.5) * (PAIR_SCORE[k] - 0.5);
        }
        const double per_nelo = std::sqrt(2.0) * std::log(10.0) / 800;
        r.llr = n * (normal_log_likelihood(d1, d2, per_nelo * elo1) -
                     normal_log_likelihood(d1, d2, per_nelo * elo0));
    } else {
        r.llr = n * (pair_log_likelihood(freq, expected_score(elo1)) -
                     pair_log_likelihood(freq, expected_score(elo0)));
    }
    r.decision = r.llr >= r.upper ? 1 : r.llr <= r.lower ? -1 : 0;
    return r;
}

}  // namespace arena
