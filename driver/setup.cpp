/*
 * Picks a random setup by reading the file twice: the first pass counts the setup lines, one draw
 * chooses an index, and the second pass copies that line.
 */
#include "driver/setup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/platform.h"
#include "core/stream.h"
#include "notation/replay.h"

namespace {

// Reads the next piece of a line (at most LINE_PIECE_MAX characters) without its newline.
bool next_line(FILE *f, char (&line)[LINE_BUFFER]) {
    if (fgets(line, LINE_PIECE_MAX + 1, f) == nullptr) return false;
    line[strcspn(line, "\n")] = '\0';
    return true;
}

}  // namespace

void pick_setup(char *s, char side, const char *file) {
    char line[LINE_BUFFER];
    s[0] = '\0';

    FILE *f = open_file(file, "r");
    if (f == nullptr) return;
    int count = 0;
    while (next_line(f, line))
        if (is_setup_line(line)) ++count;
    fclose(f);
    // Must come before the draw, since a remainder by zero is undefined; s stays empty for the
    // caller to notice.
    if (count == 0) return;

    const int r = stream_draw() % count;
    f = open_file(file, "r");
    if (f == nullptr) return;
    int n = 0;
    while (next_line(f, line)) {
        if (!is_setup_line(line)) continue;
        // n counts setup lines alone, from 0: with r = 1 the second one is copied, whatever other
        // lines lie between.
        if (n++ == r) {
            memcpy(s, line, SETUP_LINE_LEN);
            s[SETUP_LINE_LEN] = '\0';
        }
    }
    fclose(f);

    if (side == 'b') turn_setup_for_black(s);
}
