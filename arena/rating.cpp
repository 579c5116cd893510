#include "arena/rating.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace arena {

namespace {

// Ratings are worked out in natural units (a difference x gives the score 1 / (1 + e^-x)) and
// turned into Elo at the end.
const double ELO_PER_UNIT = 400.0 / std::log(10.0);

double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// Whether the likelihood has a finite maximum: every bot must reach every other by "took points
// from". Else the groups to blame, in words.
std::string no_maximum(const score_table &t, const std::vector<std::string> &names) {
    const size_t n = t.size();
    // reach[a][b]: a chain of "took points from" leads from a to b.
    std::vector<std::vector<bool>> reach(n, std::vector<bool>(n, false));
    for (size_t a = 0; a < n; ++a)
        for (size_t b = 0; b < n; ++b) reach[a][b] = a == b || t[a][b].points > 0;
    for (size_t k = 0; k < n; ++k)
        for (size_t a = 0; a < n; ++a)
            for (size_t b = 0; b < n; ++b)
                reach[a][b] = reach[a][b] || (reach[a][k] && reach[k][b]);
    // The groups of bots that reach each other, with what they did against the rest.
    struct group {
        std::string who;
        size_t size = 0;
        bool lost = false, took = false;
        int games = 0;
    };
    std::vector<group> groups;
    std::vector<bool> told(n, false);
    for (size_t a = 0; a < n; ++a) {
        if (told[a]) continue;
        group g;
        for (size_t m = 0; m < n; ++m) {
            if (!reach[a][m] || !reach[m][a]) continue;
            told[m] = true;
            g.who += (g.who.empty() ? "" : ", ") + names[m];
            ++g.size;
            for (size_t b = 0; b < n; ++b) {
                if (reach[a][b] && reach[b][a]) continue;
                g.lost = g.lost || t[b][m].points > 0;
                g.took = g.took || t[m][b].points > 0;
                g.games += t[m][b].games;
            }
        }
        groups.push_back(g);
    }
    if (groups.size() == 1) return "";
    // When no group met another, the largest needs no mention: the others met none of it.
    const bool apart =
        std::all_of(groups.begin(), groups.end(), [](const group &g) { return g.games == 0; });
    size_t largest = 0;
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i].size > groups[largest].size) largest = i;
    std::string why;
    for (size_t i = 0; i < groups.size(); ++i) {
        const group &g = groups[i];
        if ((g.lost && g.took) || (apart && i == largest)) continue;
        const char *what = g.games == 0 ? " met none of the other bots"
                           : !g.lost    ? " never lost a point to the other bots"
                                        : " never took a point from the other bots";
        why += (why.empty() ? "" : "; ") + g.who + what;
    }
    return why;
}

