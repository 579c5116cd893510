#include "viewer/game_record.h"

#include <cstring>

#include "core/bitboard.h"
#include "core/make_move.h"
#include "core/position.h"
#include "core/rules.h"
#include "match/end.h"
#include "match/referee.h"
#include "notation/reader.h"
#include "notation/replay.h"
#include "notation/writer.h"

namespace viewer {

namespace {

// Sorts one copy into setups, moves and request; reading stops at the first request, as a bot
// stops there.
game_record sort_copy(const std::vector<record_line> &lines) {
    game_record rec;
    for (const record_line &line : lines) {
        const line_kind kind = line.kind();
        if (kind == line_kind::request) {
            // The end a kept record states is no request, but as one it ends the record.
            if (!match::read_end_word(line.words[0], &rec.end)) rec.request = line.words[0];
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

// Mutable copies of the words, as the reader splits its lines in place.
struct word_list {
    std::vector<std::string> text;
    std::vector<char *> ptr;
    explicit word_list(const std::vector<std::string> &words) : text(words) {
        for (std::string &w : text) ptr.push_back(w.data());
        ptr.push_back(nullptr);
    }
};

std::string join_after_label(const record_line &line) {
    std::string s;
    for (size_t i = 1; i < line.words.size(); ++i) {
        if (i > 1) s += ' ';
        s += line.words[i];
    }
    return s;
}

char letter_of(int col, int typ) { return PIECE_LETTERS[col * 8 + typ]; }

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

replayed_game replay(const game_record &rec) {
    replayed_game game;
    std::vector<position> history(rec.moves.size() + 1);
    record_replay positions(history);
    for (const record_line &line : rec.setups) {
        std::string words = join_after_label(line);
        positions.setup(words.data(), line.line_no);
    }
    game.start = *positions.start();

    for (const record_line &line : rec.moves) {
        word_list tok(line.words);
        move_t m;
        read_move(static_cast<int>(line.words.size()), tok.ptr.data(), &m, line.line_no);

        // Each turn is shown from its start.
        position &cur = *positions.current();
        cur.steps = 0;
        turn_view turn;
        turn.label = line.words[0];
        turn.side = cur.ply & 1;
        char text[MOVE_TEXT_MAX];
        position scratch;
        notate_make(&cur, &scratch, m, text);
        turn.text = text;

        // 1. Each step alone, to show the turn step by step.
        position p = cur;
        for (int i = 0; i < m.steps; ++i) {
            const step_t s = m.list[i];
            step_view sv;
            sv.from = s.fsq;
            sv.to = s.tsq;
            sv.piece = letter_of(s.col, s.typ);
            apply_step(&p, s, [&](int c, int typ, int sq) {
                sv.captures.push_back({sq, letter_of(c, typ)});
            });
            sv.after = p;
            sv.after.his = nullptr;
            turn.steps.push_back(std::move(sv));
        }

        // 2. The whole turn as the bots replay it; the turn ends, the other side moves.
        turn.goal = positions.play(m);
        turn.after = *positions.current();
        turn.after.steps = 0;
        turn.after.his = nullptr;
        game.turns.push_back(std::move(turn));
    }
    return game;
}

game_outcome ending_outcome(int winner, std::string_view ending, const std::string &detail) {
    game_outcome o;
    o.result = match::result_text(winner);
    const match::end_reason r = match::end_reason_from_name(ending);
    o.reason =
        r == match::end_reason::none ? std::string(ending) : match::end_reason_text(r, winner);
    if (!detail.empty()) o.reason += ": " + detail;
    return o;
}

std::string record_verdict::text() const {
    if (!refused()) return "";
    return "The referee refuses line " + std::to_string(line_no) + " (" + line + "): " + why +
           ". The game is shown up to the line before it.";
}

record_verdict judge_moves(const game_record &rec) {
    record_verdict v;
    if (rec.moves.empty()) return v;
    const replayed_game start = replay(game_record{rec.setups, {}, "", 0, {}});
    std::string pieces;
    const std::string board = board_letters(&start.start);
    for (int sq = 0; sq < 64; ++sq) {
        if (board[sq] == '-') continue;
        if (!pieces.empty()) pieces += ' ';
        pieces += {board[sq], "abcdefgh"[sq % 8], "87654321"[sq / 8]};
    }
    match::referee ref = match::referee::from_pieces(pieces, 0);
    for (const record_line &line : rec.moves) {
        const match::verdict said = ref.play(join_after_label(line));
        if (said.legal) continue;
        v.line_no = line.line_no;
        v.line = line.words[0] + " " + join_after_label(line);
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

game_outcome infer_outcome(const game_record &rec, const replayed_game &game) {
    if (!game.turns.empty()) {
        // The end as the referee decides it after a turn, but for "no legal turn", which the
        // final position alone does not show.
        const turn_view &last = game.turns.back();
        const match::game_end e = match::turn_end(last.after, last.side, nullptr);
        if (e.over()) return ending_outcome(e.winner, match::end_reason_name(e.reason));
    }
    // Else what a kept record says of its end (a resignation, a bot's fault, a draw).
    if (rec.end.over())
        return ending_outcome(rec.end.winner, match::end_reason_name(rec.end.reason));
    if (!rec.request.empty()) {
        const int to_move = game.turns.size() % 2;
        return {"unfinished",
                "the record ends asking for " + std::string(match::SIDE_NAME[to_move]) + "'s " +
                    (is_setup_label(rec.request) ? "setup" : "move") + " (" + rec.request + ")"};
    }
    return {};
}

}  // namespace viewer
