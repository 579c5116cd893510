#include "server/routes.h"

#include <httplib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "server/game_view.h"
#include "viewer/game_page.h"
#include "web/assets.h"

namespace server {

using nlohmann::json;
using web::find_web_asset;
using web::web_asset;

namespace {

// When the request on this thread started, by the clock and by the thread's processor time.
thread_local std::chrono::steady_clock::time_point request_start;
thread_local double request_cpu_start;

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void send_json(httplib::Response &res, int status, const json &body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void send_error(httplib::Response &res, int status, const std::string &why) {
    send_json(res, status, json{{"error", why}});
}

// The game as of its last change.
void send_view(httplib::Response &res, int status, const game_slot &slot) {
    res.status = status;
    res.body = served_view(*slot.view(), std::chrono::steady_clock::now());
    res.set_header("Content-Type", "application/json");
}

// The JSON object of a request body, or false with the answer already sent.
bool read_body(const httplib::Request &req, httplib::Response &res, json *body) {
    if (req.body.empty()) {
        *body = json::object();
        return true;
    }
    // A plain form of another site could post anything else without asking first.
    if (req.get_header_value("Content-Type").rfind("application/json", 0) != 0) {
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
bool string_field(const json &body, const char *name, httplib::Response &res, std::string *out,
                  bool required = true, const std::string &fallback = "") {
    const auto it = body.find(name);
    if (it == body.end()) {
        if (!required) {
            *out = fallback;
            return true;
        }
        send_error(res, 400, std::string("missing field \"") + name + "\"");
        return false;
    }
    if (!it->is_string()) {
        send_error(res, 400, std::string("field \"") + name + "\" must be a string");
        return false;
    }
    *out = it->get<std::string>();
    return true;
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

void send_asset(httplib::Response &res, const web_asset &a) {
    res.set_content(a.data, a.size, a.type);
    res.set_header("Cache-Control", "no-cache");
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
    std::string bound_name = bound.host;
    if (bound_name.find(':') != std::string::npos) bound_name = "[" + bound_name + "]";
    if (name == bound_name) return true;
    if (is_loopback(bound.host))
        return name == "localhost" || name == "127.0.0.1" || name == "[::1]";
    if (bound.host == "0.0.0.0" || bound.host == "::") return numeric_host(name);
    return false;
}

void add_routes(httplib::Server &svr, game_store &store, const address &bound) {
    svr.set_payload_max_length(MAX_BODY);

    // Every request: from this server's own pages only.
    svr.set_pre_routing_handler([bound](const httplib::Request &req, httplib::Response &res) {
        request_start = std::chrono::steady_clock::now();
        request_cpu_start = thread_cpu_ms();
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
        res.set_header("X-Content-Type-Options", "nosniff");
        const std::string host = req.get_header_value("Host");
        if (!host_allowed(host, bound)) {
            send_error(res, 403, "Host \"" + host.substr(0, 100) + "\" is not this server");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.has_header("Origin") && req.get_header_value("Origin") != "http://" + host) {
            send_error(res, 403, "requests from another web origin are refused");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.get_header_value("Sec-Fetch-Site") == "cross-site") {
            send_error(res, 403, "requests from another site are refused");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // The server's own time for the request, the bots' thinking aside (they run on threads of
    // their own): by the clock (with waits for the disk and for the processor) and the
    // processor time of the request's thread. For the browser's tools and for measuring.
    svr.set_post_routing_handler([](const httplib::Request &, httplib::Response &res) {
        const double ms = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now() - request_start)
                              .count();
        char value[80];
        snprintf(value, sizeof value, "app;dur=%.3f, cpu;dur=%.3f", ms,
                 thread_cpu_ms() - request_cpu_start);
        res.set_header("Server-Timing", value);
    });
    svr.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (!res.body.empty()) return;
        if (res.status == 404)
            send_error(res, 404, "no such page or API call");
        else if (res.status == 413)
            send_error(res, 413, "the body is over " + std::to_string(MAX_BODY) + " bytes");
        else
            send_error(res, res.status, "bad request");
    });

    // The pages and their files.
    const auto page = [](const httplib::Request &, httplib::Response &res) {
        send_asset(res, find_web_asset("play.html"));
    };
    svr.Get("/", page);
    // Browsers ask for an icon by themselves; there is none.
    svr.Get("/favicon.ico",
            [](const httplib::Request &, httplib::Response &res) { res.status = 204; });
    svr.Get(R"(/game/([0-9a-f]{32}))", page);
    for (const char *name : {"board.js", "board.css", "play.js", "play.css"})
        svr.Get(std::string("/") + name, [name](const httplib::Request &, httplib::Response &res) {
            send_asset(res, find_web_asset(name));
        });
    svr.Get(
        R"(/games/([^/]+)/replay)", [&store](const httplib::Request &req, httplib::Response &res) {
            auto slot = store.find(req.matches[1]);
            if (!slot) return send_error(res, 404, "no such game");
            std::string text, html, error;
            viewer::game_page_info info;
            {
                std::lock_guard<std::mutex> g(slot->lock);
                const play_game &game = slot->game;
                for (const auto &line : game.record()) text += line + "\n";
                info.white = game.human() == 0 ? "you" : game.bot().name;
                info.black = game.human() == 1 ? "you" : game.bot().name;
                if (game.phase() == game_phase::over) {
                    info.result =
                        game.winner() < 0 ? "draw" : std::string(COLOUR[game.winner()]) + " wins";
                    info.reason = game.reason();
                } else {
                    info.result = "unfinished";
                }
            }
            if (!viewer::make_game_page(text, info, &html, &error))
                return send_error(res, 409, "no game to replay yet: " + error);
            // The replay page carries its style and script inside and loads nothing.
            res.headers.erase("Content-Security-Policy");
            res.set_header("Content-Security-Policy",
                           "default-src 'none'; style-src 'unsafe-inline'; "
                           "script-src 'unsafe-inline'; frame-ancestors 'none'");
            res.set_content(html, "text/html; charset=utf-8");
        });

    // The API.
    svr.Get("/api/bots", [&store](const httplib::Request &, httplib::Response &res) {
        json list = json::array();
        for (const auto &b : store.bots())
            list.push_back({{"id", b.id}, {"name", b.name}, {"seconds", b.seconds}});
        send_json(res, 200, json{{"bots", list}});
    });
    svr.Get("/api/games", [&store](const httplib::Request &, httplib::Response &res) {
        json list = json::array();
        auto games = store.all();
        std::vector<std::pair<double, json>> rows;
        for (const auto &slot : games) {
            std::lock_guard<std::mutex> g(slot->lock);
            rows.emplace_back(slot->created, summary_json(*slot));
        }
        std::sort(rows.begin(), rows.end(),
                  [](const auto &a, const auto &b) { return a.first > b.first; });
        for (auto &r : rows) list.push_back(std::move(r.second));
        send_json(res, 200,
                  json{{"games", list}, {"running", store.running()}, {"max", store.max_games()}});
    });
    svr.Post("/api/games", [&store](const httplib::Request &req, httplib::Response &res) {
        json body;
        std::string bot_id, colour;
        if (!read_body(req, res, &body) || !string_field(body, "bot", res, &bot_id) ||
            !string_field(body, "colour", res, &colour, false, "white"))
            return;
        const bot_entry *bot = store.find_bot(bot_id);
        if (!bot) return send_error(res, 422, "no bot \"" + bot_id.substr(0, 60) + "\" here");
        int human;
        if (colour == "white" || colour == "black") {
            human = colour == "white" ? 0 : 1;
        } else if (colour == "random") {
            human = static_cast<int>(random_number() & 1);
        } else {
            return send_error(res, 422, "colour is \"white\", \"black\" or \"random\"");
        }
        std::shared_ptr<game_slot> slot;
        switch (store.create(*bot, human, &slot)) {
            case game_store::create_status::full:
                return send_error(res, 503,
                                  "full: " + std::to_string(store.max_games()) +
                                      " games are running; finish or resign one first");
            case game_store::create_status::failed:
                return send_error(res, 500, "the game cannot be written to disk");
            case game_store::create_status::created:
                break;
        }
        send_view(res, 201, *slot);
    });
    svr.Get(R"(/api/games/([^/]+))", [&store](const httplib::Request &req, httplib::Response &res) {
        auto slot = store.find(req.matches[1]);
        if (!slot) return send_error(res, 404, "no such game");
        send_view(res, 200, *slot);  // no wait for a change being made
    });

    // The person's actions: each checks the body and whose turn it is, then acts.
    enum class act { setup, unit, undo, finish, resign };
    const std::pair<const char *, act> actions[] = {{"setup", act::setup},
                                                    {"unit", act::unit},
                                                    {"undo", act::undo},
                                                    {"finish", act::finish},
                                                    {"resign", act::resign}};
    for (const auto &[name, what] : actions) {
        svr.Post(std::string(R"(/api/games/([^/]+)/)") + name,
                 [&store, what](const httplib::Request &req, httplib::Response &res) {
                     json body;
                     if (!read_body(req, res, &body)) return;
                     std::string text;
                     if (what == act::setup && !string_field(body, "setup", res, &text)) return;
                     if (what == act::unit && !string_field(body, "unit", res, &text)) return;
                     auto slot = store.find(req.matches[1]);
                     if (!slot) return send_error(res, 404, "no such game");
                     std::lock_guard<std::mutex> g(slot->lock);
                     play_game &game = slot->game;
                     if (game.phase() == game_phase::over)
                         return send_error(res, 409, "the game is over");
                     if (what != act::resign) {
                         if (game.side_to_act() != game.human())
                             return send_error(res, 409, "it is not your turn");
                         const bool setting_up = game.phase() == game_phase::setup;
                         if (setting_up != (what == act::setup))
                             return send_error(
                                 res, 409,
                                 setting_up ? "your setup is due first" : "the setups are over");
                     }
                     std::string why;
                     switch (what) {
                         case act::setup:
                             why = game.setup(text);
                             break;
                         case act::unit:
                             why = game.play_unit(text);
                             break;
                         case act::undo:
                             why = game.undo();
                             break;
                         case act::finish:
                             why = game.finish();
                             break;
                         case act::resign:
                             why = game.resign();
                             break;
                     }
                     if (!why.empty()) return send_error(res, 422, why);
                     if (!store.changed(slot))
                         return send_error(res, 500, "the game cannot be written to disk");
                     send_view(res, 200, *slot);
                 });
    }
}

}  // namespace server
