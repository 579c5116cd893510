/*
 * Labels the lines of a record, tells their kinds apart by word count and first word, and cuts a
 * log into copies of a record.
 */
#include "notation/record.h"

#include "notation/reader.h"

std::string setup_label(int side) {
    return std::string(side == 0 ? WHITE_SETUP_LABEL : BLACK_SETUP_LABEL);
}

std::string turn_label(int turn) {
    // Two turns share a number: turn 3 gives 2 + 3 / 2 = 3 and is odd, so "3b".
    return std::to_string(2 + turn / 2) + (turn % 2 == 0 ? "w" : "b");
}

line_kind kind_of_line(const std::vector<std::string> &words) {
    if (words.empty()) return line_kind::blank;
    // Tested before the label, so "1w" alone is a request and not an empty setup.
    if (words.size() == 1) return line_kind::request;
    return is_setup_label(words[0]) ? line_kind::setup : line_kind::move;
}

const char *line_kind_name(line_kind k) {
    switch (k) {
        case line_kind::blank:
            return "blank";
        case line_kind::setup:
            return "setup";
        case line_kind::move:
            return "move";
        case line_kind::request:
            return "request";
    }
    return "blank";
}

std::vector<std::vector<record_line>> split_log(std::string_view text) {
    std::vector<std::vector<record_line>> copies;
    int line_no = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // Counted before blank lines are dropped, so numbers match the text.
        ++line_no;
        record_line line{line_no, split_words(text.substr(start, end - start))};
        start = end + 1;
        if (line.words.empty()) continue;
        // Lines ahead of the first white setup label still get a copy of their own.
        if (copies.empty() || line.words[0] == WHITE_SETUP_LABEL) copies.emplace_back();
        copies.back().push_back(std::move(line));
    }
    return copies;
}
