#include "arena/crosstable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace arena {

score_table crosstable_of(const std::vector<std::string> &names, const finished_games &done) {
    const size_t n = names.size();
    score_table table(n, std::vector<score>(n));
    auto place = [&](const std::string &name) {
        return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    for (const auto &[game, row] : done) {
        const size_t w = place(row.white_name), b = place(row.black_name);
        // place() gives n for a name that is not listed, which would index past the table, so such
        // a game is skipped before any cell is touched.
        if (w == n || b == n) continue;
        table[w][b].points += row.points_of(row.white_name);
        table[b][w].points += row.points_of(row.black_name);
        // A game counts in both mirrored cells, so two games with colours swapped leave 2 in each.
        ++table[w][b].games;
        ++table[b][w].games;
    }
    return table;
}

standings::standings(std::vector<std::string> names)
    : names_(std::move(names)), tallies_(names_.size() * names_.size()) {
    for (size_t a = 0; a < names_.size(); ++a) places_[names_[a]] = static_cast<int>(a);
}

int standings::place(const std::string &name) const {
    const auto it = places_.find(name);
    return it == places_.end() ? -1 : it->second;
}

void standings::add(const result_row &row) {
    const int w = place(row.white_name), b = place(row.black_name);
    if (w < 0 || b < 0) return;
    const size_t n = names_.size();
    // The other game of its pair (games 2k - 1 and 2k), when it was added before.
    const int other = row.game % 2 == 1 ? row.game + 1 : row.game - 1;
    const auto partner = half_pairs_.find(other);
    const bool pair_complete =
        partner != half_pairs_.end() && ((partner->second.white_name == row.white_name &&
                                          partner->second.black_name == row.black_name) ||
                                         (partner->second.white_name == row.black_name &&
                                          partner->second.black_name == row.white_name));
    for (const int me : {w, b}) {
        const std::string &name = names_[me];
        tally &t = tallies_[me * n + (me == w ? b : w)];
        const double points = row.points_of(name);
        if (points == 1)
            ++t.wins;
        else if (points == 0)
            ++t.losses;
        else
            ++t.draws;
        if (pair_complete)
            ++t.pairs[static_cast<int>(
                std::lround(2 * (partner->second.points_of(name) + points)))];
    }
    if (pair_complete)
        half_pairs_.erase(partner);
    else
        half_pairs_[row.game] = row;
}

score_table standings::table() const {
    const size_t n = names_.size();
    score_table table(n, std::vector<score>(n));
    for (size_t a = 0; a < n; ++a)
        for (size_t b = 0; b < n; ++b) {
            const tally &t = tallies_[a * n + b];
            table[a][b] = {t.points(), t.games()};
        }
    return table;
}

namespace {

std::string score_text(double points, int games) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.1f/%d", points, games);
    return buf;
}

}  // namespace

std::string crosstable_text(const std::vector<std::string> &names,
                            const std::vector<pairing> &pairings, const score_table &table) {
    const size_t n = names.size();
    std::vector<std::vector<bool>> pairs(n, std::vector<bool>(n, false));
    for (const pairing &p : pairings)
        if (p.first >= 0 && p.second >= 0 && p.first < static_cast<int>(n) &&
            p.second < static_cast<int>(n))
            pairs[p.first][p.second] = pairs[p.second][p.first] = true;
    auto paired = [&](size_t a, size_t b) { return pairs[a][b]; };
    // The cells as text: n columns of the bots, then the total.
    const size_t columns = n + 1;
    std::vector<std::vector<std::string>> cell(n);
    for (auto &row : cell) row.resize(columns);
    for (size_t a = 0; a < n; ++a) {
        score total;
        for (size_t b = 0; b < n; ++b) {
            if (a == b)
                cell[a][b] = "-";
            else if (paired(a, b))
                cell[a][b] = score_text(table[a][b].points, table[a][b].games);
            total.points += table[a][b].points;
            total.games += table[a][b].games;
        }
        cell[a][n] = score_text(total.points, total.games);
    }
    std::vector<size_t> width(n + 1, 0);
    size_t name_width = 0;
    for (size_t a = 0; a < n; ++a) {
        name_width = std::max(name_width, names[a].size());
        width[a] = names[a].size();
    }
    width[n] = 5;  // "total"
    for (size_t a = 0; a < n; ++a)
        for (size_t c = 0; c <= n; ++c) width[c] = std::max(width[c], cell[a][c].size());
    auto padded = [](const std::string &s, size_t w) { return std::string(w - s.size(), ' ') + s; };
    std::string text = "Crosstable (points/games of the row's bot against the column's):\n  " +
                       std::string(name_width, ' ');
    for (size_t c = 0; c <= n; ++c) text += "  " + padded(c < n ? names[c] : "total", width[c]);
    text += "\n";
    for (size_t a = 0; a < n; ++a) {
        text += "  " + names[a] + std::string(name_width - names[a].size(), ' ');
        for (size_t c = 0; c <= n; ++c) text += "  " + padded(cell[a][c], width[c]);
        text += "\n";
    }
    return text;
}

}  // namespace arena
