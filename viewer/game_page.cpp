#include "viewer/game_page.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/bitboard.h"
#include "core/position.h"
#include "core/rules.h"
#include "viewer/json_text.h"
#include "viewer/page_assets.h"
#include "viewer/whole_file.h"

namespace viewer {

std::string frozen_squares_json(const position &p) {
    std::string out = "[";
    for (int sq = 0; sq < 64; ++sq) {
        const u64 b = bit(sq);
        const int col = (p.bd[0][0] & b) ? 0 : (p.bd[1][0] & b) ? 1 : -1;
        if (col < 0 || !frozen(&p, col, sq)) continue;
        if (out.size() > 1) out += ',';
        out += std::to_string(sq);
    }
    return out + "]";
}

// A single pass reads s and appends to out, so the ampersand of an entity already written is not
// escaped again. Single quotes pass unchanged, so an attribute holding the result needs double
// quotes.
std::string html_escape(std::string_view s) {
    std::string out;
    for (char c : s) {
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
            default:
                out += c;
        }
    }
    return out;
}

namespace {

// Each missing name falls back on its own: white "A" with an empty black gives "A vs black". The
// fallback serves the title only; the JSON members white and black keep the empty names.
std::string page_title(const game_page_info &info) {
    if (!info.title.empty()) return info.title;
    const std::string white = info.white.empty() ? "white" : info.white;
    const std::string black = info.black.empty() ? "black" : info.black;
    return white + " vs " + black;
}

}  // namespace

namespace {

// One turn as the page draws it.
std::string turn_json(const turn_view &t) {
    std::string out;
    json_object o(out);
    o.str("label", t.label);
    o.str("text", t.text);
    o.num("side", t.side);
    o.str("board", board_letters(&t.after));
    // key writes just the name and colon; the array is put together by hand, with a comma before
    // each element but the first.
    o.key("steps");
    out += '[';
    for (size_t i = 0; i < t.steps.size(); ++i) {
        const step_view &s = t.steps[i];
        if (i) out += ',';
        json_object so(out);
        so.num("f", s.from);
        so.num("t", s.to);
        so.str("p", std::string(1, s.piece));
        so.str("board", board_letters(&s.after));
        so.key("x");
        out += '[';
        for (size_t j = 0; j < s.captures.size(); ++j) {
            if (j) out += ',';
            // A capture is a pair of square and letter: an "r" lost on 18 becomes [18,"r"].
            out += '[' + std::to_string(s.captures[j].sq) + ',';
            put_json_string(out, std::string(1, s.captures[j].piece));
            out += ']';
        }
        out += ']';
    }
    out += ']';
    return out;
}

}  // namespace

std::string game_data_json(const game_record &rec, const replayed_game &game,
                           const game_page_info &info) {
    // An empty list means every turn is made anew.
    std::vector<std::string> turns;
    return game_data_json(rec, game, info, &turns);
}

