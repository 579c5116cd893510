// The rules page: docs/rules.md, made into a page at build time and served by playserver with
// its heading and the lead-in of each of its parts; and the page files playserver serves by name.
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/server_process.h"
#include "tests/support/run.h"

namespace {

using testing_support::read_file;
using testing_support::server_process;
using testing_support::temp_dir;

// The served page holds the rules: their heading, and the heading of each of their parts (the
// emphasised words that open a paragraph).
TEST(RulesPage, ServedWithTheHeadingsOfTheRules) {
    const std::string section = read_file(std::string(BOTS_SOURCE_DIR) + "/docs/rules.md");
    const std::string heading = "The rules, as the referee applies them";
    ASSERT_EQ(section.rfind("# " + heading + "\n", 0), 0u)
        << "docs/rules.md must open with its heading";
    std::vector<std::string> parts;
    std::istringstream lines(section);
    std::string line;
    const std::regex part(R"(^\*([^*]+)\* )");
    std::smatch m;
    while (std::getline(lines, line))
        if (std::regex_search(line, m, part)) parts.push_back(m[1]);
    ASSERT_GE(parts.size(), 3u) << section;

    temp_dir dir;
    server_process server(dir / "games");
    ASSERT_GT(server.port(), 0) << server.first_line();
    httplib::Client cli("127.0.0.1", server.port());
    const auto page = cli.Get("/rules");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("<h1>" + heading + "</h1>"), std::string::npos);
    for (const std::string &p : parts)
        EXPECT_NE(page->body.find("<em>" + p + "</em>"), std::string::npos) << p;
    EXPECT_NE(page->body.find("href=\"/\""), std::string::npos);  // back to the games
    const auto style = cli.Get("/rules.css");
    ASSERT_TRUE(style);
    EXPECT_EQ(style->status, 200);
}

// Each file a page loads by its address is served at /NAME with the bytes of its file in web/
// and its type; the files embedded for the pages the programs make, and the static site's own,
// are not served by name.
TEST(PageFiles, ServedByNameWithTheirBytesAndTypes) {
    temp_dir dir;
    server_process server(dir / "games");
    ASSERT_GT(server.port(), 0) << server.first_line();
    httplib::Client cli("127.0.0.1", server.port());
    const std::string js = "text/javascript; charset=utf-8", css = "text/css; charset=utf-8";
    const struct {
        const char *name;
        std::string type;  // empty: not served
    } cases[] = {
        {"board.js", js},        {"board.css", css}, {"panel.js", js},
        {"panel.css", css},      {"play.js", js},    {"play.css", css},
        {"hint.js", js},         {"backend.js", js}, {"unit_input.js", js},
        {"rules.css", css},      {"play.html", ""},  {"replay.html", ""},
        {"replay.js", ""},       {"replay.css", ""}, {"tournament.js", ""},
        {"tournament.html", ""}, {"local.js", ""},   {"bot_worker.js", ""},
        {"rules.html", ""},      {"no_such.js", ""},
    };
    for (const auto &c : cases) {
        const auto res = cli.Get(std::string("/") + c.name);
        ASSERT_TRUE(res) << c.name;
        if (c.type.empty()) {
            EXPECT_EQ(res->status, 404) << c.name;
            continue;
        }
        EXPECT_EQ(res->status, 200) << c.name;
        EXPECT_EQ(res->get_header_value("Content-Type"), c.type) << c.name;
        EXPECT_EQ(res->body, read_file(std::string(BOTS_SOURCE_DIR) + "/web/" + c.name)) << c.name;
    }
}

}  // namespace
