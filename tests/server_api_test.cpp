// playserver through its JSON API, as a page uses it: a real server on a free loopback port,
// games played to their end against roller, illegal units and bad requests refused without
// changing anything, a server killed mid-game and started again, and many games at once.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "match/referee.h"
#include "notation/reader.h"
#include "play/offered_bots.h"
#include "tests/server_player.h"
#include "tests/server_process.h"
#include "tests/support/run.h"
#include "viewer/game_record.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::read_file;
using testing_support::roller_path;
using testing_support::server_process;
using namespace testing_support::player;
using testing_support::temp_dir;
using testing_support::write_file;

// "" when every line of the record is accepted by the referee and its end is the one given.
std::string check_record(const std::vector<std::string> &record, const json &end) {
    // One referee takes the whole record, since each turn is judged on the board the earlier lines
    // left. The result is a text rather than a gtest failure, so a caller compares it with "" and
    // a mismatch prints the reason.
    match::referee ref;
    match::verdict last;
    for (size_t i = 0; i < record.size(); ++i) {
        // A label with no move after it is reported here, before the text behind the label is cut
        // out below.
        const std::vector<std::string> words = split_words(record[i]);
        if (words.size() < 2) return "line without a move: " + record[i];
        // Everything after the first space is the move: "2w Ra2n Ra3n" gives "Ra2n Ra3n".
        std::string rest = record[i].substr(record[i].find(' ') + 1);
        last = i < 2 ? ref.setup(static_cast<int>(i), rest) : ref.play(rest);
        if (!last.legal) return "refused: " + record[i] + ": " + last.why;
        if (i >= 2 && i + 1 < record.size() && last.end != match::end_reason::none)
            return "the game ended before " + record[i + 1];
    }
    const std::string reason = end["reason"];
    // These three ends can be seen on the board, so the referee must find them too. Other ends,
    // such as "resignation" or "no-answer", come from outside the moves.
    const bool by_board = reason == "goal" || reason == "elimination" || reason == "immobilization";
    // Checked in both directions: "goal" while the referee saw no end gives true against false and
    // fails, and so does "resignation" after a last move that ended the game. "resignation" with
    // no end on the board gives false on both sides and passes.
    if (by_board != (last.end != match::end_reason::none))
        return "the record and the end (" + reason + ") do not agree";
    // Both sides agree that the board ended the game; this makes sure they also name the same end.
    if (by_board && reason != match::end_reason_name(last.end)) return "another end: " + reason;
    return "";
}

// The game must be a real answer holding "record": operator[] on a const json does not add a
// missing key, so callers rule out null first.
std::vector<std::string> lines_of(const json &g) {
    return g["record"].get<std::vector<std::string>>();
}

// The record of a game to keep (GET /api/games/ID/record), as the viewer reads its end back:
// "RESULT: REASON", or what was wrong.
std::string kept_outcome(api &a, const std::string &id) {
    const reply kept = a.get("/api/games/" + id + "/record");
    if (kept.status != 200) return "status " + std::to_string(kept.status);
    if (kept.body["name"] != "game-" + id.substr(0, 8) + ".txt") return kept.body.dump();
    viewer::game_record rec;
    std::string error;
    if (!viewer::read_game_record(kept.body["text"].get<std::string>(), &rec, &error)) return error;
    const viewer::game_outcome o = viewer::infer_outcome(rec, viewer::replay(rec));
    return o.result + ": " + o.reason;
}

