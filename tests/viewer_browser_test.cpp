// A generated game page opened in headless Chromium and checked from the outside: what it draws
// after key presses, clicks and the slider is compared with the positions the board core
// computes from the record. Leaves a screenshot among the test artifacts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/make_move.h"
#include "core/position.h"
#include "core/rules.h"
#include "notation/reader.h"
#include "notation/replay.h"
#include "tests/support/run.h"
#include "viewer/game_page.h"

namespace {

using testing_support::read_file;
using testing_support::run_in;
using testing_support::temp_dir;
using testing_support::write_file;

// The board as the core draws it (display_position), as 64 characters from a8 to h1.
std::string drawn_board(const position &p) {
    char *text = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&text, &size);
    display_position(&p, f);
    fclose(f);
    std::string out;
    for (size_t i = 0; i < size; ++i)
        if (text[i] != ' ' && text[i] != '\n') out += text[i];
    free(text);
    return out;
}

// Every position of the game as the bots' driver replays it, and the move of every turn.
struct core_game {
    std::vector<position> positions;  // [0] after the setups, [k] after turn k
    std::vector<move_t> moves;        // [k - 1] the move of turn k
    std::vector<std::string> lines;   // [k - 1] the record line of turn k
};

core_game replay_with_core(const std::string &record) {
    core_game g;
    std::vector<position> history(
        static_cast<size_t>(std::count(record.begin(), record.end(), '\n')) + 2);
    record_replay game(history);
    std::string piece;  // the line being replayed
    replay_hooks hooks;
    hooks.on_piece = [&](const char *s, int len) {
        piece.assign(s, static_cast<size_t>(len));
        if (!piece.empty() && piece.back() == '\n') piece.pop_back();
    };
    hooks.on_move = [&](int steps, int) {
        g.moves.push_back(game.current()->last_move);  // the move make_move kept
        g.lines.push_back(piece);
        return steps > 0;  // a pass keeps the move before it: no game here has one
    };
    std::string text = record;
    FILE *f = fmemopen(text.data(), text.size(), "r");
    const replay_end end = replay_record(f, game, hooks);
    fclose(f);
    EXPECT_EQ(end.kind, replay_end::end_of_record) << "line " << end.line_no;
    for (const position *p = game.start(); p <= game.current(); ++p) {
        g.positions.push_back(*p);
        g.positions.back().steps = 0;
        g.positions.back().his = nullptr;  // the history goes with this call
    }
    return g;
}

// The board after the first `steps` steps of turn k.
std::string board_within_turn(const core_game &g, int k, int steps) {
    move_t part = g.moves[k - 1];
    part.steps = steps;
    position p;
    make_move(&g.positions[k - 1], &p, part);
    return drawn_board(p);
}

struct probe_line {
    std::string action;
    int turn = -1, slider = -1, arrows = -1, ghosts = -1;
    std::string board, traps;
};

std::vector<probe_line> parse_probe(const std::string &out) {
    std::vector<probe_line> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("requests=", 0) == 0) continue;
        std::istringstream words(line);
        probe_line p;
        words >> p.action;
        std::string w;
        while (words >> w) {
            const size_t eq = w.find('=');
            const std::string key = w.substr(0, eq), value = w.substr(eq + 1);
            if (key == "board")
                p.board = value;
            else if (key == "traps")
                p.traps = value;
            else if (key == "turn")
                p.turn = value == "none" ? -2 : std::stoi(value);
            else if (key == "slider")
                p.slider = std::stoi(value);
            else if (key == "arrows")
                p.arrows = std::stoi(value);
            else if (key == "ghosts")
                p.ghosts = std::stoi(value);
        }
        lines.push_back(p);
    }
    return lines;
}

