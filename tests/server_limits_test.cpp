// playserver against what would wear it down, through a real server on a free loopback port:
// bodies however they are sent, idle and slow connections, games folders carrying commands, and
// a games folder that only grows.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/server_player.h"
#include "tests/server_process.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::read_file;
using testing_support::roller_path;
using testing_support::server_process;
using namespace testing_support::player;
using testing_support::temp_dir;
using testing_support::write_file;
using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

// A connection written and read byte for byte, for what a well-behaved client never sends.
class raw_connection {
public:
    explicit raw_connection(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~raw_connection() {
        if (fd_ >= 0) close(fd_);
    }
    raw_connection(const raw_connection &) = delete;
    raw_connection &operator=(const raw_connection &) = delete;

    bool ok() const { return fd_ >= 0; }
    // False once the server no longer takes what is sent.
    bool send_text(const std::string &text) {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // One answer: its status (0 when none came within limit_ms) and body.
    std::pair<int, std::string> answer(int limit_ms = 5000) {
        const auto until = clock_type::now() + std::chrono::milliseconds(limit_ms);
        while (true) {
            const size_t head_end = in_.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                const std::string head = in_.substr(0, head_end);
                size_t length = 0;
                const size_t cl = head.find("Content-Length: ");
                if (cl != std::string::npos) length = std::stoul(head.substr(cl + 16));
                if (in_.size() >= head_end + 4 + length) {
                    const int status = std::stoi(head.substr(9, 3));
                    std::string body = in_.substr(head_end + 4, length);
                    in_.erase(0, head_end + 4 + length);
                    return {status, body};
                }
            }
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(until - clock_type::now())
                    .count());
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0) return {0, ""};
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return {0, ""};
            in_.append(buf, static_cast<size_t>(n));
        }
    }
    // Whether the server closed the connection within limit_ms (what it sent before is skipped).
    bool closed_by_server(int limit_ms) {
        const auto until = clock_type::now() + std::chrono::milliseconds(limit_ms);
        while (clock_type::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return true;
        }
        return false;
    }

private:
    int fd_ = -1;
    std::string in_;
};

std::string head(const std::string &request_line, int port, const std::string &more = "") {
    return request_line + "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + more + "\r\n";
}

std::string chunk(const std::string &data) {
    char size[32];
    snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
}

long peak_kb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

size_t games_listed(api &a) { return a.get("/api/games").body["games"].size(); }

// A bots file offering roller, and a roller that thinks a while first.
std::vector<std::string> bots_options(const temp_dir &dir) {
    write_file(dir / "slow.sh", "#!/bin/sh\nsleep 3\nexec " + roller_path() + " -b -r \"$@\"\n");
    fs::permissions(dir / "slow.sh", fs::perms::owner_all);
    write_file(dir / "bots.txt", "roller 2 roller " + roller_path() +
                                     " -b -r {seed}\nslow 9 'slow roller' ./slow.sh {seed}\n");
    return {"--bots", (dir / "bots.txt").string()};
}

