#include "site/site_rules.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "analysis/analysis.h"
#include "match/bot_protocol.h"
#include "notation/reader.h"
#include "play/game_view.h"
#include "play/hint_answer.h"
#include "play/offered_bots.h"
#include "play/saved_game.h"
#include "viewer/game_page.h"
#include "viewer/json_field.h"

namespace site {

using nlohmann::json;
using play::action_needs;
using play::game_phase;
using play::offered_bot;
using play::play_game;

namespace {

// An answer: a status, its body as JSON text, and the game's state when it changed.
struct answer {
    answer() = default;
    answer(int s, std::string b, std::optional<json> g = std::nullopt)
        : status(s), body(std::move(b)), game(std::move(g)) {}
    int status = 200;
    std::string body;
    std::optional<json> game;
};

answer error(int status, const std::string &why) { return {status, json{{"error", why}}.dump()}; }

// The page's words for its storage.
const char *const STORAGE_FULL =
    "the browser's storage for this site is full, so the game cannot be kept as it goes on. "
    "Deleting finished games frees it (download a game's record first to keep it); then the game "
    "goes on";
const std::string UNREADABLE = "the stored game cannot be read: ";
const char *const INDEX_REBUILT =
    "the list of the games kept in this browser could not be read; it was made again from the "
    "games found";

// A request that cannot be answered: the answer is in it.
struct bad_request {
    answer a;
};

[[noreturn]] void refuse(int status, const std::string &why) {
    throw bad_request{error(status, why)};
}

// A field of the request: missing or of the wrong type is a bad request (400), in playserver's
// words.
const json &field(const json &req, const char *name) {
    const auto it = req.find(name);
    if (it == req.end()) refuse(400, std::string("missing field \"") + name + "\"");
    return *it;
}

std::string string_field(const json &req, const char *name) {
    std::string text;
    const std::string why = viewer::read_string_field(req, name, &text);
    if (!why.empty()) refuse(400, why);
    return text;
}

double number_field(const json &req, const char *name, double fallback) {
    const auto it = req.find(name);
    if (it == req.end()) return fallback;
    if (!it->is_number()) refuse(400, std::string("field \"") + name + "\" must be a number");
    return it->get<double>();
}

bool bool_field(const json &req, const char *name) {
    const auto it = req.find(name);
    if (it == req.end()) return false;
    if (!it->is_boolean()) refuse(400, std::string("field \"") + name + "\" must be true or false");
    return it->get<bool>();
}

const play::offered_bot *find_bot(const std::string &id) {
    for (const play::offered_bot &b : site_bots())
        if (b.id == id) return &b;
    return nullptr;
}

// A game as the site keeps it: the rules' game and what the page's storage adds.
struct site_game {
    play::play_game game;
    std::string stopped;  // why it cannot go on: its bot is no longer offered
    double created = 0;
    std::uint64_t version = 1;
    // When the bot began to think (seconds of the page's clock) in the position of
    // `started_version`, so that a reload goes on with the same clock; none before it was first
    // asked. Kept past its position, so that the bot's answer takes no less room than its start.
    std::optional<double> bot_started;
    std::uint64_t started_version = 0;
    // The unit of the turn in the making that no longer plays, as the view says it ("" when
    // none was dropped): the state stored next no longer holds it.
    std::string dropped;
};

// The game's state as the page stores it: the record, the units of the turn in the making (for
// the turn they belong to) and the end, read back through the referee.
json state_of(const site_game &s) {
    const play::play_game &g = s.game;
    json out = play::saved_fields(g);
    out["created"] = s.created;
    out["version"] = s.version;
    out["record"] = g.record();
    if (g.phase() != play::game_phase::over && s.bot_started)
        out["bot_started"] = {{"version", s.started_version}, {"at", *s.bot_started}};
    return out;
}

// A stored game read back. Every field's type and range is checked before it is used: whatever
// the browser holds (a game of an older page, a hand's edit, a half-written entry) is refused in
// words, never used as an index. The fields a saved game shares with playserver's are read as it
// reads them; a unit of the turn in the making that no longer plays is dropped with those after
// it, and the view says so.
site_game read_state(const json &stored) {
    const auto unreadable = [](const std::string &why) { refuse(400, UNREADABLE + why); };
    json parsed;
    if (stored.is_string()) {  // the page's text, when the page could not read it as JSON
        parsed = json::parse(stored.get<std::string>(), nullptr, false);
        if (parsed.is_discarded()) unreadable("it is not JSON");
    }
    const json &state = stored.is_string() ? parsed : stored;
    if (!state.is_object()) unreadable("not a JSON object");
    const auto member = [&](const json &obj, const char *name) -> const json * {
        const auto it = obj.find(name);
        return it == obj.end() ? nullptr : &*it;
    };
    const auto texts = [&](const json &obj, const char *name) {
        const json *v = member(obj, name);
        std::vector<std::string> out;
        if (!v) return out;
        if (!v->is_array()) unreadable(std::string("\"") + name + "\" is not a list of text");
        for (const json &line : *v) {
            if (!line.is_string())
                unreadable(std::string("\"") + name + "\" is not a list of text");
            out.push_back(line.get<std::string>());
        }
        return out;
    };
    const auto whole = [&](const json &obj, const char *name, double low, double high) {
        const json *v = member(obj, name);
        if (!v || !v->is_number() || v->get<double>() < low || v->get<double>() > high ||
            v->get<double>() != static_cast<double>(static_cast<std::int64_t>(v->get<double>())))
            unreadable(std::string("\"") + name + "\" is not a whole number from " +
                       std::to_string(static_cast<std::int64_t>(low)) + " to " +
                       std::to_string(static_cast<std::int64_t>(high)));
        return static_cast<std::int64_t>(v->get<double>());
    };
    const auto number = [&](const json &obj, const char *name, double fallback) {
        const json *v = member(obj, name);
        if (!v) return fallback;
        if (!v->is_number()) unreadable(std::string("\"") + name + "\" is not a number");
        return v->get<double>();
    };

    if (const std::string fault = play::saved_fault(state); !fault.empty()) unreadable(fault);
    const double created = number(state, "created", 0);
    const auto version = static_cast<std::uint64_t>(
        member(state, "version") ? whole(state, "version", 0, 9007199254740991.0) : 1);
    if (!member(state, "record")) unreadable("\"record\" is missing");
    play::saved_read read =
        play::read_saved(state, texts(state, "record"),
                         [](const json &bot, const std::string &name, std::string *stopped) {
                             const std::string id = bot.is_string() ? bot.get<std::string>() : name;
                             if (const play::offered_bot *listed = find_bot(id)) return *listed;
                             *stopped = "the bot \"" + id + "\" is no longer offered by this site";
                             return play::offered_bot{id, name, {}, 0};
                         });
    if (!read.why.empty()) unreadable(read.why);
    site_game s{std::move(*read.game), read.stopped, created, version, {}, 0, ""};
    if (!read.dropped.empty()) s.dropped = play::dropped_text(read.dropped);
    if (const json *b = member(state, "bot_started")) {
        if (!b->is_object()) unreadable("\"bot_started\" is not a JSON object");
        s.bot_started = number(*b, "at", 0);
        s.started_version = static_cast<std::uint64_t>(whole(*b, "version", 0, 9007199254740991.0));
    }
    return s;
}

site_game game_field(const json &req) { return read_state(field(req, "game")); }

// How long the bot has thought in the position stored, by the page's clock `now`: none when it
// was not asked yet, or when its start is older than its whole time (the run was left behind: the
// browser closed while it thought), for then it starts afresh.
std::optional<double> thought_for(const site_game &s, double now) {
    if (!s.bot_started || s.started_version != s.version) return std::nullopt;
    const double elapsed = now - *s.bot_started;
    if (elapsed < 0 || elapsed >= s.game.bot().seconds + BOT_MARGIN) return std::nullopt;
    return elapsed;
}

// The view of a game as playserver serves it; `replay_href` from the request.
std::string view_of(const site_game &s, const json &req, bool thinking, double thinking_seconds) {
    play::view_extras x;
    x.version = s.version;
    x.created = s.created;
    x.thinking = thinking;
    x.stopped = s.stopped;
    x.dropped = s.dropped;
    x.replay_href = req.value("replay_href", "replay.html#" + s.game.id());
    const std::string view = play::game_view_json(s.game, x);
    return thinking ? play::with_thinking_seconds(view, thinking_seconds) : view;
}

// A changed game: its view (its bot thinking from now when it is due, as the page then asks
// it) and its state to store.
answer changed(site_game &s, const json &req, int status = 200) {
    ++s.version;  // a new position: its bot, when due, starts its clock anew
    s.dropped.clear();
    const bool thinking = s.stopped.empty() && s.game.bot_to_act();
    return {status, view_of(s, req, thinking, 0), state_of(s)};
}

// What the page runs in its worker: the program, its arguments after its name, its files, and
// the seconds after which the page stops it (`stop_after`: the move's time and the margin, less
// what was thought already).
json run_request(const match::bot_request &q, double stop_after) {
    const match::bot_call c = match::call_of(q, match::seeded_words(q.command, q.seed));
    return {
        {"program", c.argv.front()},
        {"argv", std::vector<std::string>(c.argv.begin() + 1, c.argv.end())},
        {"files", {{c.record_path.string(), c.record}, {c.gamestate_path.string(), c.gamestate}}},
        {"seconds", q.tcmove},
        {"margin", q.margin},
        {"stop_after", stop_after}};
}

match::bot_request request_for(const std::vector<std::string> &command, unsigned seed,
                               std::string record, int seconds) {
    match::bot_request q;
    q.command = command;
    q.seed = seed;
    q.record = std::move(record);
    q.tcmove = seconds;
    q.margin = BOT_MARGIN;
    q.placeholder = "site";
    return q;
}

// A reply from the worker: {status, stdout, stderr, timed_out, seconds}.
// The worker's reply {status, stdout, stderr, timed_out, seconds} as the bot runner gives it.
match::bot_reply reply_of_worker(const json &r) {
    match::run_end end;
    end.timed_out = bool_field(r, "timed_out");
    end.exit_status = static_cast<int>(number_field(r, "status", 0));
    end.seconds = number_field(r, "seconds", 0);
    const auto text = [&](const char *name) {
        return r.contains(name) ? string_field(r, name) : std::string();
    };
    end.stderr_line = match::last_text_line(text("stderr"));
    return match::reply_of(text("stdout"), end);
}

match::bot_reply reply_field(const json &req) {
    const json &r = field(req, "reply");
    if (!r.is_object()) refuse(400, "field \"reply\" must be a JSON object");
    return reply_of_worker(r);
}

// The ops.

answer op_bots(const json &) {
    json list = json::array();
    for (const auto &b : site_bots()) list.push_back(play::offered_bot_json(b));
    return {200, json{{"bots", list}}.dump()};
}

answer op_create(const json &req) {
    const std::string bot_id = string_field(req, "bot");
    const std::string colour = req.contains("colour") ? string_field(req, "colour") : "white";
    const play::offered_bot *bot = find_bot(bot_id);
    if (!bot) return error(422, "no bot \"" + bot_id.substr(0, 60) + "\" here");
    const double random_n = number_field(req, "random", 0);
    if (random_n < 0 || random_n > 4294967295.0 ||
        random_n != static_cast<double>(static_cast<std::uint64_t>(random_n)))
        return error(400, "random is a whole number from 0 to 4294967295");
    const auto random = static_cast<std::uint32_t>(random_n);
    int human;
    if (colour == "white" || colour == "black")
        human = colour == "white" ? 0 : 1;
    else if (colour == "random")
        human = static_cast<int>(random & 1);
    else
        return error(422, "colour is \"white\", \"black\" or \"random\"");
    const std::string id = string_field(req, "id");
    if (!play::valid_game_id(id)) return error(400, "id is 32 lower-case hexadecimal digits");
    // A positive seed every bot accepts, from the bits the colour left.
    const unsigned seed = 1 + (random >> 1) % 2000000000u;
    site_game s{
        play::play_game(id, *bot, human, seed), "", number_field(req, "created", 0), 0, {}, 0, ""};
    return changed(s, req, 201);
}

answer op_view(const json &req) {
    const site_game s = game_field(req);
    const bool thinking = bool_field(req, "thinking");
    // The thinking time as the page counts it, or from the stored start by the page's clock.
    double seconds = number_field(req, "thinking_seconds", 0);
    if (thinking && !req.contains("thinking_seconds") && req.contains("now"))
        seconds = thought_for(s, number_field(req, "now", 0)).value_or(0);
    return {200, view_of(s, req, thinking, seconds)};
}

answer op_list(const json &req) {
    const json &states = field(req, "games");
    if (!states.is_array()) refuse(400, "field \"games\" must be an array");
    std::vector<std::string> thinking;
    if (req.contains("thinking")) {
        if (!req["thinking"].is_array()) refuse(400, "field \"thinking\" must be an array");
        for (const json &id : req["thinking"])
            if (id.is_string()) thinking.push_back(id.get<std::string>());
    }
    const double offset_n = number_field(req, "offset", 0);
    const double limit_n = number_field(req, "limit", GAMES_PAGE);
    if (offset_n < 0 || offset_n > 999999999 || offset_n != static_cast<long>(offset_n))
        return error(400, "offset is a whole number from 0 to 999999999");
    if (limit_n < 1 || limit_n > GAMES_PAGE_MAX || limit_n != static_cast<long>(limit_n))
        return error(400, "limit is a whole number from 1 to " + std::to_string(GAMES_PAGE_MAX));
    const auto offset = static_cast<size_t>(offset_n);
    const auto limit = static_cast<size_t>(limit_n);
    // The storage's ids of the games, in their order, to name the ones that cannot be read.
    const json no_ids = json::array();
    const json &ids = req.contains("ids") ? req["ids"] : no_ids;
    if (!ids.is_array()) refuse(400, "field \"ids\" must be an array");
    std::vector<site_game> games;
    json unreadable = json::array();
    int running = 0;
    for (size_t i = 0; i < states.size(); ++i) {
        const json &state = states[i];
        try {
            games.push_back(read_state(state));
        } catch (const bad_request &b) {
            // Named by the storage's id, or its own when it has one.
            std::string id;
            if (i < ids.size() && ids[i].is_string())
                id = ids[i].get<std::string>();
            else if (state.is_object() && state.contains("id") && state["id"].is_string())
                id = state["id"].get<std::string>();
            std::string why = json::parse(b.a.body)["error"];
            if (why.rfind(UNREADABLE, 0) == 0) why.erase(0, UNREADABLE.size());
            unreadable.push_back({{"id", id}, {"why", why}});
            continue;
        }
        running +=
            games.back().game.phase() == play::game_phase::over || !games.back().stopped.empty()
                ? 0
                : 1;
    }
    std::stable_sort(games.begin(), games.end(),
                     [](const site_game &a, const site_game &b) { return a.created > b.created; });
    json list = json::array();
    for (size_t i = offset; i < games.size() && i < offset + limit; ++i) {
        play::view_extras x;
        x.version = games[i].version;
        x.created = games[i].created;
        x.stopped = games[i].stopped;
        x.thinking = std::count(thinking.begin(), thinking.end(), games[i].game.id()) > 0;
        list.push_back(play::summary_json(games[i].game, x));
    }
    // The browser keeps every game, and runs as many as the person starts.
    json body = {
        {"games", list},         {"unreadable", unreadable}, {"running", running}, {"max", 0},
        {"total", games.size()}, {"offset", offset},         {"limit", limit},     {"keep", 0}};
    if (bool_field(req, "index_broken")) body["notice"] = INDEX_REBUILT;
    return {200, body.dump()};
}

// The browser's storage refused to keep a game: what the page says.
answer op_storage_full(const json &) { return error(507, STORAGE_FULL); }

// A person's action: playserver's checks and words, then the change.
answer person(const json &req, play::action_needs needs,
              const std::function<play::action_verdict(play::play_game &)> &act) {
    site_game s = game_field(req);
    const play::action_answer a = play::person_action(s.game, s.stopped, needs, act);
    if (a.status != 200) return error(a.status, a.why);
    return changed(s, req);
}

answer op_setup(const json &req) {
    const std::string text = string_field(req, "setup");
    return person(req, play::action_needs::own_setup,
                  [&](play::play_game &g) { return g.setup(text); });
}

answer op_unit(const json &req) {
    const std::string steps = string_field(req, "unit");
    return person(req, play::action_needs::own_turn,
                  [&](play::play_game &g) { return g.play_unit(steps); });
}

answer op_undo(const json &req) {
    return person(req, play::action_needs::own_turn, [](play::play_game &g) { return g.undo(); });
}

answer op_finish(const json &req) {
    return person(req, play::action_needs::own_turn, [](play::play_game &g) { return g.finish(); });
}

answer op_takeback(const json &req) {
    return person(req, play::action_needs::own_turn,
                  [](play::play_game &g) { return g.take_back(); });
}

answer op_resign(const json &req) {
    return person(req, play::action_needs::running_game,
                  [](play::play_game &g) { return g.resign(); });
}

answer not_bots_turn(const site_game &s) {
    if (!s.stopped.empty()) return error(409, s.stopped);
    if (s.game.phase() == play::game_phase::over) return error(409, "the game is over");
    return error(409, "it is not the bot's turn");
}

// The bot asked for the position stored: its answer is taken for this position only ("asked",
// the game's version, handed back with the reply). The thinking's start is kept with the game
// (the page's clock, "now"): asked again after a reload, the bot has what is left of its time.
answer op_bot_request(const json &req) {
    site_game s = game_field(req);
    if (!s.stopped.empty() || !s.game.bot_to_act()) return not_bots_turn(s);
    const play::play_game &g = s.game;
    const int seconds = g.bot().seconds;
    std::optional<json> store;
    double thought = 0;
    if (req.contains("now")) {
        const double now = number_field(req, "now", 0);
        if (const auto t = thought_for(s, now)) {
            thought = *t;
        } else {
            s.bot_started = now;
            s.started_version = s.version;
            store = state_of(s);
        }
    }
    const int left = std::max(1, static_cast<int>(seconds - thought));
    json body = run_request(request_for(g.bot().command, g.seed(), g.record_text(), left),
                            seconds + BOT_MARGIN - thought);
    body["asked"] = s.version;
    body["since"] = s.bot_started.value_or(0);
    return {200, body.dump(), store};
}

answer op_bot_answer(const json &req) {
    site_game s = game_field(req);
    if (!s.stopped.empty() || !s.game.bot_to_act()) return not_bots_turn(s);
    const json &asked = field(req, "asked");
    if (!asked.is_number_unsigned() || asked.get<std::uint64_t>() != s.version)
        return error(409, "the answer is for a position gone by");
    s.game.bot_answer(reply_field(req));
    return changed(s, req);
}

answer op_hint_request(const json &req) {
    const site_game s = game_field(req);
    if (auto no = play::hint_refusal(s.game)) return {no->status, no->body.dump()};
    const play::hint_question q = play::hint_question_of(s.game, s.version);
    return {200,
            run_request(request_for({"seeker", "-r", "{seed}"}, q.seed, q.record, HINT_SECONDS),
                        HINT_SECONDS + BOT_MARGIN)
                .dump()};
}

answer op_hint_answer(const json &req) {
    const site_game s = game_field(req);
    if (auto no = play::hint_refusal(s.game)) return {no->status, no->body.dump()};
    std::string occ_log;
    if (req.contains("files")) {
        const json &files = req["files"];
        if (!files.is_object()) refuse(400, "field \"files\" must be a JSON object");
        if (files.contains("occ.log")) occ_log = string_field(files, "occ.log");
    }
    const play::hint_answer a =
        play::hint_body(play::hint_question_of(s.game, s.version), reply_field(req), occ_log);
    return {a.status, a.body.dump()};
}

// An analysis's depth and seed, as seeker takes them: "depth" 1 ... 20 (default 8), "seed" from 1
// (default 1).
int depth_field(const json &req) {
    const double d = number_field(req, "depth", analysis::DEFAULT_DEPTH);
    if (d != static_cast<int>(d) || d < 1 || d > analysis::DEPTH_MOST)
        refuse(400, "field \"depth\" must be a depth in steps from 1 to 20");
    return static_cast<int>(d);
}
unsigned seed_field(const json &req) {
    const double s = number_field(req, "seed", 1);
    if (s != static_cast<unsigned>(s) || s < 1 || s > 2147483647)
        refuse(400, "field \"seed\" must be a number from 1 to 2147483647");
    return static_cast<unsigned>(s);
}

// The positions of the game in the request's "record"; 422 when it holds none.
std::vector<analysis::question> analysis_positions(const json &req) {
    std::vector<analysis::question> qs;
    std::string why;
    if (!analysis::questions_of(string_field(req, "record"), &qs, &why))
        refuse(422, "no game in the record: " + why);
    return qs;
}

// What to ask seeker for position "index" of the record's game, as the native analysis asks it:
// the program, its arguments and files, with the position's label, the count of positions and
// the depth and seed asked (the defaults when the request names none).
answer op_analysis_question(const json &req) {
    const std::vector<analysis::question> qs = analysis_positions(req);
    const double i = number_field(req, "index", -1);
    if (i != static_cast<int>(i) || i < 0 || i >= static_cast<double>(qs.size()))
        refuse(400, "field \"index\" must be a position of the game, from 0 to " +
                        std::to_string(qs.size() - 1));
    const analysis::question &q = qs[static_cast<size_t>(i)];
    const int depth = depth_field(req);
    const unsigned seed = seed_field(req);
    match::bot_request r = analysis::seeker_request({"seeker"}, q, depth, seed);
    r.placeholder = "site";
    json body = run_request(r, analysis::POSITION_SECONDS);
    body["depth"] = depth;
    body["seed"] = seed;
    body["index"] = q.index;
    body["label"] = q.label;
    body["positions"] = qs.size();
    return {200, body.dump()};
}

// The analysis from seeker's answers to the positions from the first on ("answers": each
// {"reply": the worker's reply, "occ_log": the text of its "occ.log"}, or the log as the hint
// takes it, in "files"), as the native analysis describes them.
answer op_analysis_describe(const json &req) {
    const std::string record = string_field(req, "record");
    const std::vector<analysis::question> qs = analysis_positions(req);
    const int depth = depth_field(req);
    const unsigned seed = seed_field(req);
    const json &answers = field(req, "answers");
    if (!answers.is_array()) refuse(400, "field \"answers\" must be an array");
    if (answers.size() > qs.size())
        refuse(422, std::to_string(answers.size()) + " answers for " + std::to_string(qs.size()) +
                        " positions");
    std::vector<analysis::judged_position> judged;
    for (size_t i = 0; i < answers.size(); ++i) {
        const json &a = answers[i];
        if (!a.is_object()) refuse(400, "each answer must be a JSON object");
        std::string occ_log;
        if (a.contains("occ_log")) {
            occ_log = string_field(a, "occ_log");
        } else if (a.contains("files")) {
            const json &files = a["files"];
            if (!files.is_object()) refuse(400, "field \"files\" must be a JSON object");
            if (files.contains("occ.log")) occ_log = string_field(files, "occ.log");
        }
        judged.push_back(analysis::judge_position(qs[i], reply_field(a), occ_log));
    }
    return {200, analysis::describe(record, judged, depth, seed).dump()};
}

answer op_record(const json &req) {
    const site_game s = game_field(req);
    return {
        200,
        json{{"text", play::kept_record(s.game)}, {"name", play::kept_record_name(s.game)}}.dump()};
}

answer op_replay_page(const json &req) {
    viewer::game_page_info info;
    info.back_href = req.value("back_href", "");
    info.back_text = "Back to the games";
    // A static server has no icon to give: the page says it has none, as the site's pages do.
    info.icon_href = "data:,";
    std::string text;
    if (req.contains("game")) {
        const site_game s = game_field(req);
        const play::play_game &g = s.game;
        for (const auto &line : g.record()) text += line + "\n";
        info.white = g.human() == 0 ? "you" : g.bot().name;
        info.black = g.human() == 1 ? "you" : g.bot().name;
        // At the game as it stands, from the person's side, as playserver's replay page.
        info.open_at_end = true;
        info.flipped = g.human() == 1;
        info.note = g.taken_back_text();
        if (g.phase() == play::game_phase::over) {
            info.result = match::result_text(g.end().winner);
            info.reason = match::end_reason_name(g.end().reason);
        } else {
            info.result = "unfinished";
        }
        std::string html, why;
        if (!viewer::make_game_page(text, info, &html, &why))
            return error(409, "no game to replay yet: " + why);
        return {200, json{{"html", html}}.dump()};
    }
    text = string_field(req, "record");
    if (req.contains("name")) info.title = string_field(req, "name");
    std::string html, why;
    if (!viewer::make_game_page(text, info, &html, &why))
        return error(422, "no game in the record: " + why);
    return {200, json{{"html", html}}.dump()};
}

using op_fn = answer (*)(const json &);
const std::map<std::string, op_fn> &ops() {
    static const std::map<std::string, op_fn> table = {
        {"bots", op_bots},
        {"create", op_create},
        {"view", op_view},
        {"list", op_list},
        {"setup", op_setup},
        {"unit", op_unit},
        {"undo", op_undo},
        {"finish", op_finish},
        {"resign", op_resign},
        {"takeback", op_takeback},
        {"bot_request", op_bot_request},
        {"bot_answer", op_bot_answer},
        {"hint_request", op_hint_request},
        {"hint_answer", op_hint_answer},
        {"analysis_question", op_analysis_question},
        {"analysis_describe", op_analysis_describe},
        {"record", op_record},
        {"replay_page", op_replay_page},
        {"storage_full", op_storage_full},
    };
    return table;
}

answer answer_of(const std::string &request) {
    const json req = json::parse(request, nullptr, false);
    if (req.is_discarded()) return error(400, "the request is not valid JSON");
    if (!req.is_object()) return error(400, "the request must be a JSON object");
    try {
        // The analysis's kinds may be named "kind" as well as "op".
        const std::string op = req.contains("op") || !req.contains("kind")
                                   ? string_field(req, "op")
                                   : string_field(req, "kind");
        const auto it = ops().find(op);
        if (it == ops().end()) return error(400, "no op \"" + op.substr(0, 60) + "\"");
        return it->second(req);
    } catch (const bad_request &b) {
        return b.a;
    } catch (const json::exception &e) {
        return error(400, std::string("bad request: ") + e.what());
    }
}

}  // namespace

const std::vector<play::offered_bot> &site_bots() {
    // The site runs the programs by their names: the page's worker knows them.
    static const std::vector<play::offered_bot> bots =
        play::offered_bots([](const std::string &program) { return program; });
    return bots;
}

std::string rules_call(const std::string &request) {
    const answer a = answer_of(request);
    std::string out = "{\"status\":" + std::to_string(a.status) + ",\"body\":" + a.body;
    if (a.game) out += ",\"game\":" + a.game->dump();
    out += '}';
    return out;
}

}  // namespace site