std::string game_data_json(const game_record &rec, const replayed_game &game,
                           const game_page_info &info, std::vector<std::string> *turns) {
    game_outcome outcome{info.result, info.reason};
    if (outcome.result.empty() && outcome.reason.empty()) outcome = infer_outcome(rec, game);

    // The last turn kept is made again: it may have been the record's last line, still growing.
    if (!turns->empty()) turns->pop_back();
    turns->resize(std::min(turns->size(), game.turns.size()));
    for (size_t k = turns->size(); k < game.turns.size(); ++k)
        turns->push_back(turn_json(game.turns[k]));

    std::string out;
    {
        json_object g(out);
        g.str("title", page_title(info));
        g.str("white", info.white);
        g.str("black", info.black);
        if (!info.white_command.empty() || !info.black_command.empty()) {
            g.str("white_command", info.white_command);
            g.str("black_command", info.black_command);
        }
        // Only a page told so opens elsewhere than the start, turned round or with a link.
        if (info.open_at_end) g.str("open_at", "end");
        if (info.flipped) g.boolean("flipped", true);
        if (!info.back_href.empty()) {
            g.key("back");
            json_object b(out);
            b.str("href", info.back_href);
            b.str("text", info.back_text);
        }
        if (!info.refused.empty()) g.str("refused", info.refused);
        g.str("result", outcome.result);
        g.str("reason", outcome.reason);
        if (!info.note.empty()) g.str("note", info.note);
        g.boolean("unfinished", outcome.result == "unfinished");
        // The page draws the traps where the rules put them.
        g.key("traps");
        out += '[';
        for (int sq = 0; sq < 64; ++sq) {
            if ((TRAP_SQUARES & bit(sq)) == 0) continue;
            if (out.back() != '[') out += ',';
            out += std::to_string(sq);
        }
        out += ']';
        g.key("pieces");
        out += piece_legend_json();
        g.str("start", board_letters(&game.start));
        g.key("turns");
        out += '[';
        for (size_t k = 0; k < turns->size(); ++k) {
            if (k) out += ',';
            out += (*turns)[k];
        }
        out += ']';
        if (!info.analysis_json.empty()) {
            g.key("analysis");
            out += info.analysis_json;
        }
    }  // closes the object
    return out;
}

namespace {

// Returns false so that a caller can report and leave in one statement; a null error drops the
// message.
bool fail(std::string *error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

}  // namespace

std::string game_page_html(const game_record &rec, const replayed_game &game,
                           const game_page_info &info) {
    std::string html;
    html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    html += "<title>" + html_escape(page_title(info)) + "</title>\n";
    if (!info.icon_href.empty())
        html += "<link rel=\"icon\" href=\"" + html_escape(info.icon_href) + "\">\n";
    html += "<style>";
    html += page_style();
    html += "</style>\n</head>\n<body>";
    html += page_body();
    html += "<script type=\"application/json\" id=\"game-data\">";
    html += game_data_json(rec, game, info);
    html += "</script>\n<script>";
    html += page_script();
    html += "</script>\n</body>\n</html>\n";
    return html;
}

namespace {

// The page of a game read, up to the line the referee refuses.
std::string judged_page(const game_record &rec, game_page_info info) {
    const record_verdict v = judge_moves(rec);
    info.refused = v.text();
    const game_record shown = before_refusal(rec, v);
    return game_page_html(shown, replay(shown), info);
}

}  // namespace

bool make_game_page(std::string_view record_text, const game_page_info &info, std::string *html,
                    std::string *error) {
    game_record rec;
    std::string why;
    if (!read_game_record(record_text, &rec, &why)) return fail(error, why);
    *html = judged_page(rec, info);
    return true;
}

bool read_game_file(const std::filesystem::path &record_path, game_record *rec,
                    std::string *error) {
    std::error_code ec;
    std::ifstream in(record_path, std::ios::binary);
    // Opening a directory as a stream can succeed on some systems, hence the second test; the
    // overload with ec reports trouble without throwing.
    if (!in || std::filesystem::is_directory(record_path, ec))
        return fail(error, "cannot read game record " + record_path.string());
    std::ostringstream text;
    text << in.rdbuf();
    std::string why;
    if (!read_game_record(text.str(), rec, &why))
        return fail(error, record_path.string() + ": " + why);
    return true;
}

bool write_game_page(const std::filesystem::path &record_path,
                     const std::filesystem::path &html_path, const game_page_info &info,
                     std::string *error) {
    game_record rec;
    if (!read_game_file(record_path, &rec, error)) return false;
    const std::string html = judged_page(rec, info);

    // Put in place whole, so a reader never sees half a page, and never through a link.
    return put_file_whole(html_path, html, error);
}

// Only the last extension is replaced: "a.b.txt" gives "a.b.html", and a name without one gains
// it.
std::filesystem::path page_path_for(const std::filesystem::path &record_path) {
    std::filesystem::path p = record_path;
    p.replace_extension(".html");
    return p;
}

}  // namespace viewer
