// The crosstable and the ratings of a tournament of many bots: fixed result sets whose tables
// and ratings are worked out by hand, the maximum checked against a brute-force search of the
// likelihood, and tables whose likelihood has no finite maximum.
#include "arena/rating.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "arena/crosstable.h"
#include "arena/pairs.h"
#include "arena/report.h"

namespace {

using arena::score_table;

// The games of a tournament dealt as arena deals them: results[p] holds, for pairing p, the
// results of its games in the order they are played, from the view of the pairing's first bot
// ('W' won, 'D' drew, 'L' lost).
arena::finished_games games_of(const std::vector<std::string> &names, arena::tournament_format f,
                               const std::vector<std::string> &results) {
    const auto pairings = arena::pairings_of(static_cast<int>(names.size()), f);
    std::vector<size_t> next(pairings.size(), 0);
    arena::finished_games done;
    size_t total = 0;
    for (const auto &r : results) total += r.size();
    for (int game = 1; static_cast<size_t>(game) <= total; ++game) {
        const size_t p = static_cast<size_t>(arena::pair_of(game)) % pairings.size();
        const char result = results[p].at(next[p]++);
        const arena::game_bots bots = arena::bots_of_game(pairings, game);
        arena::result_row row;
        row.game = game;
        row.white_name = names[bots.white];
        row.black_name = names[bots.black];
        row.reason = result == 'D' ? match::end_reason::max_turns : match::end_reason::goal;
        const int first_colour = bots.white == pairings[p].first ? 0 : 1;
        row.winner = result == 'D' ? -1 : result == 'W' ? first_colour : first_colour ^ 1;
        done[game] = row;
    }
    return done;
}

// The Elo difference at which the stronger side scores `s`.
double elo_of(double s) { return 400 * std::log10(s / (1 - s)); }

// Standard errors in Elo from the information (in natural units) by hand: 400 / ln 10 per unit.
const double ELO_PER_UNIT = 400 / std::log(10.0);

TEST(Ratings, RoundRobinOfThreeFromAFixedResultSet) {
    const std::vector<std::string> names = {"alpha", "beta", "gamma"};
    // Pairings in the order dealt: alpha-beta, alpha-gamma, beta-gamma; ten games each.
    const auto done = games_of(names, arena::tournament_format::round_robin,
                               {"WWLWWDWWLW", "WWDWWWWDWW", "WLWWDWWWLW"});
    ASSERT_EQ(done.size(), 30u);
    // alpha 7.5/10 against beta and 9/10 against gamma, beta 7.5/10 against gamma.
    const score_table table = arena::crosstable_of(names, done);
    const score_table expected = {
        {{0, 0}, {7.5, 10}, {9, 10}}, {{2.5, 10}, {0, 0}, {7.5, 10}}, {{1, 10}, {2.5, 10}, {0, 0}}};
    EXPECT_EQ(table, expected);
    EXPECT_EQ(arena::crosstable_text(names, arena::pairings_of(3, {}), table),
              "Crosstable (points/games of the row's bot against the column's):\n"
              "          alpha    beta   gamma    total\n"
              "  alpha       -  7.5/10  9.0/10  16.5/20\n"
              "  beta   2.5/10       -  7.5/10  10.0/20\n"
              "  gamma  1.0/10  2.5/10       -   3.5/20\n");

    // Scores 3/4, 3/4 and 9/10 are what ratings 0, -r and -2r give with r = 400 log10 3 (odds
    // 3:1 twice make 9:1), so every bot scores what it is expected to: the maximum.
    const arena::ratings r = arena::rate(table, names);
    ASSERT_TRUE(r.finite) << r.why;
    const double step = 400 * std::log10(3.0);
    EXPECT_NEAR(r.elo[0], 0, 1e-9);
    EXPECT_NEAR(r.elo[1], -step, 1e-6);
    EXPECT_NEAR(r.elo[2], -2 * step, 1e-6);
    // Information n p (1 - p) per pairing, in natural units, with alpha held:
    //   beta: 10 (3/16) + 10 (3/16) = 3.75, gamma: 10 (0.09) + 10 (3/16) = 2.775,
    //   between them -10 (3/16) = -1.875; determinant 3.75 * 2.775 - 1.875^2 = 6.890625.
    const double det = 3.75 * 2.775 - 1.875 * 1.875;
    EXPECT_NEAR(r.margin[1], 1.96 * std::sqrt(2.775 / det) * ELO_PER_UNIT, 1e-6);
    EXPECT_NEAR(r.margin[2], 1.96 * std::sqrt(3.75 / det) * ELO_PER_UNIT, 1e-6);
    EXPECT_EQ(r.margin[0], 0);

    arena::options o;
    o.bots = {{"alpha", "a"}, {"beta", "b"}, {"gamma", "c"}};
    const std::string text = arena::summary_text(o, done);
    for (const std::string line : {
             "  alpha: a\n     wins 15, losses 2, draws 3, score 16.5/20 (82.5%)\n",
             "  gamma: c\n     wins 2, losses 15, draws 3, score 3.5/20 (17.5%)\n",
             "Draw ratio 13.3% (4 of 30 games)\n",
             // The summary's prior draws the ratings a little towards each other.
             "Ratings (most likely Elo over all games with a prior of 2 draws, alpha at 0; 95% "
             "intervals):\n"
             "   1  alpha     +0.0\n"
             "   2  beta    -169.3 +/- 198.2\n"
             "   3  gamma   -338.5 +/- 222.8\n",
             "Endings: goal 26, max-turns 4\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    EXPECT_NE(text.find("Crosstable"), std::string::npos) << text;
    // The test and the pair statistics belong to two-bot tournaments.
    EXPECT_EQ(text.find("Pentanomial"), std::string::npos) << text;
}

// In a gauntlet the opponents never meet: each one's rating follows from its score against the
// first bot alone, as between two bots.
TEST(Ratings, GauntletFromAFixedResultSet) {
    const std::vector<std::string> names = {"hero", "a", "b", "c"};
    const auto done = games_of(names, arena::tournament_format::gauntlet, {"WWLW", "WLDD", "LLWL"});
    const score_table table = arena::crosstable_of(names, done);
    EXPECT_EQ(arena::crosstable_text(
                  names, arena::pairings_of(4, arena::tournament_format::gauntlet), table),
              "Crosstable (points/games of the row's bot against the column's):\n"
              "         hero      a      b      c   total\n"
              "  hero      -  3.0/4  2.0/4  1.0/4  6.0/12\n"
              "  a     1.0/4      -                 1.0/4\n"
              "  b     2.0/4             -          2.0/4\n"
              "  c     3.0/4                    -   3.0/4\n");
    const arena::ratings r = arena::rate(table, names);
    ASSERT_TRUE(r.finite) << r.why;
    const struct {
        int bot;
        double hero_score;  // per game
    } cases[] = {{1, 0.75}, {2, 0.5}, {3, 0.25}};
    for (const auto &c : cases) {
        SCOPED_TRACE(names[c.bot]);
        EXPECT_NEAR(r.elo[c.bot], -elo_of(c.hero_score), 1e-6);
        // One pairing of four games: information 4 p (1 - p).
        const double information = 4 * c.hero_score * (1 - c.hero_score);
        EXPECT_NEAR(r.margin[c.bot], 1.96 / std::sqrt(information) * ELO_PER_UNIT, 1e-6);
    }
}

// The log-likelihood of a table at ratings in Elo, written from the model; with a prior of
// `prior_draws` draws against a bot of the mean rating, also the log of that prior, at its best
// place for these differences (every rating shifted so that their mean is 0).
double log_likelihood(const score_table &t, const std::vector<double> &elo,
                      double prior_draws = 0) {
    double ll = 0, mean = 0;
    for (double e : elo) mean += e / static_cast<double>(elo.size());
    for (double e : elo) ll -= prior_draws / 4 * std::pow((e - mean) / ELO_PER_UNIT, 2) / 2;
    for (size_t a = 0; a < t.size(); ++a)
        for (size_t b = 0; b < t.size(); ++b) {
            if (a == b || t[a][b].games == 0) continue;
            const double p = 1 / (1 + std::pow(10.0, (elo[b] - elo[a]) / 400));
            ll += t[a][b].points * std::log(p);
        }
    return ll;
}

// The best ratings on ever finer grids around the best so far (the first bot at 0): from steps of
// 25 Elo over -1000 .. 1000 down to steps of 0.001.
std::vector<double> grid_maximum(const score_table &t, double prior_draws = 0) {
    const size_t free = t.size() - 1;
    std::vector<double> best(t.size(), 0.0);
    double best_ll = -INFINITY;
    std::vector<double> centre(t.size(), 0.0);
    double step = 25;
    int reach = 40;
    while (step >= 0.001) {
        std::vector<int> at(free, -reach);
        while (true) {
            std::vector<double> x = centre;
            for (size_t i = 0; i < free; ++i) x[i + 1] += at[i] * step;
            const double ll = log_likelihood(t, x, prior_draws);
            if (ll > best_ll) best_ll = ll, best = x;
            size_t i = 0;
            while (i < free && ++at[i] > reach) at[i++] = -reach;
            if (i == free) break;
        }
        centre = best;
        step /= 5;
        reach = 5;
    }
    return best;
}

TEST(Ratings, TheMaximumAndItsIntervalsAgreeWithABruteForceSearch) {
    const struct {
        const char *name;
        score_table table;
        double prior_draws = 0;
    } cases[] = {
        {"three bots, games of different numbers",
         {{{0, 0}, {5, 8}, {3, 6}}, {{3, 8}, {0, 0}, {2.5, 7}}, {{3, 6}, {4.5, 7}, {0, 0}}}},
        {"lopsided results: the maximum lies far from where the search starts",
         {{{0, 0}, {19, 20}, {19.5, 20}},
          {{1, 20}, {0, 0}, {18, 20}},
          {{0.5, 20}, {2, 20}, {0, 0}}}},
        {"four bots, one pairing without games",
         {{{0, 0}, {1.5, 2}, {3, 4}, {0, 0}},
          {{0.5, 2}, {0, 0}, {1, 3}, {4, 6}},
          {{1, 4}, {2, 3}, {0, 0}, {1, 2}},
          {{0, 0}, {2, 6}, {1, 2}, {0, 0}}}},
        {"with the prior: the same three bots",
         {{{0, 0}, {5, 8}, {3, 6}}, {{3, 8}, {0, 0}, {2.5, 7}}, {{3, 6}, {4.5, 7}, {0, 0}}},
         arena::PRIOR_DRAWS},
        {"with the prior: a bot that scored nothing, one that lost nothing",
         {{{0, 0}, {1.5, 2}, {3, 4}, {6, 6}},
          {{0.5, 2}, {0, 0}, {1, 3}, {4, 4}},
          {{1, 4}, {2, 3}, {0, 0}, {2, 2}},
          {{0, 6}, {0, 4}, {0, 2}, {0, 0}}},
         arena::PRIOR_DRAWS},
        {"with a heavy prior: a gauntlet whose hero won every game",
         {{{0, 0}, {4, 4}, {2, 2}}, {{0, 4}, {0, 0}, {0, 0}}, {{0, 2}, {0, 0}, {0, 0}}},
         8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = c.table.size();
        std::vector<std::string> names;
        for (size_t a = 0; a < n; ++a) names.push_back("bot" + std::to_string(a));
        const arena::ratings r = arena::rate(c.table, names, 0, c.prior_draws);
        ASSERT_TRUE(r.finite) << r.why;
        const std::vector<double> best = grid_maximum(c.table, c.prior_draws);
        for (size_t a = 0; a < n; ++a) EXPECT_NEAR(r.elo[a], best[a], 0.01) << names[a];

        // The intervals: 1.96 times the square roots of the diagonal of the inverse of minus the
        // Hessian, here by differences of the log-likelihood and Gauss-Jordan elimination.
        const size_t m = n - 1;
        const double h = 0.5;
        auto ll_at = [&](size_t i, double di, size_t j, double dj) {
            std::vector<double> x = best;
            x[i + 1] += di;
            x[j + 1] += dj;
            return log_likelihood(c.table, x, c.prior_draws);
        };
        std::vector<std::vector<double>> a(m, std::vector<double>(2 * m, 0.0));
        for (size_t i = 0; i < m; ++i) {
            a[i][m + i] = 1;
            for (size_t j = 0; j < m; ++j)
                a[i][j] = -(ll_at(i, h, j, h) - ll_at(i, h, j, -h) - ll_at(i, -h, j, h) +
                            ll_at(i, -h, j, -h)) /
                          (4 * h * h);
        }
        for (size_t col = 0; col < m; ++col) {
            const double pivot = a[col][col];
            for (double &v : a[col]) v /= pivot;
            for (size_t row = 0; row < m; ++row) {
                if (row == col) continue;
                const double f = a[row][col];
                for (size_t k = 0; k < 2 * m; ++k) a[row][k] -= f * a[col][k];
            }
        }
        for (size_t i = 0; i < m; ++i)
            EXPECT_NEAR(r.margin[i + 1], 1.96 * std::sqrt(a[i][m + i]), 0.05) << names[i + 1];
    }
}

// A bot that never scores (a random baseline) leaves the likelihood without a finite maximum;
// the summary's prior still rates every bot, the baseline last, each with an interval.
TEST(Ratings, EveryBotIsRatedAlsoWhenOneNeverScores) {
    const struct {
        const char *name;
        arena::tournament_format format;
        std::vector<std::string> results;  // by pairing, as games_of takes them
    } cases[] = {
        // greedy-greedy0, greedy-seeker2, greedy-roller, greedy0-seeker2, greedy0-roller,
        // seeker2-roller: roller scores nothing, the others take points from each other.
        {"a round robin of four",
         arena::tournament_format::round_robin,
         {"WLLD", "WDLW", "WWWW", "DWLW", "WWWW", "WWWW"}},
        // greedy against each: greedy0 and seeker2 never meet roller.
        {"a gauntlet of four", arena::tournament_format::gauntlet, {"WLWL", "DLWW", "WWWW"}},
    };
    const std::vector<std::string> names = {"greedy", "greedy0", "seeker2", "roller"};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        arena::options o;
        o.format = c.format;
        for (const auto &name : names) o.bots.push_back({name, name});
        const std::string text = arena::summary_text(o, games_of(names, c.format, c.results));
        EXPECT_EQ(text.find("Ratings: none"), std::string::npos) << text;
        const size_t at = text.find("Ratings (");
        ASSERT_NE(at, std::string::npos) << text;
        // One line per bot, best first: roller's at the bottom, each but greedy's with a finite
        // interval.
        std::vector<std::string> lines;
        size_t from = text.find('\n', at) + 1;
        for (size_t k = 0; k < names.size(); ++k) {
            const size_t end = text.find('\n', from);
            lines.push_back(text.substr(from, end - from));
            from = end + 1;
        }
        EXPECT_NE(lines.back().find("roller"), std::string::npos) << text;
        for (const std::string &line : lines) {
            EXPECT_EQ(line.find("inf"), std::string::npos) << line;
            EXPECT_EQ(line.find("nan"), std::string::npos) << line;
            if (line.find("greedy ") == std::string::npos) {
                EXPECT_NE(line.find(" +/- "), std::string::npos) << line;
            }
        }
    }
}

TEST(Ratings, TablesWithoutAFiniteMaximumSaySoAndWhy) {
    const struct {
        const char *name;
        score_table table;
        const char *why;  // empty: a finite maximum
    } cases[] = {
        {"one bot won every game",
         {{{0, 0}, {2, 2}, {4, 4}}, {{0, 2}, {0, 0}, {1, 2}}, {{0, 4}, {1, 2}, {0, 0}}},
         "bot0 never lost a point to the other bots; bot1, bot2 never took a point from the other "
         "bots"},
        {"one bot lost every game, two drew",
         {{{0, 0}, {1, 2}, {4, 4}}, {{1, 2}, {0, 0}, {2, 2}}, {{0, 4}, {0, 2}, {0, 0}}},
         "bot0, bot1 never lost a point to the other bots; bot2 never took a point from the other "
         "bots"},
        {"a chain: each beat the next",
         {{{0, 0}, {2, 2}, {0, 0}}, {{0, 2}, {0, 0}, {2, 2}}, {{0, 0}, {0, 2}, {0, 0}}},
         "bot0 never lost a point to the other bots; bot2 never took a point from the other bots"},
        {"a bot without games",
         {{{0, 0}, {1, 2}, {0, 0}}, {{1, 2}, {0, 0}, {0, 0}}, {{0, 0}, {0, 0}, {0, 0}}},
         "bot2 met none of the other bots"},
        {"a bot that met only one of the others",
         {{{0, 0}, {1, 2}, {0, 0}}, {{1, 2}, {0, 0}, {2, 2}}, {{0, 0}, {0, 2}, {0, 0}}},
         "bot0, bot1 never lost a point to the other bots; bot2 never took a point from the other "
         "bots"},
        {"only draws", {{{0, 0}, {1, 2}}, {{1, 2}, {0, 0}}}, ""},
        {"a win and a draw each way is enough",
         {{{0, 0}, {1.5, 2}, {0.5, 1}}, {{0.5, 2}, {0, 0}, {1, 2}}, {{0.5, 1}, {1, 2}, {0, 0}}},
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> names;
        for (size_t a = 0; a < c.table.size(); ++a) names.push_back("bot" + std::to_string(a));
        const arena::ratings r = arena::rate(c.table, names);
        EXPECT_EQ(r.finite, std::string(c.why).empty());
        EXPECT_EQ(r.why, c.why);
        const std::string text = arena::ratings_text(r, names);
        if (r.finite) {
            for (double e : r.elo) EXPECT_TRUE(std::isfinite(e));
        } else {
            EXPECT_EQ(text, "Ratings: none, the likelihood has no finite maximum: " +
                                std::string(c.why) + "\n");
        }
    }
}

// The summary stays readable however many bots play: a crosstable wider than a terminal is
// left to its file, and every bot still gets its line and rating.
TEST(Ratings, TheSummaryOfManyBotsFitsATerminal) {
    const struct {
        int bots;
        bool table_shown;
    } cases[] = {{4, true}, {12, false}, {32, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.bots) + " bots");
        std::vector<std::string> names;
        arena::options o;
        for (int b = 0; b < c.bots; ++b) {
            names.push_back("bot-number-" + std::to_string(b));
            o.bots.push_back({names.back(), "bot"});
        }
        const size_t pairings = arena::pairings_of(c.bots, {}).size();
        std::vector<std::string> results(pairings, "WDLW");
        const std::string text =
            arena::summary_text(o, games_of(names, arena::tournament_format::round_robin, results));
        size_t widest = 0;
        for (size_t from = 0, end; from < text.size(); from = end + 1) {
            end = text.find('\n', from);
            widest = std::max(widest, end - from);
        }
        EXPECT_LE(widest, arena::WIDEST_CROSSTABLE) << text;
        EXPECT_EQ(text.find("Crosstable (") != std::string::npos, c.table_shown) << text;
        EXPECT_EQ(text.find("written to crosstable.txt") != std::string::npos, !c.table_shown)
            << text;
        for (const auto &name : names) EXPECT_NE(text.find("  " + name + " "), std::string::npos);
    }
}

}  // namespace
