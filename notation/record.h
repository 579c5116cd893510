// The record format: the labels of its lines, the kind of a line, and a log of records split into
// its copies. The one home of "1w", "1b", "2w", ...: everything that writes or reads a label (the
// bots' replay, the referee's games, the viewer, the server, the pages' data) asks here.
//
// A record is one line per setup or move, each starting with its label: "1w" for white's setup,
// "1b" for black's, then "2w", "2b", "3w", ... for the turns (the number is the move number, the
// letter the side). A line of one word is a request: the label of the answer asked for.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The labels of the two setups.
constexpr std::string_view WHITE_SETUP_LABEL = "1w";
constexpr std::string_view BLACK_SETUP_LABEL = "1b";

// "1w" (side 0) or "1b" (side 1).
std::string setup_label(int side);
// The label of turn 0, 1, 2, ... after the setups: "2w", "2b", "3w", ...
std::string turn_label(int turn);

inline bool is_setup_label(std::string_view word) {
    return word == WHITE_SETUP_LABEL || word == BLACK_SETUP_LABEL;
}
// The colour a label names by its last letter: 0 for 'w', 1 for 'b', -1 for none.
inline int label_colour(std::string_view label) {
    if (label.empty()) return -1;
    return label.back() == 'w' ? 0 : label.back() == 'b' ? 1 : -1;
}
// Whether a piece of a log as written starts a new copy of a record: it begins with white's
// setup label (a bot appends the whole record it reads to its "game.log" on every run).
inline bool starts_record_copy(std::string_view text) {
    return text.substr(0, WHITE_SETUP_LABEL.size()) == WHITE_SETUP_LABEL;
}

// What a line of a record is, by its words.
enum class line_kind {
    blank,    // no words: skipped
    setup,    // a setup label and setup words
    move,     // any other label and the words of a turn
    request,  // a label alone: the answer asked for (a setup for a setup label, else a move)
};
line_kind kind_of_line(const std::vector<std::string> &words);
// "setup", "move", "request" (and "blank"): as the pages' data names them.
const char *line_kind_name(line_kind k);

// One line of a record with words, split as the bots split it.
struct record_line {
    int line_no = 0;  // 1-based line number in the text it came from
    std::vector<std::string> words;
    line_kind kind() const { return kind_of_line(words); }
};

// The lines with words of `text`, grouped into copies of a record: each line whose first word is
// white's setup label starts a new copy (a "game.log" holds one growing copy per bot run).
std::vector<std::vector<record_line>> split_log(std::string_view text);
