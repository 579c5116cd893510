// Reading the words of game-record lines: setup words (Ra1), step words (Ed2n) and capture
// words (rc3x).
//
// Words that are none of these (a letter that names no piece, a square off the board, a missing
// or unknown direction, a step that would leave the board) are skipped with a one-line warning
// on standard error naming the record's line number and the word. A move keeps at most four
// steps; further step words are skipped with a warning.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

// Word-list capacities (pointers, including the terminating null pointer).
constexpr int SETUP_WORDS_MAX = 200;
constexpr int LINE_WORDS_MAX = 512;

// The characters that separate the words of a line.
constexpr std::string_view WORD_SEPARATORS = " \t\n\r";

// The one word splitter: calls fn(offset, length) for each run of characters of `text` that are
// not in `separators`, in order, while fn returns true. fn may overwrite the separator that ends
// the word (at offset + length): the walk goes on after it.
template <class Fn>
void for_each_word(std::string_view text, std::string_view separators, Fn &&fn) {
    size_t i = 0;
    while (true) {
        i = text.find_first_not_of(separators, i);
        if (i == std::string_view::npos) return;
        size_t end = text.find_first_of(separators, i);
        if (end == std::string_view::npos) end = text.size();
        if (!fn(i, end - i)) return;
        i = end + 1;
    }
}

// The words of `text` as strings.
std::vector<std::string> split_words(std::string_view text,
                                     std::string_view separators = WORD_SEPARATORS);

// The words one space apart: the form a line of a record has.
std::string join_words(const std::vector<std::string> &words);

// Square number of the two characters of square text at s; no check.
int alg2index(const char *s);

// Colour and type of a piece letter; false for a character that names no piece.
bool read_piece(char letter, int *col, int *typ);
// Square number of square text such as "e4"; false when it is not on the board.
bool read_square(const char *s, int *sq);

// Splits ps in place at runs of WORD_SEPARATORS (with for_each_word), stores up to cap - 1 word
// pointers in fld followed by a null pointer, and returns how many were stored. Words beyond the
// capacity are dropped.
int ParseString(char *ps, char **fld, int cap = LINE_WORDS_MAX);

// What the first four characters of a step word (Ed2n) or a capture word (rc3x) say.
struct move_word {
    int col = 0, typ = 0, sq = 0;
    char dir = 0;  // 'n', 's', 'e', 'w', or 'x' for a capture word
};
// Why a word is neither: the first part that is wrong.
enum class word_fault { none, piece, square, direction };
// Reads the piece letter, square and direction or 'x' at the start of w (what follows them is
// not looked at).
word_fault read_move_word(const char *w, move_word *m);

// Destination of a step in direction dir ('n', 's', 'e' or 'w') from fsq, or -1 when it would
// leave the board.
int step_target(int fsq, char dir);

// Builds the move of a record line: tok[1] ... tok[tc-1] are its words. Returns the step count.
int read_move(int tc, char **tok, move_t *m, int line_no);

// Plays the move of a record line from cur into nxt with make_move. Returns its step count
// (0: the line held no step word and was played as a pass).
int bot_make(const position *cur, position *nxt, int tc, char **tok, int line_no);

// Adds the pieces of the setup words of s (split in place) to *p and recomputes its signature.
void bot_insert(position *p, char *s, int line_no);

// Reads text made only of step words (at most four: "Ed4n", "rd5n Ed4n") into m, without
// warnings. False when a word is no step word, a step leaves the board, or there are no steps or
// more than four.
bool read_step_words(std::string_view text, move_t *m);
