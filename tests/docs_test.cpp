// The README and the pages of docs/: every relative link names a file that exists and, with a
// '#', a heading of that file (as the anchor a Markdown renderer makes from the heading).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The anchor of a heading: lower case, blanks made '-', other ASCII punctuation left out
// (letters beyond ASCII are kept); a heading met again gets "-1", "-2", ...
std::string anchor_of(const std::string &heading) {
    std::string a;
    for (const char c : heading) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || std::isalnum(u) || c == '_' || c == '-')
            a += static_cast<char>(std::tolower(u));
        else if (c == ' ')
            a += '-';
    }
    return a;
}

// The anchors of a Markdown text's headings (outside fenced code).
std::set<std::string> anchors_of(const std::string &text) {
    std::set<std::string> anchors;
    std::istringstream lines(text);
    std::string line;
    bool fenced = false;
    const std::regex heading(R"(^#{1,6} +(.*?) *$)");
    std::smatch m;
    while (std::getline(lines, line)) {
        if (line.rfind("```", 0) == 0) fenced = !fenced;
        if (fenced || !std::regex_match(line, m, heading)) continue;
        const std::string a = anchor_of(m[1]);
        std::string unique = a;
        for (int n = 1; anchors.count(unique); ++n) unique = a + "-" + std::to_string(n);
        anchors.insert(unique);
    }
    return anchors;
}

// The targets of the links in a Markdown text, outside fenced and inline code.
std::vector<std::string> links_of(const std::string &text) {
    std::vector<std::string> links;
    std::istringstream lines(text);
    std::string line;
    bool fenced = false;
    const std::regex code("`[^`]*`");
    const std::regex link(R"(\]\(([^()\s]+)(?:\s+"[^"]*")?\))");
    while (std::getline(lines, line)) {
        if (line.rfind("```", 0) == 0) fenced = !fenced;
        if (fenced) continue;
        const std::string plain = std::regex_replace(line, code, "``");
        for (std::sregex_iterator it(plain.begin(), plain.end(), link), end; it != end; ++it)
            links.push_back((*it)[1]);
    }
    return links;
}

std::vector<fs::path> pages() {
    const fs::path top = BOTS_SOURCE_DIR;
    std::vector<fs::path> out{top / "README.md"};
    for (const auto &e : fs::directory_iterator(top / "docs"))
        if (e.path().extension() == ".md") out.push_back(e.path());
    return out;
}

TEST(Docs, AnchorsAsARendererMakesThem) {
    const struct {
        const char *heading, *anchor;
    } cases[] = {
        {"The road of a person's unit", "the-road-of-a-persons-unit"},
        {"arena: whole games and tournaments", "arena-whole-games-and-tournaments"},
        {"The rules, as the referee applies them", "the-rules-as-the-referee-applies-them"},
        {"The JSON API", "the-json-api"},
        {"`--keep` and bots_file", "--keep-and-bots_file"},
    };
    for (const auto &c : cases) EXPECT_EQ(anchor_of(c.heading), c.anchor) << c.heading;
    EXPECT_EQ(anchors_of("# A\n## A\n```\n# not a heading\n```\n"),
              (std::set<std::string>{"a", "a-1"}));
}

TEST(Docs, EveryRelativeLinkNamesAFileAndHeadingThatExist) {
    int checked = 0;
    for (const fs::path &page : pages()) {
        const std::string text = read_text(page);
        for (const std::string &target : links_of(text)) {
            if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0)
                continue;
            const size_t hash = target.find('#');
            const std::string file = target.substr(0, hash);
            const fs::path path = file.empty() ? page : page.parent_path() / file;
            ++checked;
            if (!fs::exists(path)) {
                ADD_FAILURE() << page.filename() << ": " << target << ": no such file";
                continue;
            }
            if (hash == std::string::npos) continue;
            const std::string anchor = target.substr(hash + 1);
            EXPECT_TRUE(anchors_of(read_text(path)).count(anchor))
                << page.filename() << ": " << target << ": no such heading in " << path.filename();
        }
    }
    EXPECT_GT(checked, 0) << "no links found: has the links' form changed?";
}

// The README stays short: the details live in docs/, one page per subject, each opening with its
// heading and what it is for.
TEST(Docs, TheReadmeIsShortAndEveryPageSaysWhatItIsFor) {
    const std::string readme = read_text(fs::path(BOTS_SOURCE_DIR) / "README.md");
    EXPECT_LE(std::count(readme.begin(), readme.end(), '\n'), 200);
    for (const fs::path &page : pages()) {
        const std::string text = read_text(page);
        EXPECT_EQ(text.rfind("# ", 0), 0u) << page.filename() << " does not open with its heading";
        const size_t blank = text.find("\n\n");
        ASSERT_NE(blank, std::string::npos) << page.filename();
        EXPECT_NE(text.substr(blank + 2, 1), "#")
            << page.filename() << ": no words on what it is for before its first section";
    }
}

}  // namespace