// Solves m x = v by Gaussian elimination with partial pivoting (m is positive definite here).
std::vector<double> solve(std::vector<std::vector<double>> m, std::vector<double> v) {
    const size_t n = v.size();
    for (size_t c = 0; c < n; ++c) {
        size_t p = c;
        for (size_t r = c + 1; r < n; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
        std::swap(m[c], m[p]);
        std::swap(v[c], v[p]);
        for (size_t r = c + 1; r < n; ++r) {
            const double f = m[r][c] / m[c][c];
            if (f == 0) continue;
            for (size_t k = c; k < n; ++k) m[r][k] -= f * m[c][k];
            v[r] -= f * v[c];
        }
    }
    std::vector<double> x(n);
    for (size_t r = n; r-- > 0;) {
        double s = v[r];
        for (size_t k = r + 1; k < n; ++k) s -= m[r][k] * x[k];
        x[r] = s / m[r][r];
    }
    return x;
}

// The inverse of m by Gauss-Jordan elimination with partial pivoting: one pass for every
// column at once, so n^3 steps in all.
std::vector<std::vector<double>> inverse(std::vector<std::vector<double>> m) {
    const size_t n = m.size();
    std::vector<std::vector<double>> inv(n, std::vector<double>(n, 0.0));
    for (size_t i = 0; i < n; ++i) inv[i][i] = 1;
    for (size_t c = 0; c < n; ++c) {
        size_t p = c;
        for (size_t r = c + 1; r < n; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
        std::swap(m[c], m[p]);
        std::swap(inv[c], inv[p]);
        const double pivot = m[c][c];
        for (size_t k = 0; k < n; ++k) m[c][k] /= pivot, inv[c][k] /= pivot;
        for (size_t r = 0; r < n; ++r) {
            const double f = m[r][c];
            if (r == c || f == 0) continue;
            for (size_t k = 0; k < n; ++k) m[r][k] -= f * m[c][k], inv[r][k] -= f * inv[c][k];
        }
    }
    return inv;
}

// The log-likelihood of the table at ratings x (natural units), with the prior of weight
// `prior` (its information per rating).
double log_posterior(const score_table &t, const std::vector<double> &x, double prior) {
    double ll = 0;
    for (size_t a = 0; a < t.size(); ++a) {
        ll -= prior * x[a] * x[a] / 2;
        for (size_t b = 0; b < t.size(); ++b)
            if (t[a][b].games > 0 && t[a][b].points > 0)
                ll += t[a][b].points * std::log(logistic(x[a] - x[b]));
    }
    return ll;
}

}  // namespace

ratings rate(const score_table &t, const std::vector<std::string> &names, int anchor,
             double prior_draws) {
    ratings r;
    const size_t n = t.size();
    // A draw against a bot of the same rating has information 1/4 (natural units).
    const double prior = prior_draws / 4;
    if (prior <= 0) {
        r.why = no_maximum(t, names);
        if (!r.why.empty()) return r;
    }

    // The free ratings, by place in `free`: every bot with a prior (which is centred on the
    // mean: the likelihood's gradient sums to 0, so at the maximum the mean is 0), every bot but
    // the anchor without one.
    std::vector<size_t> free;
    for (size_t a = 0; a < n; ++a)
        if (prior > 0 || static_cast<int>(a) != anchor) free.push_back(a);
    const size_t m = free.size();
    std::vector<double> x(n, 0.0);
    // Gradient and observed information (minus the Hessian) of the log-posterior at x.
    auto derivatives = [&](std::vector<double> *grad, std::vector<std::vector<double>> *info) {
        std::vector<double> g(n, 0.0);
        std::vector<std::vector<double>> h(n, std::vector<double>(n, 0.0));
        for (size_t a = 0; a < n; ++a) {
            g[a] -= prior * x[a];
            h[a][a] += prior;
            for (size_t b = 0; b < n; ++b) {
                if (a == b || t[a][b].games == 0) continue;
                const double p = logistic(x[a] - x[b]);
                g[a] += t[a][b].points - t[a][b].games * p;
                const double w = t[a][b].games * p * (1 - p);
                h[a][a] += w;
                h[a][b] -= w;
            }
        }
        grad->assign(m, 0.0);
        info->assign(m, std::vector<double>(m, 0.0));
        for (size_t i = 0; i < m; ++i) {
            (*grad)[i] = g[free[i]];
            for (size_t j = 0; j < m; ++j) (*info)[i][j] = h[free[i]][free[j]];
        }
    };

    // 1. Newton's method, each step halved until the posterior grows: its log is concave, and
    //    with a finite maximum the steps settle on it.
    std::vector<double> grad;
    std::vector<std::vector<double>> info;
    for (int iteration = 0; iteration < 200; ++iteration) {
        derivatives(&grad, &info);
        const std::vector<double> step = solve(info, grad);
        const double before = log_posterior(t, x, prior);
        double scale = 1;
        std::vector<double> next = x;
        for (int halving = 0; halving < 60; ++halving, scale /= 2) {
            for (size_t i = 0; i < m; ++i) next[free[i]] = x[free[i]] + scale * step[i];
            if (log_posterior(t, next, prior) >= before) break;
        }
        double moved = 0;
        for (size_t i = 0; i < m; ++i) moved = std::max(moved, std::fabs(scale * step[i]));
        x = next;
        if (moved < 1e-12) break;
    }

    // 2. The standard errors of each rating minus the anchor's, from the covariance (the inverse
    //    of the information at the maximum; the anchor's row is 0 when it is held).
    derivatives(&grad, &info);
    const std::vector<std::vector<double>> inv = inverse(info);
    std::vector<std::vector<double>> cov(n, std::vector<double>(n, 0.0));
    for (size_t i = 0; i < m; ++i)
        for (size_t j = 0; j < m; ++j) cov[free[i]][free[j]] = inv[i][j];
    r.finite = true;
    r.elo.assign(n, 0.0);
    r.margin.assign(n, 0.0);
    const size_t z = static_cast<size_t>(anchor);
    for (size_t a = 0; a < n; ++a) {
        if (a == z) continue;
        const double variance = cov[a][a] + cov[z][z] - 2 * cov[a][z];
        r.elo[a] = (x[a] - x[z]) * ELO_PER_UNIT + 0.0;
        r.margin[a] = 1.96 * std::sqrt(std::max(0.0, variance)) * ELO_PER_UNIT;
    }
    return r;
}

std::string ratings_text(const ratings &r, const std::vector<std::string> &names, int anchor,
                         double prior_draws) {
    if (!r.finite) return "Ratings: none, the likelihood has no finite maximum: " + r.why + "\n";
    std::vector<size_t> order(names.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return r.elo[a] > r.elo[b]; });
    size_t width = 0;
    for (const auto &name : names) width = std::max(width, name.size());
    char prior[64] = "";
    if (prior_draws > 0) snprintf(prior, sizeof prior, " with a prior of %g draws", prior_draws);
    std::string text = std::string(prior_draws > 0 ? "Ratings (most likely Elo over all games"
                                                   : "Ratings (Elo by maximum likelihood over all "
                                                     "games") +
                       prior + ", " + names[anchor] + " at 0; 95% intervals):\n";
    int rank = 0;
    for (size_t a : order) {
        char buf[160];
        snprintf(buf, sizeof buf, "  %2d  %-*s %+8.1f", ++rank, static_cast<int>(width),
                 names[a].c_str(), r.elo[a]);
        text += buf;
        if (static_cast<int>(a) != anchor) {
            snprintf(buf, sizeof buf, " +/- %.1f", r.margin[a]);
            text += buf;
        }
        text += "\n";
    }
    return text;
}

}  // namespace arena
