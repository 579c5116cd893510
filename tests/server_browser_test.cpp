// The play page in headless Chromium against a real playserver: set up by drag and by touch,
// units by mouse, touch and keyboard, undo, finish, the bot's answer step by step, reload, a
// whole game against roller, the replay page; the page draws what the server says after every
// action, makes no script error and asks nothing of other sites. Leaves a screenshot of a game
// in progress among the test artifacts. And the page explaining itself to a person, against a bot
// whose answers are scripted: why a piece, a square or a finish is refused, frozen pieces, what a
// unit does, the bot's clock, the turn list past turn 10, a server stopped and started again. And
// the start page's list of games: paged, a game deleted, a game whose bot is gone shown stopped.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "match/referee.h"
#include "notation/reader.h"
#include "tests/server_player.h"
#include "tests/server_process.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_in;
using testing_support::server_process;
using testing_support::temp_dir;

// The guide in pictures, from the start page's link, at the desktop's size and a phone's
// (guide_probe.mjs says what it checks).
TEST(ServerBrowser, TheGuideShowsItsTurnsOnTheBoards) {
    const std::string node = BOTS_NODE;
    const fs::path browser_dir = BOTS_BROWSER_DIR;
    ASSERT_EQ(testing_support::browser_missing(node, browser_dir), "");
    temp_dir dir;
    server_process server(dir / "games");
    ASSERT_GT(server.port(), 0) << server.first_line();
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    const auto r =
        run_in(browser_dir, node, {(browser_dir / "guide_probe.mjs").string(), url}, 120);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ok phone: the guide's boards"), std::string::npos) << r.out;
}

TEST(ServerBrowser, APersonPlaysAWholeGameOnThePage) {
    const std::string node = BOTS_NODE;
    const fs::path browser_dir = BOTS_BROWSER_DIR;
    ASSERT_EQ(testing_support::browser_missing(node, browser_dir), "");

    temp_dir dir;
    server_process server(dir / "games");
    ASSERT_GT(server.port(), 0) << server.first_line();
    const fs::path shot = fs::path(BOTS_ARTIFACT_DIR) / "play-page.png";
    fs::create_directories(shot.parent_path());
    fs::remove(shot);

    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    const auto r = run_in(browser_dir, node,
                          {(browser_dir / "play_probe.mjs").string(), url, shot.string()}, 900);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("requests=0 errors=0"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    // Every check ran and passed.
    for (const char *check :
         {"start page lists the bots", "a drag swaps two pieces", "two taps swap two pieces",
          "the setup sent is the one arranged", "marks where the picked piece may go",
          "a unit by mouse", "undo takes the unit back", "a unit by touch", "a unit by keyboard",
          "reload returns to the turn in the making", "the bot's answer is shown step by step",
          "board after the bot's answer", "the game reaches its end", "the end is shown",
          "a link to the replay page", "the replay page shows the game",
          "each bot shown with its rating",
          "the record downloaded from the page: the game and its end"})
        EXPECT_NE(r.out.find(std::string("ok ") + check + "\n"), std::string::npos) << check << "\n"
                                                                                    << r.out;

    // The game the page played is on disk, and the referee accepts every line of it.
    const size_t at = r.out.find("game=");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string id = r.out.substr(at + 5, 32);
    std::istringstream record(read_file(dir / "games" / id / "record.txt"));
    match::referee ref;
    std::string line;
    int lines = 0;
    match::verdict last;
    while (std::getline(record, line)) {
        const std::string rest = line.substr(line.find(' ') + 1);
        last = lines < 2 ? ref.setup(lines, rest) : ref.play(rest);
        ASSERT_TRUE(last.legal) << line << ": " << last.why;
        ++lines;
    }
    EXPECT_GT(lines, 3);
    const std::string png = read_file(shot);
    ASSERT_GT(png.size(), 10000u);
    EXPECT_EQ(png.substr(0, 4), "\x89PNG");
}

// The scripted bot: the default setups; at 2b, after thinking 1.5 s, its M from e7 to g5 (beside
// the person's H, which the probe takes to h5: it freezes it); from 3b on, its h from h7 to h6 and
// back.
constexpr const char *SCRIPTED_BOT = R"(#!/bin/sh
label=$(tail -n 1 "$2")
case "$label" in
  1w) echo "Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2" ;;
  1b) echo "ra8 rb8 rc8 rd8 re8 rf8 rg8 rh8 ha7 db7 cc7 ed7 me7 cf7 dg7 hh7" ;;
  2b) sleep 1.5; echo "me7s me6s me5e mf5e" ;;
  *b) if [ $(( ${label%b} % 2 )) -eq 1 ]; then echo "hh7s"; else echo "hh6n"; fi ;;
  *) exit 1 ;;
