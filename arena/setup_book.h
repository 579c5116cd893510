// A setup book (--setups FILE): the setups arena writes into the games itself, so that the bots
// are asked only for moves.
//
// A line of the book is a line of the bots' setup files: white's sixteen setup words in its
// first 63 characters (the first an upper-case letter). Black's setup is the rest of the line
// when it holds one, else white's turned half a turn, as the bots turn a setup-file line for
// black. Empty lines and lines starting with '#' are skipped; any other line must be a legal
// setup, or the book is refused with the number of the line.
//
// Pair k of the tournament (games 2k+1 and 2k+2) plays from line k mod (lines in the book): both
// games start from the same position, white's setup and black's setup as the line gives them,
// and the bots change sides between the two.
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

// The line that game `game` (1, 2, ...) plays from.
const book_line &book_line_of(const std::vector<book_line> &book, int game);

}  // namespace arena
