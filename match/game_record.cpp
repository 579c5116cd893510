#include "match/game_record.h"

#include "core/position.h"
#include "match/referee.h"
#include "notation/reader.h"
#include "notation/replay.h"

namespace match {

namespace {

// Sorts one copy into setups, moves and request; reading stops at the first request, as a bot
// stops there.
game_record sort_copy(const std::vector<record_line> &lines) {
    game_record rec;
    for (const record_line &line : lines) {
        const line_kind kind = line.kind();
        if (kind == line_kind::request) {
            // The end a kept record states is no request, but as one it ends the record.
            if (!read_end_word(line.words[0], &rec.end)) rec.request = line.words[0];
            break;
        }
        (kind == line_kind::setup ? rec.setups : rec.moves).push_back(line);
    }
    return rec;
}

bool sets_up_both_sides(const game_record &rec) {
    bool seen[2] = {false, false};
    for (const record_line &line : rec.setups) seen[line.words[0] == BLACK_SETUP_LABEL] = true;
    return seen[0] && seen[1];
}

}  // namespace

bool read_game_record(std::string_view text, game_record *out, std::string *error) {
    const auto copies = split_log(text);
    for (auto it = copies.rbegin(); it != copies.rend(); ++it) {
        game_record rec = sort_copy(*it);
        if (!sets_up_both_sides(rec)) continue;
        for (const record_line &setup : rec.setups) {
            if (!rec.moves.empty() && setup.line_no > rec.moves.front().line_no) {
                *error = "line " + std::to_string(setup.line_no) + ": a setup line after the moves";
                return false;
            }
        }
        rec.copies = static_cast<int>(copies.size());
        *out = std::move(rec);
        return true;
    }
    *error = copies.empty() ? "the record is empty"
                            : "no copy of the game in the record sets up both sides";
    return false;
}

std::string words_after_label(const record_line &line) {
    return join_words({line.words.begin() + 1, line.words.end()});
}

move_t read_move_line(const record_line &line) {
    // Mutable copies of the words, as the reader splits its lines in place.
    std::vector<std::string> text = line.words;
    std::vector<char *> tok;
    for (std::string &w : text) tok.push_back(w.data());
    tok.push_back(nullptr);
    move_t m;
    read_move(static_cast<int>(line.words.size()), tok.data(), &m, line.line_no);
    return m;
}

void place_setups(const game_record &rec, record_replay *r) {
    for (const record_line &line : rec.setups) {
        std::string words = words_after_label(line);
        r->setup(words.data(), line.line_no);
    }
}

std::string record_verdict::text() const {
    if (!refused()) return "";
    return "The referee refuses line " + std::to_string(line_no) + " (" + line + "): " + why +
           ". The game is shown up to the line before it.";
}

record_verdict judge_moves(const game_record &rec) {
    record_verdict v;
    if (rec.moves.empty()) return v;
    std::vector<position> history(1);
    record_replay start(history);
    place_setups(rec, &start);
    std::string pieces;
    const std::string board = board_letters(start.start());
    for (int sq = 0; sq < 64; ++sq) {
        if (board[sq] == '-') continue;
        if (!pieces.empty()) pieces += ' ';
        pieces += {board[sq], "abcdefgh"[sq % 8], "87654321"[sq / 8]};
    }
    referee ref = referee::from_pieces(pieces, 0);
    for (const record_line &line : rec.moves) {
        const verdict said = ref.play(words_after_label(line));
        if (said.legal) continue;
        v.line_no = line.line_no;
        v.line = join_words(line.words);
        v.why = said.why;
        return v;
    }
    return v;
}

game_record before_refusal(const game_record &rec, const record_verdict &v) {
    game_record out = rec;
    if (!v.refused()) return out;
    out.moves.clear();
    for (const record_line &line : rec.moves)
        if (line.line_no < v.line_no) out.moves.push_back(line);
    out.request.clear();
    out.end = {};
    return out;
}

}  // namespace match
