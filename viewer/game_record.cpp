#include "viewer/game_record.h"

#include <cstring>

#include "core/bitboard.h"
#include "core/make_move.h"
#include "core/position.h"
#include "core/rules.h"
#include "match/end.h"
#include "notation/replay.h"
#include "notation/writer.h"

namespace viewer {

namespace {

// Each side has eight letters in the table: col 1, typ 6 gives index 14, "e".
char letter_of(int col, int typ) { return PIECE_LETTERS[col * 8 + typ]; }

}  // namespace

replayed_game replay(const game_record &rec) {
    replayed_game game;
    std::vector<position> history(rec.moves.size() + 1);
    record_replay positions(history);
    match::place_setups(rec, &positions);
    game.start = *positions.start();

    for (const record_line &line : rec.moves) {
        const move_t m = match::read_move_line(line);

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
    // A name missing from the table is kept as the reason: ending "x" with detail "y" gives "x:
    // y".
    o.reason =
        r == match::end_reason::none ? std::string(ending) : match::end_reason_text(r, winner);
    if (!detail.empty()) o.reason += ": " + detail;
    return o;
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
