#include "arena/game_files.h"

#include <cstdio>
#include <fstream>

#include "arena/pairs.h"
#include "viewer/archive_game.h"
#include "viewer/game_page.h"
#include "viewer/whole_file.h"

namespace arena {

namespace fs = std::filesystem;

namespace {

// The page of a game that ended at a setup: the players, the result and the reason, which quotes
// the answer at fault and says what was wrong with it.
bool write_setup_end_page(const fs::path &path, const viewer::game_page_info &page,
                          const result_row &row, int games, std::string *error) {
    const std::string title = game_name(row.game, games) + ": " + viewer::html_escape(page.white) +
                              " vs " + viewer::html_escape(page.black);
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    html += "<title>" + title + "</title>\n</head>\n<body>\n<h1>" + title + "</h1>\n";
    html += "<p>White: <b>" + viewer::html_escape(page.white) + "</b>, black: <b>" +
            viewer::html_escape(page.black) + "</b></p>\n";
    html += "<p>Result: <b>" + viewer::html_escape(page.result) +
            "</b>: " + viewer::html_escape(page.reason) + "</p>\n";
    html += "<p>The game ended at a setup, before there was a board to replay.</p>\n";
    html += "<details><summary>Commands</summary>\n<div>White: <code>" +
            viewer::html_escape(page.white_command) + "</code></div>\n<div>Black: <code>" +
            viewer::html_escape(page.black_command) +
            "</code></div>\n</details>\n</body>\n</html>\n";
    return viewer::put_file_whole(path, html, error);
}

}  // namespace

archived_game started_entry(const match::game_setup &g) {
    archived_game e;
    for (int side = 0; side < 2; ++side) {
        e.tcmove[side] = g.bot_tcmove[side] > 0 ? g.bot_tcmove[side] : g.tcmove;
        e.book[side] = g.book_setup[side];
    }
    e.margin = g.margin;
    e.start = utc_text(std::chrono::system_clock::now());
    return e;
}

void finish_entry(archived_game *e, const result_row &row, const match::game_result &r) {
    e->row = row;
    e->record = r.record;
    e->move_seconds = r.move_seconds;
    const viewer::board_track boards = viewer::track_boards(r.record);
    e->start_board = boards.start;
    e->board_changes = boards.changes;
    e->end = utc_text(std::chrono::system_clock::now());
}

bool wants_game_files(const options &o, const result_row &row) {
    return o.pages || (o.keep != options::keep_folders::none && match::is_fault(row.reason));
}

bool write_game_files(const fs::path &out, const result_row &row,
                      const std::vector<std::string> &record, int games,
                      const std::string &analysis_json) {
    const fs::path record_path = out / (game_name(row.game, games) + ".txt");
    std::string text, error;
    for (const auto &line : record) text += line + "\n";
    if (!viewer::put_file_whole(record_path, text, &error)) {
        fprintf(stderr, "arena: %s\n", error.c_str());
        return false;
    }
    viewer::game_page_info page;
    page.white = row.white_name;
    page.black = row.black_name;
    page.white_command = row.white;
    page.black_command = row.black;
    const viewer::game_outcome ending =
        viewer::ending_outcome(row.winner, match::end_reason_name(row.reason), row.detail);
    page.result = ending.result;
    page.reason = ending.reason;
    page.analysis_json = analysis_json;
    std::string page_error;
    const fs::path page_path = viewer::page_path_for(record_path);
    // A game that ended at a setup has no board to replay: its page says what was answered.
    if (record.size() < 2 ? !write_setup_end_page(page_path, page, row, games, &page_error)
                          : !viewer::write_game_page(record_path, page_path, page, &page_error))
        fprintf(stderr, "arena: no page for %s: %s\n", record_path.c_str(), page_error.c_str());
    return true;
}

}  // namespace arena
