// Choosing a setup line from a setup file, rotated for black.
#pragma once

// Size of the buffer pick_setup fills (63 characters of setup and a terminator, with room).
constexpr int SETUP_TEXT_MAX = 512;
// Characters of a setup line that are used: sixteen three-character words and fifteen spaces.
constexpr int SETUP_LINE_LEN = 63;

// Puts a randomly chosen setup line of file into s (white's view for side 'w', rotated half a
// turn and in lower case for 'b'), or leaves s empty when the file yields none.
void pick_setup(char *s, char side, const char *file);

void strrep(char *s, char f, char t);
void strlwr(char *s);
