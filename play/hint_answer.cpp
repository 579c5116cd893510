#include "play/hint_answer.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "core/bitboard.h"
#include "core/make_move.h"
#include "match/bot_protocol.h"
#include "notation/reader.h"

namespace play {

using nlohmann::json;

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
    json body = {{"due", q.due},
                 {"version", q.version},
                 {"move", move},
                 {"line", searched ? json(row.line) : json()},
                 {"score", searched ? json(row.score) : json()},
                 {"depth", searched ? json(row.depth) : json()},
                 {"from_turn_start", q.steps_used > 0},
                 {"steps", drawn_steps(q.start, move)}};
    std::string text = "seeker would play " + move;
    if (searched)
        text += " (score " + std::to_string(row.score) + " for you, searched " +
                std::to_string(row.depth) + " steps deep)";
    body["text"] = text;
    body["note"] = q.steps_used > 0 ? "From the start of the turn: the steps you have played this "
                                      "turn are not in it."
                                    : "";
    return {200, std::move(body)};
}

}  // namespace play