esac
)";

TEST(ServerBrowser, ThePageExplainsItself) {
    const std::string node = BOTS_NODE;
    const fs::path browser_dir = BOTS_BROWSER_DIR;
    ASSERT_EQ(testing_support::browser_missing(node, browser_dir), "");

    temp_dir dir;
    testing_support::write_file(dir / "scripted.sh", SCRIPTED_BOT);
    testing_support::write_file(dir / "bots.txt", "scripted 2 \"scripted bot\" /bin/sh " +
                                                      (dir / "scripted.sh").string() + "\n");
    const std::vector<std::string> options = {"--bots", (dir / "bots.txt").string()};
    auto server = std::make_unique<server_process>(dir / "games", options);
    const int port = server->port();
    ASSERT_GT(port, 0) << server->first_line();
    const fs::path control = dir / "control";
    fs::create_directories(control);

    // The probe asks for the server to be stopped, then started again on the same port with the
    // same games folder.
    std::atomic<bool> done{false};
    std::string restarted_line;
    std::thread keeper([&] {
        for (bool stopped = false; !done;) {
            if (!stopped && fs::exists(control / "stop")) {
                server->stop(SIGTERM);
                stopped = true;
                testing_support::write_file(control / "stopped", "");
            } else if (stopped && fs::exists(control / "start") &&
                       !fs::exists(control / "started")) {
                std::vector<std::string> again = options;
                again.insert(again.end(), {"--port", std::to_string(port)});
                server = std::make_unique<server_process>(dir / "games", again);
                restarted_line = server->first_line();
                testing_support::write_file(control / "started", "");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const fs::path shot = fs::path(BOTS_ARTIFACT_DIR) / "explain-page.png";
    fs::create_directories(shot.parent_path());
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    const auto r = run_in(
        browser_dir, node,
        {(browser_dir / "explain_probe.mjs").string(), url, control.string(), shot.string()}, 600);
    done = true;
    keeper.join();
    EXPECT_NE(restarted_line.find(url), std::string::npos) << restarted_line;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("requests=0 errors=0"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    for (const char *check :
         {"an unknown game says so", "an unknown game offers no board buttons",
          "setup can be left for the list", "the last step does not end the turn",
          "undo still works after the last step", "the bot's thinking time runs as a clock",
          "the side panel follows the bot's answer step by step", "a frozen piece's mark",
          "a frozen piece's reason", "what a unit does is shown before it is made",
          "a square not offered says why", "a refused finish shows its reason",
          "the turn list goes past turn 10", "the setting ends the turn after its last step",
          "the page says the server cannot be reached and keeps the game",
          "the message goes when the server is back", "the game goes on after the restart"})
        EXPECT_NE(r.out.find(std::string("ok ") + check + "\n"), std::string::npos) << check << "\n"
                                                                                    << r.out;
}

// A game whose bot the server no longer offers (made first, on a server that still offered it) and
// fifty games after it: the list is two pages, the stopped game says why, a game is deleted.
TEST(ServerBrowser, TheListOfGamesIsPagedAndAGameCanBeDeleted) {
    const std::string node = BOTS_NODE;
    const fs::path browser_dir = BOTS_BROWSER_DIR;
    ASSERT_EQ(testing_support::browser_missing(node, browser_dir), "");

    temp_dir dir;
    const httplib::Headers json = {{"Content-Type", "application/json"}};
    std::string stopped_id;
    {
        testing_support::write_file(dir / "bots.txt", "gone 2 \"a bot taken away\" /bin/true\n");
        server_process before(dir / "games", {"--bots", (dir / "bots.txt").string()});
        ASSERT_GT(before.port(), 0) << before.first_line();
        httplib::Client cli("127.0.0.1", before.port());
        const auto made = cli.Post("/api/games", json, R"({"bot": "gone"})", "application/json");
        ASSERT_TRUE(made);
        ASSERT_EQ(made->status, 201) << made->body;
        const size_t at = made->body.find("\"id\":\"");
        ASSERT_NE(at, std::string::npos) << made->body;
        stopped_id = made->body.substr(at + 6, 32);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the newest after it
    server_process server(dir / "games");
    ASSERT_GT(server.port(), 0) << server.first_line();
    httplib::Client cli("127.0.0.1", server.port());
    for (int i = 0; i < 50; ++i) {
        const auto made = cli.Post("/api/games", json, R"({"bot": "roller"})", "application/json");
        ASSERT_TRUE(made);
        ASSERT_EQ(made->status, 201) << made->body;
    }

    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    const auto r = run_in(browser_dir, node,
                          {(browser_dir / "list_probe.mjs").string(), url, stopped_id}, 300);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("requests=0 errors=0"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    for (const char *check : {"the first page holds 50 games", "the stopped game says why",
                              "the stopped game cannot go on", "no action is offered",
                              "the game is deleted", "one page holds every game again"})
        EXPECT_NE(r.out.find(std::string("ok ") + check + "\n"), std::string::npos) << check << "\n"
                                                                                    << r.out;
}

// The page as a player meets it, at a desktop's size and a phone's with touch: no refusal of a
// good move, no hint said to be asked for, nothing moving under the hand, the phone's order of
// the players, the turns, the status, the board and the buttons, the list of games in the screen,
// Start waiting for the opponents on a slow link and errors that stay; a look back, a take-back,
// a rematch and the tab's title.
TEST(ServerBrowser, ThePageAsAPlayerMeetsIt) {
    const std::string node = BOTS_NODE;
    const fs::path browser_dir = BOTS_BROWSER_DIR;
    ASSERT_EQ(testing_support::browser_missing(node, browser_dir), "");
    temp_dir dir;
    server_process server(dir / "games");
    ASSERT_GT(server.port(), 0) << server.first_line();
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    const auto r = run_in(browser_dir, node,
                          {(browser_dir / "player_probe.mjs").string(), "server", url}, 900);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    for (const char *size : {"desktop", "phone"}) {
        EXPECT_NE(r.out.find(std::string("ok ") + size + ": a piece picked moves no button\n"),
                  std::string::npos)
            << size << "\n"
            << r.out;
    }
}

// Two pages of one game against a bot that thinks two seconds: a unit on one appears on the
// other, a unit from a page showing an old version is refused and the page shows the game as it
// stands, and the bot's answer reaches both pages without their asking.
TEST(ServerBrowser, TwoPagesOfAGameShowTheSameGame) {
    const std::string node = BOTS_NODE;
    const fs::path browser_dir = BOTS_BROWSER_DIR;
    ASSERT_EQ(testing_support::browser_missing(node, browser_dir), "");

    temp_dir dir;
    testing_support::write_file(
        dir / "slow.sh",
        "#!/bin/sh\nsleep 2\nexec " + testing_support::roller_path() + " -b -r \"$@\"\n");
    fs::permissions(dir / "slow.sh", fs::perms::owner_all);
    testing_support::write_file(dir / "bots.txt", "slow 9 'slow roller' ./slow.sh {seed}\n");
    server_process server(dir / "games", {"--bots", (dir / "bots.txt").string()});
    ASSERT_GT(server.port(), 0) << server.first_line();
    testing_support::player::api a(server.port());
    const nlohmann::json g = testing_support::player::start_game(a, "slow", "white");
    ASSERT_FALSE(g.is_null()) << testing_support::player::gave_up;

    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    const auto r =
        run_in(browser_dir, node, {(browser_dir / "tabs_probe.mjs").string(), url, g["id"]}, 300);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("requests=0 errors=0"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    for (const char *check :
         {"both pages show the game", "a unit on one page appears on the other within a second",
          "a unit from a page that shows an old version is refused",
          "that page then shows the game as it stands", "that page says the game changed",
          "the bot's answer appears on both pages",
          "no page asks for the game while the bot thinks"})
        EXPECT_NE(r.out.find(std::string("ok ") + check + "\n"), std::string::npos) << check << "\n"
                                                                                    << r.out;
}

}  // namespace
