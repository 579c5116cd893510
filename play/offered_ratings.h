// Written by scripts/rate_offered_bots.sh from arena's ratings of the offered bots: run the
// script again after changing the offered bots (play/offered_bots.cpp), rather than editing this.
// This run: 56 games (a round robin, every bot at its own seconds a move, at most 150
// turns), seed 36, 4 games at once, 16 min 40 s.
#pragma once

#include <vector>

namespace play {

struct offered_rating {
    const char *id;
    double elo;       // Elo, the anchor at 0
    double interval;  // half width of the 95% interval (0 for the anchor)
};

// clang-format off
inline const std::vector<offered_rating> OFFERED_RATINGS = {
    {"seeker-10s", 803, 378.5},
    {"seeker-3s", 735.7, 368.3},
    {"seeker-1s", 673.5, 360.6},
    {"seeker-d6", 445.8, 340.6},
    {"seeker-d2", 390.2, 337.0},
    {"seeker-d4", 333.8, 333.7},
    {"roller-filters", 150.2, 327.3},
    {"roller", 0, 0},
};
// clang-format on

}  // namespace play
