// Reading the one game a record holds: which copy of a "game.log" is the game, its setup and move
// lines, the request or the end it states, and the referee's verdict on its moves. Every reader
// of a whole record (the replay page, a game's analysis) reads it here, so that they read the
// same game.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "match/end.h"
#include "notation/record.h"

class record_replay;

namespace match {

// The one game a record holds. A "game.log" holds a growing copy of the record per bot run,
// each copy starting at a "1w" line; the last copy that sets up both sides is the game.
struct game_record {
    std::vector<record_line> setups;  // "1w"/"1b" lines with setup words
    std::vector<record_line> moves;   // move lines, any label but "1w"/"1b"
    std::string request;              // label of the request line ending the game, or empty
    int copies = 0;                   // copies of the record found in the text
    // How the game ended, when the record says so on its last line (end_word); reason none when
    // it does not. The end word is no request.
    game_end end;
};

// Finds the game in `text`; reading a copy stops at its first request or end word, as a bot
// stops there. Returns false and sets *error when no copy sets up both sides or the chosen copy
// is malformed (a setup line after its moves).
bool read_game_record(std::string_view text, game_record *out, std::string *error);

// The words of a line after its label, one space apart: a setup's pieces or a turn's steps.
std::string words_after_label(const record_line &line);
// A move line's words read as the bots read them: unreadable words are skipped with the
// reader's warning on standard error.
move_t read_move_line(const record_line &line);
// Places both setups on the start of r, as the bots place them.
void place_setups(const game_record &rec, record_replay *r);

// The referee's verdict on the move lines of a record, each judged by the full rules from the
// position the lines before it leave (the setups placed as the bots place them, so that a record
// may start from any position): the first line it refuses, or none (line_no 0).
struct record_verdict {
    int line_no = 0;
    std::string line;  // the refused line as written, words one space apart
    std::string why;   // the referee's reason
    bool refused() const { return line_no > 0; }
    // What a page and record2html say of it.
    std::string text() const;
};
record_verdict judge_moves(const game_record &rec);
// The record without its move lines from the refused one on (nor its request or end).
game_record before_refusal(const game_record &rec, const record_verdict &v);

}  // namespace match
