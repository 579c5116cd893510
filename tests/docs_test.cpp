// The README and the pages of docs/: every relative link names a file that exists and, with a
// '#', a heading of that file (as the anchor a Markdown renderer makes from the heading); and each
// program's options, written once as a table in its page, are what its --help and its manual
// page say.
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

#include "tests/support/run.h"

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

// Text with its runs of blanks made single spaces, for comparing texts wrapped differently.
std::string squeezed(const std::string &text) {
    std::string out;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// A table cell as the program shows it: `code` as it is, [words](link) as its words.
std::string plain(std::string cell) {
    cell = std::regex_replace(cell, std::regex(R"(\[([^\]]*)\]\([^)]*\))"), "$1");
    cell = std::regex_replace(cell, std::regex(R"(\\\|)"), "|");
    cell.erase(std::remove(cell.begin(), cell.end(), '`'), cell.end());
    return cell;
}

// A manual page's source as it reads: font changes and escapes taken out.
std::string roff_text(std::string page) {
    page = std::regex_replace(page, std::regex(R"(\\f[BIRP])"), "");
    page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
    page = std::regex_replace(page, std::regex(R"(\\e)"), "\\");
    page = std::regex_replace(page, std::regex(R"(\\&)"), "");
    return page;
}

struct option_row {
    std::string flags, text;
};

// The rows of the table after "<!-- options of NAME -->" in a page.
std::vector<option_row> options_of(const std::string &page, const std::string &name) {
    std::vector<option_row> rows;
    const size_t at = page.find("<!-- options of " + name + " -->\n");
    if (at == std::string::npos) return rows;
    std::istringstream lines(page.substr(at));
    std::string line;
    std::getline(lines, line);  // the mark
    std::getline(lines, line);  // the header
    std::getline(lines, line);  // the separator
    const std::regex row(R"(^\| *(`[^|]*`) *\| *(.*[^ ]) *\|$)");
    std::smatch m;
    while (std::getline(lines, line) && std::regex_match(line, m, row))
        rows.push_back({plain(m[1]), plain(m[2])});
    return rows;
}

TEST(Docs, EachProgramsOptionsAreWrittenOnceAndItsHelpAndManualPageSayThem) {
    const struct {
        const char *name, *page;
        std::string program;
    } programs[] = {
        {"seeker", "docs/bots.md", testing_support::seeker_path()},
        {"roller", "docs/bots.md", testing_support::roller_path()},
        {"playserver", "docs/playserver.md", BOTS_PLAYSERVER_PATH},
        {"record2html", "docs/viewer.md", BOTS_RECORD2HTML_PATH},
        {"arena", "docs/arena.md", BOTS_ARENA_PATH},
    };
    const fs::path top = BOTS_SOURCE_DIR;
    testing_support::temp_dir dir;
    for (const auto &p : programs) {
        SCOPED_TRACE(p.name);
        const std::vector<option_row> rows = options_of(read_text(top / p.page), p.name);
        ASSERT_GE(rows.size(), 3u) << p.page << " has no table of " << p.name << "'s options";
        const testing_support::run_result help =
            testing_support::run_in(dir.path(), p.program, {"--help"});
        ASSERT_EQ(help.status, 0) << help.err;
        const std::string help_text = squeezed(help.out);
        const std::string manual = squeezed(
            roff_text(read_text(fs::path(BOTS_BINARY_DIR) / "man" / (std::string(p.name) + ".6"))));
        for (const option_row &r : rows) {
            EXPECT_NE(help_text.find(squeezed(r.flags + " " + r.text)), std::string::npos)
                << "--help does not say: " << r.flags << " " << r.text;
            EXPECT_NE(manual.find(squeezed(r.flags + " " + r.text)), std::string::npos)
                << "the manual page does not say: " << r.flags << " " << r.text;
        }
    }
}

}  // namespace
