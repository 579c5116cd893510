/*
 * Replays a game record line by line into an array of positions. Setup lines fill entry 0, each
 * later line is played from the newest entry into the next, and a line of one word ends the replay
 * with ok_ set. The helpers list the bench records and shorten their paths to names.
 */
#include "bench/game_record.h"

#include <cstdio>
#include <cstring>

#include "core/position.h"
#include "notation/reader.h"

namespace bench {

namespace {

constexpr int HISTORY = 2000;

}  // namespace

game_record::game_record(const std::string &path) : history_(HISTORY) {
    FILE *f = fopen(path.c_str(), "r");
    if (f == nullptr) return;
    clear_position(&history_[0]);
    char s[512], ps[512];
    char *tok[LINE_WORDS_MAX];
    int line_no = 0;
    while (fgets(s, sizeof s, f) != nullptr) {
        ++line_no;
        strcpy(ps, s);
        const int tc = ParseString(s, tok);
        if (tc == 0) continue;
        const bool setup = strcmp(tok[0], "1w") == 0 || strcmp(tok[0], "1b") == 0;
        if (tc == 1) {
            ok_ = true;
            break;
        }
        if (setup) {
            // The copy in ps is read from its fourth character, past the "1w " or "1b " prefix.
            bot_insert(&history_[0], ps + 3, line_no);
            continue;
        }
        if (last_ + 1 == HISTORY) break;
        bot_make(&history_[static_cast<size_t>(last_)], &history_[static_cast<size_t>(last_) + 1],
                 tc, tok, line_no);
        ++last_;
        // The low bit of ply is the side to move, so this hands the next line to the other side.
        history_[static_cast<size_t>(last_)].ply += 1;
    }
    fclose(f);
}

std::vector<std::string> bench_records() {
    std::vector<std::string> out;
    for (const char *name : {"opening_white", "opening_black", "midgame", "lategame"})
        out.push_back(std::string(BOTS_BENCH_RECORDS) + "/" + name + ".txt");
    return out;
}

std::string record_name(const std::string &path) {
    // Without a slash, npos + 1 wraps to 0 and the whole path is kept.
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
        name.resize(name.size() - 4);
    return name;
}

}  // namespace bench