TEST(ServerLimits, BodiesAreBoundedHoweverTheyAreSent) {
    temp_dir dir;
    server_process server(dir / "games", bots_options(dir));
    ASSERT_GT(server.port(), 0) << server.first_line();
    const int port = server.port();
    api a(port);
    const std::string json_type = "Content-Type: application/json\r\n";
    const std::string chunked = json_type + "Transfer-Encoding: chunked\r\n";

    // A chunked body within the limit is read as any other.
    {
        raw_connection c(port);
        ASSERT_TRUE(c.ok());
        c.send_text(head("POST /api/games HTTP/1.1", port, chunked) + chunk("{\"bot\": ") +
                    chunk("\"roller\"}") + chunk(""));
        EXPECT_EQ(c.answer().first, 201);
    }
    ASSERT_EQ(games_listed(a), 1u);

    // A chunked body past the limit is refused before it is read whole, and the server does not
    // keep what it read: the 10 MB are mostly never taken.
    const long peak_before = peak_kb(server.pid());
    {
        raw_connection c(port);
        ASSERT_TRUE(c.ok());
        c.send_text(head("POST /api/games HTTP/1.1", port, chunked) +
                    chunk("{\"bot\": \"roller\", \"pad\": \"") + chunk(std::string(8192, 'x')));
        const auto [status, body] = c.answer(2000);
        EXPECT_EQ(status, 413);
        EXPECT_NE(body.find("4096 bytes"), std::string::npos) << body;
        const std::string megabyte = chunk(std::string(1 << 20, 'x'));
        for (int i = 0; i < 10 && c.send_text(megabyte); ++i) {
        }
        EXPECT_TRUE(c.closed_by_server(2000));
    }
    EXPECT_LT(peak_kb(server.pid()) - peak_before, 4096);
    EXPECT_EQ(games_listed(a), 1u);

    // A length past the limit is refused at once, before any byte of the body.
    {
        raw_connection c(port);
        ASSERT_TRUE(c.ok());
        c.send_text(
            head("POST /api/games HTTP/1.1", port, json_type + "Content-Length: 10000000\r\n"));
        EXPECT_EQ(c.answer(2000).first, 413);
    }
    // A request line or headers without end are bounded too.
    {
        raw_connection c(port);
        ASSERT_TRUE(c.ok());
        c.send_text("GET /" + std::string(1 << 20, 'a'));
        EXPECT_TRUE(c.closed_by_server(2000));
    }
    EXPECT_LT(peak_kb(server.pid()) - peak_before, 4096);

    // Bodies a person's page sends, or sends no longer: the type is JSON or nothing, and no body
    // at all (no length either) is an empty one, taken at once.
    const json g = start_game(a, "roller", "white");
    ASSERT_FALSE(g.is_null()) << gave_up;
    const std::string undo = "POST " + game_path(g["id"]) + "/undo HTTP/1.1";
    struct type_case {
        const char *name;
        std::string request;
        int status;
        const char *error;
    };
    const type_case cases[] = {
        {"no body and no length", head(undo, port), 422, "no unit"},
        {"an empty body", head(undo, port, "Content-Length: 0\r\n"), 422, "no unit"},
        {"JSON with its character set",
         head(undo, port,
              "Content-Type: application/json; charset=utf-8\r\nContent-Length: 2\r\n") +
             "{}",
         422, "no unit"},
        {"JSON in capitals",
         head(undo, port, "Content-Type: Application/JSON\r\nContent-Length: 2\r\n") + "{}", 422,
         "no unit"},
        {"a type that only starts as JSON's",
         head(undo, port, "Content-Type: application/jsonx\r\nContent-Length: 2\r\n") + "{}", 415,
         "application/json"},
        {"a body without type", head(undo, port, "Content-Length: 2\r\n") + "{}", 415,
         "application/json"},
        {"a length and chunks at once",
         head(undo, port, chunked + "Content-Length: 2\r\n") + chunk("{}") + chunk(""), 400,
         "length and chunks"},
        {"two lengths", head(undo, port, "Content-Length: 2\r\nContent-Length: 3\r\n") + "{} ", 400,
         "Content-Length"},
        {"a length that is no number", head(undo, port, "Content-Length: 2x\r\n") + "{}", 400,
         "Content-Length"},
        {"chunks without their sizes", head(undo, port, chunked) + "zz\r\n{}\r\n0\r\n\r\n", 400,
         "chunks"},
        {"another transfer coding", head(undo, port, json_type + "Transfer-Encoding: gzip\r\n"),
         501, "chunked"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        raw_connection conn(port);
        ASSERT_TRUE(conn.ok());
        conn.send_text(c.request);
        const auto start = clock_type::now();
        const auto [status, body] = conn.answer(3000);
        EXPECT_LT(ms_since(start), 1000);
        EXPECT_EQ(status, c.status);
        EXPECT_NE(body.find(c.error), std::string::npos) << body;
    }

    // Two requests sent at once are answered in turn; a client that asks before sending its
    // body is told to go on.
    {
        raw_connection c(port);
        ASSERT_TRUE(c.ok());
        c.send_text(head("GET /api/bots HTTP/1.1", port) +
                    head("POST " + game_path(g["id"]) + "/resign HTTP/1.1", port));
        EXPECT_EQ(c.answer().first, 200);
        EXPECT_EQ(c.answer().first, 200);
        const std::string create = "{\"bot\": \"roller\"}";
        c.send_text(head("POST /api/games HTTP/1.1", port,
                         json_type + "Expect: 100-continue\r\nContent-Length: " +
                             std::to_string(create.size()) + "\r\n"));
        EXPECT_EQ(c.answer().first, 100);
        c.send_text(create);
        EXPECT_EQ(c.answer().first, 201);
    }
}

// Answers to requests at the edges of what is read: each a proper answer, whatever the request.
TEST(ServerLimits, RequestsAtTheEdgesGetProperAnswers) {
    temp_dir dir;
    server_process server(dir / "games", bots_options(dir));
    ASSERT_GT(server.port(), 0) << server.first_line();
    const std::string port = std::to_string(server.port());
    std::string accents;
    for (int i = 0; i < 40; ++i) accents += "\xc3\xa9";
    struct edge_case {
        const char *name;
        const char *method;
        std::string path, body, host;
        int status;
        bool json_error;
    };
    const edge_case cases[] = {
        // The bot's name is cut in the error message: never inside a character.
        {"a long bot name of accents", "POST", "/api/games", "{\"bot\":\"a" + accents + "\"}",
         "127.0.0.1:" + port, 422, true},
        {"a path of 9000 bytes", "GET", "/" + std::string(9000, 'a'), "", "127.0.0.1:" + port, 414,
         false},
        {"the host name in capitals", "GET", "/api/bots", "", "LOCALHOST:" + port, 200, false},
        {"the host name in mixed case", "GET", "/api/bots", "", "LocalHost:" + port, 200, false},
    };
    // Twice each, so that an answer on a thread that served another request first is seen too.
    for (int round = 0; round < 2; ++round)
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            httplib::Client cli("127.0.0.1", server.port());
            const httplib::Headers headers = {{"Host", c.host}};
            const auto start = clock_type::now();
            const auto r = std::string(c.method) == "GET"
                               ? cli.Get(c.path.c_str(), headers)
                               : cli.Post(c.path.c_str(), headers, c.body, "application/json");
            const double took = ms_since(start);
            ASSERT_TRUE(r) << httplib::to_string(r.error());
            EXPECT_EQ(r->status, c.status) << r->body;
            if (c.json_error) {
                const json body = json::parse(r->body, nullptr, false);
                ASSERT_TRUE(body.is_object()) << r->body;
                EXPECT_TRUE(body.contains("error")) << r->body;
            }
            // The server's time, when it gives one, is this request's.
            const std::string timing = r->get_header_value("Server-Timing");
            const size_t at = timing.find("app;dur=");
            if (at != std::string::npos) {
                EXPECT_LE(std::stod(timing.substr(at + 8)), took + 1) << timing;
            }
            for (const auto &[name, value] : r->headers)
                EXPECT_EQ(value.find("exception"), std::string::npos) << name << ": " << value;
        }
}

