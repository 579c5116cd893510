/*
 * Turns a small subset of Markdown into HTML and cuts single sections out of a document.
 * markdown_html splits the text into lines and tries the kinds of block in a fixed order at each
 * one; what fits none becomes a paragraph. Each block uses up at least one line, so the loop ends.
 * Block text goes through inline_html, which knows code, strong and emphasis and escapes the rest,
 * so other marks such as links stay literal, while fenced code is just escaped. The lines and
 * cells are views into the caller's text, which must outlive the call.
 */
#include "web/markdown_html.h"

#include <algorithm>
#include <vector>

namespace web {

namespace {

bool blank(std::string_view line) { return line.find_first_not_of(" \t\r") == line.npos; }

std::string_view trim(std::string_view s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == s.npos) return {};
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// The level of a heading line ("## Text": 2) and its text; 0 for any other line.
int heading_level(std::string_view line, std::string_view *text) {
    size_t n = 0;
    while (n < line.size() && line[n] == '#') ++n;
    // Needs one to six marks and then a space, so "#tag" and seven marks are plain text.
    if (n == 0 || n > 6 || n >= line.size() || line[n] != ' ') return 0;
    *text = trim(line.substr(n + 1));
    return static_cast<int>(n);
}

// The text of a list item's first line ("- x", "* x", "12. x") and whether the list is ordered;
// false for a line that starts no item.
bool list_item(std::string_view line, std::string_view *text, bool *ordered) {
    // The mark must be the line's first character, so an indented "- x" starts no item. More than
    // two characters are asked for, which leaves out a bare "- ".
    if (line.size() > 2 && (line[0] == '-' || line[0] == '*') && line[1] == ' ') {
        *text = line.substr(2);
        *ordered = false;
        return true;
    }
    size_t n = 0;
    while (n < line.size() && line[n] >= '0' && line[n] <= '9') ++n;
    // For "12. x" n is 2 and the text starts at 4; "3.14" fails as no space follows the dot.
    if (n > 0 && n + 1 < line.size() && line[n] == '.' && line[n + 1] == ' ') {
        *text = line.substr(n + 2);
        *ordered = true;
        return true;
    }
    return false;
}

bool table_row(std::string_view line) { return !line.empty() && line[0] == '|'; }

// The cells of a table row "| a | b |".
std::vector<std::string_view> cells(std::string_view row) {
    row = trim(row);
    if (!row.empty() && row.front() == '|') row.remove_prefix(1);
    if (!row.empty() && row.back() == '|') row.remove_suffix(1);
    std::vector<std::string_view> out;
    size_t start = 0;
    bool in_code = false;
    // Runs one step past the last character so that the last cell is closed too. A bar inside
    // backticks does not split: "| `a|b` | c |" has two cells.
    for (size_t i = 0; i <= row.size(); ++i) {
        if (i < row.size() && row[i] == '`') in_code = !in_code;
        if (i == row.size() || (row[i] == '|' && !in_code)) {
            out.push_back(trim(row.substr(start, i - start)));
            start = i + 1;
        }
    }
    return out;
}

// A table's separator row: "|---|:--:|".
bool separator_row(std::string_view line) {
    // cells gives at least one cell, so a blank line yields an empty one and is no separator.
    for (std::string_view c : cells(line))
        if (c.empty() || c.find_first_not_of(":-") != c.npos) return false;
    return true;
}

}  // namespace

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string inline_html(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '`') {
            // Without a closing backtick the mark falls through and is written as it is. Inside,
            // asterisks stay literal since the text is just escaped.
            const size_t end = text.find('`', i + 1);
            if (end != text.npos) {
                out += "<code>";
                out += escape_html(text.substr(i + 1, end - i - 1));
                out += "</code>";
                i = end + 1;
                continue;
            }
        } else if (c == '*') {
            // **strong** or *emphasis*: opened before a character that is not blank, closed by
            // the same mark after one.
            const bool strong = text.substr(i, 2) == "**";
            const std::string_view mark = strong ? "**" : "*";
            const size_t from = i + mark.size();
            if (from < text.size() && text[from] != ' ') {
                // A closing mark after a space is passed over: in "*a * b*" the last asterisk
                // closes. With no closing mark, or nothing between the two, as in "****", the
                // asterisk is plain text.
                size_t end = text.find(mark, from);
                while (end != text.npos && text[end - 1] == ' ') end = text.find(mark, end + 1);
                if (end != text.npos && end > from) {
                    const std::string_view tag = strong ? "strong" : "em";
                    out += '<';
                    out += tag;
                    out += '>';
                    // Recursion lets emphasis sit inside strong text; it ends because the inner
                    // text is shorter each time.
                    out += inline_html(text.substr(from, end - from));
                    out += "</";
                    out += tag;
                    out += '>';
                    i = end + mark.size();
                    continue;
                }
            }
        }
        // One byte at a time; the bytes of a longer UTF-8 character match no case in escape_html
        // and pass unchanged.
        out += escape_html(text.substr(i, 1));
        ++i;
    }
    return out;
}

