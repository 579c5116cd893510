// The hint: seeker's progress table read back, a hint given through the API on a real server
// (from the start of the turn, legal there, the game and its files untouched, no scratch folder
// left), its refusals and its bounds; then the play page in headless Chromium: a hint shown and
// drawn without changing the game, and the replay page of a finished game.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "match/referee.h"
#include "notation/reader.h"
#include "notation/record.h"
#include "notation/replay.h"
#include "play/win_curve.h"
#include "server/hint.h"
#include "tests/server_player.h"
#include "tests/server_process.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::read_file;
using testing_support::roller_path;
using testing_support::run_in;
using testing_support::scratch_left;
using testing_support::server_process;
using testing_support::temp_dir;
using testing_support::write_file;
using namespace testing_support::player;

TEST(HintLog, TheLastCompletedRowOfSeekersTable) {
    const std::string header =
        "\n - - - -\n\nDepth   Elapsed      Knps    Eval  Main Line\n"
        "-----  --------  --------  ------  ------------------------------------------\n";
    struct log_case {
        const char *name;
        std::string log;
        bool found;
        int depth, score;
        const char *line;
    };
    const log_case cases[] = {
        {"cut by time: the row before the aborted one",
         header + "    2       0.0     812.3      14  e2-e3 d2-d3 \n"
                  "    3       0.1    1203.9      -7  e2-e3 d2-d3 e7-e6 \n"
                  "   --       2.0    1500.0      --  e2-e3 d2-d3 e7-e6 \n"
                  "   --    node count = 3000000\n\nApplying this move: Ee2n Dd2n\n",
         true, 3, -7, "e2-e3 d2-d3 e7-e6"},
        {"a decided game: a score wider than its column",
         header + "    2       0.0       1.0  -9999999  \n", true, 2, -9999999, ""},
        {"two requests in one log: the later one's",
         header + "    5       0.3     9.0     120  a2-a3 \n" + header +
             "    4       0.2     9.0      -3  b2-b3 \n",
         true, 4, -3, "b2-b3"},
        {"no completed iteration",
         header + "   --       0.0       0.0      --  \n   --    node count = 0\n", false, 0, 0,
         ""},
        {"no table at all", "Applying this move: Ee2n\n", false, 0, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        play::search_row row;
        ASSERT_EQ(play::last_search_row(c.log, &row), c.found);
        if (!c.found) continue;
        EXPECT_EQ(row.depth, c.depth);
        EXPECT_EQ(row.score, c.score);
        EXPECT_EQ(row.line, c.line);
    }
}

// The position after the record's lines, the next turn not begun, as the bots replay them.
position position_after(const std::vector<std::string> &lines) {
    std::vector<position> history(lines.size() + 1);
    record_replay r(history);
    for (const std::string &line : lines) {
        std::string rest = line.substr(line.find(' ') + 1);
        if (is_setup_label(line.substr(0, 2))) {
            r.setup(rest.data(), 0);
            continue;
        }
        std::vector<std::string> words = split_words(line);
        std::vector<char *> tok;
        for (std::string &w : words) tok.push_back(w.data());
        r.current()->steps = 0;
        r.move(static_cast<int>(tok.size()), tok.data(), 0);
    }
    position p = *r.current();
    p.steps = 0;
    p.his = nullptr;
    return p;
}

TEST(HintWords, TheChanceFromThePersonsSideAndTheLineInTheMovesNotation) {
    const std::string white = "1w Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2";
    const std::string black = "1b ra8 rb8 rc8 rd8 re8 rf8 rg8 rh8 ha7 db7 cc7 ed7 me7 cf7 dg7 hh7";
    const std::string table =
        "Depth   Elapsed      Knps    Eval  Main Line\n"
        "-----  --------  --------  ------  -----------------------------\n";
    const auto percent = [](double chance) { return std::to_string(std::lround(100 * chance)); };
    struct case_t {
        const char *name;
        std::vector<std::string> record;  // before the person's turn
        std::string due, answer, row;
        std::string text, line;
        double chance;
    } const cases[] = {
        {"white, ahead",
         {white, black},
         "2w",
         "Ee2n Ee3n Md2n Md3n",
         "    8       0.0   15880.7     234  e2-e3 e3-e4 d2-d3 d3-d4 e7-e6 e6-e5 d7-d6 d6-d5 \n",
         "seeker would play Ee2n Ee3n Md2n Md3n (about " + percent(play::white_chance(234)) +
             " % to win for you: score 234, searched 8 steps deep)",
         "2w Ee2n Ee3n Md2n Md3n, 2b me7s me6s ed7s ed6s",
         play::white_chance(234)},
        {"black, behind: the chance is black's, a partial turn cut",
         {white, black, "2w Ee2n Ee3n Md2n Md3n"},
         "2b",
         "me7s me6s ed7s ed6s",
         "    6       0.0   15880.7     -90  e7-e6 e6-e5 d7-d6 d6-d5 e4-f4 d4-c4 \n",
         "seeker would play me7s me6s ed7s ed6s (about " + percent(1 - play::white_chance(90)) +
             " % to win for you: score -90, searched 6 steps deep)",
         "2b me7s me6s ed7s ed6s",
         1 - play::white_chance(90)},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.name);
        play::hint_question q;
        q.due = c.due;
        q.start = position_after(c.record);
        match::run_end end;
        const play::hint_answer a =
            play::hint_body(q, match::reply_of(c.answer + "\n", end), table + c.row);
        ASSERT_EQ(a.status, 200) << a.body.dump();
        EXPECT_EQ(a.body["text"], c.text);
        EXPECT_EQ(a.body["line"], c.line);
        EXPECT_DOUBLE_EQ(a.body["chance"].get<double>(), c.chance);
    }
    // The person's side is what counts: the same score is a good chance for either.
    EXPECT_GT(play::white_chance(234), 0.6);
    EXPECT_LT(play::white_chance(-234), 0.4);
}

