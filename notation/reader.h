// Reading the words of game-record lines: setup words (Ra1), step words (Ed2n) and capture
// words (rc3x).
//
// Words that are none of these (a letter that names no piece, a square off the board, a missing
// or unknown direction, a step that would leave the board) are skipped with a one-line warning
// on standard error naming the record's line number and the word. A move keeps at most four
// steps; further step words are skipped with a warning.
#pragma once

#include "core/types.h"

// Word-list capacities (pointers, including the terminating null pointer).
constexpr int SETUP_WORDS_MAX = 200;
constexpr int LINE_WORDS_MAX = 512;

// Square number of the two characters of square text at s; no check.
int alg2index(const char *s);

// Colour and type of a piece letter; false for a character that names no piece.
bool read_piece(char letter, int *col, int *typ);
// Square number of square text such as "e4"; false when it is not on the board.
bool read_square(const char *s, int *sq);

// Splits ps in place at runs of " \t\n\r", stores up to cap - 1 word pointers in fld followed by
// a null pointer, and returns how many were stored. Words beyond the capacity are dropped.
int ParseString(char *ps, char **fld, int cap = LINE_WORDS_MAX);

// Builds the move of a record line: tok[1] ... tok[tc-1] are its words. Returns the step count.
int read_move(int tc, char **tok, move_t *m, int line_no);

// Plays the move of a record line from cur into nxt with make_move. Returns its step count
// (0: the line held no step word and was played as a pass).
int bot_make(const position *cur, position *nxt, int tc, char **tok, int line_no);

// Adds the pieces of the setup words of s (split in place) to *p and recomputes its signature.
void bot_insert(position *p, char *s, int line_no);
