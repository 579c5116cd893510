// A scripted person for the tests and the benchmark of playserver: a client of its JSON API that
// starts games, sets up, and plays turns unit by unit (rabbits forward first) to the end.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace testing_support::player {

using nlohmann::json;

struct reply {
    int status = 0;  // 0: no answer (error says why)
    json body;
    std::string error;
};

// A client of one server, sending what the page sends.
class api {
public:
    explicit api(int port) : port_(port), cli_("127.0.0.1", port) {
        cli_.set_read_timeout(30, 0);
        cli_.set_connection_timeout(5, 0);
    }

    reply get(const std::string &path, const httplib::Headers &headers = {}) {
        const auto start = std::chrono::steady_clock::now();
        return read(cli_.Get(path.c_str(), headers), start);
    }
    reply post(const std::string &path, const std::string &body,
               const std::string &type = "application/json", const httplib::Headers &headers = {}) {
        const auto start = std::chrono::steady_clock::now();
        return read(cli_.Post(path.c_str(), headers, body, type.c_str()), start);
    }
    reply post(const std::string &path, const json &body) { return post(path, body.dump()); }
    reply del(const std::string &path) {
        const auto start = std::chrono::steady_clock::now();
        return read(cli_.Delete(path.c_str()), start);
    }

    int port() const { return port_; }

    // Where to note each request's times (the server's own, from its Server-Timing header, and
    // the whole round trip), in milliseconds; none by default.
    std::vector<double> *server_ms = nullptr, *round_trip_ms = nullptr;
    std::vector<double> *server_cpu_ms = nullptr;  // the processor time the server reports
    // How often a person waiting for the bot reads the game again.
    std::chrono::milliseconds poll{50};

private:
    reply read(const httplib::Result &r, std::chrono::steady_clock::time_point start) {
        if (round_trip_ms)
            round_trip_ms->push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        if (r && server_ms) {
            const std::string t = r->get_header_value("Server-Timing");
            const size_t at = t.find("app;dur="), cpu = t.find("cpu;dur=");
            if (at != std::string::npos) server_ms->push_back(std::stod(t.substr(at + 8)));
            if (cpu != std::string::npos && server_cpu_ms)
                server_cpu_ms->push_back(std::stod(t.substr(cpu + 8)));
        }
        reply out;
        if (!r) {
            out.error = httplib::to_string(r.error());
            return out;
        }
        out.status = r->status;
        out.body = json::parse(r->body, nullptr, false);
        return out;
    }

    int port_;
    httplib::Client cli_;
};

inline std::string game_path(const std::string &id) { return "/api/games/" + id; }

// Why the last helper of this thread gave up (returned null), for the failure message.
inline thread_local std::string gave_up;

inline json give_up(const std::string &why, const reply &r = {}) {
    gave_up = why + " (status " + std::to_string(r.status) + ": " + r.body.dump() + r.error + ")";
    return json();
}

// Waits (bounded) until the person is to act or the game is over.
inline json wait_for_person(api &a, const std::string &id, double limit_s = 60) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_s);
    while (true) {
        const reply r = a.get(game_path(id));
        if (r.status != 200) return give_up("reading the game", r);
        if (r.body["phase"] == "over" || r.body["your_turn"] == true) return r.body;
        if (std::chrono::steady_clock::now() > until) return give_up("waiting for the bot", r);
        std::this_thread::sleep_for(a.poll);
    }
}

// The scripted player's liking for a unit: rabbits forward first, the furthest ahead most,
// then pushes and pulls, then anything else in the server's order.
inline int liking(const json &unit, bool white) {
    const json &steps = unit["steps"];
    int score = 0;
    for (const auto &s : steps) {
        const std::string p = s["p"];
        const int f = s["f"], t = s["t"];
        const bool own = (p[0] >= 'A' && p[0] <= 'Z') == white;
        if (own && (p == "R" || p == "r") && t == f + (white ? -8 : 8))
            score += 100 + (white ? 7 - t / 8 : t / 8) * 10;
    }
    return score + (steps.size() == 2 ? 5 : 0);
}

// Plays the person's turn: the best liked units one after another; when the turn cannot be
// finished, starts again with the attempt-th best unit first. Returns the game after it.
inline json play_turn(api &a, const std::string &id, json g) {
    const bool white = g["human"] == "white";
    const std::string unit_path = game_path(id) + "/unit";
    for (int attempt = 0; attempt < 40; ++attempt) {
        int played = 0;
        while (g["your_turn"] == true && g["phase"] == "play") {
            std::vector<std::pair<int, std::string>> units;
            for (const auto &u : g["turn"]["legal"])
                units.emplace_back(liking(u, white), u["text"]);
            std::stable_sort(units.begin(), units.end(),
                             [](const auto &x, const auto &y) { return x.first > y.first; });
            if (units.empty()) break;
            const size_t pick = played == 0 ? attempt % units.size() : 0;
            const reply r = a.post(unit_path, json{{"unit", units[pick].second}});
            if (r.status != 200) return give_up("playing " + units[pick].second, r);
            g = r.body;
            ++played;
            // Finish after two or more steps when the turn stands.
            if (g["your_turn"] == true && g["turn"]["can_finish"] == true &&
                g["turn"]["steps_used"].get<int>() >= 2) {
                const reply f = a.post(game_path(id) + "/finish", json::object());
                return f.status == 200 ? f.body : give_up("finishing", f);
            }
        }
        if (g["your_turn"] != true || g["phase"] != "play") return g;
        if (g["turn"]["can_finish"] == true) {
            const reply f = a.post(game_path(id) + "/finish", json::object());
            return f.status == 200 ? f.body : give_up("finishing", f);
        }
        while (!g["turn"]["units"].empty()) {
            const reply u = a.post(game_path(id) + "/undo", json::object());
            if (u.status != 200) return give_up("undoing", u);
            g = u.body;
        }
    }
    return give_up("no turn found that stands");
}

// Starts a game against bot with the person's default setup; the game after the setups.
inline json start_game(api &a, const std::string &bot, const std::string &colour) {
    const reply c = a.post("/api/games", json{{"bot", bot}, {"colour", colour}});
    if (c.status != 201) return give_up("creating a game", c);
    const std::string id = c.body["id"];
    json g = wait_for_person(a, id);
    if (g.is_null()) return g;
    const reply s = a.post(game_path(id) + "/setup", json{{"setup", g["default_setup"]}});
    if (s.status != 200) return give_up("setting up", s);
    return wait_for_person(a, id);
}

// Plays the game to its end (at most max_turns turns of the person); the game at the end.
inline json play_to_end(api &a, const std::string &id, json g, int max_turns = 300) {
    for (int t = 0; t < max_turns && !g.is_null() && g["phase"] != "over"; ++t) {
        g = play_turn(a, id, g);
        if (g.is_null()) break;
        g = wait_for_person(a, id);
    }
    if (!g.is_null() && g["phase"] != "over")
        return give_up("no end in " + std::to_string(max_turns) + " turns");
    return g;
}

}  // namespace testing_support::player
