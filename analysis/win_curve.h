// The chance that white wins, from seeker's score from white's side:
// 1 / (1 + exp(-(SLOPE * score + OFFSET))). Provisional constants, until bench/fit_win_curve.sh
// has fitted them on games seeker played against itself.
#pragma once

namespace analysis {

constexpr double WIN_CURVE_SLOPE = 0.01;
constexpr double WIN_CURVE_OFFSET = 0.0;
// How the constants were made: "provisional" until the fit has run.
constexpr const char WIN_CURVE_SOURCE[] = "provisional";

}  // namespace analysis
