#include "arena/setup_book.h"

#include <cctype>
#include <fstream>

#include "arena/pairs.h"
#include "match/referee.h"
#include "notation/setup_line.h"

namespace arena {

namespace {

// Whether `rest` (the line past white's setup) gives black's setup: it starts, after blanks,
// with a word such as "ra8". Anything else there is ignored, as the bots ignore it.
bool gives_black_setup(const std::string &rest) {
    const size_t at = rest.find_first_not_of(" \t");
    if (at == 0 || at == std::string::npos || rest.size() < at + 3) return false;
    const char *w = rest.c_str() + at;
    return islower(static_cast<unsigned char>(w[0])) && w[1] >= 'a' && w[1] <= 'h' && w[2] >= '1' &&
           w[2] <= '8' && (w[3] == '\0' || w[3] == ' ' || w[3] == '\t');
}

// The line's setups, or what is wrong with them.
std::string read_book_line(const std::string &line, book_line *b) {
    if (!is_setup_line(line.c_str()))
        return "not a setup line (white's sixteen setup words, such as \"Ra1 Rb1 ...\")";
    std::string words[2] = {line.substr(0, SETUP_LINE_LEN), line.substr(SETUP_LINE_LEN)};
    if (!gives_black_setup(words[1])) {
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
        // As in the bots' setup files, a line that does not start with an upper-case letter is
        // a comment.
        if (line.empty() || !isupper(static_cast<unsigned char>(line[0]))) continue;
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

const char *setups_order_name(setups_order order) {
    return order == setups_order::random ? "random" : "sequential";
}

bool setups_order_from_name(const std::string &name, setups_order *order) {
    for (const auto each : {setups_order::sequential, setups_order::random})
        if (name == setups_order_name(each)) {
            *order = each;
            return true;
        }
    return false;
}

std::vector<int> book_order(int lines, setups_order order, unsigned long long seed) {
    std::vector<int> list(static_cast<size_t>(lines));
    for (int i = 0; i < lines; ++i) list[static_cast<size_t>(i)] = i;
    if (order == setups_order::random) {
        // Fisher-Yates from a stream of its own, so that the order is the same on every machine.
        unsigned long long state = seed;
        for (int i = lines - 1; i > 0; --i) {
            state = mix_seed(state);
            std::swap(list[static_cast<size_t>(i)],
                      list[static_cast<size_t>(state % static_cast<unsigned long long>(i + 1))]);
        }
    }
    return list;
}

const book_line &book_line_of(const std::vector<book_line> &book, const std::vector<int> &order,
                              int pairings, int game) {
    const size_t round = static_cast<size_t>(pair_of(game) / pairings);
    return book[static_cast<size_t>(order[round % order.size()])];
}

}  // namespace arena
