// The chance that white wins, from seeker's score from white's side:
// 1 / (1 + exp(-(SLOPE * score + OFFSET))). Written by bench/fit_win_curve.sh, which fitted
// it on games seeker played against itself:
//   games: 600 (0 drawn, left out; 600 decided: 480 to fit, 120 held out)
//   positions scored at depth 8: 26777 to fit, 6802 held out (381 with a decided score left out)
//   slope 0.00397329, offset -0.0808145 (chance 0.7 at a score of 234)
//   held out: log-loss 0.6637 (constant 0.474: 0.6890), Brier 0.2360 (constant: 0.2479)
//   fitted games: log-loss 0.6722, Brier 0.2399
#pragma once

#include <cmath>

namespace play {

constexpr double WIN_CURVE_SLOPE = 0.00397329;
constexpr double WIN_CURVE_OFFSET = -0.0808145;
// How the constants were made: "provisional" until the fit has run.
constexpr const char WIN_CURVE_SOURCE[] = "fitted";

// White's chance to win at a score from white's side.
inline double white_chance(int white_score) {
    return 1.0 / (1.0 + std::exp(-(WIN_CURVE_SLOPE * white_score + WIN_CURVE_OFFSET)));
}

}  // namespace play
