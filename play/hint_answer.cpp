#include "play/hint_answer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "core/bitboard.h"
#include "core/make_move.h"
#include "core/rules.h"
#include "match/bot_protocol.h"
#include "match/end.h"
#include "notation/reader.h"
#include "notation/record.h"
#include "notation/writer.h"
#include "play/win_curve.h"

namespace play {

using nlohmann::json;

namespace {

// The piece on sq as (colour, type); false when the square is empty.
bool piece_at(const position &p, int sq, int *col, int *typ) {
    for (int c = 0; c < 2; ++c)
        for (int t = 1; t <= 6; ++t)
            if (p.bd[c][t] & bit(sq)) {
                *col = c;
                *typ = t;
                return true;
            }
    return false;
}

// "d1-d2": the two squares of a step of one square; false for anything else.
bool read_coordinate_step(const std::string &w, int *from, int *to) {
    if (w.size() != 5 || w[2] != '-') return false;
    if (!read_square(w.c_str(), from) || !read_square(w.c_str() + 3, to)) return false;
    for (char dir : {'n', 's', 'e', 'w'})
        if (step_target(*from, dir) == *to) return true;
    return false;
}

}  // namespace

bool game_over(const position &after, int mover) {
    return match::turn_end(after, mover, {}).reason != match::end_reason::none;
}

json drawn_steps(position p, const std::string &move_text) {
    std::vector<std::string> steps_only;
    for (const std::string &w : split_words(move_text)) {
        move_word mw;
        if (read_move_word(w.c_str(), &mw) == word_fault::none && mw.dir != 'x')
            steps_only.push_back(w);
    }
    move_t m;
    json out = json::array();
    if (steps_only.empty() || !read_step_words(join_words(steps_only), &m)) return out;
    for (int i = 0; i < m.steps; ++i) {
        const step_t s = m.list[i];
        json captures = json::array();
        apply_step(&p, s, [&](int c, int typ, int sq) {
            captures.push_back(json::array({sq, std::string(1, PIECE_LETTERS[c * 8 + typ])}));
        });
        out.push_back({{"f", s.fsq},
                       {"t", s.tsq},
                       {"p", std::string(1, PIECE_LETTERS[s.col * 8 + s.typ])},
                       {"x", std::move(captures)}});
    }
    return out;
}

std::vector<std::string> line_turns(const position &start, const std::string &line) {
    std::vector<std::string> turns;
    position turn_start = start, p = start;
    turn_start.steps = p.steps = 0;
    turn_start.his = p.his = nullptr;
    move_t m{};
    const auto end_turn = [&] {
        char text[MOVE_TEXT_MAX];
        position next;
        notate_make(&turn_start, &next, m, text);
        turns.emplace_back(text);
        next.steps = 0;
        next.his = nullptr;
        turn_start = p = next;
        m = move_t{};
    };
    for (const std::string &w : split_words(line)) {
        int from = 0, to = 0, col = 0, typ = 0, c = 0, t = 0;
        if (!read_coordinate_step(w, &from, &to) || !piece_at(p, from, &col, &typ) ||
            piece_at(p, to, &c, &t))
            break;
        const step_t s(from, to, typ, col);
        apply_step(&p, s);
        m.list[m.steps++] = s;
        if (m.steps < STEPS_PER_TURN) continue;
        const int mover = turn_start.ply & 1;
        end_turn();
        if (game_over(p, mover)) return turns;
    }
    // A last turn cut short by the depth: kept when it already ends the game.
    if (m.steps > 0 && game_over(p, turn_start.ply & 1)) end_turn();
    return turns;
}

std::string line_text(const position &start, const std::string &line) {
    std::string text;
    const std::vector<std::string> turns = line_turns(start, line);
    for (size_t k = 0; k < turns.size(); ++k)
        text += (k ? ", " : "") + turn_label(start.ply + static_cast<int>(k)) + " " + turns[k];
    return text;
}

bool last_search_row(const std::string &log_text, search_row *row) {
    bool found = false;
    std::istringstream lines(log_text);
    std::string line;
    while (std::getline(lines, line)) {
        // "%5d  %8.1f  %8.1f  %6d  %s": depth, elapsed, speed, score, line.
        int depth = 0, score = 0, used = 0;
        double elapsed = 0, knps = 0;
        if (sscanf(line.c_str(), "%d %lf %lf %d%n", &depth, &elapsed, &knps, &score, &used) != 4)
            continue;
        std::string rest = line.substr(static_cast<size_t>(used));
        if (!rest.empty() && rest.compare(0, 2, "  ") != 0) continue;
        rest.erase(0, std::min<size_t>(2, rest.size()));
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\r')) rest.pop_back();
        *row = {depth, elapsed, score, rest};
        found = true;
    }
    return found;
}

hint_answer hint_refused(int status, const std::string &why) {
    return {status, json{{"error", why}}};
}

std::optional<hint_answer> hint_refusal(const play_game &game) {
    if (game.phase() == game_phase::over) return hint_refused(409, "the game is over");
    if (game.side_to_act() != game.human()) return hint_refused(409, "it is not your turn");
    if (game.phase() == game_phase::setup)
        return hint_refused(409, "a hint is given for a turn, once the setups are over");
    return std::nullopt;
}

hint_question hint_question_of(const play_game &game, std::uint64_t version) {
    hint_question q;
    q.id = game.id();
    q.record = game.record_text();
    q.due = game.due_label();
    q.version = version;
    q.steps_used = game.steps_used();
    q.seed = game.seed();
    q.start = game.start_of_turn();
    return q;
}

hint_answer hint_body(const hint_question &q, const match::bot_reply &reply,
                      const std::string &occ_log) {
    if (const auto fault = match::reply_fault(reply, q.start.ply & 1, q.due))
        return hint_refused(500, "seeker gave no hint: " + fault->detail);
    if (match::blank_answer(reply.line))
        return hint_refused(500, "seeker gave no hint: an empty line");
    const std::string move = join_words(split_words(reply.line));
    search_row row;
    const bool searched = last_search_row(occ_log, &row);
    // The chance from the person's side, who is to move: seeker's score is from there too.
    const int side = q.start.ply & 1;
    const double white = searched ? white_chance(side == WHITE ? row.score : -row.score) : 0;
    const double chance = side == WHITE ? white : 1 - white;
    json body = {{"due", q.due},
                 {"version", q.version},
                 {"move", move},
                 {"line", searched ? json(line_text(q.start, row.line)) : json()},
                 {"score", searched ? json(row.score) : json()},
                 {"chance", searched ? json(chance) : json()},
                 {"depth", searched ? json(row.depth) : json()},
                 {"from_turn_start", q.steps_used > 0},
                 {"steps", drawn_steps(q.start, move)}};
    std::string text = "seeker would play " + move;
    if (searched)
        text += " (about " + std::to_string(std::lround(100 * chance)) +
                " % to win for you: score " + std::to_string(row.score) + ", searched " +
                std::to_string(row.depth) + " steps deep)";
    body["text"] = text;
    body["note"] = q.steps_used > 0 ? "From the start of the turn: the steps you have played this "
                                      "turn are not in it."
                                    : "";
    return {200, std::move(body)};
}

}  // namespace play
