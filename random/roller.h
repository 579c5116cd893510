// roller's move chooser: every distinct one-turn move, filters, a random choice.
#pragma once

#include "core/types.h"

namespace roller {

extern int nopass;      // -np: only moves of the greatest step count
extern int notrap;      // -xn: avoid moves that capture anything
extern int noselftrap;  // -xs: avoid moves that lose an own piece
extern int advrabbit;   // -ar: prefer moves that advance a rabbit

// Chooses the move: a variation of one whole move, or an empty one when there is none.
pv_t begin_search(position *p);

// Lists every move of the turn from p, draws until a move passes the checks and the filters, and
// puts it in main_line (count 1), or leaves main_line empty (count 0) when no move can ever be
// accepted. Starts the turn at p: p->steps and p->last_move.steps become 0. Returns 1.
int root(position *p, int depth, pv_t *main_line);

// Tests on the game notation of a move. ply is the ply of the position it is played from.
int isTrapMove(const char *buf);                // something is captured
int isSelfTrapMove(const char *buf, int ply);   // a piece of the side to move is captured
int isAdvRabbitMove(const char *buf, int ply);  // a rabbit of the side to move steps forward

}  // namespace roller
