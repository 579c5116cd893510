// The sequential test on game pairs: finite from the first pair, deciding only on evidence, and
// wrong about as rarely as its error rates say.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "arena/stats.h"

namespace {

// Log-likelihood ratios worked out apart from the code under test (Newton's method on the same
// maximum-likelihood problem, in a separate script), for fixed pair counts.
TEST(Sprt, LogLikelihoodRatioOfFixedPairCounts) {
    struct row {
        const char *name;
        int pairs[5];
        double elo0, elo1, llr;
    };
    const row rows[] = {
        {"one split pair, bounds round 0", {0, 0, 1, 0, 0}, -10, 10, 0.0},
        {"one pair won twice", {0, 0, 0, 0, 1}, 0, 20, 0.05579350165314312},
        {"one pair lost twice", {1, 0, 0, 0, 0}, 0, 20, -0.05910541682995374},
        {"a spread of results", {3, 4, 10, 6, 2}, 0, 10, -0.0346973864625821},
        {"a hundred pairs", {10, 20, 40, 25, 5}, -5, 5, -0.2769787701457833},
        {"strong but short of the bound", {0, 0, 2, 3, 15}, 0, 50, 2.6714884104539682},
        {"weak past the bound", {15, 3, 2, 0, 0}, 0, 50, -3.0842947814994437},
        {"sixty pairs", {2, 8, 30, 14, 6}, 0, 20, 1.3775463754855553},
    };
    for (const row &r : rows) {
        const arena::sprt_result s = arena::sprt(r.pairs, r.elo0, r.elo1);
        EXPECT_NEAR(s.llr, r.llr, 1e-9) << r.name;
        EXPECT_NEAR(s.lower, std::log(0.05 / 0.95), 1e-12) << r.name;
        EXPECT_NEAR(s.upper, std::log(0.95 / 0.05), 1e-12) << r.name;
    }
    EXPECT_EQ(arena::sprt(rows[5].pairs, 0, 50).decision, 0);
    EXPECT_EQ(arena::sprt(rows[6].pairs, 0, 50).decision, -1);
}

// Every way the first four pairs can come out, under the bounds people use: the ratio is
// finite and no verdict is reached on so little.
TEST(Sprt, NoVerdictOnTheFirstFewPairs) {
    const double bounds[][2] = {{-10, 10}, {0, 20}, {0, 5}, {-5, 0}, {0, 50}};
    for (const auto &b : bounds) {
        for (int n = 1; n <= 4; ++n) {
            int p[5];
            for (p[0] = 0; p[0] <= n; ++p[0])
                for (p[1] = 0; p[0] + p[1] <= n; ++p[1])
                    for (p[2] = 0; p[0] + p[1] + p[2] <= n; ++p[2])
                        for (p[3] = 0; p[0] + p[1] + p[2] + p[3] <= n; ++p[3]) {
                            p[4] = n - p[0] - p[1] - p[2] - p[3];
                            const arena::sprt_result s = arena::sprt(p, b[0], b[1]);
                            ASSERT_TRUE(std::isfinite(s.llr))
                                << p[0] << p[1] << p[2] << p[3] << p[4];
                            EXPECT_EQ(s.decision, 0)
                                << "pairs " << p[0] << p[1] << p[2] << p[3] << p[4] << " bounds "
                                << b[0] << " " << b[1] << " llr " << s.llr;
                        }
        }
    }
}

// The per-pair log-likelihood of the normal model of pair scores at the best spread sigma for
// (mu - 1/2) / sigma = t, found by a search over sigma (a grid, then ever finer ones), summed
// over the outcomes as weighted: no moments, no closed form.
double normal_by_search(const double weight[5], double t) {
    auto at = [&](double sigma) {
        double ll = 0;
        for (int k = 0; k < 5; ++k) {
            const double d = 0.25 * k - 0.5 - t * sigma;
            ll += weight[k] * (-std::log(sigma) - d * d / (2 * sigma * sigma));
        }
        return ll;
    };
    double best = 1e-4, step = 1e-3;
    for (double s = 1e-4; s < 2; s += step)
        if (at(s) > at(best)) best = s;
    for (int round = 0; round < 12; ++round) {
        const double from = std::max(1e-6, best - step);
        step /= 10;
        for (double s = from; s < best + 10 * step; s += step)
            if (at(s) > at(best)) best = s;
    }
    return at(best);
}

// The ratio of each model for fixed pair counts: the logistic one as the README's example
// prints it, the normalized one from its definition worked out twice here: the closed form of
// the best spread, and a search for it.
TEST(Sprt, EachModelGivesTheRatioOfItsDefinition) {
    const struct {
        const char *name;
        int pairs[5];
        double elo0, elo1;
    } tables[] = {
        {"the README's example", {0, 0, 2, 1, 1}, -10, 10},
        {"a spread of results", {3, 4, 10, 6, 2}, 0, 10},
        {"sixty pairs", {2, 8, 30, 14, 6}, 0, 20},
        {"weak, bounds below 0", {9, 12, 20, 5, 1}, -20, -5},
        {"only splits and wins", {0, 0, 7, 0, 3}, 0, 5},
    };
    // The README's summary: LLR 0.23 for its eight games.
    EXPECT_NEAR(arena::sprt(tables[0].pairs, -10, 10).llr, 0.23, 0.005);
    EXPECT_NEAR(arena::sprt(tables[0].pairs, -10, 10, 0.05, 0.05, arena::sprt_model::logistic).llr,
                arena::sprt(tables[0].pairs, -10, 10).llr, 0);
    for (const auto &c : tables) {
        SCOPED_TRACE(c.name);
        // The outcomes as the test weighs them: one not seen counts as PAIR_PRIOR of a pair.
        int n = 0;
        double weight[5], total = 0;
        for (int k = 0; k < 5; ++k) {
            n += c.pairs[k];
            total += weight[k] = c.pairs[k] > 0 ? c.pairs[k] : arena::PAIR_PRIOR;
        }
        for (double &w : weight) w /= total;
        // nElo = (800 / ln 10) (mu - 1/2) / (sqrt(2) sigma): t = (mu - 1/2) / sigma.
        auto t_of = [](double nelo) { return nelo * std::sqrt(2.0) * std::log(10.0) / 800; };
        // The closed form: u = 1 / sigma solves D2 u^2 - t D1 u - 1 = 0.
        double d1 = 0, d2 = 0;
        for (int k = 0; k < 5; ++k) {
            d1 += weight[k] * (0.25 * k - 0.5);
            d2 += weight[k] * std::pow(0.25 * k - 0.5, 2);
        }
        auto closed = [&](double t) {
            const double u = (t * d1 + std::sqrt(t * t * d1 * d1 + 4 * d2)) / (2 * d2);
            return std::log(u) - d2 * u * u / 2 + t * d1 * u - t * t / 2;
        };
        const double by_formula = n * (closed(t_of(c.elo1)) - closed(t_of(c.elo0)));
        const double by_search =
            n * (normal_by_search(weight, t_of(c.elo1)) - normal_by_search(weight, t_of(c.elo0)));
        EXPECT_NEAR(by_formula, by_search, 1e-6);
        const arena::sprt_result s =
            arena::sprt(c.pairs, c.elo0, c.elo1, 0.05, 0.05, arena::sprt_model::normalized);
        EXPECT_NEAR(s.llr, by_formula, 1e-9);
        EXPECT_NEAR(s.upper, std::log(0.95 / 0.05), 1e-12);
    }
    // A stronger side gives a larger ratio under either model; the models differ.
    const int strong[5] = {1, 2, 10, 12, 5}, weak[5] = {5, 12, 10, 2, 1};
    for (const auto model : {arena::sprt_model::logistic, arena::sprt_model::normalized})
        EXPECT_GT(arena::sprt(strong, 0, 10, 0.05, 0.05, model).llr,
                  arena::sprt(weak, 0, 10, 0.05, 0.05, model).llr);
    EXPECT_NE(arena::sprt(strong, 0, 10, 0.05, 0.05, arena::sprt_model::normalized).llr,
              arena::sprt(strong, 0, 10).llr);
}

TEST(Sprt, ErrorRatesSetTheBounds) {
    const int even[5] = {5, 5, 10, 5, 5};
    const arena::sprt_result wide = arena::sprt(even, 0, 10, 0.1, 0.2);
    EXPECT_NEAR(wide.lower, std::log(0.2 / 0.9), 1e-12);
    EXPECT_NEAR(wide.upper, std::log(0.8 / 0.1), 1e-12);
}

// A small generator of its own, so the simulation is the same on every machine.
struct splitmix {
    std::uint64_t state;
    double uniform() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return static_cast<double>(z >> 11) / 9007199254740992.0;
    }
};

