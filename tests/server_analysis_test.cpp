// A finished game's analysis on playserver, through its API on a real server: seeker's judgement
// of every position as the analysis library's runner gives it, its progress while it runs, kept
// with the game for the replay page and a server started again; its refusals; and a game taken
// away or a server stopped mid-analysis leaving no seeker running and nothing behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analysis/runner.h"
#include "tests/server_player.h"
#include "tests/server_process.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::read_file;
using testing_support::scratch_left;
using testing_support::seeker_path;
using testing_support::server_process;
using testing_support::temp_dir;
using testing_support::write_file;
using namespace testing_support::player;

// A server of a folder of the test's, its temporary folder in it.
struct analysis_server {
    temp_dir dir;
    std::unique_ptr<server_process> server;
    std::vector<std::string> extra;
    explicit analysis_server(std::vector<std::string> more = {}) : extra(std::move(more)) {
        start();
    }
    void start() {
        fs::create_directories(dir / "tmp");
        const char *old = getenv("TMPDIR");
        const std::string saved = old ? old : "";
        setenv("TMPDIR", (dir / "tmp").c_str(), 1);
        server = std::make_unique<server_process>(dir / "games", extra);
        if (old)
            setenv("TMPDIR", saved.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    int port() const { return server->port(); }
};

// A finished game: the setups, `turns` turns of the person against roller, then resigned.
json finished_game(api &a, int turns) {
    json g = start_game(a, "roller", "white");
    if (g.is_null()) return g;
    const std::string id = g["id"];
    for (int t = 0; t < turns && g["phase"] == "play"; ++t) {
        g = play_turn(a, id, g);
        if (g.is_null()) return g;
        g = wait_for_person(a, id);
        if (g.is_null()) return g;
    }
    if (g["phase"] != "over") {
        const reply r = a.post(game_path(id) + "/resign", json::object());
        if (r.status != 200) return give_up("resigning", r);
        g = r.body;
    }
    return g;
}

// The analysis's state, read until `until` holds of it (bounded); every state read is kept.
json read_until(api &a, const std::string &id, bool (*until)(const json &), double limit_s,
                std::vector<json> *seen = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit_s);
    for (;;) {
        const reply r = a.get(game_path(id) + "/analysis");
        if (r.status != 200) return give_up("reading the analysis", r);
        if (seen) seen->push_back(r.body);
        if (until(r.body)) return r.body;
        if (std::chrono::steady_clock::now() > end) return give_up("waiting", r);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool ended(const json &s) { return s["state"] != "running"; }

std::string record_text(const json &game) {
    std::string text;
    for (const auto &line : game["record"]) text += line.get<std::string>() + "\n";
    return text;
}

TEST(AnalysisApi, EveryPositionIsSeekersJudgementAndTheAnalysisIsKeptWithTheGame) {
    analysis_server s;
    ASSERT_GT(s.port(), 0) << s.server->first_line();
    api a(s.port());
    const json g = finished_game(a, 6);
    ASSERT_FALSE(g.is_null()) << gave_up;
    const std::string id = g["id"];
    const int depth = 4;

    EXPECT_EQ(a.get(game_path(id) + "/analysis").body["state"], "none");
    const reply started = a.post(game_path(id) + "/analysis", json{{"depth", depth}});
    ASSERT_EQ(started.status, 202) << started.body.dump();
    EXPECT_EQ(started.body["state"], "running");
    std::vector<json> seen;
    const json done = read_until(a, id, ended, 300, &seen);
    ASSERT_FALSE(done.is_null()) << gave_up;
    ASSERT_EQ(done["state"], "done") << done.dump();

    // The progress only grows, and what is known so far is the analysis's first positions.
    const json &whole = done["analysis"];
    const size_t total = whole["positions"].size();
    ASSERT_GE(total, 7u);
    int last_done = 0;
    for (const json &st : seen) {
        EXPECT_EQ(st["total"], total);
        EXPECT_GE(st["done"].get<int>(), last_done);
        last_done = st["done"];
        if (st["state"] != "running" || st["analysis"].is_null()) continue;
        for (size_t i = 0; i < total; ++i) {
            const json &p = st["analysis"]["positions"][i];
            if (p.value("score", json()).is_null()) break;
            // Its loss waits for the next position's score.
            for (const char *field : {"score", "move", "line", "steps"})
                EXPECT_EQ(p[field], whole["positions"][i][field])
                    << "position " << i << " while running: " << field;
        }
    }

    // The same as the analysis library's runner at the same depth and seed, position by
    // position.
    analysis::run_settings rs;
    rs.seeker = {seeker_path()};
    rs.depth = depth;
    rs.seed = 1;
    rs.jobs = 2;
    rs.scratch = s.dir / "tmp";
    const analysis::run_result native =
        analysis::analyse_record(record_text(a.get(game_path(id)).body), rs);
    ASSERT_TRUE(native.ok) << native.error;
    ASSERT_EQ(native.analysis["positions"].size(), total);
    for (size_t i = 0; i < total; ++i)
        EXPECT_EQ(whole["positions"][i], native.analysis["positions"][i]) << "position " << i;
    EXPECT_EQ(whole, native.analysis);
    EXPECT_EQ(done["depth"], depth);
    EXPECT_EQ(done["seed"], 1);

    // Kept with the game: in its folder, in its replay page, and after the server starts again.
    EXPECT_EQ(json::parse(read_file(s.dir / "games" / id / "analysis.json")), whole);
    const reply page_before = a.get("/games/" + id + "/replay");
    s.server->stop(SIGTERM);
    s.start();
    ASSERT_GT(s.port(), 0) << s.server->first_line();
    api b(s.port());
    const reply again = b.get(game_path(id) + "/analysis");
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(again.body["state"], "done");
    EXPECT_EQ(again.body["analysis"], whole);
    httplib::Client cli("127.0.0.1", s.port());
    const auto page = cli.Get(("/games/" + id + "/replay").c_str());
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("\"marks\""), std::string::npos);
    EXPECT_NE(page->body.find(whole["positions"][1].dump()), std::string::npos);
    EXPECT_EQ(scratch_left(s.dir.path()), 0);
}

// A seeker that answers nothing until it is stopped, each one noting its process.
struct stuck_seeker {
    temp_dir dir;
    std::string path() const { return (dir / "seeker.sh").string(); }
    stuck_seeker() {
        write_file(dir / "seeker.sh",
                   "#!/bin/sh\necho $$ >> " + (dir / "pids").string() + "\nexec sleep 120\n");
        fs::permissions(dir / "seeker.sh", fs::perms::owner_all);
    }
    std::vector<int> pids() const {
        std::vector<int> out;
        std::istringstream in(fs::exists(dir / "pids") ? read_file(dir / "pids") : "");
        for (int p; in >> p;) out.push_back(p);
        return out;
    }
    // The processes noted that still run (a zombie counts as ended).
    int running() const {
        int n = 0;
        for (int p : pids()) {
            const fs::path stat = "/proc/" + std::to_string(p) + "/stat";
            if (!fs::exists(stat)) continue;
            const std::string text = read_file(stat);
            const size_t close = text.rfind(')');
            if (close != std::string::npos && text.substr(close + 2, 1) != "Z") ++n;
        }
        return n;
    }
};

bool some_seeker_started(const stuck_seeker &k) { return !k.pids().empty(); }

TEST(AnalysisApi, RefusedForABadDepthAGameNotOverOrTooManyAtOnce) {
    stuck_seeker stuck;
    analysis_server s({"--hint-seeker", stuck.path()});
    ASSERT_GT(s.port(), 0) << s.server->first_line();
    api a(s.port());
    std::vector<std::string> over;
    for (int i = 0; i < 3; ++i) {
        const json g = finished_game(a, 0);
        ASSERT_FALSE(g.is_null()) << gave_up;
        over.push_back(g["id"]);
    }
    const json running = start_game(a, "roller", "white");
    ASSERT_FALSE(running.is_null()) << gave_up;

    struct refusal {
        const char *name;
        std::string id, body;
        int status;
        const char *error;
    };
    const refusal cases[] = {
        {"depth 0", over[0], R"({"depth": 0})", 400, "depth"},
        {"depth past the deepest", over[0], R"({"depth": 21})", 400, "depth"},
        {"a negative depth", over[0], R"({"depth": -4})", 400, "depth"},
        {"a depth not whole", over[0], R"({"depth": 2.5})", 400, "depth"},
        {"a depth in words", over[0], R"({"depth": "8"})", 400, "depth"},
        {"not JSON", over[0], "depth=8", 400, "JSON"},
        {"an unknown game", std::string(32, 'c'), "{}", 404, "no such game"},
        {"a game not over", running["id"], "{}", 409, "not over"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const reply r = a.post(game_path(c.id) + "/analysis", c.body);
        EXPECT_EQ(r.status, c.status) << r.body.dump();
        EXPECT_NE(r.body.value("error", "").find(c.error), std::string::npos) << r.body.dump();
        EXPECT_EQ(a.get(game_path(over[0]) + "/analysis").body["state"], "none");
    }
    EXPECT_EQ(a.get(game_path(std::string(32, 'c')) + "/analysis").status, 404);

    // One analysis a game, two over all games.
    ASSERT_EQ(a.post(game_path(over[0]) + "/analysis", json::object()).status, 202);
    const reply same = a.post(game_path(over[0]) + "/analysis", json::object());
    EXPECT_EQ(same.status, 409) << same.body.dump();
    EXPECT_NE(same.body.value("error", "").find("under way"), std::string::npos);
    ASSERT_EQ(a.post(game_path(over[1]) + "/analysis", json::object()).status, 202);
    const reply third = a.post(game_path(over[2]) + "/analysis", json::object());
    EXPECT_EQ(third.status, 503) << third.body.dump();
    EXPECT_NE(third.body.value("error", "").find("try again"), std::string::npos);
    const json st = a.get(game_path(over[0]) + "/analysis").body;
    EXPECT_EQ(st["state"], "running");
    EXPECT_EQ(st["done"], 0);
    EXPECT_EQ(st["depth"], 8);  // the library's default
}

// Taken away mid-analysis, and a server stopped mid-analysis: the seekers are stopped, and
// nothing of the analysis is left.
TEST(AnalysisApi, AGameTakenAwayOrAServerStoppedMidAnalysisLeavesNothing) {
    for (const bool stop_server : {false, true}) {
        SCOPED_TRACE(stop_server ? "the server stopped" : "the game taken away");
        stuck_seeker stuck;
        analysis_server s({"--hint-seeker", stuck.path()});
        ASSERT_GT(s.port(), 0) << s.server->first_line();
        api a(s.port());
        const json g = finished_game(a, 2);
        ASSERT_FALSE(g.is_null()) << gave_up;
        const std::string id = g["id"];
        ASSERT_EQ(a.post(game_path(id) + "/analysis", json::object()).status, 202);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!some_seeker_started(stuck) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(some_seeker_started(stuck));
        EXPECT_GE(stuck.running(), 1);

        const auto t0 = std::chrono::steady_clock::now();
        if (stop_server) {
            EXPECT_EQ(s.server->stop(SIGTERM), 0);
        } else {
            const reply d = a.del(game_path(id));
            EXPECT_EQ(d.status, 200) << d.body.dump() << d.error;
            EXPECT_EQ(a.get(game_path(id) + "/analysis").status, 404);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
        EXPECT_EQ(stuck.running(), 0);
        EXPECT_FALSE(fs::exists(s.dir / "games" / id / "analysis.json"));
        EXPECT_EQ(scratch_left(s.dir.path()), 0);
        if (stop_server)
            EXPECT_TRUE(fs::exists(s.dir / "games" / id / "record.txt"));
        else
            EXPECT_FALSE(fs::exists(s.dir / "games" / id));
    }
}

// A finished game's replay on the page (server_analysis_probe.mjs says what it checks), against
// a seeker slowed to a second a position on two cores, so that the analysis lasts while the
// person clicks.
TEST(ServerBrowser, AFinishedGameIsAnalysedOnItsReplay) {
    const std::string node = BOTS_NODE;
    const fs::path browser_dir = BOTS_BROWSER_DIR;
    ASSERT_EQ(testing_support::browser_missing(node, browser_dir), "");
    temp_dir bin;
    write_file(bin / "seeker.sh", "#!/bin/sh\nsleep 1\nexec " + seeker_path() + " \"$@\"\n");
    fs::permissions(bin / "seeker.sh", fs::perms::owner_all);
    analysis_server s({"--hint-seeker", (bin / "seeker.sh").string(), "--max-games", "2"});
    ASSERT_GT(s.port(), 0) << s.server->first_line();
    api a(s.port());
    const json g = finished_game(a, 10);
    ASSERT_FALSE(g.is_null()) << gave_up;

    const std::string url = "http://127.0.0.1:" + std::to_string(s.port()) + "/games/" +
                            g["id"].get<std::string>() + "/replay";
    const auto r = testing_support::run_in(
        browser_dir, node, {(browser_dir / "server_analysis_probe.mjs").string(), url}, 600);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("requests=0 errors=0"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    for (const char *check :
         {"the replay offers the analysis and explore",
          "the page answers clicks while the analysis runs", "what is known is shown as it comes",
          "a page opened meanwhile follows the analysis under way",
          "the analysis shown is the server's, every position scored",
          "the progress says it is done", "the graph is drawn", "the analysis marks a turn",
          "a marked turn opened", "two units played on the replay's board",
          "seeker's reply and its score shown", "back to the game as it was",
          "the replay opened again shows the analysis at once"})
        EXPECT_NE(r.out.find(std::string("ok ") + check + "\n"), std::string::npos) << check << "\n"
                                                                                    << r.out;
    EXPECT_EQ(scratch_left(s.dir.path()), 0);
}

}  // namespace

namespace {

// A branch explored from a position of a finished game: the page sends what it holds, the server
// replays it and applies the action; the game and its files are left as they are.
TEST(BranchApi, ABranchIsReplayedFromThePositionAndTheGameIsLeftAsItWas) {
    analysis_server s({"--hint-seconds", "1"});
    ASSERT_GT(s.port(), 0) << s.server->first_line();
    api a(s.port());
    const json g = finished_game(a, 4);
    ASSERT_FALSE(g.is_null()) << gave_up;
    const std::string id = g["id"], path = game_path(id) + "/branch";
    const json running = start_game(a, "roller", "white");
    ASSERT_FALSE(running.is_null()) << gave_up;
    const std::string record_before = read_file(s.dir / "games" / id / "record.txt");
    const size_t turns = g["record"].size() - 2;

    // At each position the person plays the side to move, from the board the game had there.
    for (size_t at : {size_t{0}, size_t{1}, turns - 1}) {
        SCOPED_TRACE("at " + std::to_string(at));
        const reply v = a.post(path, json{{"at", at}});
        ASSERT_EQ(v.status, 200) << v.body.dump();
        EXPECT_EQ(v.body["view"]["phase"], "play");
        EXPECT_EQ(v.body["view"]["your_turn"], true);
        EXPECT_EQ(v.body["view"]["human"], at % 2 ? "black" : "white");
        EXPECT_EQ(v.body["view"]["turn"]["board"],
                  at == 0 ? g["history"]["start"] : g["history"]["turns"][at - 1]["board"]);
        EXPECT_EQ(v.body["lines"], json::array());
    }

    // Two units, the turn finished, seeker's reply and its view of the position reached.
    json b = {{"at", 2}};
    reply r = a.post(path, b);
    ASSERT_EQ(r.status, 200);
    for (int n = 0; n < 2; ++n) {
        const std::string unit = r.body["view"]["turn"]["legal"][0]["text"];
        r = a.post(path,
                   json{{"at", 2}, {"units", r.body["units"]}, {"op", "unit"}, {"unit", unit}});
        ASSERT_EQ(r.status, 200) << r.body.dump();
    }
    EXPECT_EQ(r.body["units"].size(), 2u);
    EXPECT_EQ(r.body["view"]["turn"]["steps_used"].get<int>() >= 2, true);
    const reply undone = a.post(path, json{{"at", 2}, {"units", r.body["units"]}, {"op", "undo"}});
    ASSERT_EQ(undone.status, 200);
    EXPECT_EQ(undone.body["units"].size(), 1u);
    const json branch = {{"at", 2}, {"units", r.body["units"]}};
    json finish = branch;
    finish["op"] = "finish";
    r = a.post(path, finish);
    ASSERT_EQ(r.status, 200) << r.body.dump();
    ASSERT_EQ(r.body["lines"].size(), 1u);
    EXPECT_EQ(r.body["view"]["your_turn"], false);
    const reply answered =
        a.post(path, json{{"at", 2}, {"lines", r.body["lines"]}, {"op", "reply"}});
    ASSERT_EQ(answered.status, 200) << answered.body.dump();
    EXPECT_EQ(answered.body["lines"].size(), 2u);
    EXPECT_EQ(answered.body["view"]["your_turn"], true);
    EXPECT_NE(answered.body["hint"].value("text", "").find("% to win for you"), std::string::npos)
        << answered.body.dump();

    struct refusal {
        const char *name;
        std::string game;
        json body;
        int status;
        const char *error;
    };
    const refusal cases[] = {
        {"no position", id, json::object(), 400, "at is"},
        {"a position past the game", id, json{{"at", turns + 1}}, 400, "from 0 to"},
        {"lines not text", id, json{{"at", 0}, {"lines", {1, 2}}}, 400, "lists of text"},
        {"a line that does not replay", id, json{{"at", 0}, {"lines", {"2w Ed2n Ed3n"}}}, 409,
         "no longer replays"},
        {"a unit that does not replay", id, json{{"at", 0}, {"units", {"Ea1n"}}}, 409,
         "no longer replays"},
        {"a unit the rules refuse", id, json{{"at", 0}, {"op", "unit"}, {"unit", "Ra2s"}}, 422, ""},
        {"seeker's reply on the person's turn", id, json{{"at", 0}, {"op", "reply"}}, 409,
         "not seeker's turn"},
        {"an unknown action", id, json{{"at", 0}, {"op", "jump"}}, 400, "op is"},
        {"a game not over", running["id"], json{{"at", 0}}, 409, "not over"},
        {"an unknown game", std::string(32, 'd'), json{{"at", 0}}, 404, "no such game"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const reply f = a.post(game_path(c.game) + "/branch", c.body);
        EXPECT_EQ(f.status, c.status) << f.body.dump();
        EXPECT_NE(f.body.value("error", "").find(c.error), std::string::npos) << f.body.dump();
    }

    // Nothing of the game changed.
    const reply after = a.get(game_path(id));
    EXPECT_EQ(after.body["version"], g["version"]);
    EXPECT_EQ(after.body["record"], g["record"]);
    EXPECT_EQ(read_file(s.dir / "games" / id / "record.txt"), record_before);
    EXPECT_EQ(scratch_left(s.dir.path()), 0);
}

}  // namespace
