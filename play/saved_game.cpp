#include "play/saved_game.h"

#include <algorithm>
#include <cstdint>

#include "match/end.h"

namespace play {

using nlohmann::json;

namespace {

const json *member(const json &obj, const char *name) {
    const auto it = obj.find(name);
    return it == obj.end() ? nullptr : &*it;
}

bool whole_in(const json &v, double low, double high) {
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    return d >= low && d <= high && d == static_cast<double>(static_cast<std::int64_t>(d));
}

bool texts(const json &v) {
    return v.is_array() &&
           std::all_of(v.begin(), v.end(), [](const json &w) { return w.is_string(); });
}

std::string bad(const char *name, const std::string &what) {
    return std::string("\"") + name + "\" " + what;
}

}  // namespace

bool valid_game_id(const std::string &text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

json saved_fields(const play_game &g) {
    json s;
    s["id"] = g.id();
    s["bot"] = g.bot().id;
    s["bot_name"] = g.bot().name;
    s["human"] = match::SIDE_NAME[g.human()];
    s["seed"] = g.seed();
    // The person's take-backs, each the lines it took away, for the replay to tell.
    if (!g.taken_back().empty()) s["taken_back"] = g.taken_back();
    if (g.phase() == game_phase::over) {
        s["end"] = {{"winner", g.end().winner},
                    {"reason", match::end_reason_name(g.end().reason)},
                    {"detail", g.end().detail}};
    } else {
        // The units of the person's turn in the making, with the label of that turn: units
        // saved for a turn that the record has since finished are not played again.
        s["due"] = g.due_label();
        s["units"] = g.unit_steps();
    }
    return s;
}

std::string saved_fault(const json &s) {
    if (!s.is_object()) return "not a JSON object";
    const json *id = member(s, "id");
    if (!id || !id->is_string()) return bad("id", "is not text");
    if (!valid_game_id(id->get<std::string>()))
        return bad("id", "is not 32 lower-case hexadecimal digits");
    const json *bot = member(s, "bot");
    if (!bot) return bad("bot", "is missing");
    if (bot->is_object()) {  // written by an earlier server, with the bot's command
        const json *bot_id = member(*bot, "id"), *words = member(*bot, "command"),
                   *seconds = member(*bot, "seconds"), *name = member(*bot, "name");
        if (!bot_id || !bot_id->is_string() || !words || !texts(*words) || !seconds ||
            !seconds->is_number_integer() || *seconds < 0 || *seconds > 1000000 ||
            (name && !name->is_string()))
            return bad("bot", "is not a bot");
    } else if (!bot->is_string()) {
        return bad("bot", "is not a bot");
    }
    if (const json *n = member(s, "bot_name"); n && !n->is_string())
        return bad("bot_name", "is not text");
    const json *human = member(s, "human");
    if (!human || !human->is_string() || (*human != "white" && *human != "black"))
        return bad("human", "is neither \"white\" nor \"black\"");
    const json *seed = member(s, "seed");
    if (!seed || !whole_in(*seed, 1, SAVED_SEED_MAX))
        return bad("seed", "is not a whole number from 1 to " + std::to_string(SAVED_SEED_MAX));
    if (const json *due = member(s, "due"); due && !due->is_string())
        return bad("due", "is not text");
    if (const json *units = member(s, "units"); units && !texts(*units))
        return bad("units", "is not a list of units");
    if (const json *back = member(s, "taken_back");
        back && (!back->is_array() || !std::all_of(back->begin(), back->end(), texts)))
        return bad("taken_back", "is not a list of the lines taken back");
    if (const json *e = member(s, "end")) {
        if (!e->is_object()) return bad("end", "is not an end");
        const json *winner = member(*e, "winner"), *reason = member(*e, "reason"),
                   *detail = member(*e, "detail");
        if (!winner || !whole_in(*winner, -1, 1)) return bad("end", "has no winner -1, 0 or 1");
        if (!reason || !reason->is_string() ||
            match::end_reason_from_name(reason->get<std::string>()) == match::end_reason::none)
            return bad("end", "has no known reason");
        if (!detail || !detail->is_string()) return bad("end", "has no detail");
    }
    return "";
}

saved_read read_saved(const json &s, const std::vector<std::string> &record,
                      const bot_lookup &bot) {
    saved_read out;
    if (out.why = saved_fault(s); !out.why.empty()) return out;
    const std::string id = s["id"].get<std::string>();
    const json &bot_field = s["bot"];
    const std::string name = bot_field.is_string()
                                 ? s.value("bot_name", bot_field.get<std::string>())
                                 : bot_field.value("name", bot_field["id"].get<std::string>());
    std::string stopped;
    const offered_bot b = bot(bot_field, name, &stopped);
    const int human = s["human"] == "white" ? 0 : 1;
    play_game g(id, b, human, static_cast<unsigned>(s["seed"].get<double>()));
    if (const json *back = member(s, "taken_back"))
        g.set_taken_back(back->get<std::vector<std::vector<std::string>>>());
    for (const std::string &line : record)
        if (!g.replay_line(line)) {
            out.fault_in = saved_read::record;
            out.why = "record refused at \"" + line + "\"";
            return out;
        }
    if (const json *e = member(s, "end"); e && g.phase() != game_phase::over)
        g.set_end({match::end_reason_from_name((*e)["reason"].get<std::string>()),
                   static_cast<int>((*e)["winner"].get<double>()),
                   (*e)["detail"].get<std::string>()});
    // A finished game needs no bot: only one that could go on is stopped.
    if (g.phase() != game_phase::over) out.stopped = stopped;
    const json *due = member(s, "due");
    if (g.phase() != game_phase::over && due && *due == g.due_label())
        if (const json *units = member(s, "units"))
            for (const json &u : *units)
                if (!g.play_unit(u.get<std::string>()).done) {
                    out.dropped = u.get<std::string>();
                    break;
                }
    out.game = std::move(g);
    return out;
}

std::string dropped_text(const std::string &unit) {
    return "the unit \"" + unit +
           "\" kept for the turn in the making no longer plays: it was dropped with those after "
           "it";
}

}  // namespace play
