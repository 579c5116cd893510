/*
 * Formats the search's progress as table rows and flushes after each, so the log can be followed
 * while a search runs. Both kinds of row take time and speed from rate, and a null log returns
 * before any formatting.
 */
#include "driver/progress.h"

#include <cinttypes>

#include "core/clock.h"
#include "notation/writer.h"

void progress_table::header() const {
    if (log_ == nullptr) return;
    fputs("\nDepth   Elapsed      Knps    Eval  Main Line\n", log_);
    fputs("-----  --------  --------  ------  ------------------------------------------\n", log_);
}

void progress_table::rate(u64 nodes, double *elapsed, double *knps) const {
    double et = seconds() - start_;
    // The floor prevents a division by zero just after the start and covers a clock set back: 500
    // nodes at 0 seconds show as 50 knps.
    if (et < 0.01) et = 0.01;
    *elapsed = et;
    *knps = static_cast<double>(nodes) / et / 1000;
}

void progress_table::row(int depth, int score, u64 nodes, const pv_t &line) const {
    if (log_ == nullptr) return;
    char buf[LINE_TEXT_MAX];
    get_pv(buf, &line);
    double et, knps;
    rate(nodes, &et, &knps);
    fprintf(log_, "%5d  %8.1f  %8.1f  %6d  %s\n", depth, et, knps, score, buf);
    fflush(log_);
}

void progress_table::aborted_row(u64 nodes, const pv_t &line) const {
    if (log_ == nullptr) return;
    char buf[LINE_TEXT_MAX];
    get_pv(buf, &line);
    double et, knps;
    rate(nodes, &et, &knps);
    fprintf(log_, "   --  %8.1f  %8.1f      --  %s\n", et, knps, buf);
    fprintf(log_, "   --    node count = %" PRIu64 "\n", nodes);
    fflush(log_);
}
