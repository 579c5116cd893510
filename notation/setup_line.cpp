#include "notation/setup_line.h"

#include <cstring>

namespace setup_text {

void strrep(char *s, char f, char t) {
    for (; *s; ++s)
        if (*s == f) *s = t;
}

void strlwr(char *s) {
    for (; *s; ++s)
        if (*s >= 'A' && *s <= 'Z') *s = static_cast<char>(*s - 'A' + 'a');
}

}  // namespace setup_text

bool is_setup_line(const char *line) {
    return strlen(line) >= SETUP_LINE_LEN && line[0] >= 'A' && line[0] <= 'Z';
}

void turn_setup_for_black(char *s) {
    // File letters go through upper case so that no replacement meets an earlier one's result.
    static const char ROTATION[][2] = {{'1', '8'}, {'2', '7'}, {'a', 'H'}, {'b', 'G'}, {'c', 'F'},
                                       {'d', 'E'}, {'e', 'D'}, {'f', 'C'}, {'g', 'B'}, {'h', 'A'}};
    for (const auto &r : ROTATION) setup_text::strrep(s, r[0], r[1]);
    setup_text::strlwr(s);
}