std::string markdown_html(std::string_view markdown, int top) {
    std::vector<std::string_view> lines;
    for (size_t start = 0; start <= markdown.size();) {
        size_t end = markdown.find('\n', start);
        if (end == markdown.npos) end = markdown.size();
        std::string_view line = markdown.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    std::string out;
    size_t i = 0;
    while (i < lines.size()) {
        const std::string_view line = lines[i];
        std::string_view text;
        bool ordered = false;
        if (blank(line)) {
            ++i;
        } else if (const int level = heading_level(line, &text)) {
            // Headings are shifted so that level top becomes h1: with top 2, "###" is 3 - 2 + 1 =
            // 2, an h2. The clamp keeps the number a single digit from 1 to 6.
            const char h = static_cast<char>('0' + std::clamp(level - top + 1, 1, 6));
            out += "<h";
            out += h;
            out += '>';
            out += inline_html(text);
            out += "</h";
            out += h;
            out += ">\n";
            ++i;
        } else if (trim(line).substr(0, 3) == "```") {
            // Fenced code, as it is.
            out += "<pre><code>";
            // An unclosed fence runs to the end of the text; a word after the opening marks is
            // dropped.
            for (++i; i < lines.size() && trim(lines[i]).substr(0, 3) != "```"; ++i) {
                out += escape_html(lines[i]);
                out += '\n';
            }
            out += "</code></pre>\n";
            ++i;
        } else if (table_row(line) && i + 1 < lines.size() && separator_row(lines[i + 1])) {
            out += "<table>\n<thead><tr>";
            for (std::string_view c : cells(line)) {
                out += "<th>";
                out += inline_html(c);
                out += "</th>";
            }
            out += "</tr></thead>\n<tbody>\n";
            for (i += 2; i < lines.size() && table_row(lines[i]); ++i) {
                out += "<tr>";
                for (std::string_view c : cells(lines[i])) {
                    out += "<td>";
                    out += inline_html(c);
                    out += "</td>";
                }
                out += "</tr>\n";
            }
            out += "</tbody>\n</table>\n";
        } else if (list_item(line, &text, &ordered)) {
            const std::string_view tag = ordered ? "ol" : "ul";
            out += '<';
            out += tag;
            out += ">\n";
            // Items of the same kind, each with the indented lines that continue it.
            bool again = true;
            while (again) {
                std::string item(trim(text));
                // An indented line joins the item even if it looks like an item itself, so lists
                // do not nest.
                for (++i; i < lines.size() && !blank(lines[i]) && lines[i][0] == ' '; ++i)
                    (item += ' ') += trim(lines[i]);
                out += "<li>";
                out += inline_html(item);
                out += "</li>\n";
                bool next_ordered = false;
                // A blank line or an item of the other kind ends this list, and the main loop goes
                // on from there.
                again = i < lines.size() && list_item(lines[i], &text, &next_ordered) &&
                        next_ordered == ordered;
            }
            out += "</";
            out += tag;
            out += ">\n";
        } else {
            // A paragraph: lines up to a blank line or the start of another block.
            std::string para(trim(line));
            // The first line is taken without a test, so a "|" line with no separator under it
            // still moves i on instead of looping forever.
            for (++i; i < lines.size() && !blank(lines[i]); ++i) {
                std::string_view t;
                bool o = false;
                if (heading_level(lines[i], &t) || list_item(lines[i], &t, &o) ||
                    table_row(lines[i]) || trim(lines[i]).substr(0, 3) == "```")
                    break;
                (para += ' ') += trim(lines[i]);
            }
            out += "<p>";
            out += inline_html(para);
            out += "</p>\n";
        }
    }
    return out;
}

// Returns the section with its heading line, up to the next heading of the same or a higher rank:
// for a level 2 section "##" or "#" ends it and "###" does not. If the heading is not found the
// result is empty and level is 0.
std::string markdown_section(std::string_view document, std::string_view heading, int *level) {
    *level = 0;
    size_t start = 0, section = document.npos;
    bool in_fence = false;
    while (start < document.size()) {
        size_t end = document.find('\n', start);
        if (end == document.npos) end = document.size();
        const std::string_view line = document.substr(start, end - start);
        std::string_view text;
        // Keeps a "# comment" inside fenced code from being taken for a heading.
        if (trim(line).substr(0, 3) == "```") in_fence = !in_fence;
        const int l = in_fence ? 0 : heading_level(line, &text);
        if (section == document.npos) {
            if (l && text == heading) {
                section = start;
                *level = l;
            }
        } else if (l && l <= *level) {
            return std::string(document.substr(section, start - section));
        }
        start = end + 1;
    }
    return section == document.npos ? "" : std::string(document.substr(section));
}

}  // namespace web
