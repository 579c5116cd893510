#include "arena/tournament_page.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "arena/crosstable.h"
#include "arena/game_files.h"
#include "arena/rating.h"
#include "arena/report.h"
#include "arena/stats.h"
#include "core/bitboard.h"
#include "core/rules.h"
#include "match/end.h"
#include "viewer/archive_game.h"
#include "viewer/game_page.h"
#include "viewer/game_record.h"
#include "viewer/json_text.h"
#include "viewer/whole_file.h"
#include "web/assets.h"

namespace arena {

namespace fs = std::filesystem;
using nlohmann::json;

const char PAGE_FILE[] = "index.html";
const char STATUS_FILE[] = "status.json";

namespace {

// JSON that is also safe inside a <script> element: '<', '>' and '&' stand only in strings,
// where their escapes mean the same.
std::string script_safe(const json &j) {
    const std::string text = j.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '<')
            out += "\\u003c";
        else if (c == '>')
            out += "\\u003e";
        else if (c == '&')
            out += "\\u0026";
        else
            out += c;
    }
    return out;
}

int bot_index(const std::vector<std::string> &names, const std::string &name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
}

}  // namespace

tournament_page::tournament_page(const options &o, fs::path out, std::vector<std::string> names,
                                 std::vector<pairing> pairings)
    : o_(o),
      out_(std::move(out)),
      names_(std::move(names)),
      pairings_(std::move(pairings)),
      table_(names_) {}

void tournament_page::started(int game, const std::string &white, const std::string &black) {
    std::lock_guard<std::mutex> lock(mu_);
    running_[game] = {white, black, {}};
}

void tournament_page::line(int game, const std::string &line) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        running_[game].record.push_back(line);
    }
    // A game's thread does not wait for a write under way: the next line or game writes.
    std::unique_lock<std::mutex> writing(write_mu_, std::try_to_lock);
    std::string ignored;  // kept in error_ for the next write(...) of the scheduler's thread
    if (writing.owns_lock()) write_files(false, false, &ignored);
}

void tournament_page::finished(const result_row &row) {
    std::lock_guard<std::mutex> lock(mu_);
    running_.erase(row.game);
    if (!done_.emplace(row.game, row).second) return;  // listed already
    table_.add(row);
    // Its entry in the list of games, and the words of its ending, once.
    const std::string reason = match::end_reason_name(row.reason);
    ++endings_[reason];
    const std::string key = std::to_string(row.winner) + " " + reason;
    if (!words_.count(key)) {
        const viewer::game_outcome w = viewer::ending_outcome(row.winner, reason);
        words_[key] = {w.result, w.reason};
    }
    json g = {row.game,
              bot_index(names_, row.white_name),
              bot_index(names_, row.black_name),
              row.winner,
              reason,
              row.turns};
    if (!row.detail.empty()) g.push_back(row.detail);
    if (!games_json_.empty()) games_json_ += ',';
    games_json_ += script_safe(g);
    // Its page of its own, named as the game's files are, beside this page.
    if (wants_game_files(o_, row)) {
        const std::string page =
            viewer::page_path_for(game_name(row.game, o_.games) + ".txt").filename().string();
        if (!pages_json_.empty()) pages_json_ += ',';
        pages_json_ += script_safe(json(std::to_string(row.game))) + ":" + script_safe(json(page));
    }
    if (o_.sprt && names_.size() == 2) {
        const tally &t = table_.between(0, 1);
        const sprt_result s = sprt(t.pairs, o_.elo0, o_.elo1, o_.alpha, o_.beta, o_.model);
        const elo_range e = estimate_elo(t);
        history_.push_back({static_cast<int>(done_.size()), s.llr, e.elo, e.low, e.high});
    }
}

void tournament_page::analysed(int game, const std::string &analysis_json) {
    std::string text = script_safe(json::parse(analysis_json));
    std::lock_guard<std::mutex> lock(mu_);
    analyses_[game] = std::move(text);
}

