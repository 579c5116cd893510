#include "driver/setup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "notation/replay.h"

namespace {

// Reads the next piece of a line (at most LINE_PIECE_MAX characters) without its newline.
bool next_line(FILE *f, char (&line)[LINE_BUFFER]) {
    if (fgets(line, LINE_PIECE_MAX + 1, f) == nullptr) return false;
    line[strcspn(line, "\n")] = '\0';
    return true;
}

bool is_setup_line(const char *line) {
    return strlen(line) >= SETUP_LINE_LEN && line[0] >= 'A' && line[0] <= 'Z';
}

}  // namespace

void strrep(char *s, char f, char t) {
    for (; *s; ++s)
        if (*s == f) *s = t;
}

void strlwr(char *s) {
    for (; *s; ++s)
        if (*s >= 'A' && *s <= 'Z') *s = static_cast<char>(*s - 'A' + 'a');
}

void pick_setup(char *s, char side, const char *file) {
    char line[LINE_BUFFER];
    s[0] = '\0';

    FILE *f = fopen(file, "r");
    if (f == nullptr) return;
    int count = 0;
    while (next_line(f, line))
        if (is_setup_line(line)) ++count;
    fclose(f);
    if (count == 0) return;

    const int r = rand() % count;
    f = fopen(file, "r");
    if (f == nullptr) return;
    int n = 0;
    while (next_line(f, line)) {
        if (!is_setup_line(line)) continue;
        if (n++ == r) {
            memcpy(s, line, SETUP_LINE_LEN);
            s[SETUP_LINE_LEN] = '\0';
        }
    }
    fclose(f);

    if (side == 'b') {
        // Half a turn of the board: ranks 1 and 2 become 8 and 7, files a..h become h..a. File
        // letters go through upper case so that no replacement meets an earlier one's result.
        static const char ROTATION[][2] = {{'1', '8'}, {'2', '7'}, {'a', 'H'}, {'b', 'G'},
                                           {'c', 'F'}, {'d', 'E'}, {'e', 'D'}, {'f', 'C'},
                                           {'g', 'B'}, {'h', 'A'}};
        for (const auto &r2 : ROTATION) strrep(s, r2[0], r2[1]);
        strlwr(s);
    }
}
