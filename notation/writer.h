// Writing moves as text: game notation (step words such as Ed2n, capture words such as rc3x)
// and coordinate text for the search log (e2-e3).
#pragma once

#include <string>

#include "core/types.h"

// Game notation of one move. A real turn needs at most 60 characters (four step words, eight
// capture words); a malformed position can lose up to eight pieces at one step, so room is made
// for four step words and 32 capture words.
constexpr int MOVE_TEXT_MAX = 192;
// Room for the coordinate text of a whole variation (32 moves of up to four steps).
constexpr int LINE_TEXT_MAX = 1024;
// bot_notate writes at most this many variation moves.
constexpr int NOTATE_MOVES_MAX = 7;
constexpr int TURN_TEXT_MAX = NOTATE_MOVES_MAX * MOVE_TEXT_MAX;

// Two characters of square text and a terminator.
void alg(char *buf, int squ);

// The four characters of the step word of s (Ed2n) at w, without a terminator; returns the end.
char *put_step_word(char *w, step_t s);
// The four characters of the capture word of colour col's piece of type typ lost on sq (rc3x) at
// w, without a terminator; returns the end.
char *put_capture_word(char *w, int col, int typ, int sq);
// The same words as strings.
std::string step_word_text(step_t s);
std::string capture_word_text(int col, int typ, int sq);

// Coordinate text of one move: "b2-b3 b3-b4"; nothing for a move without steps.
void notate(char *buf, const move_t &move);

// Game notation of mv played from cur into buf (at least MOVE_TEXT_MAX characters); *nxt gets
// the position after it, with the turn ended when it has taken four steps. mv is a copy, as for
// make_move.
int notate_make(const position *cur, position *nxt, move_t mv, char *buf);

// Game notation of the head of mv played from p, up to the move that ends the turn of the side
// to move in p. buf holds at least TURN_TEXT_MAX characters.
void bot_notate(const position *p, char *buf, const pv_t &mv);

// Coordinate text of a whole variation, each move followed by a space. buf holds at least
// LINE_TEXT_MAX characters.
void get_pv(char *buf, const pv_t *x);