TEST(ServerApi, AWholeGameAgainstRollerToItsEnd) {
    temp_dir dir;
    server_process server(dir / "games");
    ASSERT_GT(server.port(), 0) << server.first_line();
    EXPECT_NE(server.first_line().find("open http://127.0.0.1:"), std::string::npos);
    api a(server.port());

    const reply bots = a.get("/api/bots");
    ASSERT_EQ(bots.status, 200);
    std::vector<std::string> ids;
    for (const auto &b : bots.body["bots"]) ids.push_back(b["id"]);
    // The offered bots, the site's too, each rated against the others.
    std::vector<std::string> offered;
    for (const auto &b : play::offered_bots([](const std::string &p) { return p; }))
        offered.push_back(b.id);
    EXPECT_EQ(ids, offered);
    for (const auto &b : bots.body["bots"]) {
        EXPECT_EQ(b["rating"]["anchor"], "roller") << b.dump();
        EXPECT_NE(b["rating_text"], "") << b.dump();
    }

    for (const char *colour : {"white", "black"}) {
        SCOPED_TRACE(colour);
        json g = start_game(a, "roller", colour);
        ASSERT_FALSE(g.is_null());
        const std::string id = g["id"];
        EXPECT_EQ(g["human"], colour);
        g = play_to_end(a, id, g);
        ASSERT_FALSE(g.is_null()) << gave_up;
        ASSERT_EQ(g["phase"], "over");
        EXPECT_EQ(check_record(lines_of(g), g["end"]), "");
        // The record on disk is the bots' record of the same game, and the replay page is there.
        std::string disk;
        for (const auto &line : lines_of(g)) disk += line + "\n";
        EXPECT_EQ(read_file(dir / "games" / id / "record.txt"), disk);
        httplib::Client cli("127.0.0.1", server.port());
        const auto page = cli.Get(("/games/" + id + "/replay").c_str());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_NE(page->body.find("game-data"), std::string::npos);
        EXPECT_EQ(kept_outcome(a, id), g["end"]["winner"].get<std::string>() +
                                           " wins: " + g["end"]["text"].get<std::string>());
        // The list names the game as finished.
        const reply list = a.get("/api/games");
        bool listed = false;
        for (const auto &row : list.body["games"])
            if (row["id"] == id) listed = row["phase"] == "over";
        EXPECT_TRUE(listed);
    }
    EXPECT_EQ(server.stop(SIGTERM), 0);
}

// A take-back through the API: the record on disk loses the person's turn and the bot's answer,
// the settings keep what was taken back, and a server started again reads the game as it was
// left, take-back and all; the replay page tells it. Refused in words before any turn.
TEST(ServerApi, ATakeBackIsSavedAndReadBack) {
    temp_dir dir;
    std::string id;
    json kept;
    {
        server_process server(dir / "games");
        ASSERT_GT(server.port(), 0) << server.first_line();
        api a(server.port());
        json g = start_game(a, "roller", "white");
        ASSERT_FALSE(g.is_null());
        id = g["id"];
        const reply early = a.post(game_path(id) + "/takeback", json::object());
        EXPECT_EQ(early.status, 422);
        EXPECT_EQ(early.body.value("error", ""), "you have played no turn to take back yet");
        for (int turn = 0; turn < 2; ++turn) {
            g = play_turn(a, id, g);
            g = wait_for_person(a, id);
            ASSERT_FALSE(g.is_null()) << gave_up;
        }
        const std::vector<std::string> before = lines_of(g);
        ASSERT_EQ(before.size(), 6u);
        const reply back = a.post(game_path(id) + "/takeback", json::object());
        ASSERT_EQ(back.status, 200) << back.body.dump();
        EXPECT_EQ(lines_of(back.body),
                  std::vector<std::string>(before.begin(), before.begin() + 4));
        EXPECT_EQ(back.body["due"], "3w");
        EXPECT_EQ(back.body["taken_back"], "white took back 1 turn");
        std::string disk;
        for (const auto &line : lines_of(back.body)) disk += line + "\n";
        EXPECT_EQ(read_file(dir / "games" / id / "record.txt"), disk + "3w\n");
        const json settings = json::parse(read_file(dir / "games" / id / "settings.json"));
        EXPECT_EQ(settings["taken_back"], json::array({json::array({before[4], before[5]})}));
        kept = back.body;
        EXPECT_EQ(server.stop(SIGTERM), 0);
    }
    server_process again(dir / "games");
    ASSERT_GT(again.port(), 0) << again.first_line();
    api b(again.port());
    const reply read = b.get(game_path(id));
    ASSERT_EQ(read.status, 200);
    EXPECT_EQ(read.body["record"], kept["record"]);
    EXPECT_EQ(read.body["taken_back"], "white took back 1 turn");
    EXPECT_TRUE(read.body["your_turn"]);
    httplib::Client cli("127.0.0.1", again.port());
    const auto page = cli.Get(("/games/" + id + "/replay").c_str());
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("white took back 1 turn"), std::string::npos);
}