TEST(ViewerBrowser, PageShowsWhatTheBoardCoreComputes) {
    const std::string node = BOTS_NODE;
    const std::filesystem::path browser_dir = BOTS_BROWSER_DIR;
    ASSERT_EQ(testing_support::browser_missing(node, browser_dir), "");

    const std::string record = read_file(std::string(BOTS_VIEWER_DATA) + "/seeker-roller.txt");
    const core_game g = replay_with_core(record);
    const int n = static_cast<int>(g.moves.size());
    ASSERT_GT(n, 6);
    // The chosen turn: the first with a capture and at least two steps, so stepping back
    // inside it shows a board of its own.
    int k = 0;
    for (int i = 1; i <= n && k == 0; ++i)
        if (g.lines[i - 1].find('x') != std::string::npos && g.moves[i - 1].steps > 1) k = i;
    ASSERT_GT(k, 1);
    const int steps_k = g.moves[k - 1].steps;
    auto board = [&](int turn) { return drawn_board(g.positions[turn]); };
    auto steps = [&](int turn) { return turn == 0 ? 0 : g.moves[turn - 1].steps; };

    temp_dir dir;
    write_file(dir / "game.txt", record);
    viewer::game_page_info info{"seeker -d 4 -r 5", "roller -b -r 5", "", "", ""};
    std::string error;
    ASSERT_TRUE(viewer::write_game_page(dir / "game.txt", dir / "game.html", info, &error))
        << error;
    const std::filesystem::path shot = std::filesystem::path(BOTS_ARTIFACT_DIR) / "viewer-page.png";
    std::filesystem::create_directories(shot.parent_path());
    std::filesystem::remove(shot);

    struct expectation {
        std::string action;
        int turn;
        std::string board;
        int arrows;
    };
    const int slider_to = n / 2;
    auto label_of = [&](int turn) {
        return g.lines[turn - 1].substr(0, g.lines[turn - 1].find(' '));
    };
    const std::vector<expectation> script = {
        {"load", 0, board(0), 0},
        {"key:ArrowRight", 1, board(1), steps(1)},
        {"key:ArrowRight", 2, board(2), steps(2)},
        {"key:ArrowLeft", 1, board(1), steps(1)},
        {"click:" + std::to_string(k), k, board(k), steps_k},
        {"key:Shift+ArrowLeft", k, board_within_turn(g, k, steps_k - 1), steps_k - 1},
        {"key:Shift+ArrowRight", k, board(k), steps_k},
        {"key:Shift+ArrowRight", k + 1, board_within_turn(g, k + 1, 1), 1},
        {"key:ArrowLeft", k, board(k), steps_k},
        {"slider:" + std::to_string(slider_to), slider_to, board(slider_to), steps(slider_to)},
        {"key:End", n, board(n), steps(n)},
        {"key:ArrowRight", n, board(n), steps(n)},
        {"key:Home", 0, board(0), 0},
        {"key:ArrowLeft", 0, board(0), 0},
        {"button:next", 1, board(1), steps(1)},
        // An address names a position by its number or a turn by its record label.
        {"open:" + std::to_string(slider_to), slider_to, board(slider_to), steps(slider_to)},
        {"open:" + label_of(k + 1), k + 1, board(k + 1), steps(k + 1)},
        {"open:1b", 0, board(0), 0},
        {"click:" + std::to_string(k), k, board(k), steps_k},
        {"shot:" + shot.string(), k, board(k), steps_k},
    };
    std::vector<std::string> args = {(browser_dir / "page_probe.mjs").string(),
                                     (dir / "game.html").string()};
    for (size_t i = 1; i < script.size(); ++i) args.push_back(script[i].action);

    const auto r = run_in(browser_dir, node, args, 120);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("requests=0 errors=0"), std::string::npos) << r.out;
    const std::vector<probe_line> seen = parse_probe(r.out);
    ASSERT_EQ(seen.size(), script.size()) << r.out;
    for (size_t i = 0; i < script.size(); ++i) {
        const expectation &e = script[i];
        SCOPED_TRACE("after " + e.action);
        EXPECT_EQ(seen[i].turn, e.turn);
        EXPECT_EQ(seen[i].slider, e.turn);
        EXPECT_EQ(seen[i].board, e.board);
        EXPECT_EQ(seen[i].arrows, e.arrows);
    }
    // The traps are drawn where the rules put them, whatever the page shows.
    std::string traps(64, '-');
    for_each_square(TRAP_SQUARES, [&](int sq) { traps[sq] = 'x'; });
    for (const probe_line &line : seen) EXPECT_EQ(line.traps, traps) << "after " << line.action;
    // The chosen turn shows its captured pieces fading on their traps.
    EXPECT_GT(seen[4].ghosts, 0);

    const std::string png = read_file(shot);
    ASSERT_GT(png.size(), 10000u);
    EXPECT_EQ(png.substr(0, 4), "\x89PNG");
}

// The pieces of a page drawn as pictures of their animals, legible on every square, or as
// letters when the reader chooses so (pieces_probe.mjs says what it checks), at the desktop's
// size and a phone's. Leaves a screenshot of each among the test artifacts.
TEST(ViewerBrowser, PiecesArePicturesOrLetters) {
    const std::string node = BOTS_NODE;
    const std::filesystem::path browser_dir = BOTS_BROWSER_DIR;
    ASSERT_EQ(testing_support::browser_missing(node, browser_dir), "");
    temp_dir dir;
    write_file(dir / "game.txt", read_file(std::string(BOTS_VIEWER_DATA) + "/seeker-roller.txt"));
    std::string error;
    ASSERT_TRUE(viewer::write_game_page(dir / "game.txt", dir / "game.html", {}, &error)) << error;
    const std::filesystem::path shots = BOTS_ARTIFACT_DIR;
    std::filesystem::create_directories(shots);
    const auto r = run_in(
        browser_dir, node,
        {(browser_dir / "pieces_probe.mjs").string(), (dir / "game.html").string(), shots.string()},
        120);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("requests=0 errors=0"), std::string::npos) << r.out;
}

}  // namespace
