#include "server/game_view.h"

#include <cstdio>

#include "core/bitboard.h"
#include "core/position.h"
#include "core/rules.h"
#include "viewer/game_page.h"

namespace server {

using nlohmann::json;

const char *const COLOUR[2] = {"white", "black"};

namespace {

// A piece letter for a step of colour col and type typ.
std::string piece_letter(int col, int typ) { return std::string(1, PIECE_LETTERS[col * 8 + typ]); }

void add_steps(json &steps, const move_t &m) {
    for (int i = 0; i < m.steps; ++i) {
        const step_t s = m.list[i];
        steps.push_back({{"f", s.fsq}, {"t", s.tsq}, {"p", piece_letter(s.col, s.typ)}});
    }
}

json unit_json(const unit_choice &u, int ctm) {
    json steps = json::array();
    add_steps(steps, u.move);
    const char *kind = u.move.steps == 1 ? "step" : u.move.list[0].col == ctm ? "pull" : "push";
    return {{"text", u.text}, {"kind", kind}, {"steps", steps}};
}

// The turns so far, drawn as the replay page draws them; remade only when the record grows.
const std::string &history_json(game_slot &slot) {
    static const std::string NONE = "null";
    const play_game &g = slot.game;
    if (g.record().size() < 2) return NONE;
    if (slot.history_for != g.record().size()) {
        viewer::game_record rec;
        std::string why;
        std::string text;
        for (const auto &line : g.record()) text += line + "\n";
        if (!viewer::read_game_record(text, &rec, &why)) return NONE;
        slot.history = viewer::game_data_json(rec, viewer::replay(rec), {});
        slot.history_for = g.record().size();
    }
    return slot.history;
}

}  // namespace

json summary_json(const game_slot &slot) {
    const play_game &g = slot.game;
    json s = {{"id", g.id()},
              {"bot", g.bot().name},
              {"human", COLOUR[g.human()]},
              {"phase", g.phase() == game_phase::over    ? "over"
                        : g.phase() == game_phase::setup ? "setup"
                                                         : "play"},
              {"turns", g.record().size() > 2 ? g.record().size() - 2 : 0},
              {"created", slot.created},
              {"thinking", slot.thinking}};
    if (g.phase() == game_phase::over)
        s["end"] = {{"winner", g.winner() < 0 ? json() : json(COLOUR[g.winner()])},
                    {"reason", g.reason()},
                    {"detail", g.detail()}};
    return s;
}

std::string game_view_json(game_slot &slot) {
    const play_game &g = slot.game;
    json v = summary_json(slot);
    v["version"] = slot.version;
    v["bot_seconds"] = g.bot().seconds;
    const int actor = g.side_to_act();
    v["to_act"] = actor < 0 ? json() : json(COLOUR[actor]);
    v["your_turn"] = actor == g.human();
    v["due"] = g.phase() == game_phase::over ? "" : g.due_label();
    v["record"] = g.record();
    json traps = json::array();
    for (int sq = 0; sq < 64; ++sq)
        if (TRAP_SQUARES & bit(sq)) traps.push_back(sq);
    v["traps"] = std::move(traps);
    if (g.phase() == game_phase::setup && actor == g.human()) {
        v["default_setup"] = default_setup(g.human());
        v["board"] = board_letters(&g.now());
    }
    if (g.phase() != game_phase::setup) {
        const int ctm = g.now().ply & 1;
        json turn = {{"board", board_letters(&g.now())},
                     {"steps_used", g.steps_used()},
                     {"units", g.units_played()},
                     {"can_undo", !g.units_played().empty() && actor == g.human()},
                     {"can_finish", g.can_finish()}};
        json drawn = json::array();
        for (const move_t &m : g.unit_moves()) add_steps(drawn, m);
        turn["steps"] = std::move(drawn);
        json legal = json::array();
        for (const unit_choice &u : g.legal_units()) legal.push_back(unit_json(u, ctm));
        turn["legal"] = std::move(legal);
        v["turn"] = std::move(turn);
    }
    if (g.phase() == game_phase::over) v["replay"] = "/games/" + g.id() + "/replay";
    std::string out = v.dump();
    out.pop_back();  // the closing brace: the turns so far go in as they are
    out += ",\"history\":";
    out += history_json(slot);
    out += '}';
    return out;
}

std::string served_view(const game_view_text &view, std::chrono::steady_clock::time_point now) {
    if (!view.thinking) return view.json;
    char seconds[64];
    snprintf(seconds, sizeof seconds, ",\"thinking_seconds\":%.3f}",
             std::chrono::duration<double>(now - view.thinking_since).count());
    std::string out = view.json;
    out.pop_back();  // the closing brace
    out += seconds;
    return out;
}

}  // namespace server
