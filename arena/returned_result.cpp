#include "arena/returned_result.h"

#include <cmath>

#include "match/end.h"
#include "match/referee.h"
#include "notation/record.h"

namespace arena {

using match::end_reason;
using match::game_result;
using match::game_setup;
using match::referee;
using match::verdict;

namespace {

std::string ending_text(int winner, end_reason reason, int turns) {
    return std::string(winner == 0   ? "white wins"
                       : winner == 1 ? "black wins"
                                     : "a draw") +
           " by " + match::end_reason_name(reason) + " after " + std::to_string(turns) + " turns";
}

}  // namespace

std::string judge_returned_result(const game_setup &g, game_result *r) {
    if (r->stopped) return "a game reported as stopped";
    // Not a result: it stops the tournament, whatever its record says.
    if (!r->harness_fault.empty()) return "";
    for (const double s : r->seconds)
        if (!std::isfinite(s) || s < 0 || s > 1e9) return "a time that is no number of seconds";
    for (const double s : r->move_seconds)
        if (!std::isfinite(s) || s < 0 || s > 1e9)
            return "a move's time that is no number of seconds";

    // The record, line by line: each label in its place, each answer as the referee takes it.
    referee ref;
    size_t line = 0;
    auto next_line = [&](const std::string &label, std::string *text) {
        if (line >= r->record.size()) return false;
        const std::string &l = r->record[line];
        if (l.compare(0, label.size() + 1, label + " ") != 0) return false;
        *text = l.substr(label.size() + 1);
        ++line;
        return true;
    };
    int winner = -1;
    end_reason reason = end_reason::none;
    int due = -1;  // the side whose answer was due where the record stops
    for (int side = 0; side < 2 && due < 0; ++side) {
        std::string text;
        if (!next_line(setup_label(side), &text)) {
            if (line < r->record.size())
                return "record line " + std::to_string(line + 1) + " out of place";
            due = side;
            break;
        }
        const verdict v = ref.setup(side, text);
        if (!v.legal || v.text != text)
            return "record line " + std::to_string(line) + ": " +
                   (v.legal ? "not as the referee writes it" : v.why);
        if (!g.book_setup[side].empty() && referee().setup(side, g.book_setup[side]).text != text)
            return "record line " + std::to_string(line) + ": not the setup of the book";
    }
    while (due < 0) {
        if (ref.turns() >= g.max_turns) {
            reason = end_reason::max_turns;
            break;
        }
        std::string text;
        if (!next_line(turn_label(ref.turns()), &text)) {
            if (line < r->record.size())
                return "record line " + std::to_string(line + 1) + " out of place";
            due = ref.side_to_move();
            break;
        }
        const verdict v = ref.play(text);
        if (!v.legal || v.text != text)
            return "record line " + std::to_string(line) + ": " +
                   (v.legal ? "not as the referee writes it" : v.why);
        if (v.end != end_reason::none) {
            winner = v.winner;
            reason = v.end;
            break;
        }
    }
    if (line < r->record.size()) return "record lines after the end of the game";

    if (due >= 0) {
        // Unfinished by the rules: only a fault of the side whose answer was due ended it.
        if (!match::is_fault(r->reason) || r->winner != (due ^ 1))
            return "says " + ending_text(r->winner, r->reason, r->turns) +
                   ", but its record stops where " + (due == 0 ? "white" : "black") +
                   "'s answer was due";
        reason = r->reason;
        winner = due ^ 1;
    }
    if (r->winner != winner || r->reason != reason || r->turns != ref.turns())
        return "says " + ending_text(r->winner, r->reason, r->turns) + ", its record " +
               ending_text(winner, reason, ref.turns());
    if (r->move_seconds.size() != r->record.size())
        return std::to_string(r->move_seconds.size()) + " move times for " +
               std::to_string(r->record.size()) + " record lines";
    r->winner = winner;
    r->reason = reason;
    r->turns = ref.turns();
    r->final_position = ref.current();
    return "";
}

}  // namespace arena
