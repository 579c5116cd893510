#include "server/game_view.h"

#include <cstdio>

#include "core/bitboard.h"
#include "core/position.h"
#include "core/rules.h"
#include "driver/setup.h"
#include "notation/reader.h"
#include "notation/record.h"
#include "viewer/game_page.h"
#include "viewer/json_text.h"

namespace server {

using nlohmann::json;

namespace {

// The steps of a move as the page draws them: {"f", "t", "p"} each, appended to an array.
void put_steps(std::string &out, const move_t &m) {
    for (int i = 0; i < m.steps; ++i) {
        const step_t s = m.list[i];
        if (out.back() != '[') out += ',';
        viewer::json_object o(out);
        o.num("f", s.fsq);
        o.num("t", s.tsq);
        o.str("p", std::string_view(&PIECE_LETTERS[s.col * 8 + s.typ], 1));
    }
}

// The units the person may play next: {"text", "kind", "steps"} each.
std::string legal_json(const std::vector<unit_choice> &units, int ctm) {
    std::string out = "[";
    for (const unit_choice &u : units) {
        if (out.size() > 1) out += ',';
        viewer::json_object o(out);
        o.str("text", u.text);
        o.str("kind", u.move.steps == 1 ? "step" : u.move.list[0].col == ctm ? "pull" : "push");
        o.key("steps");
        out += '[';
        put_steps(out, u.move);
        out += ']';
    }
    out += ']';
    return out;
}

// A JSON array of strings.
std::string strings_json(const std::vector<std::string> &lines) {
    std::string out = "[";
    for (const auto &line : lines) {
        if (out.size() > 1) out += ',';
        viewer::put_json_string(out, line);
    }
    out += ']';
    return out;
}

// The record's lines as the page lists them: {"label", "kind", "text"} each, the label and kind
// as the record format reads them, the text the words after the label.
std::string lines_json(const std::vector<std::string> &record) {
    std::string out = "[";
    for (const auto &line : record) {
        const std::vector<std::string> words = split_words(line);
        if (words.empty()) continue;
        if (out.size() > 1) out += ',';
        viewer::json_object o(out);
        o.str("label", words[0]);
        o.str("kind", line_kind_name(kind_of_line(words)));
        o.str("text", join_words({words.begin() + 1, words.end()}));
    }
    out += ']';
    return out;
}

// Appends `"name":text` to a JSON object written as `text` (its closing brace moved after it).
void add_member(std::string &object, const char *name, const std::string &text) {
    object.pop_back();  // the closing brace
    if (object.size() > 1) object += ',';
    object += '"';
    object += name;
    object += "\":";
    object += text;
    object += '}';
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
        slot.history = viewer::game_data_json(rec, viewer::replay(rec), {}, &slot.history_turns);
        slot.history_for = g.record().size();
    }
    return slot.history;
}

}  // namespace

json summary_json(const game_slot &slot) {
    const play_game &g = slot.game;
    json s = {{"id", g.id()},
              {"bot", g.bot().name},
              {"human", match::SIDE_NAME[g.human()]},
              {"phase", g.phase() == game_phase::over    ? "over"
                        : g.phase() == game_phase::setup ? "setup"
                                                         : "play"},
              {"turns", g.record().size() > 2 ? g.record().size() - 2 : 0},
              {"created", slot.created},
              {"thinking", slot.thinking}};
    if (g.phase() == game_phase::over) {
        const match::game_end &e = g.end();
        s["end"] = {{"winner", e.winner < 0 ? json() : json(match::SIDE_NAME[e.winner])},
                    {"reason", match::end_reason_name(e.reason)},
                    {"text", match::end_reason_text(e.reason, e.winner)},
                    {"detail", e.detail}};
    }
    return s;
}

std::string game_view_json(game_slot &slot) {
    const play_game &g = slot.game;
    json v = summary_json(slot);
    v["version"] = slot.version;
    v["bot_seconds"] = g.bot().seconds;
    const int actor = g.side_to_act();
    v["to_act"] = actor < 0 ? json() : json(match::SIDE_NAME[actor]);
    v["your_turn"] = actor == g.human();
    v["due"] = g.phase() == game_phase::over ? "" : g.due_label();
    json traps = json::array();
    for (int sq = 0; sq < 64; ++sq)
        if (TRAP_SQUARES & bit(sq)) traps.push_back(sq);
    v["traps"] = std::move(traps);
    if (g.phase() == game_phase::setup && actor == g.human()) {
        v["default_setup"] = default_setup(g.human());
        v["board"] = board_letters(&g.now());
    }
    std::string turn;
    if (g.phase() != game_phase::setup) {
        // The lists that grow long (the units, their steps) are written straight as text.
        turn = json{{"board", board_letters(&g.now())},
                    {"steps_used", g.steps_used()},
                    {"units", g.units_played()},
                    {"can_undo", !g.units_played().empty() && actor == g.human()},
                    {"can_finish", g.can_finish()}}
                   .dump();
        std::string drawn = "[";
        for (const move_t &m : g.unit_moves()) put_steps(drawn, m);
        drawn += ']';
        add_member(turn, "steps", drawn);
        add_member(turn, "legal", legal_json(g.legal_units(), g.now().ply & 1));
    }
    if (g.phase() == game_phase::over) v["replay"] = "/games/" + g.id() + "/replay";
    std::string out = v.dump();
    const std::string record = strings_json(g.record());
    const std::string &history = history_json(slot);
    out.reserve(out.size() + record.size() + turn.size() + history.size() + 40);
    add_member(out, "record", record);
    add_member(out, "lines", lines_json(g.record()));
    if (!turn.empty()) add_member(out, "turn", turn);
    // The turns so far go in as they are.
    add_member(out, "history", history);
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