TEST(ServerApi, IllegalUnitsAndBadRequestsChangeNothing) {
    temp_dir dir;
    // roller, and a roller slow enough that its turn lasts while a request comes.
    write_file(dir / "slow.sh", "#!/bin/sh\nsleep 2\nexec " + roller_path() + " -b -r \"$@\"\n");
    fs::permissions(dir / "slow.sh", fs::perms::owner_all);
    write_file(dir / "bots.txt", "roller 2 roller " + roller_path() +
                                     " -b -r {seed}\nslow 5 'slow roller' ./slow.sh {seed}\n");
    server_process server(dir / "games",
                          {"--max-games", "2", "--bots", (dir / "bots.txt").string()});
    ASSERT_GT(server.port(), 0) << server.first_line();
    api a(server.port());
    json g = start_game(a, "roller", "white");
    ASSERT_FALSE(g.is_null());
    const std::string id = g["id"], path = game_path(id);
    ASSERT_EQ(g["your_turn"], true);
    const std::string host = "127.0.0.1:" + std::to_string(server.port());

    struct bad_case {
        const char *name;
        std::string method, path, body, type;
        httplib::Headers headers;
        int status;
        const char *error;  // part of the error text
    };
    const std::string unknown = std::string(32, 'a');
    const bad_case cases[] = {
        {"malformed JSON",
         "POST",
         path + "/unit",
         "{\"unit\": ",
         "application/json",
         {},
         400,
         "not valid JSON"},
        {"a body that is no object",
         "POST",
         path + "/unit",
         "[1]",
         "application/json",
         {},
         400,
         "object"},
        {"a missing field", "POST", path + "/unit", "{}", "application/json", {}, 400, "unit"},
        {"a field of the wrong type",
         "POST",
         path + "/unit",
         "{\"unit\": 5}",
         "application/json",
         {},
         400,
         "string"},
        {"an illegal unit",
         "POST",
         path + "/unit",
         "{\"unit\": \"Ra1s\"}",
         "application/json",
         {},
         422,
         "not a legal unit"},
        {"a push by nobody",
         "POST",
         path + "/unit",
         "{\"unit\": \"ra7s Ra2n\"}",
         "application/json",
         {},
         422,
         "not a legal unit"},
        {"finishing before any step",
         "POST",
         path + "/finish",
         "",
         "application/json",
         {},
         422,
         "no step"},
        {"undo before any step",
         "POST",
         path + "/undo",
         "",
         "application/json",
         {},
         422,
         "no unit"},
        {"a setup after the setups",
         "POST",
         path + "/setup",
         "{\"setup\": \"Ra1\"}",
         "application/json",
         {},
         409,
         "setups are over"},
        {"an unknown game", "GET", game_path(unknown), "", "", {}, 404, "no such game"},
        {"a move in an unknown game",
         "POST",
         game_path(unknown) + "/unit",
         "{\"unit\": \"Ra2n\"}",
         "application/json",
         {},
         404,
         "no such game"},
        {"a game named like a path", "GET", "/api/games/..%2F..%2Fetc", "", "", {}, 404, "no such"},
        {"a replay of a path",
         "GET",
         "/games/..%2Fsettings.json/replay",
         "",
         "",
         {},
         404,
         "no such"},
        {"a game named by a short id", "GET", "/api/games/abc", "", "", {}, 404, "no such game"},
        {"an unknown bot",
         "POST",
         "/api/games",
         "{\"bot\": \"/bin/sh\"}",
         "application/json",
         {},
         422,
         "no bot"},
        {"an unknown colour",
         "POST",
         "/api/games",
         "{\"bot\": \"roller\", \"colour\": \"red\"}",
         "application/json",
         {},
         422,
         "colour"},
        {"a body over the limit",
         "POST",
         path + "/unit",
         "{\"unit\": \"" + std::string(5000, 'x') + "\"}",
         "application/json",
         {},
         413,
         "bytes"},
        {"a form instead of JSON",
         "POST",
         path + "/unit",
         "unit=Ra2n",
         "application/x-www-form-urlencoded",
         {},
         415,
         "application/json"},
        {"another Host",
         "GET",
         path,
         "",
         "",
         {{"Host", "evil.example:" + std::to_string(server.port())}},
         403,
         "Host"},
        {"another port in Host", "GET", path, "", "", {{"Host", "127.0.0.1:1"}}, 403, "Host"},
        {"another origin",
         "POST",
         path + "/unit",
         "{\"unit\": \"Ra2n\"}",
         "application/json",
         {{"Origin", "http://evil.example"}},
         403,
         "origin"},
        {"a page from a file",
         "POST",
         path + "/resign",
         "",
         "application/json",
         {{"Origin", "null"}},
         403,
         "origin"},
        {"an unknown call", "GET", "/api/nothing", "", "", {}, 404, "no such"},
    };
    const reply before = a.get(path);
    const std::string record_before = read_file(dir / "games" / id / "record.txt");
    const std::string settings_before = read_file(dir / "games" / id / "settings.json");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        httplib::Client cli("127.0.0.1", server.port());
        const auto r = c.method == "GET"
                           ? cli.Get(c.path.c_str(), c.headers)
                           : cli.Post(c.path.c_str(), c.headers, c.body, c.type.c_str());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
        const json body = json::parse(r->body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << r->body;
        EXPECT_NE(body.value("error", "").find(c.error), std::string::npos) << r->body;
    }
    const reply after = a.get(path);
    EXPECT_EQ(after.body["version"], before.body["version"]);
    EXPECT_EQ(after.body["turn"], before.body["turn"]);
    EXPECT_EQ(read_file(dir / "games" / id / "record.txt"), record_before);
    EXPECT_EQ(read_file(dir / "games" / id / "settings.json"), settings_before);
    // The Host of a loopback name and a page of this server are welcome.
    EXPECT_EQ(a.get(path, {{"Host", "localhost:" + std::to_string(server.port())}}).status, 200);
    EXPECT_EQ(a.get(path, {{"Origin", "http://" + host}}).status, 200);

    // Not the person's turn: the bot's setup is due in a game where the person is black.
    const reply black = a.post("/api/games", json{{"bot", "slow"}, {"colour", "black"}});
    ASSERT_EQ(black.status, 201);
    const std::string black_id = black.body["id"];
    EXPECT_EQ(black.body["thinking"], true);
    const reply early = a.post(game_path(black_id) + "/setup", json{{"setup", "ra7"}});
    EXPECT_EQ(early.status, 409);
    EXPECT_NE(early.body.value("error", "").find("not your turn"), std::string::npos);
    // Two games are running: the server is full until one ends.
    const reply full = a.post("/api/games", json{{"bot", "roller"}});
    EXPECT_EQ(full.status, 503);
    EXPECT_NE(full.body.value("error", "").find("full"), std::string::npos);
    ASSERT_EQ(a.post(game_path(black_id) + "/resign", json::object()).status, 200);
    const reply over = a.post(game_path(black_id) + "/undo", json::object());
    EXPECT_EQ(over.status, 409);
    EXPECT_EQ(a.get(game_path(black_id)).body["end"]["reason"], "resignation");
    // Given up before any setup: the record holds only how it ended.
    EXPECT_EQ(a.get(game_path(black_id) + "/record").body["text"],
              match::end_word(0, match::end_reason::resignation) + "\n");
    EXPECT_EQ(a.get("/api/games/" + std::string(32, 'a') + "/record").status, 404);
    EXPECT_EQ(a.post("/api/games", json{{"bot", "roller"}}).status, 201);
}