std::string tournament_page::data_json(bool ended) {
    std::lock_guard<std::mutex> lock(mu_);
    const finished_games &done = done_;
    json d;
    d["title"] = "Tournament: " + [&] {
        std::string t;
        for (const std::string &n : names_) t += (t.empty() ? "" : ", ") + n;
        return t;
    }();
    d["bots"] = names_;
    d["games_total"] = o_.games;
    d["games_done"] = done.size();
    d["ended"] = ended;
    d["updated"] = utc_text(std::chrono::system_clock::now());
    d["tcmove"] = o_.tcmove;

    // The standings: points from the crosstable, ratings as the summary gives them.
    const score_table table = table_.table();
    const ratings r = rate(table, names_, 0, PRIOR_DRAWS);
    json standings = json::array();
    for (size_t i = 0; i < names_.size(); ++i) {
        int wins = 0, losses = 0, draws = 0;
        for (size_t j = 0; j < names_.size(); ++j) {
            if (i == j) continue;
            const tally &t = table_.between(static_cast<int>(i), static_cast<int>(j));
            wins += t.wins;
            losses += t.losses;
            draws += t.draws;
        }
        json s = {{"bot", i},
                  {"wins", wins},
                  {"losses", losses},
                  {"draws", draws},
                  {"points", wins + 0.5 * draws},
                  {"games", wins + losses + draws}};
        if (r.finite) s["elo"] = {r.elo[i], r.margin[i]};
        standings.push_back(s);
    }
    std::stable_sort(standings.begin(), standings.end(), [](const json &a, const json &b) {
        return a["points"].get<double>() > b["points"].get<double>();
    });
    d["standings"] = standings;
    d["rating_note"] = r.finite ? "" : r.why;
    json cross = json::array();
    for (size_t i = 0; i < names_.size(); ++i) {
        json row = json::array();
        for (size_t j = 0; j < names_.size(); ++j)
            row.push_back(i == j || table[i][j].games == 0
                              ? json(nullptr)
                              : json{table[i][j].points, table[i][j].games});
        cross.push_back(row);
    }
    d["crosstable"] = cross;

    // Two bots: the Elo difference, the pairs by the first's points, and the test.
    if (names_.size() == 2) {
        const tally &t = table_.between(0, 1);
        const elo_range e = estimate_elo(t);
        d["elo"] = {e.elo, e.low, e.high};
        d["pentanomial"] = std::vector<int>(std::begin(t.pairs), std::end(t.pairs));
        if (o_.sprt) {
            const sprt_result s = sprt(t.pairs, o_.elo0, o_.elo1, o_.alpha, o_.beta, o_.model);
            json h = json::array();
            // At most about CHART_POINTS points of the chart, evenly spread, and the last: the
            // page's data stays small however long the test runs.
            const size_t step = history_.size() / CHART_POINTS + 1;
            for (size_t i = 0; i < history_.size(); ++i) {
                if (i % step != 0 && i + 1 != history_.size()) continue;
                const test_point &p = history_[i];
                h.push_back({p.games, p.llr, p.elo, p.low, p.high});
            }
            d["sprt"] = {{"elo0", o_.elo0},  {"elo1", o_.elo1},  {"llr", s.llr},
                         {"lower", s.lower}, {"upper", s.upper}, {"decision", s.decision},
                         {"history", h}};
        }
    }

    // The words of each way the games ended, as every page words them; the games themselves
    // are spliced in below, as they were written when each finished.
    json words = json::object();
    for (const auto &[key, w] : words_) words[key] = {w.first, w.second};
    d["endings"] = endings_;
    d["words"] = words;
    d["games"] = json::array();

    // What the board needs: the traps where the rules put them, the kinds of pieces.
    json traps = json::array();
    for (int sq = 0; sq < 64; ++sq)
        if ((TRAP_SQUARES & bit(sq)) != 0) traps.push_back(sq);
    d["traps"] = traps;
    d["pieces"] = json::parse(viewer::piece_legend_json());

    json running = json::array();
    {
        for (const auto &[game, g] : running_) {
            const viewer::board_track b = viewer::track_boards(g.record);
            running.push_back({{"game", game},
                               {"white", g.white},
                               {"black", g.black},
                               {"record", g.record},
                               {"start_board", b.start},
                               {"board_changes", b.changes}});
        }
    }
    d["running"] = running;
    // The games with a page of their own, by number: the page's file name in this folder,
    // spliced in below as written when each finished.
    d["pages"] = json::object();
    // The games analysed with --analyse, by number: each the object a game's page carries,
    // spliced in below as it was made once.
    d["analyses"] = json::object();
    std::string text = script_safe(d);
    const std::string empty_games = "\"games\":[]";
    const size_t at = text.find(empty_games);
    text.replace(at, empty_games.size(), "\"games\":[" + games_json_ + "]");
    std::string analyses;
    for (const auto &[game, a] : analyses_)
        analyses += (analyses.empty() ? "\"" : ",\"") + std::to_string(game) + "\":" + a;
    const std::string no_pages = "\"pages\":{}";
    text.replace(text.find(no_pages), no_pages.size(), "\"pages\":{" + pages_json_ + "}");
    const std::string no_analyses = "\"analyses\":{}";
    text.replace(text.find(no_analyses), no_analyses.size(), "\"analyses\":{" + analyses + "}");
    return text;
}

bool tournament_page::write(bool now, bool ended, std::string *error) {
    std::lock_guard<std::mutex> lock(write_mu_);
    return write_files(now, ended, error);
}

bool tournament_page::write_files(bool now, bool ended, std::string *error) {
    if (!error_.empty()) {
        *error = error_;
        return false;
    }
    if (ended) {
        std::lock_guard<std::mutex> done_lock(mu_);
        running_.clear();  // games abandoned when the tournament stopped are not being played
    }
    const auto t = std::chrono::steady_clock::now();
    if (!now && t - last_write_ < std::chrono::milliseconds(250)) return true;
    last_write_ = t;
    const std::string data = data_json(ended);
    size_t finished = 0;
    {
        std::lock_guard<std::mutex> done_lock(mu_);
        finished = done_.size();
    }
    if (!viewer::put_file_whole(out_ / STATUS_FILE, data + "\n", error)) {
        error_ = *error;
        return false;
    }
    if (!now && finished < page_written_at_ + PAGE_EVERY) return true;
    page_written_at_ = finished;
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    html += "<link rel=\"icon\" href=\"data:,\">\n<title>Tournament</title>\n<style>";
    for (const char *css : {"board.css", "panel.css", "replay.css", "tournament.css"})
        html += web::asset_text(css);
    html += "</style>\n</head>\n<body>\n";
    html += web::asset_text("tournament.html");
    html += "<script type=\"application/json\" id=\"tournament-data\">" + data + "</script>\n";
    html += "<script>";
    for (const char *js : {"board.js", "panel.js", "score_graph.js", "tournament.js"})
        html += web::asset_text(js);
    html += "</script>\n</body>\n</html>\n";
    if (!viewer::put_file_whole(out_ / PAGE_FILE, html, error)) {
        error_ = *error;
        return false;
    }
    return true;
}

std::string serve_command(const fs::path &out) {
    return "python3 -m http.server -b 127.0.0.1 -d " + out.string() + " 8000";
}

}  // namespace arena
