// The lines of a setup file: which lines hold a setup, and a setup turned for black. The bots
// read their setup files (-1) and arena its setup book (--setups) with these.
#pragma once

// Characters of a setup line that are used: sixteen three-character words and fifteen spaces.
constexpr int SETUP_LINE_LEN = 63;

// A setup line: at least SETUP_LINE_LEN characters, the first an upper-case letter. Only the
// first SETUP_LINE_LEN characters are the setup (white's, on ranks 1 and 2).
bool is_setup_line(const char *line);

// Replaces every f in s by t; turns every letter of s to lower case. In a namespace: the C
// libraries of Windows and emscripten declare a strlwr of their own in <string.h>.
namespace setup_text {
void strrep(char *s, char f, char t);
void strlwr(char *s);
}  // namespace setup_text

// Turns white's setup words in s half a turn for black, in place: ranks 1 and 2 become 8 and 7,
// files a..h become h..a, and every letter is lower case.
void turn_setup_for_black(char *s);
