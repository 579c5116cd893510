// The rules page: the README's markdown turned into HTML with everything escaped, the section on
// the rules cut out of it, and the page served by playserver with that section's headings.
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/server_process.h"
#include "tests/support/run.h"
#include "web/markdown_html.h"

namespace {

using testing_support::read_file;
using testing_support::server_process;
using testing_support::temp_dir;

TEST(RulesPage, MarkdownBecomesHtmlWithEverythingEscaped) {
    struct md_case {
        const char *name;
        const char *markdown;
        const char *html;
    };
    const md_case cases[] = {
        {"markup in the text is text", "a <script>alert(\"x\")</script> & 'b'",
         "<p>a &lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;b&#39;</p>\n"},
        {"code, emphasis and strong", "*Turns.* `Ed2n <b>` and **all**",
         "<p><em>Turns.</em> <code>Ed2n &lt;b&gt;</code> and <strong>all</strong></p>\n"},
        {"marks that close nothing are text", "2 * 3 and a ` alone",
         "<p>2 * 3 and a ` alone</p>\n"},
        {"a paragraph's lines joined, a blank line between two", "one\ntwo\n\nthree",
         "<p>one two</p>\n<p>three</p>\n"},
        {"headings below the top one", "### Top\n#### Under <x>",
         "<h1>Top</h1>\n<h2>Under &lt;x&gt;</h2>\n"},
        {"a list with lines that continue its items", "- a\n  b\n- c\n\n1. d\n   e\n2. f",
         "<ul>\n<li>a b</li>\n<li>c</li>\n</ul>\n<ol>\n<li>d e</li>\n<li>f</li>\n</ol>\n"},
        {"a table", "| a | `b|c` |\n|---|:-:|\n| <1> | 2 |",
         "<table>\n<thead><tr><th>a</th><th><code>b|c</code></th></tr></thead>\n<tbody>\n"
         "<tr><td>&lt;1&gt;</td><td>2</td></tr>\n</tbody>\n</table>\n"},
        {"fenced code as it is", "```\n*a* <b>\n```", "<pre><code>*a* &lt;b&gt;\n</code></pre>\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(web::markdown_html(c.markdown, 3), c.html);
    }
}

TEST(RulesPage, ASectionEndsAtTheNextHeadingOfItsLevel) {
    const std::string doc =
        "# Top\n## Rules\ntext\n### Deeper\nmore\n```\n## not a heading\n```\n## Next\nafter\n";
    int level = 0;
    EXPECT_EQ(web::markdown_section(doc, "Rules", &level),
              "## Rules\ntext\n### Deeper\nmore\n```\n## not a heading\n```\n");
    EXPECT_EQ(level, 2);
    EXPECT_EQ(web::markdown_section(doc, "Next", &level), "## Next\nafter\n");
    EXPECT_EQ(web::markdown_section(doc, "Missing", &level), "");
    EXPECT_EQ(level, 0);
}

// The served page holds the README's section on the rules: its heading, and the heading of each
// of its parts (the emphasised words that open a paragraph).
TEST(RulesPage, ServedWithTheHeadingsOfTheReadmesRules) {
    const std::string readme = read_file(std::string(BOTS_SOURCE_DIR) + "/README.md");
    const std::string heading = "The rules, as the referee applies them";
    int level = 0;
    const std::string section = web::markdown_section(readme, heading, &level);
    ASSERT_FALSE(section.empty());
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

}  // namespace
