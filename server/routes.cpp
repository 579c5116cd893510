#include "server/routes.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <utility>
#include <vector>

#include "play/game_view.h"
#include "play/offered_bots.h"
#include "server/branch.h"
#include "server/game_analysis.h"
#include "server/hint.h"
#include "viewer/game_page.h"
#include "viewer/json_field.h"
#include "web/assets.h"

namespace server {

using nlohmann::json;
using web::find_web_asset;
using web::web_asset;

namespace {

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void send_json(http_answer &res, int status, const json &body) {
    res.status = status;
    // Text from a request that is not UTF-8 is sent with replacement characters, never refused.
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

// At most `most` bytes of text, never cut inside a UTF-8 character.
std::string cut_text(const std::string &text, size_t most) {
    if (text.size() <= most) return text;
    size_t end = most;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

void send_error(http_answer &res, int status, const std::string &why) {
    send_json(res, status, json{{"error", why}});
}

// The game as of its last change.
void send_view(http_answer &res, int status, const game_slot &slot) {
    res.status = status;
    res.body = served_view(*slot.view(), std::chrono::steady_clock::now());
    res.set_header("Content-Type", "application/json");
}

// Whether a Content-Type names JSON: "application/json" in any case, with parameters or none.
bool is_json_type(const std::string &type) {
    std::string media = type.substr(0, type.find(';'));
    media.erase(0, std::min(media.size(), media.find_first_not_of(" \t")));
    media.erase(media.find_last_not_of(" \t") + 1);
    for (char &c : media) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return media == "application/json";
}

// The JSON object of a request body, or false with the answer already sent. No body (none sent,
// or sent empty) is an empty object.
bool read_body(const http_request &req, http_answer &res, json *body) {
    if (req.body.empty()) {
        *body = json::object();
        return true;
    }
    // A plain form of another site could post anything else without asking first.
    if (!is_json_type(req.header("Content-Type"))) {
        send_error(res, 415, "the body must be sent as application/json");
        return false;
    }
    *body = json::parse(req.body, nullptr, false);
    if (body->is_discarded()) {
        send_error(res, 400, "the body is not valid JSON");
        return false;
    }
    if (!body->is_object()) {
        send_error(res, 400, "the body must be a JSON object");
        return false;
    }
    return true;
}

// A string field of a body, or false with the answer already sent.
bool string_field(const json &body, const char *name, http_answer &res, std::string *out,
                  bool required = true, const std::string &fallback = "") {
    const std::string why =
        viewer::read_string_field(body, name, out, required ? nullptr : &fallback);
    if (why.empty()) return true;
    send_error(res, 400, why);
    return false;
}

bool is_loopback(const std::string &host) {
    return host == "127.0.0.1" || host == "localhost" || host == "::1" ||
           host.rfind("127.", 0) == 0;
}

bool numeric_host(const std::string &name) {
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        return name.find_first_not_of("0123456789abcdefABCDEF:.", 1) == name.size() - 1;
    return !name.empty() && name.find_first_not_of("0123456789.") == std::string::npos;
}

void send_asset(http_answer &res, const web_asset &a) {
    res.set_content(std::string(a.data, a.size), a.type);
    res.set_header("Cache-Control", "no-cache");
}

// The handlers, one a request, each named for it: checks first, changes last.

void get_page(const http_request &, http_answer &res) {
    send_asset(res, find_web_asset("play.html"));
}

// Browsers ask for an icon by themselves; there is none.
void get_icon(const http_request &, http_answer &res) { res.status = 204; }

void get_replay(game_store &store, const http_request &req, http_answer &res) {
    auto slot = store.find(req.matches[1]);
    if (!slot) return send_error(res, 404, "no such game");
    std::string text, html, error, slot_id;
    bool over = false;
    viewer::game_page_info info;
    {
        std::lock_guard<std::mutex> g(slot->lock);
        const play::play_game &game = slot->game;
        slot_id = game.id();
        for (const auto &line : game.record()) text += line + "\n";
        info.white = game.human() == 0 ? "you" : game.bot().name;
        info.black = game.human() == 1 ? "you" : game.bot().name;
        // At the game as it stands, from the person's side, with the way back to the list.
        info.open_at_end = true;
        info.flipped = game.human() == 1;
        info.back_href = "/";
        info.back_text = "Back to the games";
        info.note = game.taken_back_text();
        over = game.phase() == play::game_phase::over;
        if (over) {
            info.result = match::result_text(game.end().winner);
            info.reason = match::end_reason_name(game.end().reason);
        } else {
            info.result = "unfinished";
        }
    }
    // The analysis kept with the game, shown at once.
    std::string kept, why;
    if (store.read_game_file(slot_id, ANALYSIS_FILE, &kept, &why)) {
        const json a = json::parse(kept, nullptr, false);
        if (a.is_object()) info.analysis_json = a.dump();
    }
    if (!viewer::make_game_page(text, info, &html, &error))
        return send_error(res, 409, "no game to replay yet: " + error);
    // A finished game's replay tools, asking this server for the game's analysis and a branch's
    // units and replies, before the page's script that attaches them.
    std::string host = "<script>";
    for (const char *name : {"unit_input.js", "explore.js", "replay_tools.js"}) {
        const web_asset &a = find_web_asset(name);
        host.append(a.data, a.size).append("\n");
    }
    host +=
        "window.ReplayHost = (function (id, a) {\n"
        "  return ReplayTools.host('', { analyse: a.analyse, resume: a.resume,\n"
        "                                explore: () => ReplayExplore.serverBranch(id) });\n"
        "})('" +
        slot_id + "', ReplayTools.serverAnalysis('" + slot_id + "'));\n</script>\n";
    const size_t data_at = html.find("<script type=\"application/json\" id=\"game-data\">");
    if (over && data_at != std::string::npos) html.insert(data_at, host);
    // The replay page carries its style and script inside, and asks only this server.
    res.erase_header("Content-Security-Policy");
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; style-src 'unsafe-inline'; "
                   "script-src 'unsafe-inline'; connect-src 'self'; frame-ancestors 'none'");
    res.set_content(html, "text/html; charset=utf-8");
}

// The game's record to keep, as the site gives it: {"text", "name"}.
void get_record(game_store &store, const http_request &req, http_answer &res) {
    auto slot = store.find(req.matches[1]);
    if (!slot) return send_error(res, 404, "no such game");
    json body;
    {
        std::lock_guard<std::mutex> g(slot->lock);
        body = {{"text", play::kept_record(slot->game)},
                {"name", play::kept_record_name(slot->game)}};
    }
    send_json(res, 200, body);
}

void get_bots(game_store &store, const http_request &, http_answer &res) {
    json list = json::array();
    for (const auto &b : store.bots()) list.push_back(play::offered_bot_json(b));
    send_json(res, 200, json{{"bots", list}});
}

// A whole number from a query parameter within [lo, hi], `fallback` when it is not given; false
// with the answer sent when it is not such a number.
bool query_number(const http_request &req, const char *name, long lo, long hi, long fallback,
                  http_answer &res, long *out) {
    *out = fallback;
    std::string text;
    if (!req.param(name, &text)) return true;
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos || std::stol(text) < lo ||
        std::stol(text) > hi) {
        send_error(res, 400,
                   std::string(name) + " is a whole number from " + std::to_string(lo) + " to " +
                       std::to_string(hi));
        return false;
    }
    *out = std::stol(text);
    return true;
}

// The games newest first, a page at a time: the summaries are made for that page only.
void get_games(game_store &store, const http_request &req, http_answer &res) {
    long offset, limit;
    if (!query_number(req, "offset", 0, 999999999, 0, res, &offset) ||
        !query_number(req, "limit", 1, GAMES_PAGE_MAX, GAMES_PAGE, res, &limit))
        return;
    auto games = store.all();
    // `created` is set before a game can be found and never changes: read without its lock.
    std::stable_sort(games.begin(), games.end(),
                     [](const auto &a, const auto &b) { return a->created > b->created; });
    json list = json::array(), unreadable = json::array();
    for (const auto &[id, why] : store.unreadable())
        unreadable.push_back({{"id", id}, {"why", why}});
    for (size_t i = static_cast<size_t>(offset);
         i < games.size() && i < static_cast<size_t>(offset + limit); ++i) {
        std::lock_guard<std::mutex> g(games[i]->lock);
        list.push_back(summary_json(*games[i]));
    }
    send_json(res, 200,
              json{{"games", list},
                   {"unreadable", unreadable},
                   {"running", store.running()},
                   {"max", store.max_games()},
                   {"total", games.size()},
                   {"offset", offset},
                   {"limit", limit},
                   {"keep", store.keep_games()}});
}

void post_game(game_store &store, const http_request &req, http_answer &res) {
    json body;
    std::string bot_id, colour;
    if (!read_body(req, res, &body) || !string_field(body, "bot", res, &bot_id) ||
        !string_field(body, "colour", res, &colour, false, "white"))
        return;
    const play::offered_bot *bot = store.find_bot(bot_id);
    if (!bot) return send_error(res, 422, "no bot \"" + cut_text(bot_id, 60) + "\" here");
    int human;
    if (colour == "white" || colour == "black") {
        human = colour == "white" ? 0 : 1;
    } else if (colour == "random") {
        human = static_cast<int>(random_number() & 1);
    } else {
        return send_error(res, 422, "colour is \"white\", \"black\" or \"random\"");
    }
    store.prune_if_due();
    std::shared_ptr<game_slot> slot;
    switch (store.create(*bot, human, &slot)) {
        case game_store::create_status::full:
            return send_error(res, 503,
                              "full: " + std::to_string(store.max_games()) +
                                  (store.max_games() == 1 ? " game is" : " games are") +
                                  " running; finish or resign one first");
        case game_store::create_status::failed:
            return send_error(res, 500, "the game cannot be written to disk");
        case game_store::create_status::created:
            break;
    }
    send_view(res, 201, *slot);
}

void get_game(game_store &store, const http_request &req, http_answer &res) {
    auto slot = store.find(req.matches[1]);
    if (!slot) return send_error(res, 404, "no such game");
    send_view(res, 200, *slot);  // no wait for a change being made
}

// The game's view as an event of a stream: its lines, each as a data line.
std::string view_event(const std::string &view) {
    std::string event;
    size_t at = 0;
    while (at <= view.size()) {
        size_t end = view.find('\n', at);
        if (end == std::string::npos) end = view.size();
        event += "data: " + view.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return event + "\n";
}

// The game's view at once and after every change, as Server-Sent Events, until the page goes
// or the game is taken away (an event "gone").
void get_events(game_store &store, const http_request &req, http_answer &res) {
    auto slot = store.find(req.matches[1]);
    if (!slot) return send_error(res, 404, "no such game");
    res.set_header("Content-Type", "text/event-stream");
    res.set_header("Cache-Control", "no-cache");
    res.events = [slot](event_sender send) -> event_stop {
        const std::uint64_t id =
            slot->watch([send](const std::shared_ptr<const game_view_text> &view) {
                if (!view) return send("event: gone\ndata: {}\n\n");
                send(view_event(served_view(*view, std::chrono::steady_clock::now())));
            });
        return [slot, id] { slot->unwatch(id); };
    };
}

// The part every person's action shares, after its body is read: the game found, the version
// the page showed (when it says one) still the game's, then the checks and the change of
// person_action (play_game.h); the change is saved and the game sent back. An action on a
// version the game has left is refused with the game as it stands, never applied.
template <class Act>
void answer_action(game_store &store, const http_request &req, const json &body, http_answer &res,
                   play::action_needs needs, Act act) {
    const auto shown = body.find("version");
    if (shown != body.end() && !shown->is_number_unsigned())
        return send_error(res, 400, "version is the game's version the page shows, a number");
    auto slot = store.find(req.matches[1]);
    if (!slot) return send_error(res, 404, "no such game");
    {
        std::lock_guard<std::mutex> g(slot->lock);
        if (slot->deleted) return send_error(res, 404, "no such game");
        if (shown != body.end() && shown->get<std::uint64_t>() != slot->version) {
            res.status = 409;
            res.set_content("{\"error\":\"the game changed\",\"game\":" +
                                served_view(*slot->view(), std::chrono::steady_clock::now()) + "}",
                            "application/json");
            return;
        }
        const play::play_game before = slot->game;
        const play::action_answer a = play::person_action(slot->game, slot->stopped, needs, act);
        if (a.status != 200) return send_error(res, a.status, a.why);
        // Not saved, not done: the game is put back and can be played again once it can be.
        if (!store.changed(slot, before))
            return send_error(res, 500, "the game cannot be written to disk");
        send_view(res, 200, *slot);
    }
    store.prune_if_due();  // the game may have ended: with no game's lock held
}

// A game taken away, running or over; a running game's bot is stopped first.
void delete_game(game_store &store, const http_request &req, http_answer &res) {
    const std::string id = req.matches[1];
    if (!store.remove(id)) return send_error(res, 404, "no such game");
    send_json(res, 200, json{{"deleted", id}});
}

void post_setup(game_store &store, const http_request &req, http_answer &res) {
    json body;
    std::string text;
    if (!read_body(req, res, &body) || !string_field(body, "setup", res, &text)) return;
    answer_action(store, req, body, res, play::action_needs::own_setup,
                  [&](play::play_game &game) { return game.setup(text); });
}

void post_unit(game_store &store, const http_request &req, http_answer &res) {
    json body;
    std::string steps;
    if (!read_body(req, res, &body) || !string_field(body, "unit", res, &steps)) return;
    answer_action(store, req, body, res, play::action_needs::own_turn,
                  [&](play::play_game &game) { return game.play_unit(steps); });
}

void post_undo(game_store &store, const http_request &req, http_answer &res) {
    json body;
    if (!read_body(req, res, &body)) return;
    answer_action(store, req, body, res, play::action_needs::own_turn,
                  [](play::play_game &game) { return game.undo(); });
}

void post_finish(game_store &store, const http_request &req, http_answer &res) {
    json body;
    if (!read_body(req, res, &body)) return;
    answer_action(store, req, body, res, play::action_needs::own_turn,
                  [](play::play_game &game) { return game.finish(); });
}

void post_resign(game_store &store, const http_request &req, http_answer &res) {
    json body;
    if (!read_body(req, res, &body)) return;
    answer_action(store, req, body, res, play::action_needs::running_game,
                  [](play::play_game &game) { return game.resign(); });
}

// The person's last turn taken back with the bot's answer to it, at the person's turn.
void post_takeback(game_store &store, const http_request &req, http_answer &res) {
    json body;
    if (!read_body(req, res, &body)) return;
    answer_action(store, req, body, res, play::action_needs::own_turn,
                  [](play::play_game &game) { return game.take_back(); });
}

// What seeker would play at the start of the person's turn; the game is left as it is.
void post_hint(game_store &store, hint_service *hints, const http_request &req, http_answer &res) {
    json body;
    if (!read_body(req, res, &body)) return;
    auto slot = store.find(req.matches[1]);
    if (!slot) return send_error(res, 404, "no such game");
    if (!hints) return send_error(res, 503, "this server gives no hints");
    const play::hint_answer a = hints->ask(*slot);
    send_json(res, a.status, a.body);
}

// An action on a branch explored from a position of a finished game (branch.h); the game is
// left as it is.
void post_branch(game_store &store, hint_service *hints, const http_request &req,
                 http_answer &res) {
    json body;
    if (!read_body(req, res, &body)) return;
    auto slot = store.find(req.matches[1]);
    if (!slot) return send_error(res, 404, "no such game");
    const branch_answer a = answer_branch(*slot, hints, body);
    send_json(res, a.status, a.body);
}

// A finished game's analysis started: {"depth": steps} (the library's default when not given).
void post_analysis(game_store &store, game_analysis *analyses, const http_request &req,
                   http_answer &res) {
    json body;
    if (!read_body(req, res, &body)) return;
    int depth = analysis::DEFAULT_DEPTH;
    if (const auto d = body.find("depth"); d != body.end()) {
        if (!d->is_number_integer() || *d < 1 || *d > analysis::DEPTH_MOST)
            return send_error(res, 400,
                              "depth is a whole number of steps from 1 to " +
                                  std::to_string(analysis::DEPTH_MOST));
        depth = d->get<int>();
    }
    auto slot = store.find(req.matches[1]);
    if (!slot) return send_error(res, 404, "no such game");
    if (!analyses) return send_error(res, 503, "this server makes no analyses");
    const game_analysis::answer a = analyses->start(slot, depth);
    send_json(res, a.status, a.body);
}

// What is known of the game's analysis: under way, done, or none.
void get_analysis(game_store &store, game_analysis *analyses, const http_request &req,
                  http_answer &res) {
    auto slot = store.find(req.matches[1]);
    if (!slot) return send_error(res, 404, "no such game");
    if (!analyses) return send_error(res, 503, "this server makes no analyses");
    const game_analysis::answer a = analyses->state(slot);
    send_json(res, a.status, a.body);
}

}  // namespace

bool host_allowed(const std::string &host_header, const address &bound) {
    const size_t colon = host_header.rfind(':');
    std::string name = host_header, port = "80";
    if (colon != std::string::npos && host_header.find(']', colon) == std::string::npos) {
        name = host_header.substr(0, colon);
        port = host_header.substr(colon + 1);
    }
    if (port != std::to_string(bound.port)) return false;
    // Host names are the same in any case (ports are compared as they are).
    for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string bound_name = bound.host;
    if (bound_name.find(':') != std::string::npos) bound_name = "[" + bound_name + "]";
    for (char &c : bound_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == bound_name) return true;
    if (is_loopback(bound.host))
        return name == "localhost" || name == "127.0.0.1" || name == "[::1]";
    if (bound.host == "0.0.0.0" || bound.host == "::") return numeric_host(name);
    return false;
}

namespace {

// One route: a method, a pattern for the whole path, and its handler.
struct route {
    const char *method;
    std::regex pattern;
    std::function<void(const http_request &, http_answer &)> run;
};

// Every request: from this server's own pages only; the refusal sent when not.
bool refused_origin(const http_request &req, const address &bound, http_answer &res) {
    const std::string host = req.header("Host");
    if (!host_allowed(host, bound)) {
        send_error(res, 403, "Host \"" + host.substr(0, 100) + "\" is not this server");
        return true;
    }
    if (req.has_header("Origin") && req.header("Origin") != "http://" + host) {
        send_error(res, 403, "requests from another web origin are refused");
        return true;
    }
    if (req.header("Sec-Fetch-Site") == "cross-site") {
        send_error(res, 403, "requests from another site are refused");
        return true;
    }
    return false;
}

std::vector<route> make_route_table(game_store &store, hint_service *hints,
                                    game_analysis *analyses) {
    std::vector<route> table;
    const auto add = [&table](const char *method, const std::string &pattern, auto run) {
        table.push_back({method, std::regex(pattern), run});
    };
    // The handlers that need the store, bound to it.
    using store_handler = void (*)(game_store &, const http_request &, http_answer &);
    const auto with_store = [&store](store_handler h) {
        return [&store, h](const http_request &req, http_answer &res) { h(store, req, res); };
    };

    // The pages and their files.
    add("GET", "/", get_page);
    add("GET", "/favicon.ico", get_icon);
    add("GET", "/game/([0-9a-f]{32})", get_page);
    add("GET", "/rules", [](const http_request &, http_answer &res) {
        send_asset(res, find_web_asset("rules.html"));
    });
    for (const char *name : web::served_web_assets())
        add("GET", std::regex_replace(std::string("/") + name, std::regex(R"([.])"), R"(\.)"),
            [name](const http_request &, http_answer &res) {
                send_asset(res, find_web_asset(name));
            });
    add("GET", "/games/([^/]+)/replay", with_store(get_replay));

    // The API.
    add("GET", "/api/bots", with_store(get_bots));
    add("GET", "/api/games", with_store(get_games));
    add("POST", "/api/games", with_store(post_game));
    add("GET", "/api/games/([^/]+)", with_store(get_game));
    add("GET", "/api/games/([^/]+)/events", with_store(get_events));
    add("GET", "/api/games/([^/]+)/record", with_store(get_record));
    // The person's actions.
    add("POST", "/api/games/([^/]+)/setup", with_store(post_setup));
    add("POST", "/api/games/([^/]+)/unit", with_store(post_unit));
    add("POST", "/api/games/([^/]+)/undo", with_store(post_undo));
    add("POST", "/api/games/([^/]+)/finish", with_store(post_finish));
    add("POST", "/api/games/([^/]+)/resign", with_store(post_resign));
    add("POST", "/api/games/([^/]+)/takeback", with_store(post_takeback));
    add("POST", "/api/games/([^/]+)/hint",
        [&store, hints](const http_request &req, http_answer &res) {
            post_hint(store, hints, req, res);
        });
    add("POST", "/api/games/([^/]+)/branch",
        [&store, hints](const http_request &req, http_answer &res) {
            post_branch(store, hints, req, res);
        });
    add("POST", "/api/games/([^/]+)/analysis",
        [&store, analyses](const http_request &req, http_answer &res) {
            post_analysis(store, analyses, req, res);
        });
    add("GET", "/api/games/([^/]+)/analysis",
        [&store, analyses](const http_request &req, http_answer &res) {
            get_analysis(store, analyses, req, res);
        });
    add("DELETE", "/api/games/([^/]+)", with_store(delete_game));
    return table;
}

}  // namespace

http_handler make_routes(game_store &store, const address &bound, hint_service *hints,
                         game_analysis *analyses) {
    auto table =
        std::make_shared<const std::vector<route>>(make_route_table(store, hints, analyses));
    return [table, bound](http_request &req, http_answer &res) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = thread_cpu_ms();
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
        res.set_header("X-Content-Type-Options", "nosniff");
        if (!refused_origin(req, bound, res)) {
            const route *found = nullptr;
            std::smatch m;
            for (const route &r : *table)
                if (req.method == r.method && std::regex_match(req.path, m, r.pattern)) {
                    found = &r;
                    break;
                }
            if (found) {
                req.matches.assign(m.begin(), m.end());
                found->run(req, res);
            } else {
                send_error(res, 404, "no such page or API call");
            }
        }
        // The server's own time for the request, the bots' thinking aside (they run on threads
        // of their own): by the clock (with waits for the disk and for the processor) and the
        // processor time of the request's thread. For the browser's tools and for measuring.
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        char value[80];
        snprintf(value, sizeof value, "app;dur=%.3f, cpu;dur=%.3f", ms,
                 thread_cpu_ms() - cpu_start);
        res.set_header("Server-Timing", value);
    };
}

}  // namespace server