// Names and sizes of the files below a folder.
std::map<std::string, uintmax_t> files_below(const fs::path &dir) {
    std::map<std::string, uintmax_t> out;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        out[fs::relative(e.path(), dir).string()] = e.is_regular_file() ? e.file_size() : 0;
    return out;
}

// A server whose hints (and their scratch folders) go to a temporary folder of the test's.
struct hint_server {
    temp_dir dir;
    std::unique_ptr<server_process> server;
    explicit hint_server(std::vector<std::string> extra = {}) {
        fs::create_directories(dir / "tmp");
        const char *old = getenv("TMPDIR");
        const std::string saved = old ? old : "";
        setenv("TMPDIR", (dir / "tmp").c_str(), 1);
        extra.insert(extra.end(), {"--hint-seconds", "1"});
        server = std::make_unique<server_process>(dir / "games", extra);
        if (old)
            setenv("TMPDIR", saved.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    int port() const { return server->port(); }
};

// Whether the referee takes `move` after the record's lines.
std::string refused_after(const std::vector<std::string> &record, const std::string &move) {
    match::referee ref;
    for (size_t i = 0; i < record.size(); ++i) {
        const std::string rest = record[i].substr(record[i].find(' ') + 1);
        const match::verdict v = i < 2 ? ref.setup(static_cast<int>(i), rest) : ref.play(rest);
        if (!v.legal) return "record refused at " + record[i];
    }
    const match::verdict v = ref.play(move);
    return v.legal ? "" : v.why;
}

TEST(HintApi, AHintIsSeekersTurnAndLeavesTheGameAsItWas) {
    hint_server s;
    ASSERT_GT(s.port(), 0) << s.server->first_line();
    api a(s.port());
    json g = start_game(a, "roller", "white");
    ASSERT_FALSE(g.is_null()) << gave_up;
    const std::string id = g["id"], path = game_path(id);
    const fs::path folder = s.dir / "games" / id;
    const std::string record_before = read_file(folder / "record.txt");
    const std::string settings_before = read_file(folder / "settings.json");
    const auto files_before = files_below(folder);

    reply h = a.post(path + "/hint", std::string(), "application/json");
    ASSERT_EQ(h.status, 200) << h.body.dump() << h.error;
    const std::string move = h.body["move"];
    EXPECT_EQ(refused_after(g["record"], move), "") << move;
    EXPECT_EQ(h.body["due"], g["due"]);
    EXPECT_EQ(h.body["version"], g["version"]);
    EXPECT_EQ(h.body["from_turn_start"], false);
    EXPECT_EQ(h.body["note"], "");
    EXPECT_GE(h.body["depth"].get<int>(), 2);
    EXPECT_TRUE(h.body["score"].is_number_integer());
    EXPECT_EQ(h.body["line"].get<std::string>().rfind(g["due"].get<std::string>() + " " + move, 0),
              0u)
        << h.body["line"];
    EXPECT_NE(h.body["text"].get<std::string>().find(" % to win for you"), std::string::npos);
    EXPECT_NE(h.body["text"].get<std::string>().find(move), std::string::npos);
    // The steps to draw are the move's, from the position on the board.
    const json &steps = h.body["steps"];
    ASSERT_GE(steps.size(), 1u);
    ASSERT_LE(steps.size(), 4u);
    const std::string board = g["turn"]["board"];
    EXPECT_EQ(std::string(1, board[steps[0]["f"].get<int>()]), steps[0]["p"]);

    // Nothing of the game changed: its version, record, settings and files, and its bot was
    // not asked; no scratch folder is left.
    const reply after = a.get(path);
    EXPECT_EQ(after.body["version"], g["version"]);
    EXPECT_EQ(after.body["record"], g["record"]);
    EXPECT_EQ(after.body["thinking"], false);
    EXPECT_EQ(read_file(folder / "record.txt"), record_before);
    EXPECT_EQ(read_file(folder / "settings.json"), settings_before);
    EXPECT_EQ(files_below(folder), files_before);
    EXPECT_EQ(scratch_left(s.dir.path()), 0);

    // With a unit played, the hint is still from the start of the turn, and says so; the unit
    // stays.
    const std::string unit = g["turn"]["legal"][0]["text"];
    const reply played = a.post(path + "/unit", json{{"unit", unit}});
    ASSERT_EQ(played.status, 200);
    h = a.post(path + "/hint", json::object());
    ASSERT_EQ(h.status, 200) << h.body.dump();
    EXPECT_EQ(h.body["from_turn_start"], true);
    EXPECT_FALSE(h.body["note"].get<std::string>().empty());
    EXPECT_EQ(refused_after(g["record"], h.body["move"]), "");
    const reply still = a.get(path);
    EXPECT_EQ(still.body["version"], played.body["version"]);
    EXPECT_EQ(still.body["turn"]["units"], played.body["turn"]["units"]);
}

TEST(HintApi, RefusedWhereNoHintIsDueOrTooManyAreAsked) {
    temp_dir bots;
    // A roller slow enough that its turn lasts while hints are asked.
    write_file(bots / "slow.sh", "#!/bin/sh\nsleep 3\nexec " + roller_path() + " -b -r \"$@\"\n");
    fs::permissions(bots / "slow.sh", fs::perms::owner_all);
    write_file(bots / "bots.txt", "roller 2 roller " + roller_path() +
                                      " -b -r {seed}\nslow 5 'slow roller' ./slow.sh {seed}\n");
    hint_server s({"--bots", (bots / "bots.txt").string()});
    ASSERT_GT(s.port(), 0) << s.server->first_line();
    api a(s.port());

    // Games at the person's turn, and games where no hint is due.
    std::vector<std::string> playing;
    for (int i = 0; i < 3; ++i) {
        const json g = start_game(a, "roller", "white");
        ASSERT_FALSE(g.is_null()) << gave_up;
        playing.push_back(g["id"]);
    }
    const reply setup_due = a.post("/api/games", json{{"bot", "roller"}, {"colour", "white"}});
    ASSERT_EQ(setup_due.status, 201);
    const reply bots_turn = a.post("/api/games", json{{"bot", "slow"}, {"colour", "black"}});
    ASSERT_EQ(bots_turn.status, 201);
    const json over = start_game(a, "roller", "black");
    ASSERT_FALSE(over.is_null()) << gave_up;
    ASSERT_EQ(a.post(game_path(over["id"]) + "/resign", json::object()).status, 200);

    struct refusal {
        const char *name;
        std::string path;
        httplib::Headers headers;
        int status;
        const char *error;
    };
    const std::string port = std::to_string(s.port());
    const refusal cases[] = {
        {"an unknown game", game_path(std::string(32, 'b')) + "/hint", {}, 404, "no such game"},
        {"the person's setup due", game_path(setup_due.body["id"]) + "/hint", {}, 409, "setups"},
        {"the bot's turn", game_path(bots_turn.body["id"]) + "/hint", {}, 409, "not your turn"},
        {"a game over", game_path(over["id"]) + "/hint", {}, 409, "over"},
        {"another origin",
         game_path(playing[0]) + "/hint",
         {{"Origin", "http://evil.example"}},
         403,
         "origin"},
        {"another Host",
         game_path(playing[0]) + "/hint",
         {{"Host", "evil.example:" + port}},
         403,
         "Host"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const reply r = a.post(c.path, "{}", "application/json", c.headers);
        EXPECT_EQ(r.status, c.status) << r.body.dump();
        EXPECT_NE(r.body.value("error", "").find(c.error), std::string::npos) << r.body.dump();
    }

    // One hint a game at a time, and two over all games: a hint takes a second here, so the
    // requests sent meanwhile find the first ones still being worked out.
    const auto hint_of = [&](const std::string &id) {
        return std::async(std::launch::async, [port = s.port(), id] {
            api b(port);
            return b.post(game_path(id) + "/hint", json::object());
        });
    };
    auto first = hint_of(playing[0]);
    auto second = hint_of(playing[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const reply same_game = a.post(game_path(playing[0]) + "/hint", json::object());
    const reply third_game = a.post(game_path(playing[2]) + "/hint", json::object());
    EXPECT_EQ(same_game.status, 429) << same_game.body.dump();
    EXPECT_NE(same_game.body.value("error", "").find("being worked out"), std::string::npos);
    EXPECT_EQ(third_game.status, 503) << third_game.body.dump();
    EXPECT_NE(third_game.body.value("error", "").find("try again"), std::string::npos);
    EXPECT_EQ(first.get().status, 200);
    EXPECT_EQ(second.get().status, 200);
    // Once they are given, the next one is.
    EXPECT_EQ(a.post(game_path(playing[2]) + "/hint", json::object()).status, 200);
    EXPECT_EQ(scratch_left(s.dir.path()), 0);
}

// A seeker that cannot give a hint: the person is told why, and the game goes on as it was.
TEST(HintApi, ASeekerThatGivesNoMoveGivesAReasonNotAHint) {
    temp_dir bin;
    write_file(bin / "mute.sh", "#!/bin/sh\necho 'no moves today' >&2\nexit 3\n");
    fs::permissions(bin / "mute.sh", fs::perms::owner_all);
    hint_server s({"--hint-seeker", (bin / "mute.sh").string()});
    ASSERT_GT(s.port(), 0) << s.server->first_line();
    api a(s.port());
    const json g = start_game(a, "roller", "white");
    ASSERT_FALSE(g.is_null()) << gave_up;
    const reply h = a.post(game_path(g["id"]) + "/hint", json::object());
    EXPECT_EQ(h.status, 500);
    const std::string why = h.body.value("error", "");
    EXPECT_NE(why.find("seeker gave no hint"), std::string::npos) << why;
    EXPECT_NE(why.find("exit status 3"), std::string::npos) << why;
    EXPECT_NE(why.find("no moves today"), std::string::npos) << why;
    const reply after = a.get(game_path(g["id"]));
    EXPECT_EQ(after.body["version"], g["version"]);
    EXPECT_EQ(after.body["phase"], "play");
    EXPECT_EQ(scratch_left(s.dir.path()), 0);
}

TEST(HintBrowser, AHintShownAndTheGameUnchangedAndAFinishedGamesReplay) {
    const std::string node = BOTS_NODE;
    const fs::path browser_dir = BOTS_BROWSER_DIR;
    ASSERT_EQ(testing_support::browser_missing(node, browser_dir), "");
    hint_server s;
    ASSERT_GT(s.port(), 0) << s.server->first_line();
    const std::string url = "http://127.0.0.1:" + std::to_string(s.port()) + "/";
    const auto r = run_in(browser_dir, node, {(browser_dir / "hint_probe.mjs").string(), url}, 300);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("requests=0 errors=0"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
    for (const char *check :
         {"a hint is shown", "the hint's steps are drawn", "the board is not changed",
          "the game is not changed", "the hint clears when the position changes",
          "a link to the rules", "the replay opens at the last position",
          "the replay is turned round for black", "the replay links back to the games",
          "the link leads to the list of games"})
        EXPECT_NE(r.out.find(std::string("ok ") + check + "\n"), std::string::npos) << check << "\n"
                                                                                    << r.out;
}

}  // namespace
