#include "arena/setup_book.h"

#include <fstream>

#include "arena/pairs.h"
#include "match/referee.h"
#include "notation/setup_line.h"

namespace arena {

namespace {

// The line's setups, or what is wrong with them.
std::string read_book_line(const std::string &line, book_line *b) {
    if (!is_setup_line(line.c_str()))
        return "not a setup line (white's sixteen setup words, such as \"Ra1 Rb1 ...\")";
    std::string words[2] = {line.substr(0, SETUP_LINE_LEN), line.substr(SETUP_LINE_LEN)};
    if (words[1].find_first_not_of(" \t\r") == std::string::npos) {
        words[1] = words[0];
        turn_setup_for_black(words[1].data());
    }
    match::referee ref;
    for (int side = 0; side < 2; ++side) {
        const match::verdict v = ref.setup(side, words[side]);
        if (!v.legal) return std::string(side == 0 ? "white's" : "black's") + " setup: " + v.why;
        b->setup[side] = v.text;
    }
    return "";
}

}  // namespace

bool read_setup_book(const std::filesystem::path &file, std::vector<book_line> *book,
                     std::string *error) {
    std::ifstream f(file, std::ios::binary);
    if (!f) {
        *error = "--setups " + file.string() + ": cannot read the file";
        return false;
    }
    book->clear();
    std::string line;
    for (int number = 1; std::getline(f, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
        book_line b;
        const std::string wrong = read_book_line(line, &b);
        if (!wrong.empty()) {
            *error = "--setups " + file.string() + " line " + std::to_string(number) + ": " + wrong;
            return false;
        }
        book->push_back(b);
    }
    if (book->empty()) {
        *error = "--setups " + file.string() + ": no setup line in the file";
        return false;
    }
    return true;
}

const book_line &book_line_of(const std::vector<book_line> &book, int game) {
    return book[static_cast<size_t>(pair_of(game)) % book.size()];
}

}  // namespace arena
