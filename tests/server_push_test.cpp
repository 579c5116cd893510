// Every page of a game sees each change of it: the game's events stream, and actions that carry
// the version their page showed, through a real server on a free loopback port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/server_player.h"
#include "tests/server_process.h"
#include "tests/support/run.h"

namespace {

using nlohmann::json;
using testing_support::roller_path;
using testing_support::server_process;
using namespace testing_support::player;
using testing_support::temp_dir;
using testing_support::write_file;
using clock_type = std::chrono::steady_clock;

// A game's events as a page reads them: each event's name ("" for a plain one) and its data.
class event_stream {
public:
    event_stream(int port, const std::string &id) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return;
        const std::string ask = "GET " + game_path(id) +
                                "/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nAccept: text/event-stream\r\n\r\n";
        if (send(fd_, ask.data(), ask.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(ask.size()))
            return;
        if (!fill_until("\r\n\r\n", 5000)) return;
        const size_t end = in_.find("\r\n\r\n");
        head_ = in_.substr(0, end);
        in_.erase(0, end + 4);
    }
    ~event_stream() {
        if (fd_ >= 0) close(fd_);
    }
    event_stream(const event_stream &) = delete;
    event_stream &operator=(const event_stream &) = delete;

    const std::string &head() const { return head_; }

    // The next event within limit_ms: {name, data}; {"", ""} with ended() when none came.
    std::pair<std::string, std::string> next(int limit_ms = 5000) {
        if (!fill_until("\n\n", limit_ms)) return {"", ""};
        const size_t end = in_.find("\n\n");
        const std::string block = in_.substr(0, end + 1);
        in_.erase(0, end + 2);
        std::string name, data;
        size_t at = 0;
        while (at < block.size()) {
            const size_t nl = block.find('\n', at);
            const std::string line = block.substr(at, nl - at);
            at = nl + 1;
            if (line.rfind("event: ", 0) == 0) name = line.substr(7);
            if (line.rfind("data: ", 0) == 0) data += line.substr(6);
        }
        return {name, data};
    }
    // The next event's game view, null when none came.
    json next_view(int limit_ms = 5000) {
        const auto [name, data] = next(limit_ms);
        return name.empty() && !data.empty() ? json::parse(data, nullptr, false) : json();
    }
    bool ended() const { return ended_; }

private:
    bool fill_until(const char *mark, int limit_ms) {
        const auto until = clock_type::now() + std::chrono::milliseconds(limit_ms);
        while (in_.find(mark) == std::string::npos) {
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(until - clock_type::now())
                    .count());
            pollfd p{fd_, POLLIN, 0};
            if (fd_ < 0 || left <= 0 || poll(&p, 1, left) <= 0) return false;
            char buf[65536];
            const ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                ended_ = true;
                return false;
            }
            in_.append(buf, static_cast<size_t>(n));
        }
        return true;
    }

    int fd_ = -1;
    std::string in_, head_;
    bool ended_ = false;
};