// A bot gets its three standard streams and nothing else of the server: not the connection of a
// person whose page keeps it open (which would leave the page waiting on it once the server is
// gone).
TEST(ServerApi, ABotHoldsNoDescriptorOfTheServer) {
    temp_dir dir;
    write_file(dir / "bots.txt", std::string("fds 5 fds ") + BOTS_FD_BOT_PATH + "\n");
    server_process server(dir / "games", {"--bots", (dir / "bots.txt").string()});
    ASSERT_GT(server.port(), 0) << server.first_line();
    // A person's connection, kept alive while the bot starts.
    httplib::Client kept("127.0.0.1", server.port());
    // Without keep-alive the connection would close after the first answer, and no open one would
    // be left for the bot to inherit.
    kept.set_keep_alive(true);
    const auto bots = kept.Get("/api/bots");
    ASSERT_TRUE(bots);
    ASSERT_EQ(bots->status, 200);
    api a(server.port());
    const reply c = a.post("/api/games", json{{"bot", "fds"}, {"colour", "black"}});
    ASSERT_EQ(c.status, 201);  // the bot sets up first
    const std::string id = c.body["id"];
    const json g = wait_for_person(a, id);  // the bot answers nothing: the game ends
    ASSERT_FALSE(g.is_null()) << gave_up;
    EXPECT_EQ(g["end"]["reason"], "no-answer");
    // One number per line for standard input, output and error; an inherited descriptor would add
    // a further line.
    EXPECT_EQ(read_file(dir / "games" / id / "bot" / "fds.txt"), "0\n1\n2\n");
    EXPECT_TRUE(kept.Get("/api/bots"));  // the kept connection was open all along
}

