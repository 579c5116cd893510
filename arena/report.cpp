#include "arena/report.h"

#include <cmath>
#include <cstdio>

#include "arena/pairs.h"
#include "arena/referee.h"

namespace arena {

namespace {

std::string fixed(double v, int decimals) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string elo_text(double e) {
    if (std::isinf(e)) return e > 0 ? "+inf" : "-inf";
    char buf[32];
    snprintf(buf, sizeof buf, "%+.1f", e);
    return buf;
}

std::string duration_text(double s) {
    const long t = std::lround(s);
    char buf[32];
    if (t >= 3600)
        snprintf(buf, sizeof buf, "%ldh%02ldm%02lds", t / 3600, t / 60 % 60, t % 60);
    else if (t >= 60)
        snprintf(buf, sizeof buf, "%ldm%02lds", t / 60, t % 60);
    else
        snprintf(buf, sizeof buf, "%.1fs", s);
    return buf;
}

}  // namespace

tally tally_of(const finished_games &done) {
    tally t;
    for (const auto &[game, row] : done) {
        const double points = row.a_points();
        if (points == 1)
            ++t.wins;
        else if (points == 0)
            ++t.losses;
        else
            ++t.draws;
        if (game % 2 == 0) {
            auto first = done.find(game - 1);
            if (first != done.end())
                ++t.pairs[static_cast<int>(std::lround(2 * (first->second.a_points() + points)))];
        }
    }
    return t;
}

void report::start(size_t already_finished) {
    std::lock_guard<std::mutex> lock(mu_);
    // With the test the tournament may stop early: --games is then only the most it plays.
    printf("arena: %s%d game%s, %d at once, %d s per move, seed %llu, output in %s\n",
           o_.sprt ? "up to " : "", o_.games, o_.games == 1 ? "" : "s", o_.jobs, o_.tcmove, o_.seed,
           out_.c_str());
    printf("  A: %s\n  B: %s\n", o_.bot[0].c_str(), o_.bot[1].c_str());
    if (o_.sprt)
        printf("  SPRT elo0 %s, elo1 %s, alpha %g, beta %g\n", fixed(o_.elo0, 1).c_str(),
               fixed(o_.elo1, 1).c_str(), o_.alpha, o_.beta);
    if (already_finished > 0)
        printf("  resuming: %zu game%s already finished\n", already_finished,
               already_finished == 1 ? "" : "s");
    fflush(stdout);
}

void report::show_line(int game, const std::string &line) {
    std::lock_guard<std::mutex> lock(mu_);
    if (o_.games > 1 && o_.jobs > 1)
        printf("[game %d] %s\n", game, line.c_str());
    else
        printf("%s\n", line.c_str());
    fflush(stdout);
}

void report::finished(const result_row &row, const position &final_position,
                      const finished_games &done) {
    const int w = white_bot(row.game);
    const tally t = tally_of(done);
    std::lock_guard<std::mutex> lock(mu_);
    if (o_.show) printf("\n%s", board_text(final_position).c_str());
    if (!o_.quiet || o_.show) {
        std::string line = "game " + std::to_string(row.game) + (o_.sprt ? " of up to " : "/") +
                           std::to_string(o_.games) + ": " + BOT_NAME[w] + " (white) - " +
                           BOT_NAME[w ^ 1] + " (black) " + result_text(row.winner) + " " +
                           end_reason_name(row.reason) + ", " + std::to_string(row.turns) +
                           " turns";
        if (!row.detail.empty()) line += " [" + row.detail + "]";
        line += "; A " + fixed(t.points(), 1) + " - B " + fixed(t.games() - t.points(), 1);
        printf("%s\n", line.c_str());
    }
    fflush(stdout);
}

std::string summary_text(const options &o, const finished_games &done) {
    const tally t = tally_of(done);
    const int n = t.games();
    std::string text;
    auto add = [&text](const std::string &line) { text += line + "\n"; };
    auto percent = [](double part, double whole) { return fixed(100.0 * part / whole, 1) + "%"; };
    for (int b = 0; b < 2; ++b) {
        const int wins = b == 0 ? t.wins : t.losses, losses = b == 0 ? t.losses : t.wins;
        const double points = b == 0 ? t.points() : n - t.points();
        add(std::string("  ") + BOT_NAME[b] + ": " + o.bot[b]);
        add("     wins " + std::to_string(wins) + ", losses " + std::to_string(losses) +
            ", draws " + std::to_string(t.draws) + ", score " + fixed(points, 1) + "/" +
            std::to_string(n) + (n > 0 ? " (" + percent(points, n) + ")" : ""));
    }
    if (n > 0)
        add("Draw ratio " + percent(t.draws, n) + " (" + std::to_string(t.draws) + " of " +
            std::to_string(n) + (n == 1 ? " game)" : " games)"));
    if (n > 1) {
        const elo_range e = estimate_elo(t);
        std::string line = "Elo difference A - B: " + elo_text(e.elo);
        if (std::isfinite(e.low) && std::isfinite(e.high))
            line += " +/- " + fixed((e.high - e.low) / 2, 1);
        line += " (95% interval " + elo_text(e.low) + " .. " + elo_text(e.high) + "), LOS " +
                percent(likelihood_of_superiority(t), 1);
        add(line);
    }
    if (t.pair_count() > 0) {
        const int *p = t.pairs;
        add("Pairs (" + std::to_string(t.pair_count()) + "): A won both " + std::to_string(p[4]) +
            ", won and drew " + std::to_string(p[3]) + ", split or drew both " +
            std::to_string(p[2]) + ", lost and drew " + std::to_string(p[1]) + ", lost both " +
            std::to_string(p[0]));
        add("Pentanomial (pairs by A's points 0 .. 2): [" + std::to_string(p[0]) + ", " +
            std::to_string(p[1]) + ", " + std::to_string(p[2]) + ", " + std::to_string(p[3]) +
            ", " + std::to_string(p[4]) + "]");
    }
    std::map<end_reason, int> ends;
    for (const auto &[game, row] : done) ++ends[row.reason];
    std::string e;
    for (const auto &[reason, count] : ends)
        e += std::string(e.empty() ? "" : ", ") + end_reason_name(reason) + " " +
             std::to_string(count);
    add("Endings: " + (e.empty() ? std::string("none") : e));
    if (o.sprt) {
        const sprt_result s = sprt(t.pairs, o.elo0, o.elo1, o.alpha, o.beta);
        char buf[256];
        snprintf(buf, sizeof buf,
                 "SPRT elo0 %s, elo1 %s, alpha %g, beta %g: LLR %.2f (bounds %.2f, %.2f): %s",
                 fixed(o.elo0, 1).c_str(), fixed(o.elo1, 1).c_str(), o.alpha, o.beta, s.llr,
                 s.lower, s.upper,
                 s.decision > 0   ? "accepted elo1: A is at least elo1 stronger"
                 : s.decision < 0 ? "accepted elo0: A is at most elo0 stronger"
                                  : "undecided");
        add(buf);
    }
    return text;
}

void report::summary(const finished_games &done, double seconds) {
    const int n = static_cast<int>(done.size());
    const std::string text = summary_text(o_, done);
    std::lock_guard<std::mutex> lock(mu_);
    printf("\n%d game%s in %s; output in %s\n%s", n, n == 1 ? "" : "s",
           duration_text(seconds).c_str(), out_.c_str(), text.c_str());
    fflush(stdout);
}

void report::interim(const finished_games &done) {
    const std::string text = summary_text(o_, done);
    std::lock_guard<std::mutex> lock(mu_);
    printf("\nSummary after %zu game%s:\n%s\n", done.size(), done.size() == 1 ? "" : "s",
           text.c_str());
    fflush(stdout);
}

void report::interrupted(int left) {
    std::lock_guard<std::mutex> lock(mu_);
    printf("Interrupted with %d game%s to play; continue with: arena --resume --out %s\n", left,
           left == 1 ? "" : "s", out_.c_str());
    fflush(stdout);
}

}  // namespace arena
