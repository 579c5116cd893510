// The win curve's two constants, fitted on games seeker played against itself.
//
//   fit_win_curve book N SEED
//       prints a setup book of N setups for white (black's is white's turned half a turn): the
//       eight pieces that are not rabbits shuffled over rank 2, a few of them swapped with
//       rabbits of rank 1, drawn from the project's random stream seeded with SEED.
//   fit_win_curve fit GAMES.jsonl SEEKER DEPTH JOBS HEADER
//       analyses every decided game of arena's archive at DEPTH (seed 1), takes each position's
//       score from white's side and whether white won, fits chance = 1 / (1 + exp(-(a * score +
//       b))) by maximum likelihood on four game pairs in five, checks it on the fifth (log-loss and
//       Brier score, against the constant chance of the training games) and writes HEADER.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/runner.h"
#include "arena/archive.h"
#include "core/stream.h"
#include "viewer/whole_file.h"

namespace {

// Scores at or beyond this are seeker's decided games (a goal within the search), not a judgement
// of the position: they are left out of the fit.
constexpr int DECIDED = 90000;

int book(int n, unsigned seed) {
    random_stream r;
    r.seed(seed);
    for (int k = 0; k < n; ++k) {
        std::string rank2 = "HDCMECDH", rank1 = "RRRRRRRR";
        for (int i = 7; i > 0; --i) std::swap(rank2[i], rank2[r.draw() % (i + 1)]);
        const int swaps = r.draw() % 3;
        for (int s = 0; s < swaps; ++s) std::swap(rank2[r.draw() % 8], rank1[r.draw() % 8]);
        std::string line;
        for (int f = 0; f < 8; ++f)
            line +=
                std::string(line.empty() ? "" : " ") + rank1[f] + static_cast<char>('a' + f) + "1";
        for (int f = 0; f < 8; ++f)
            line += std::string(" ") + rank2[f] + static_cast<char>('a' + f) + "2";
        printf("%s\n", line.c_str());
    }
    return 0;
}

struct point {
    double score;
    int white_won;
};

double chance(double a, double b, double s) { return 1.0 / (1.0 + std::exp(-(a * s + b))); }

// Maximum likelihood by Newton's method on the scaled score (s / 100), from a flat start.
void fit(const std::vector<point> &data, double *a, double *b) {
    double x = 0, y = 0;  // slope on s / 100, offset
    for (int it = 0; it < 100; ++it) {
        double g0 = 0, g1 = 0, h00 = 0, h01 = 0, h11 = 0;
        for (const point &p : data) {
            const double s = p.score / 100.0, q = chance(x, y, s), w = q * (1 - q);
            g0 += (p.white_won - q) * s;
            g1 += p.white_won - q;
            h00 += w * s * s;
            h01 += w * s;
            h11 += w;
        }
        const double det = h00 * h11 - h01 * h01;
        if (det <= 0) break;
        const double dx = (h11 * g0 - h01 * g1) / det, dy = (h00 * g1 - h01 * g0) / det;
        x += dx;
        y += dy;
        if (std::fabs(dx) < 1e-12 && std::fabs(dy) < 1e-12) break;
    }
    *a = x / 100.0;
    *b = y;
}

struct quality {
    double log_loss = 0, brier = 0;
};
template <class Chance>
quality judge(const std::vector<point> &data, Chance &&c) {
    quality q;
    for (const point &p : data) {
        const double pr = std::min(std::max(c(p.score), 1e-15), 1 - 1e-15);
        q.log_loss -= p.white_won ? std::log(pr) : std::log(1 - pr);
        q.brier += (pr - p.white_won) * (pr - p.white_won);
    }
    q.log_loss /= static_cast<double>(data.size());
    q.brier /= static_cast<double>(data.size());
    return q;
}

int fit_archive(const std::string &archive, const std::string &seeker, int depth, int jobs,
                const std::string &header) {
    std::vector<arena::archived_game> games;
    std::string error;
    if (!arena::read_archive_file(archive, &games, &error) || games.empty()) {
        fprintf(stderr, "fit_win_curve: %s\n", error.empty() ? "no games" : error.c_str());
        return 1;
    }
    std::vector<point> train, test;
    std::vector<long long> losses;  // of every move, to choose the marks' thresholds
    int used = 0, draws = 0, decided_scores = 0, train_games = 0, test_games = 0;
    for (const arena::archived_game &g : games) {
        if (g.row.winner < 0) {
            ++draws;
            continue;
        }
        std::string record;
        for (const std::string &line : g.record) record += line + "\n";
        analysis::run_settings s;
        s.seeker = {seeker};
        s.depth = depth;
        s.jobs = jobs;
        const analysis::run_result r = analysis::analyse_record(record, s);
        if (!r.ok) {
            fprintf(stderr, "fit_win_curve: game %d: %s\n", g.row.game, r.error.c_str());
            return 1;
        }
        ++used;
        // A game pair (the same setups, the colours swapped) stays on one side of the split.
        const bool held_out = (g.row.game - 1) / 2 % 5 == 4;
        ++(held_out ? test_games : train_games);
        for (const auto &p : r.analysis["positions"]) {
            if (p["loss"].is_number() && p["loss"].get<long long>() < DECIDED)
                losses.push_back(p["loss"].get<long long>());
            if (p["score"].is_null()) continue;
            const int score = p["score"].get<int>();
            if (std::abs(score) >= DECIDED) {
                ++decided_scores;
                continue;
            }
            (held_out ? test : train).push_back({static_cast<double>(score), g.row.winner == 0});
        }
    }
    if (train.empty() || test.empty()) {
        fprintf(stderr, "fit_win_curve: too few games to fit and check\n");
        return 1;
    }
    double a = 0, b = 0;
    fit(train, &a, &b);
    double wins = 0;
    for (const point &p : train) wins += p.white_won;
    const double base = wins / static_cast<double>(train.size());
    const quality fitted = judge(test, [&](double s) { return chance(a, b, s); });
    const quality constant = judge(test, [&](double) { return base; });
    const quality fitted_train = judge(train, [&](double s) { return chance(a, b, s); });

    std::ostringstream report;
    report << "games: " << games.size() << " (" << draws << " drawn, left out; " << used
           << " decided: " << train_games << " to fit, " << test_games << " held out)\n"
           << "positions scored at depth " << depth << ": " << train.size() << " to fit, "
           << test.size() << " held out (" << decided_scores << " with a decided score left out)\n";
    char line[512];
    snprintf(line, sizeof line, "slope %.6g, offset %.6g (chance 0.7 at a score of %.0f)\n", a, b,
             (std::log(0.7 / 0.3) - b) / a);
    report << line;
    snprintf(line, sizeof line,
             "held out: log-loss %.4f (constant %.3f: %.4f), Brier %.4f (constant: %.4f)\n",
             fitted.log_loss, base, constant.log_loss, fitted.brier, constant.brier);
    report << line;
    snprintf(line, sizeof line, "fitted games: log-loss %.4f, Brier %.4f\n", fitted_train.log_loss,
             fitted_train.brier);
    report << line;
    fputs(report.str().c_str(), stdout);
    // How much the moves lose, seen by the same analysis: the marks' thresholds are chosen from
    // it (printed, not written into the header).
    std::sort(losses.begin(), losses.end());
    if (!losses.empty()) {
        printf(
            "losses of %zu moves: median %lld, 90%% below %lld, 97%% below %lld, 99%% below %lld\n",
            losses.size(), losses[losses.size() / 2], losses[losses.size() * 90 / 100],
            losses[losses.size() * 97 / 100], losses[losses.size() * 99 / 100]);
    }

    std::string h =
        "// The chance that white wins, from seeker's score from white's side:\n"
        "// 1 / (1 + exp(-(SLOPE * score + OFFSET))). Written by bench/fit_win_curve.sh, which "
        "fitted\n// it on games seeker played against itself:\n";
    std::istringstream lines(report.str());
    for (std::string l; std::getline(lines, l);) h += "//   " + l + "\n";
    snprintf(line, sizeof line,
             "#pragma once\n\n#include <cmath>\n\nnamespace play {\n\n"
             "constexpr double WIN_CURVE_SLOPE = %.6g;\n"
             "constexpr double WIN_CURVE_OFFSET = %.6g;\n"
             "// How the constants were made: \"provisional\" until the fit has run.\n"
             "constexpr const char WIN_CURVE_SOURCE[] = \"fitted\";\n\n",
             a, b);
    h += line;
    h += "// White's chance to win at a score from white's side.\n"
         "inline double white_chance(int white_score) {\n"
         "    return 1.0 / (1.0 + std::exp(-(WIN_CURVE_SLOPE * white_score + WIN_CURVE_OFFSET)));\n"
         "}\n\n}  // namespace play\n";
    if (!viewer::put_file_whole(header, h, &error)) {
        fprintf(stderr, "fit_win_curve: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int usage() {
    fputs(
        "usage: fit_win_curve book N SEED\n"
        "       fit_win_curve fit GAMES.jsonl SEEKER DEPTH JOBS HEADER\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "book" && argc == 4)
        return book(atoi(argv[2]), static_cast<unsigned>(strtoul(argv[3], nullptr, 10)));
    if (mode == "fit" && argc == 7)
        return fit_archive(argv[2], argv[3], atoi(argv[4]), atoi(argv[5]), argv[6]);
    return usage();
}
