#include "server/branch.h"

#include <string>
#include <vector>

#include "play/game_view.h"
#include "server/hint.h"

namespace server {

using nlohmann::json;

namespace {

branch_answer refused(int status, const std::string &why) { return {status, {{"error", why}}}; }

// The list of text under `name` (none when missing), or false.
bool texts(const json &request, const char *name, std::vector<std::string> *out) {
    const auto it = request.find(name);
    if (it == request.end()) return true;
    if (!it->is_array()) return false;
    for (const json &t : *it) {
        if (!t.is_string()) return false;
        out->push_back(t.get<std::string>());
    }
    return true;
}

// The game's record up to `base` lines, then the branch's lines, replayed with the person on
// `human`'s side; false when a line no longer replays.
bool replay(const play::play_game &game, size_t base, const std::vector<std::string> &lines,
            int human, play::play_game *out) {
    *out = play::play_game(game.id(), game.bot(), human, game.seed());
    for (size_t i = 0; i < base; ++i)
        if (!out->replay_line(game.record()[i])) return false;
    for (const std::string &line : lines)
        if (!out->replay_line(line)) return false;
    return true;
}

json body_of(const play::play_game &g, size_t base) {
    const std::vector<std::string> &record = g.record();
    json out = json::parse(play::game_view_json(g, play::view_extras{}));
    return {
        {"lines", std::vector<std::string>(record.begin() + static_cast<long>(base), record.end())},
        {"units", g.unit_steps()},
        {"view", std::move(out)}};
}

}  // namespace

branch_answer answer_branch(game_slot &slot, hint_service *hints, const json &request) {
    const auto at = request.find("at");
    std::vector<std::string> lines, units;
    if (at == request.end() || !at->is_number_unsigned())
        return refused(400, "at is the position the branch starts from, a whole number");
    if (!texts(request, "lines", &lines) || !texts(request, "units", &units))
        return refused(400, "lines and units are lists of text");
    const std::string op = request.value("op", "view");

    play::play_game game("", {}, 0, 1);
    {
        std::lock_guard<std::mutex> g(slot.lock);
        if (slot.deleted) return refused(404, "no such game");
        if (slot.game.phase() != play::game_phase::over)
            return refused(409, "the game is not over: it is explored once it ends");
        game = slot.game;
    }
    // The setups, then the turns up to the position; the person on the side to move there.
    const size_t turns = game.record().size() < 2 ? 0 : game.record().size() - 2;
    if (game.record().size() < 2 || at->get<size_t>() > turns)
        return refused(400, "at is a position of the game, from 0 to " + std::to_string(turns));
    const size_t base = 2 + at->get<size_t>();
    const int human = static_cast<int>(at->get<size_t>() % 2);
    play::play_game b = game;
    if (!replay(game, base, lines, human, &b)) return refused(409, "the branch no longer replays");
    for (const std::string &u : units)
        if (const play::action_verdict v = b.play_unit(u); !v.done)
            return refused(409, "the branch no longer replays: " + v.why);

    if (op == "view") return {200, body_of(b, base)};
    if (op == "unit" || op == "undo" || op == "finish") {
        if (b.phase() != play::game_phase::play || b.side_to_act() != human)
            return refused(409, "not your turn in the branch");
        play::action_verdict v;
        if (op == "unit") {
            const auto unit = request.find("unit");
            if (unit == request.end() || !unit->is_string())
                return refused(400, "unit is the unit's steps, as text");
            v = b.play_unit(unit->get<std::string>());
        } else {
            v = op == "undo" ? b.undo() : b.finish();
        }
        if (!v.done) return refused(422, v.why);
        return {200, body_of(b, base)};
    }
    if (op != "reply") return refused(400, "op is view, unit, undo, finish or reply");
    if (!hints) return refused(503, "this server gives no hints");
    if (b.phase() != play::game_phase::play || b.side_to_act() == human)
        return refused(409, "it is not seeker's turn in the branch");
    // seeker's move where it is to move: the hint of the same branch with the sides changed.
    game_slot asked(b);
    if (!replay(game, base,
                b.record().size() > base
                    ? std::vector<std::string>(b.record().begin() + static_cast<long>(base),
                                               b.record().end())
                    : std::vector<std::string>{},
                human ^ 1, &asked.game))
        return refused(409, "the branch no longer replays");
    const play::hint_answer move = hints->ask(asked);
    if (move.status != 200) return {move.status, move.body};
    match::bot_reply reply;
    reply.kind = match::bot_reply::answered;
    reply.line = move.body.value("move", "");
    b.bot_answer(reply);
    json out = body_of(b, base);
    // Then its view of the position reached, as the hint words it.
    if (b.phase() == play::game_phase::play && b.side_to_act() == human) {
        game_slot judged(b);
        const play::hint_answer h = hints->ask(judged);
        out["hint"] = h.status == 200 ? h.body : json{{"error", h.body.value("error", "")}};
    }
    return {200, out};
}

}  // namespace server