// Runs the test on simulated games between bots `elo` apart (draws at the given rate, the rest
// split so that the expected score matches the Elo difference) until it decides or `max_pairs`
// are played; returns the decision.
int simulate(splitmix &rng, double elo, double draw_rate, double elo0, double elo1, int max_pairs) {
    const double score = arena::expected_score(elo);
    const double win = score - draw_rate / 2;
    int pairs[5] = {};
    for (int n = 0; n < max_pairs; ++n) {
        int half_points = 0;
        for (int g = 0; g < 2; ++g) {
            const double u = rng.uniform();
            half_points += u < win ? 2 : u < win + draw_rate ? 1 : 0;
        }
        ++pairs[half_points];
        const int d = arena::sprt(pairs, elo0, elo1).decision;
        if (d != 0) return d;
    }
    return 0;
}

TEST(Sprt, SimulatedTournamentsDecideTheRightWayAtAboutTheStatedRates) {
    splitmix rng{20261216};
    const int runs = 300;
    const double elo0 = 0, elo1 = 30;
    int wrong_at_elo0 = 0, wrong_at_elo1 = 0, right_far_above = 0;
    for (int i = 0; i < runs; ++i) {
        wrong_at_elo0 += simulate(rng, elo0, 0.3, elo0, elo1, 20000) == 1;
        wrong_at_elo1 += simulate(rng, elo1, 0.3, elo0, elo1, 20000) == -1;
        right_far_above += simulate(rng, 100, 0.3, elo0, elo1, 20000) == 1;
    }
    const double alpha = static_cast<double>(wrong_at_elo0) / runs;
    const double beta = static_cast<double>(wrong_at_elo1) / runs;
    std::printf("simulated error rates over %d runs: alpha %.3f, beta %.3f\n", runs, alpha, beta);
    // The stated rates are 0.05 each; three standard errors of 300 runs is about 0.04.
    EXPECT_LT(alpha, 0.09);
    EXPECT_LT(beta, 0.09);
    EXPECT_EQ(right_far_above, runs);
}

}  // namespace
