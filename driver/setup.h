// Choosing a setup line from a setup file, rotated for black.
#pragma once

#include "notation/setup_line.h"

// Size of the buffer pick_setup fills (63 characters of setup and a terminator, with room).
constexpr int SETUP_TEXT_MAX = 512;

// Puts a randomly chosen setup line of file into s (white's view for side 'w', rotated half a
// turn and in lower case for 'b'), or leaves s empty when the file yields none.
void pick_setup(char *s, char side, const char *file);
