// The progress table both move choosers write to "occ.log": a header, then one row per
// iteration of the choice, with the time, the speed, the score and the main line so far.
#pragma once

#include <cstdio>

#include "core/types.h"

class progress_table {
public:
    // Rows go to log (nothing is written when it is null); times count from start_time, in
    // seconds on the wall clock.
    progress_table(FILE *log, double start_time) : log_(log), start_(start_time) {}

    // A newline, the column names and the rule under them.
    void header() const;
    // The row of a completed iteration at `depth` steps with its score.
    void row(int depth, int score, u64 nodes, const pv_t &line) const;
    // The row of a choice cut short (or made without iterations), showing the last completed
    // line, and the node count under it.
    void aborted_row(u64 nodes, const pv_t &line) const;

private:
    // Seconds since the start, at least 0.01, and thousands of nodes per second.
    void rate(u64 nodes, double *elapsed, double *knps) const;

    FILE *log_;
    double start_;
};
