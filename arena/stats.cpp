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

elo_range estimate_elo(const tally &t) {
    elo_range r;
    const int n = t.games();
    if (n == 0) return r;
    const double s = t.points() / n;
    double se;
    const int np = t.pair_count();
    if (np >= 2) {
        double mean = 0, var = 0;
        for (int k = 0; k < 5; ++k) mean += t.pairs[k] * (k / 4.0);
        mean /= np;
        for (int k = 0; k < 5; ++k) var += t.pairs[k] * std::pow(k / 4.0 - mean, 2);
        var /= np;
        se = std::sqrt(var / np);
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

sprt_result sprt(const int pairs[5], double elo0, double elo1, double alpha, double beta) {
    sprt_result r;
    r.lower = std::log(beta / (1 - alpha));
    r.upper = std::log((1 - beta) / alpha);
    int n = 0;
    for (int k = 0; k < 5; ++k) n += pairs[k];
    if (n == 0) return r;
    double count[5];
    for (int k = 0; k < 5; ++k) count[k] = pairs[k];
    count[2] += 1;  // the added split pair
    const double total = n + 1;
    double mean = 0, var = 0;
    for (int k = 0; k < 5; ++k) mean += count[k] * (k / 4.0);
    mean /= total;
    for (int k = 0; k < 5; ++k) var += count[k] * std::pow(k / 4.0 - mean, 2);
    var /= total;
    const double s0 = expected_score(elo0), s1 = expected_score(elo1);
    r.llr = n * (s1 - s0) * (2 * mean - s0 - s1) / (2 * var);
    r.decision = r.llr >= r.upper ? 1 : r.llr <= r.lower ? -1 : 0;
    return r;
}

}  // namespace arena