TEST(ServerLimits, IdleAndSlowConnectionsDoNotHoldUpAPerson) {
    temp_dir dir;
    // A server that holds fewer connections than it would, so that a crowd fills it.
    std::vector<std::string> options = bots_options(dir);
    options.insert(options.end(), {"--max-connections", "512"});
    server_process server(dir / "games", options);
    ASSERT_GT(server.port(), 0) << server.first_line();
    const int port = server.port();
    // 80 connections: half say nothing, half start a request and never end its headers.
    std::vector<std::unique_ptr<raw_connection>> idle;
    for (int i = 0; i < 80; ++i) {
        idle.push_back(std::make_unique<raw_connection>(port));
        ASSERT_TRUE(idle.back()->ok());
        if (i % 2) idle.back()->send_text("GET /api/bots HTTP/1.1\r\nHost: 127.0.0.1:");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    api a(port);
    for (int round = 0; round < 3; ++round) {
        auto start = clock_type::now();
        EXPECT_EQ(a.get("/api/bots").status, 200);
        EXPECT_LT(ms_since(start), 1000);
        start = clock_type::now();
        const reply made = a.post("/api/games", json{{"bot", "roller"}});
        EXPECT_EQ(made.status, 201);
        EXPECT_LT(ms_since(start), 1000);
        if (made.status == 201) a.post(game_path(made.body["id"]) + "/resign", json::object());
    }
    // A request that never comes whole is answered 408 and let go.
    const auto [status, body] = idle.back()->answer(15000);
    EXPECT_EQ(status, 408);
    EXPECT_TRUE(idle.back()->closed_by_server(2000));

    // Past the most connections the server holds, those that waited longest are let go, and a
    // person's requests are still served at once.
    std::vector<std::unique_ptr<raw_connection>> crowd;
    for (int i = 0; i < 520; ++i) {
        crowd.push_back(std::make_unique<raw_connection>(port));
        ASSERT_TRUE(crowd.back()->ok());
    }
    EXPECT_TRUE(idle.front()->closed_by_server(2000));
    for (int i = 0; i < 3; ++i) {
        const auto start = clock_type::now();
        EXPECT_EQ(a.get("/api/bots").status, 200);
        EXPECT_LT(ms_since(start), 1000);
    }
}

// Games written by this server, then changed on disk as an old server or someone else would
// have left them.
TEST(ServerLimits, AGameNamesItsBotAndNeverRunsACommandFromItsFolder) {
    temp_dir dir;
    const fs::path games = dir / "games";
    const std::vector<std::string> options = bots_options(dir);
    std::string id;
    {
        server_process server(games, options);
        ASSERT_GT(server.port(), 0) << server.first_line();
        api a(server.port());
        const json g = start_game(a, "roller", "white");
        ASSERT_FALSE(g.is_null()) << gave_up;
        id = g["id"];
    }
    const json settings = json::parse(read_file(games / id / "settings.json"));
    EXPECT_EQ(settings["bot"], "roller");
    EXPECT_EQ(settings.dump().find(roller_path()), std::string::npos) << settings.dump();

    // Copies of the game in which the bot is to play (the person black), each naming its bot
    // otherwise.
    const fs::path marker = dir / "ran";
    const json sh = {"/bin/sh", "-c", "touch " + marker.string()};
    const json listed_command = {roller_path(), "-b", "-r", "{seed}"};
    struct folder_case {
        const char *name;
        json bot;
        const char *stopped;  // part of the reason the game cannot go on, or "" when it goes on
    };
    const folder_case cases[] = {
        {"an old game with a command of its own",
         {{"id", "roller"}, {"name", "roller"}, {"command", sh}, {"seconds", 1}},
         "no longer offered"},
        {"an old game whose command is a listed bot's",
         {{"id", "old"}, {"name", "roller"}, {"command", listed_command}, {"seconds", 2}},
         ""},
        {"a bot no longer listed", "gone", "the bot \"gone\" is no longer offered"},
    };
    std::vector<std::string> ids;
    for (const auto &c : cases) {
        std::string copy = id;
        copy[0] = static_cast<char>('a' + ids.size());
        copy[1] = id[1] == 'f' ? 'e' : 'f';
        fs::copy(games / id, games / copy, fs::copy_options::recursive);
        json s = settings;
        s["id"] = copy;
        s["human"] = "black";
        s["bot"] = c.bot;
        write_file(games / copy / "settings.json", s.dump(1));
        ids.push_back(copy);
    }
    server_process server(games, options);
    ASSERT_GT(server.port(), 0) << server.first_line();
    api a(server.port());
    for (size_t i = 0; i < ids.size(); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string path = game_path(ids[i]);
        if (!*c.stopped) {
            const json g = wait_for_person(a, ids[i]);
            ASSERT_FALSE(g.is_null()) << gave_up;
            EXPECT_EQ(g["your_turn"], true);
            EXPECT_FALSE(g.contains("stopped"));
            continue;
        }
        const reply r = a.get(path);
        ASSERT_EQ(r.status, 200);
        EXPECT_NE(r.body.value("stopped", "").find(c.stopped), std::string::npos) << r.body;
        EXPECT_EQ(r.body["thinking"], false);
        EXPECT_NE(r.body["phase"], "over");
        for (const char *action : {"/resign", "/undo"}) {
            const reply refused = a.post(path + action, json::object());
            EXPECT_EQ(refused.status, 409);
            EXPECT_NE(refused.body.value("error", "").find(c.stopped), std::string::npos);
        }
        httplib::Client cli("127.0.0.1", server.port());
        const auto page = cli.Get(("/games/" + ids[i] + "/replay").c_str());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(fs::exists(marker));
}

TEST(ServerLimits, StoredGamesArePagedDeletableAndBounded) {
    temp_dir dir;
    const fs::path games = dir / "games";
    std::vector<std::string> options = bots_options(dir);
    options.insert(options.end(), {"--keep-games", "3"});
    server_process server(games, options);
    ASSERT_GT(server.port(), 0) << server.first_line();
    api a(server.port());

    // Five games made and resigned one after another: the three newest are kept.
    std::vector<std::string> ids;
    for (int i = 0; i < 5; ++i) {
        const reply made = a.post("/api/games", json{{"bot", "roller"}});
        ASSERT_EQ(made.status, 201);
        ids.push_back(made.body["id"]);
        ASSERT_EQ(a.post(game_path(ids.back()) + "/resign", json::object()).status, 200);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const reply all = a.get("/api/games");
    ASSERT_EQ(all.status, 200);
    EXPECT_EQ(all.body["total"], 3);
    std::vector<std::string> listed;
    for (const auto &row : all.body["games"]) listed.push_back(row["id"]);
    EXPECT_EQ(listed, (std::vector<std::string>{ids[4], ids[3], ids[2]}));
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(fs::exists(games / ids[i])) << i;
        EXPECT_EQ(a.get(game_path(ids[i])).status, 404);
    }

    struct page_case {
        const char *query;
        int status;
        std::vector<std::string> ids;
    };
    const page_case pages[] = {
        {"?limit=2", 200, {ids[4], ids[3]}},
        {"?offset=2&limit=2", 200, {ids[2]}},
        {"?offset=9", 200, {}},
        {"?limit=0", 400, {}},
        {"?limit=x", 400, {}},
        {"?offset=-1", 400, {}},
    };
    for (const auto &p : pages) {
        SCOPED_TRACE(p.query);
        const reply r = a.get(std::string("/api/games") + p.query);
        ASSERT_EQ(r.status, p.status);
        if (p.status != 200) continue;
        EXPECT_EQ(r.body["total"], 3);
        std::vector<std::string> got;
        for (const auto &row : r.body["games"]) got.push_back(row["id"]);
        EXPECT_EQ(got, p.ids);
    }

    // A finished game deleted, and a running one whose bot is thinking: its bot is stopped.
    httplib::Client cli("127.0.0.1", server.port());
    auto gone = cli.Delete(game_path(ids[4]).c_str());
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 200);
    EXPECT_FALSE(fs::exists(games / ids[4]));
    EXPECT_EQ(a.get(game_path(ids[4])).status, 404);
    gone = cli.Delete(game_path(ids[4]).c_str());
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404);

    const reply thinking = a.post("/api/games", json{{"bot", "slow"}, {"colour", "black"}});
    ASSERT_EQ(thinking.status, 201);
    ASSERT_EQ(thinking.body["thinking"], true);
    const std::string running = thinking.body["id"];
    const auto start = clock_type::now();
    gone = cli.Delete(game_path(running).c_str());
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 200);
    EXPECT_LT(ms_since(start), 2500);  // not after the bot's answer
    EXPECT_FALSE(fs::exists(games / running));
    EXPECT_EQ(a.get("/api/games").body["total"], 2);
    EXPECT_EQ(a.get("/api/games").body["running"], 0);

    // A server started with a smaller bound keeps the game that ended last.
    server.stop(SIGTERM);
    options.back() = "1";
    server_process smaller(games, options);
    ASSERT_GT(smaller.port(), 0) << smaller.first_line();
    const reply kept = api(smaller.port()).get("/api/games");
    ASSERT_EQ(kept.body["total"], 1);
    EXPECT_EQ(kept.body["games"][0]["id"], ids[3]);
    EXPECT_FALSE(fs::exists(games / ids[2]));
}

}  // namespace
