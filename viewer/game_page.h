// One self-contained HTML page that replays a game: the board drawn as inline SVG, the positions
// worked out here by the board core and embedded as data, and a small script that only shows
// them (no rule logic, no network, no other file).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/game_record.h"

namespace viewer {

// Text put into HTML: & < > " as their entities.
std::string html_escape(std::string_view s);

// The squares of the frozen pieces of both sides on p, as a JSON array of square numbers.
std::string frozen_squares_json(const position &p);

// What the record does not say. Empty result and reason are worked out from the final
// position where it shows them (a rabbit home, no rabbits left), else shown as not given.
struct game_page_info {
    std::string white;  // player names or commands
    std::string black;
    std::string result;  // for example "white wins", "1-0", "draw"
    std::string reason;  // for example "goal", "illegal move: Ed2x"
    std::string title;   // page title; default "WHITE vs BLACK"
    // When not empty: the commands that played, shown in the page's details below the names.
    std::string white_command = {}, black_command = {};
    // For a page served beside its game (record2html leaves these as they are, and its pages
    // open at the start, white at the bottom, with no link): the page opens at the last
    // position, with the board turned round for black, and a link back to where it came from.
    bool open_at_end = false;
    bool flipped = false;
    std::string back_href = {}, back_text = {};
    // A word on how the game was played, shown with its outcome ("white took back 2 turns").
    std::string note = {};
    // When not empty: the game's analysis (a JSON object, as the analysis library describes
    // it), carried in the page data as "analysis".
    std::string analysis_json = {};
    // The referee's verdict on a line it refused (record_verdict::text), shown above the board;
    // make_game_page and write_game_page fill it in.
    std::string refused = {};
    // The page's icon (a link in its head), for a page whose server has none to give.
    std::string icon_href = {};
};

// The game as the page's script reads it (a JSON object): names, outcome, the traps, the board
// after the setups and every turn with its steps, boards and captures.
std::string game_data_json(const game_record &rec, const replayed_game &game,
                           const game_page_info &info);

// The same for a game that grows turn by turn: the JSON of each turn is kept in *turns between
// calls, and only the turns from the last one kept onwards are made again. For one game whose
// record only grows; start with *turns empty.
std::string game_data_json(const game_record &rec, const replayed_game &game,
                           const game_page_info &info, std::vector<std::string> *turns);

// The page for a game already read and replayed.
std::string game_page_html(const game_record &rec, const replayed_game &game,
                           const game_page_info &info);

// Reads the game out of record text and renders its page into *html, the game shown up to the
// first move line the referee refuses (judge_moves), if any, and its verdict on the page. Returns
// false and sets *error when the text holds no game.
bool make_game_page(std::string_view record_text, const game_page_info &info, std::string *html,
                    std::string *error);

// Reads the file at record_path and the game out of it. Returns false and sets *error when the
// file cannot be read or holds no game.
bool read_game_file(const std::filesystem::path &record_path, game_record *rec, std::string *error);

// Reads the record at record_path and writes its page to html_path. Returns false and sets
// *error (when given) if the record cannot be read, holds no game, or the page cannot be
// written.
bool write_game_page(const std::filesystem::path &record_path,
                     const std::filesystem::path &html_path, const game_page_info &info,
                     std::string *error = nullptr);

// The page's file name beside a record: "game-0001.txt" gives "game-0001.html".
std::filesystem::path page_path_for(const std::filesystem::path &record_path);

}  // namespace viewer
