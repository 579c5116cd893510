// A setup book (--setups FILE): the setups arena writes into the games itself, so that the bots
// are asked only for moves.
//
// A book is read as the bots read their setup files: a line starting with an upper-case letter
// holds white's sixteen setup words in its first 63 characters, and every other line is a
// comment. Black's setup is white's turned half a turn, as the bots turn a setup-file line for
// black, unless the rest of the line gives it: after blanks, black's sixteen words ("ra8 ...").
// Any other rest of the line is ignored, as the bots ignore it. A setup line must hold a legal
// setup, or the book is refused with the number of the line.
//
// Every pairing plays the book's lines in turn, from the first (--setups-order sequential) or in
// an order shuffled once from the tournament's seed (random), so that each pairing meets every
// line as often as any other, give or take one, whatever the numbers of pairings and lines. Both
// games of a pair start from the same position, white's setup and black's setup as the line
// gives them, and the bots change sides between the two.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace arena {

struct book_line {
    std::string setup[2];  // white's and black's setup words, one space apart
};

// The lines of the book in `file`; false with *error set (naming the line) when the file cannot
// be read, holds no setup or holds a line that is not a legal setup.
bool read_setup_book(const std::filesystem::path &file, std::vector<book_line> *book,
                     std::string *error);

// The order in which each pairing plays the lines: in the book's order, or shuffled once.
enum class setups_order { sequential, random };

// "sequential" or "random", and back (false for another word).
const char *setups_order_name(setups_order order);
bool setups_order_from_name(const std::string &name, setups_order *order);

// The book's line numbers (counted from 0) in the order each pairing plays them: 0, 1, ...,
// lines - 1, or these shuffled from `seed` (the same seed, the same order).
std::vector<int> book_order(int lines, setups_order order, unsigned long long seed);

// The line that game `game` (1, 2, ...) plays from, in a tournament of `pairings` pairings
// whose pairs are dealt to the pairings in turn: the n-th pair of a pairing (from 0) plays line
// order[n mod lines].
const book_line &book_line_of(const std::vector<book_line> &book, const std::vector<int> &order,
                              int pairings, int game);

}  // namespace arena
