/*
 * Turns finished games into a matrix of points and game counts, then lays that matrix out as
 * aligned text. Both steps index a bot by its place in the list of names, so the table and the
 * pairings must be used with the same list, in the same order, as they were made from. Nothing is
 * kept between calls.
 */
#include "arena/crosstable.h"

#include <algorithm>
#include <cstdio>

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
    // A pairing holds its bots in one order, but both rows need the cell, so either order matches.
    auto paired = [&](size_t a, size_t b) {
        return std::any_of(pairings.begin(), pairings.end(), [&](const pairing &p) {
            return (p.first == static_cast<int>(a) && p.second == static_cast<int>(b)) ||
                   (p.first == static_cast<int>(b) && p.second == static_cast<int>(a));
        });
    };
    // The cells as text: n columns of the bots, then the total.
    std::vector<std::vector<std::string>> cell(n, std::vector<std::string>(n + 1));
    // Bots that are never paired keep an empty cell, while a pair with no finished game yet shows
    // "0.0/0".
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
    // The widths must cover every cell before padded() runs: it subtracts unsigned sizes, so a
    // width too small would wrap to a huge count of spaces. With the name "ab" and the cell
    // "7.5/10" the column is 6 wide and the name gets four spaces.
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
