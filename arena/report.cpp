#include "arena/report.h"

#include <cmath>
#include <cstdio>
#include <fstream>

#include "arena/crosstable.h"
#include "arena/pairs.h"
#include "arena/rating.h"
#include "arena/settings_file.h"
#include "match/referee.h"
#include "viewer/whole_file.h"

namespace arena {

const char SUMMARY_FILE[] = "summary.txt";
const char CROSSTABLE_FILE[] = "crosstable.txt";

namespace {

std::string fixed(double v, int decimals) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The sign is printed for gains too, as in "+12.3". Callers test for infinity first, since this
// would print it as "+inf".
std::string elo_text(double e) {
    char buf[32];
    snprintf(buf, sizeof buf, "%+.1f", e);
    return buf;
}

// An interval whose ends may be infinite (too few games to bound that side), in finite words.
std::string interval_text(const elo_range &e) {
    const bool low = std::isfinite(e.low), high = std::isfinite(e.high);
    if (low && high) return elo_text(e.low) + " .. " + elo_text(e.high);
    if (low) return "at least " + elo_text(e.low);
    if (high) return "at most " + elo_text(e.high);
    return "not yet bounded";
}

// The unit is chosen from the rounded seconds, so 59.6 becomes 60 and prints "1m00s", and 3725
// prints "1h02m05s". Below a minute the unrounded value is used, so 12.34 prints "12.3s".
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

sprt_result sprt_of(const options &o, const tally &t) {
    return sprt(t.pairs, o.elo0, o.elo1, o.alpha, o.beta, o.model);
}

void report::start(size_t already_finished, int left) {
    std::lock_guard<std::mutex> lock(mu_);
    started_ = std::chrono::steady_clock::now();
    finished_before_ = already_finished;
    // With the test the tournament may stop early: --games is then only the most it plays.
    // On a cluster the workers' threads decide how many games run at once, not --jobs.
    const std::string at_once =
        o_.cluster.empty() ? std::to_string(o_.jobs) + " at once" : std::string("on the cluster");
    printf("arena: %s%d game%s, %s, %d s per move, seed %llu, output in %s\n",
           o_.sprt ? "up to " : "", o_.games, o_.games == 1 ? "" : "s", at_once.c_str(), o_.tcmove,
           o_.seed, out_.c_str());
    for (const bot_entry &b : o_.bots) printf("  %s: %s\n", b.name.c_str(), b.command.c_str());
    if (o_.bots.size() > 2) {
        const size_t pairings = pairings_of(static_cast<int>(o_.bots.size()), o_.format).size();
        printf("  %s of %zu pairings\n",
               o_.format == tournament_format::gauntlet ? "gauntlet" : "round robin", pairings);
    }
    if (!o_.setups.empty())
        printf("  setups from %s, %s\n", o_.setups.c_str(),
               o_.setups_sequence == setups_order::random
                   ? "each pairing in an order shuffled from the seed"
                   : "each pairing in the book's order");
    if (o_.sprt)
        printf("  SPRT elo0 %s, elo1 %s, alpha %g, beta %g\n", fixed(o_.elo0, 1).c_str(),
               fixed(o_.elo1, 1).c_str(), o_.alpha, o_.beta);
    if (already_finished > 0) {
        printf("  resuming: %zu game%s already finished, %s%d to play\n", already_finished,
               already_finished == 1 ? "" : "s", o_.sprt && left > 0 ? "up to " : "", left);
    }
    fflush(stdout);
}

void report::show_line(int game, const std::string &line) {
    std::lock_guard<std::mutex> lock(mu_);
    // The game number is needed only when lines of several games can interleave.
    if (o_.games > 1 && o_.jobs > 1)
        printf("[game %d] %s\n", game, line.c_str());
    else
        printf("%s\n", line.c_str());
    fflush(stdout);
}

std::string report::eta(const standings &st, size_t done) const {
    const double played = static_cast<double>(done) - static_cast<double>(finished_before_);
    const double left = o_.games - static_cast<double>(done);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    if (played <= 0 || left <= 0 || seconds <= 0) return "";
    const double per_game = seconds / played;  // the games at once included
    if (!o_.sprt) return "; ETA " + duration_text(left * per_game);
    // The test stops at a bound: at most every game left; at the pace of the log-likelihood
    // ratio so far (its mean change per pair), as many pairs as take it to the bound ahead.
    std::string text = "; ETA at most " + duration_text(left * per_game);
    const tally &t = st.between(0, 1);
    const int pairs = t.pair_count();
    if (pairs >= 2) {
        const sprt_result s = sprt_of(o_, t);
        const double pace = s.llr / pairs;
        if (pace != 0) {
            const double games = 2 * ((pace > 0 ? s.upper : s.lower) - s.llr) / pace;
            if (games < left)
                text += ", about " + duration_text(std::max(0.0, games) * per_game) +
                        " at the test's pace so far";
        }
    }
    return text;
}

void report::finished(const result_row &row, const position &final_position, const standings &st,
                      size_t done) {
    const int w = st.place(row.white_name), b = st.place(row.black_name);
    const tally t = w >= 0 && b >= 0 ? st.between(w, b) : tally{};
    const std::string until_end = eta(st, done);
    std::lock_guard<std::mutex> lock(mu_);
    if (o_.show) printf("\n%s", match::board_text(final_position).c_str());
    if (!o_.quiet || o_.show) {
        std::string line = "game " + std::to_string(row.game) + (o_.sprt ? " of up to " : "/") +
                           std::to_string(o_.games) + ": " + row.white_name + " (white) - " +
                           row.black_name + " (black) " + result_text(row.winner) + " " +
                           match::end_reason_name(row.reason) + ", " + std::to_string(row.turns) +
                           " turns";
        if (!row.detail.empty()) line += " [" + row.detail + "]";
        // The running score of these two bots, the first of their pairing first.
        const bool white_first = white_bot(row.game) == 0;
        const double first = white_first ? t.points() : t.games() - t.points();
        line += "; " + (white_first ? row.white_name : row.black_name) + " " + fixed(first, 1) +
                " - " + (white_first ? row.black_name : row.white_name) + " " +
                fixed(t.games() - first, 1) + until_end;
        printf("%s\n", line.c_str());
    }
    fflush(stdout);
}

namespace {

// `whole` must not be zero; callers check the number of games first.
std::string percent(double part, double whole) { return fixed(100.0 * part / whole, 1) + "%"; }

std::string bot_lines(const bot_entry &bot, int wins, int losses, int draws, double points, int n) {
    return "  " + bot.name + ": " + bot.command + "\n     wins " + std::to_string(wins) +
           ", losses " + std::to_string(losses) + ", draws " + std::to_string(draws) + ", score " +
           fixed(points, 1) + "/" + std::to_string(n) +
           (n > 0 ? " (" + percent(points, n) + ")" : "") + "\n";
}

std::string draws_line(int draws, int n) {
    return "Draw ratio " + percent(draws, n) + " (" + std::to_string(draws) + " of " +
           std::to_string(n) + (n == 1 ? " game)" : " games)") + "\n";
}

// The map sorts by enumerator, so endings appear in the order in which `end_reason` declares them,
// and those that never occurred are left out.
std::string endings_line(const finished_games &done) {
    std::map<match::end_reason, int> ends;
    for (const auto &[game, row] : done) ++ends[row.reason];
    std::string e;
    for (const auto &[reason, count] : ends)
        e += std::string(e.empty() ? "" : ", ") + match::end_reason_name(reason) + " " +
             std::to_string(count);
    return "Endings: " + (e.empty() ? std::string("none") : e) + "\n";
}

// Two bots: the first against the second, game by game and pair by pair, and the test.
std::string two_bot_summary(const options &o, const finished_games &done, const standings &st) {
    const std::string &a = o.bots[0].name, &b = o.bots[1].name;
    const tally t = st.between(0, 1);
    const int n = t.games();
    std::string text;
    auto add = [&text](const std::string &line) { text += line + "\n"; };
    text += bot_lines(o.bots[0], t.wins, t.losses, t.draws, t.points(), n);
    text += bot_lines(o.bots[1], t.losses, t.wins, t.draws, n - t.points(), n);
    if (n > 0) text += draws_line(t.draws, n);
    if (n > 1) {
        const elo_range e = estimate_elo(t);
        std::string line = "Elo difference " + a + " - " + b + ": ";
        // A score of all or nothing has no finite estimate: say so, and give the bound that the
        // games do set.
        if (!std::isfinite(e.elo))
            line += "not yet estimable, " + a + (e.elo > 0 ? " won" : " lost") + " every game";
        else
            line += elo_text(e.elo);
        if (std::isfinite(e.elo) && std::isfinite(e.low) && std::isfinite(e.high))
            line += " +/- " + fixed((e.high - e.low) / 2, 1);
        line += " (95% interval " + interval_text(e) + "), LOS " +
                percent(likelihood_of_superiority(t), 1);
        add(line);
    }
    if (t.pair_count() > 0) {
        const int *p = t.pairs;
        add("Pairs (" + std::to_string(t.pair_count()) + "): " + a + " won both " +
            std::to_string(p[4]) + ", won and drew " + std::to_string(p[3]) +
            ", split or drew both " + std::to_string(p[2]) + ", lost and drew " +
            std::to_string(p[1]) + ", lost both " + std::to_string(p[0]));
        add("Pentanomial (pairs by " + a + "'s points 0 .. 2): [" + std::to_string(p[0]) + ", " +
            std::to_string(p[1]) + ", " + std::to_string(p[2]) + ", " + std::to_string(p[3]) +
            ", " + std::to_string(p[4]) + "]");
    }
    text += endings_line(done);
    if (o.sprt) {
        const sprt_result s = sprt_of(o, t);
        char buf[256];
        snprintf(buf, sizeof buf,
                 "SPRT elo0 %s, elo1 %s, alpha %g, beta %g: LLR %.2f (bounds %.2f, %.2f): ",
                 fixed(o.elo0, 1).c_str(), fixed(o.elo1, 1).c_str(), o.alpha, o.beta, s.llr,
                 s.lower, s.upper);
        const std::string unit = std::string(" ") + sprt_unit(o.model) + " stronger than ";
        add(buf +
            (s.decision > 0 ? "accepted elo1: " + a + " is at least " + fixed(o.elo1, 1) + unit + b
             : s.decision < 0 ? "accepted elo0: " + a + " is at most " + fixed(o.elo0, 1) + unit + b
                              : std::string("undecided")));
        add(sprt_model_text(o.model));
    }
    return text;
}

std::vector<std::string> names_of(const options &o) {
    std::vector<std::string> names;
    for (const bot_entry &b : o.bots) names.push_back(b.name);
    return names;
}

standings standings_of(const options &o, const finished_games &done) {
    standings st(names_of(o));
    for (const auto &[game, row] : done) st.add(row);
    return st;
}

std::string crosstable_of(const options &o, const standings &st) {
    return crosstable_text(st.names(), pairings_of(static_cast<int>(o.bots.size()), o.format),
                           st.table());
}

// More bots: each bot's record, the crosstable and the ratings from every game.
std::string many_bot_summary(const options &o, const finished_games &done, const standings &st) {
    const std::vector<std::string> &names = st.names();
    const int bots = static_cast<int>(names.size());
    std::string text;
    for (int a = 0; a < bots; ++a) {
        tally all;
        for (int b = 0; b < bots; ++b) {
            all.wins += st.between(a, b).wins;
            all.losses += st.between(a, b).losses;
            all.draws += st.between(a, b).draws;
        }
        text += bot_lines(o.bots[a], all.wins, all.losses, all.draws, all.points(), all.games());
    }
    const int n = static_cast<int>(done.size());
    if (n > 0) {
        int draws = 0;
        for (const auto &[game, row] : done) draws += row.winner < 0;
        text += draws_line(draws, n);
    }
    // A crosstable wider than a terminal is left to its file.
    const std::string table = crosstable_of(o, st);
    size_t widest = 0;
    for (size_t from = 0, end; from < table.size(); from = end + 1) {
        end = table.find('\n', from);
        if (end == std::string::npos) end = table.size();
        widest = std::max(widest, end - from);
    }
    if (widest <= WIDEST_CROSSTABLE)
        text += table;
    else
        text += "Crosstable: " + std::to_string(widest) + " columns wide for " +
                std::to_string(bots) + " bots, written to " + CROSSTABLE_FILE + "\n";
    if (n > 0) text += ratings_text(rate(st.table(), names, 0, PRIOR_DRAWS), names, 0, PRIOR_DRAWS);
    text += endings_line(done);
    return text;
}

}  // namespace

std::string summary_text(const options &o, const finished_games &done) {
    const standings st = standings_of(o, done);
    return o.bots.size() == 2 ? two_bot_summary(o, done, st) : many_bot_summary(o, done, st);
}

std::string whole_crosstable(const options &o, const finished_games &done) {
    return crosstable_of(o, standings_of(o, done));
}

void report::summary(const finished_games &done, double seconds, const std::string &more) {
    const int n = static_cast<int>(done.size());
    const std::string text = summary_text(o_, done) + more;
    std::lock_guard<std::mutex> lock(mu_);
    printf("\n%d game%s in %s; output in %s\n%s", n, n == 1 ? "" : "s",
           duration_text(seconds).c_str(), out_.c_str(), text.c_str());
    fflush(stdout);
    keep_summary(std::to_string(n) + (n == 1 ? " game" : " games") + " played\n" + text, done);
}

void report::interim(const finished_games &done) {
    const std::string text = summary_text(o_, done);
    std::lock_guard<std::mutex> lock(mu_);
    printf("\nSummary after %zu game%s:\n%s\n", done.size(), done.size() == 1 ? "" : "s",
           text.c_str());
    fflush(stdout);
    keep_summary("Summary after " + std::to_string(done.size()) +
                     (done.size() == 1 ? " game" : " games") + ":\n" + text,
                 done);
}

void report::keep_summary(const std::string &text, const finished_games &done) {
    std::string error;
    if (!viewer::put_file_whole(out_ / SUMMARY_FILE, text, &error))
        fprintf(stderr, "arena: %s\n", error.c_str());
    // The crosstable of many bots, whole, however wide.
    if (o_.bots.size() > 2 &&
        !viewer::put_file_whole(out_ / CROSSTABLE_FILE, whole_crosstable(o_, done), &error))
        fprintf(stderr, "arena: %s\n", error.c_str());
}

void report::interrupted(int left) {
    std::lock_guard<std::mutex> lock(mu_);
    // What the settings file does not keep (how arena prints), named in the command.
    std::string more;
    if (o_.report > 0) more += " --report " + std::to_string(o_.report);
    if (o_.quiet) more += " --quiet";
    if (o_.show) more += " --show";
    printf("Interrupted with %d game%s to play; continue with: arena --resume --out %s%s\n", left,
           left == 1 ? "" : "s", out_.c_str(), more.c_str());
    fflush(stdout);
}

}  // namespace arena