TEST(ServerApi, AServerKilledMidGameBringsTheGameBack) {
    temp_dir dir;
    // A bot slow enough to be killed while it thinks.
    write_file(dir / "slow.sh", "#!/bin/sh\nsleep 1\nexec " + roller_path() + " -b -r \"$@\"\n");
    fs::permissions(dir / "slow.sh", fs::perms::owner_all);
    write_file(dir / "bots.txt",
               "# id seconds name command\nslow 5 'slow roller' ./slow.sh {seed}\n");
    // All three servers below get the same bots file and games folder; nothing else carries the
    // game from one to the next.
    const std::vector<std::string> options = {"--bots", (dir / "bots.txt").string()};
    // Declared outside the blocks because each block destroys its server, and the next one is
    // checked against these values.
    std::string id;
    std::vector<std::string> record;
    {
        server_process server(dir / "games", options);
        ASSERT_GT(server.port(), 0) << server.first_line();
        api a(server.port());
        json g = start_game(a, "slow", "white");
        ASSERT_FALSE(g.is_null());
        id = g["id"];
        g = play_turn(a, id, g);
        ASSERT_FALSE(g.is_null());
        // play_turn returns without waiting for the bot, whose one-second sleep leaves time for
        // the kill.
        ASSERT_EQ(g["thinking"], true);
        record = lines_of(g);
        // SIGKILL cannot be caught, so the server writes nothing on its way out: whatever the next
        // one finds was already on disk. The expected status is 128 + 9 = 137.
        EXPECT_EQ(server.stop(SIGKILL), 128 + SIGKILL);
    }
    {
        // The bot that was thinking is asked again; then a unit of the next turn is played.
        server_process server(dir / "games", options);
        ASSERT_GT(server.port(), 0) << server.first_line();
        EXPECT_NE(server.first_line().find("1 game "), std::string::npos) << server.first_line();
        api a(server.port());
        const reply back = a.get(game_path(id));
        ASSERT_EQ(back.status, 200);
        EXPECT_EQ(lines_of(back.body), record);
        EXPECT_EQ(back.body["thinking"], true);
        json g = wait_for_person(a, id);
        ASSERT_FALSE(g.is_null());
        ASSERT_EQ(g["phase"], "play");
        // Exactly one more line: the bot's turn was asked for again and recorded once.
        EXPECT_EQ(lines_of(g).size(), record.size() + 1);
        // The server's own list of legal units is used, so the move fits whatever position the bot
        // left.
        const std::string unit = g["turn"]["legal"][0]["text"];
        ASSERT_EQ(a.post(game_path(id) + "/unit", json{{"unit", unit}}).status, 200);
        // Taken from the game as it was before the unit was sent: a unit joins the record only
        // with its finished turn, so the next server must show these same lines.
        record = lines_of(g);
        EXPECT_EQ(server.stop(SIGKILL), 128 + SIGKILL);
    }
    {
        // The unit in the making is still there, and the game goes on to its end.
        server_process server(dir / "games", options);
        ASSERT_GT(server.port(), 0) << server.first_line();
        api a(server.port());
        json g = a.get(game_path(id)).body;
        EXPECT_EQ(lines_of(g), record);
        // The record alone could not restore this unit, so the turn in the making must have been
        // saved as well.
        EXPECT_EQ(g["turn"]["units"].size(), 1u);
        ASSERT_EQ(a.post(game_path(id) + "/resign", json::object()).status, 200);
        g = a.get(game_path(id)).body;
        EXPECT_EQ(g["phase"], "over");
        // A resignation is not an end on the board, so this passes only if the referee accepts
        // every line and sees no end itself.
        EXPECT_EQ(check_record(lines_of(g), g["end"]), "");
    }
}

