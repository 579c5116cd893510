// Replaying a game record: the one loop that the bots' driver, the bench, the viewer and the
// tests share.
//
// A record is read line by line. A line without words is no request; "1w" or "1b" with setup
// words places pieces on the start position; a line of one word is the request that ends the
// record (a setup label asks for a setup, any other word for a move); any other line is a move,
// played from the position of the line before it, after which the other side is to move.
#pragma once

#include <cstdio>
#include <functional>
#include <span>

#include "core/types.h"

// Text files are read in pieces of at most LINE_PIECE_MAX characters: a longer line reads as
// several. A buffer for a piece holds LINE_BUFFER characters, its terminator and one spare.
constexpr int LINE_PIECE_MAX = 510;
constexpr int LINE_BUFFER = LINE_PIECE_MAX + 2;

// The positions of a replayed record: history[0] holds both setups; each move line makes the
// next position from the last, linked to it through `his`.
class record_replay {
public:
    // history has room for the start and the positions the move lines make; the start is
    // emptied (the empty board's signature too, whatever an earlier use left).
    explicit record_replay(std::span<position> history);

    position *start() { return &history_[0]; }
    position *current() { return &history_[static_cast<size_t>(last_)]; }
    // No room for the position of another move line.
    bool full() const { return static_cast<size_t>(last_) + 1 == history_.size(); }

    // Places the setup words of text (split in place) on the start.
    void setup(char *text, int line_no);
    // Plays a move line (tok[1] ... tok[tc-1] its words) from the current position; the turn
    // ends. Returns its step count (0: it held no step word and was played as a pass).
    int move(int tc, char **tok, int line_no);
    // Plays m from the current position; the turn ends. Returns make_move's goal test.
    int play(const move_t &m);

private:
    std::span<position> history_;
    int last_ = 0;
};

// How a replay of a record file ended.
struct replay_end {
    enum kind_t {
        end_of_record,  // every line replayed, no request
        setup_request,  // a setup label alone: `side` is 'w' or 'b'
        move_request,   // any other word alone
        history_full,   // a move line found no room
        stopped,        // on_move asked to stop after a move line
        read_error,     // the file could not be read
    } kind = end_of_record;
    char side = 0;
    int line_no = 0;  // of the line it ended at
    // A move request: the colour its label names by its last letter ('w' white, 'b' black),
    // -1 when it names none.
    int label_colour = -1;
};

// What a caller sees of the replay as it goes; both may be left empty.
struct replay_hooks {
    // Every piece of a line as read, before it is split (the bytes, NUL bytes included).
    std::function<void(const char *text, int len)> on_piece;
    // After each move line, with its step count and line number: false ends the replay there.
    std::function<bool(int steps, int line_no)> on_move;
};

// Reads f from where it stands, in pieces of at most LINE_PIECE_MAX characters, and replays
// it into r up to its request.
replay_end replay_record(FILE *f, record_replay &r, const replay_hooks &hooks = {});
