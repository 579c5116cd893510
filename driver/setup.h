// The setups a bot answers with: the default setup of each side, and a line chosen from a setup
// file, rotated for black.
#pragma once

#include "core/types.h"
#include "notation/setup_line.h"

// The default setups, one per side: what a bot answers without a setup file (or when the file
// yields none), and the arrangement playserver offers a person to start from.
constexpr char DEFAULT_SETUP_WHITE[] =
    "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2";
constexpr char DEFAULT_SETUP_BLACK[] =
    "ra8 rb8 rc8 rd8 re8 rf8 rg8 rh8 ha7 db7 cc7 ed7 me7 cf7 dg7 hh7";

// The default setup of colour col.
constexpr const char *default_setup(int col) {
    return col == WHITE ? DEFAULT_SETUP_WHITE : DEFAULT_SETUP_BLACK;
}

// Size of the buffer pick_setup fills (63 characters of setup and a terminator, with room).
constexpr int SETUP_TEXT_MAX = 512;

// Puts a randomly chosen setup line of file into s (white's view for side 'w', rotated half a
// turn and in lower case for 'b'), or leaves s empty when the file yields none.
void pick_setup(char *s, char side, const char *file);