TEST(ServerApi, FiftyGamesAtOnce) {
    constexpr int GAMES = 50;
    temp_dir dir;
    server_process server(dir / "games");
    ASSERT_GT(server.port(), 0) << server.first_line();
    // Sized before the threads start, so each thread writes only its own elements and nothing is
    // moved; no lock is needed.
    std::vector<json> ends(GAMES);
    std::vector<std::string> ids(GAMES), problems(GAMES);
    std::vector<std::thread> players;
    const auto started = std::chrono::steady_clock::now();
    // The index is captured by value because the loop changes it while threads run. The rest is
    // captured by reference and outlives them thanks to the join below.
    for (int i = 0; i < GAMES; ++i)
        players.emplace_back([&, i] {
            api a(server.port());
            json g = start_game(a, "roller", i % 2 ? "black" : "white");
            if (g.is_null()) {
                // The game stays null in ends, so the check after the join fails for this index
                // and prints this reason.
                problems[i] = gave_up;
                return;
            }
            ids[i] = g["id"];
            ends[i] = play_to_end(a, ids[i], g, 150);
            problems[i] = gave_up;
        });
    // Results are read only after every player has finished.
    for (auto &t : players) t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A bound on the time for all fifty games together, not for one.
    EXPECT_LT(seconds, 400.0);
    for (int i = 0; i < GAMES; ++i) {
        SCOPED_TRACE("game " + std::to_string(i));
        ASSERT_FALSE(ends[i].is_null()) << problems[i];
        ASSERT_EQ(ends[i]["phase"], "over");
        EXPECT_EQ(check_record(lines_of(ends[i]), ends[i]["end"]), "");
        std::string disk;
        for (const auto &line : lines_of(ends[i])) disk += line + "\n";
        // Comparing each folder with its own player's record would show lines of one game written
        // into another.
        EXPECT_EQ(read_file(dir / "games" / ids[i] / "record.txt"), disk);
    }
}

}  // namespace
