// The play page in headless Chromium against a real playserver: set up by drag and by touch,
// units by mouse, touch and keyboard, undo, finish, the bot's answer step by step, reload, a
// whole game against roller, the replay page; the page draws what the server says after every
// action, makes no script error and asks nothing of other sites. Leaves a screenshot of a game
// in progress among the test artifacts.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "match/referee.h"
#include "notation/reader.h"
#include "tests/server_process.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_in;
using testing_support::server_process;
using testing_support::temp_dir;

std::string chromium_path() {
    const char *env = getenv("CHROMIUM");
    return env && *env ? env : "/usr/bin/chromium";
}

TEST(ServerBrowser, APersonPlaysAWholeGameOnThePage) {
    const std::string node = BOTS_NODE;
    const fs::path browser_dir = BOTS_BROWSER_DIR;
    ASSERT_TRUE(fs::exists(node)) << "node is needed: install Debian's nodejs";
    ASSERT_TRUE(fs::exists(chromium_path())) << chromium_path() << " is needed";
    ASSERT_TRUE(fs::exists(browser_dir / "node_modules/playwright-core"))
        << "run `npm ci` in " << browser_dir << " (scripts/test.sh does)";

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
          "a link to the replay page", "the replay page shows the game"})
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

}  // namespace