TEST(ServerPush, EveryChangeOfAGameReachesEachOfItsPages) {
    temp_dir dir;
    write_file(dir / "bots.txt", "roller 2 roller " + roller_path() + " -b -r {seed}\n");
    server_process server(dir / "games", {"--bots", (dir / "bots.txt").string()});
    ASSERT_GT(server.port(), 0) << server.first_line();
    api a(server.port());
    const json g = start_game(a, "roller", "white");
    ASSERT_FALSE(g.is_null()) << gave_up;
    const std::string id = g["id"];

    // Two pages of the game: each is sent the game as it stands at once.
    event_stream one(server.port(), id), two(server.port(), id);
    EXPECT_NE(one.head().find(" 200 "), std::string::npos) << one.head();
    EXPECT_NE(one.head().find("text/event-stream"), std::string::npos) << one.head();
    for (event_stream *page : {&one, &two}) EXPECT_EQ(page->next_view()["version"], g["version"]);

    // A unit played from a page that shows the game as it is: both pages are sent the change.
    const std::string unit = g["turn"]["legal"][0]["text"];
    const reply played =
        a.post(game_path(id) + "/unit", json{{"unit", unit}, {"version", g["version"]}});
    ASSERT_EQ(played.status, 200) << played.body;
    const auto sent = clock_type::now();
    for (event_stream *page : {&one, &two}) {
        const json seen = page->next_view(1000);
        EXPECT_EQ(seen["version"], played.body["version"]);
        EXPECT_EQ(seen["turn"]["steps_used"], played.body["turn"]["steps_used"]);
    }
    EXPECT_LT(std::chrono::duration<double>(clock_type::now() - sent).count(), 1.0);

    // The bot's turn reaches the pages by itself: the person's turn is finished, and the pages
    // see the bot think and then answer, without asking.
    const json after = play_turn(a, id, played.body);
    ASSERT_FALSE(after.is_null()) << gave_up;
    ASSERT_EQ(after["thinking"], true);
    json seen;
    for (int i = 0; i < 100; ++i) {
        seen = one.next_view(10000);
        if (seen.is_null() || (seen["version"] > after["version"] && !seen["thinking"])) break;
    }
    ASSERT_FALSE(seen.is_null());
    EXPECT_TRUE(seen["your_turn"] == true || seen["phase"] == "over") << seen.dump();

    // A page taken away with its game is told so, and its stream ends.
    ASSERT_EQ(a.del(game_path(id)).status, 200);
    std::string name;
    for (int i = 0; i < 20 && name.empty() && !two.ended(); ++i) name = two.next(2000).first;
    EXPECT_EQ(name, "gone");
    EXPECT_EQ(event_stream(server.port(), std::string(32, 'a')).head().substr(9, 3), "404");
}

TEST(ServerPush, AnActionOnAVersionTheGameHasLeftIsRefusedAndNotApplied) {
    temp_dir dir;
    write_file(dir / "bots.txt", "roller 2 roller " + roller_path() + " -b -r {seed}\n");
    server_process server(dir / "games", {"--bots", (dir / "bots.txt").string()});
    ASSERT_GT(server.port(), 0) << server.first_line();
    api a(server.port());
    const json shown = start_game(a, "roller", "white");
    ASSERT_FALSE(shown.is_null()) << gave_up;
    const std::string id = shown["id"], path = game_path(id);
    // Another page plays a step: the first page's version is now an old one.
    const reply moved = a.post(path + "/unit", json{{"unit", shown["turn"]["legal"][0]["text"]},
                                                    {"version", shown["version"]}});
    ASSERT_EQ(moved.status, 200) << moved.body;
    const json now = moved.body;
    ASSERT_NE(now["version"], shown["version"]);

    struct stale_case {
        const char *action;
        json body;
    };
    const stale_case cases[] = {
        {"/unit", {{"unit", shown["turn"]["legal"][1]["text"]}}},
        {"/undo", json::object()},
        {"/finish", json::object()},
        {"/resign", json::object()},
        {"/setup", {{"setup", "Ra1"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        json body = c.body;
        body["version"] = shown["version"];
        const reply r = a.post(path + c.action, body);
        EXPECT_EQ(r.status, 409);
        EXPECT_EQ(r.body.value("error", ""), "the game changed") << r.body;
        // The refusal shows the game as it stands, and the game is as it was.
        EXPECT_EQ(r.body["game"]["version"], now["version"]);
        EXPECT_EQ(r.body["game"]["turn"]["steps_used"], now["turn"]["steps_used"]);
        const reply after = a.get(path);
        EXPECT_EQ(after.body["version"], now["version"]);
        EXPECT_EQ(after.body["record"], now["record"]);
    }
    for (const json &bad : {json("1"), json(-1), json(1.5)}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_EQ(a.post(path + "/undo", json{{"version", bad}}).status, 400);
    }
    // The version the game has is taken.
    EXPECT_EQ(a.post(path + "/undo", json{{"version", now["version"]}}).status, 200);
}

}  // namespace
