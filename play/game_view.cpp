#include "play/game_view.h"

#include <bit>
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "core/bitboard.h"
#include "core/make_move.h"
#include "core/position.h"
#include "core/rules.h"
#include "core/turns.h"
#include "driver/setup.h"
#include "match/referee.h"
#include "notation/reader.h"
#include "notation/record.h"
#include "notation/writer.h"
#include "viewer/game_page.h"
#include "viewer/json_text.h"

namespace play {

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

// Appends a piece's letter and a square's name to out.
void put_piece(std::string &out, step_t s) { out += PIECE_LETTERS[s.col * 8 + s.typ]; }
void put_square(std::string &out, int sq) {
    char buf[3];
    alg(buf, sq);
    out.append(buf, 2);
}

// A unit's kind: one step, or a push or pull of an enemy piece (a pull starts with the mover's
// own step, a push with the enemy's).
const char *unit_kind(const move_t &u, int ctm) {
    return u.steps == 1 ? "step" : u.list[0].col == ctm ? "pull" : "push";
}

// What a unit does, in words: "step E from d4 to d5", "push r from d5 to e5, E follows to d5",
// "pull r from d5 to d4, E steps to d3"; then what it captures on a trap. Written straight into
// one string: the view is made again after every change, with every unit's words.
std::string unit_words(const move_t &u, int ctm, const std::vector<std::string> &captures) {
    std::string out;
    out.reserve(48 + 32 * captures.size());
    const step_t a = u.list[0];
    // The piece of the other side in a push or pull, and the mover's own.
    const std::string_view kind = unit_kind(u, ctm);
    const bool pull = kind == "pull";
    const step_t moved = pull ? u.list[1] : a;
    out += kind;
    out += ' ';
    put_piece(out, moved);
    out += " from ";
    put_square(out, moved.fsq);
    out += " to ";
    put_square(out, moved.tsq);
    if (u.steps == 2) {
        const step_t own = pull ? a : u.list[1];
        out += ", ";
        put_piece(out, own);
        out += pull ? " steps to " : " follows to ";
        put_square(out, own.tsq);
    }
    for (const std::string &c : captures) {
        out += "; ";
        out += c[0];
        out += " is captured on the trap ";
        out.append(c, 1, 2);
    }
    return out;
}

// The units the person may play next from position `now`: {"text", "kind", "steps", "captures",
// "says"} each.
std::string legal_json(const std::vector<unit_choice> &units, const position &now) {
    const int ctm = now.ply & 1;
    std::string out = "[";
    for (const unit_choice &u : units) {
        if (out.size() > 1) out += ',';
        std::vector<std::string> captures;
        position p = now;
        for (int j = 0; j < u.move.steps; ++j)
            apply_step(&p, u.move.list[j], [&](int c, int typ, int sq) {
                captures.push_back(capture_word_text(c, typ, sq));
            });
        viewer::json_object o(out);
        o.str("text", u.text);
        o.str("kind", unit_kind(u.move, ctm));
        o.key("steps");
        out += '[';
        put_steps(out, u.move);
        out += ']';
        o.key("captures");
        out += strings_json(captures);
        o.str("says", unit_words(u.move, ctm, captures));
    }
    out += ']';
    return out;
}

// What the page cannot offer the person, with the rules' reason: each of the person's pieces
// with no unit at all ({"f", "t": -1, "why"}), and each square beside a piece that no unit takes
// it to ({"f", "t", "why"}).
std::string refused_json(const position &now) {
    const int ctm = now.ply & 1;
    std::vector<move_t> list(UNITS_ANY_PLACEMENT);
    const std::span<const move_t> units(list.data(), units_of(&now, list));
    std::string out = "[";
    const auto put = [&](int f, int t, const std::string &why) {
        if (out.size() > 1) out += ',';
        viewer::json_object o(out);
        o.num("f", f);
        o.num("t", t);
        o.str("why", why);
    };
    for (int f = 0; f < 64; ++f) {
        if ((now.bd[ctm][0] & bit(f)) == 0) continue;
        if (const std::string why = match::why_no_unit(now, f, -1, units); !why.empty()) {
            put(f, -1, why);
            continue;
        }
        for (u64 b = neighbors_of(bit(f)); b; b &= b - 1) {
            const int t = std::countr_zero(b);
            if (const std::string why = match::why_no_unit(now, f, t, units); !why.empty())
                put(f, t, why);
        }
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
std::string history_json(const play_game &g, history_cache *cache) {
    if (g.record().size() < 2) return "null";
    history_cache own;
    history_cache &c = cache ? *cache : own;
    if (c.made_for != g.record().size()) {
        viewer::game_record rec;
        std::string why;
        std::string text;
        for (const auto &line : g.record()) text += line + "\n";
        if (!viewer::read_game_record(text, &rec, &why)) return "null";
        c.json = viewer::game_data_json(rec, viewer::replay(rec), {}, &c.turns);
        c.made_for = g.record().size();
    }
    return c.json;
}

}  // namespace

json summary_json(const play_game &g, const view_extras &x) {
    json s = {{"id", g.id()},
              {"bot", g.bot().name},
              {"human", match::SIDE_NAME[g.human()]},
              {"phase", g.phase() == game_phase::over    ? "over"
                        : g.phase() == game_phase::setup ? "setup"
                                                         : "play"},
              {"turns", g.record().size() > 2 ? g.record().size() - 2 : 0},
              {"created", x.created},
              {"thinking", x.thinking}};
    // Why the game cannot go on: its bot is no longer offered.
    if (!x.stopped.empty()) s["stopped"] = x.stopped;
    if (!x.waiting.empty()) s["waiting"] = x.waiting;
    if (!x.dropped.empty()) s["dropped"] = x.dropped;
    if (g.phase() == game_phase::over) {
        const match::game_end &e = g.end();
        s["end"] = {{"winner", e.winner < 0 ? json() : json(match::SIDE_NAME[e.winner])},
                    {"reason", match::end_reason_name(e.reason)},
                    {"text", match::end_reason_text(e.reason, e.winner)},
                    {"detail", e.detail}};
    }
    return s;
}

std::string game_view_json(const play_game &g, const view_extras &x) {
    json v = summary_json(g, x);
    v["version"] = x.version;
    v["bot_id"] = g.bot().id;  // the bot as the list of bots names it: a rematch asks for it
    v["bot_seconds"] = g.bot().seconds;
    v["steps_per_turn"] = STEPS_PER_TURN;
    const int actor = g.side_to_act();
    v["to_act"] = actor < 0 ? json() : json(match::SIDE_NAME[actor]);
    v["your_turn"] = actor == g.human();
    v["due"] = g.phase() == game_phase::over ? "" : g.due_label();
    // Taking back the person's last turn with the bot's answer: whether it can be done now, why
    // not, and the take-backs so far in words.
    const std::string take_back = g.take_back_refusal();
    v["can_take_back"] = take_back.empty();
    v["take_back_refused"] = take_back;
    v["taken_back"] = g.taken_back_text();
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
        const std::string refusal = g.finish_refusal();
        turn = json{{"board", board_letters(&g.now())},
                    {"steps_used", g.steps_used()},
                    {"units", g.units_played()},
                    {"can_undo", !g.units_played().empty() && actor == g.human()},
                    {"can_finish", refusal.empty()},
                    {"finish_refused", refusal},
                    {"far", match::NOT_BESIDE_TEXT}}
                   .dump();
        std::string drawn = "[";
        for (const move_t &m : g.unit_moves()) put_steps(drawn, m);
        drawn += ']';
        add_member(turn, "steps", drawn);
        add_member(turn, "legal", legal_json(g.legal_units(), g.now()));
        add_member(turn, "frozen", viewer::frozen_squares_json(g.now()));
        if (actor == g.human()) add_member(turn, "refused", refused_json(g.now()));
    }
    if (g.phase() == game_phase::over) v["replay"] = x.replay_href;
    std::string out = v.dump();
    const std::string record = strings_json(g.record());
    const std::string history = history_json(g, x.history);
    out.reserve(out.size() + record.size() + turn.size() + history.size() + 40);
    add_member(out, "record", record);
    add_member(out, "lines", lines_json(g.record()));
    add_member(out, "pieces", viewer::piece_legend_json());
    if (!turn.empty()) add_member(out, "turn", turn);
    // The turns so far go in as they are.
    add_member(out, "history", history);
    return out;
}

std::string with_thinking_seconds(std::string view, double seconds) {
    char text[64];
    snprintf(text, sizeof text, ",\"thinking_seconds\":%.3f}", seconds);
    view.pop_back();  // the closing brace
    view += text;
    return view;
}

}  // namespace play
