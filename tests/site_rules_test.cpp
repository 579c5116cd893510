// The site's rules through their JSON ops, as the page calls them: the bots' requests are run
// with the native programs in a scratch folder, as the page's worker runs them, and their
// replies fed back.
#include "site/site_rules.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "analysis/runner.h"
#include "match/end.h"
#include "support/run.h"
#include "support/xorshift.h"
#include "viewer/json_field.h"

namespace {

using nlohmann::json;
using testing_support::run_in;
using testing_support::temp_dir;

const std::string ID = "0123456789abcdef0123456789abcdef";

// One op: its response as JSON.
json call(json request) { return json::parse(site::rules_call(request.dump())); }

json op(const std::string &name, json fields = json::object()) {
    fields["op"] = name;
    return call(fields);
}

// An action on a stored game; the stored game is replaced when the op changed it.
json act(json *game, const std::string &name, json fields = json::object()) {
    fields["game"] = *game;
    const json r = op(name, fields);
    if (r.contains("game")) *game = r["game"];
    return r;
}

// A new game against bot with the person on `colour`.
json create(const std::string &bot, const std::string &colour, json *game) {
    const json r = op("create", {{"bot", bot},
                                 {"colour", colour},
                                 {"id", ID},
                                 {"created", 1700000000.5},
                                 {"random", 12345}});
    if (r.contains("game")) *game = r["game"];
    return r;
}

// What the page's worker does with a request: the program run in a folder holding the files.
json run_worker(const json &request, json *files = nullptr) {
    temp_dir dir;
    for (const auto &[name, text] : request["files"].items())
        testing_support::write_file(dir / name, text.get<std::string>());
    const std::string program = request["program"] == "seeker" ? testing_support::seeker_path()
                                                               : testing_support::roller_path();
    const auto r = run_in(dir.path(), program, request["argv"].get<std::vector<std::string>>());
    if (files) {
        *files = json::object();
        for (const char *name : {"occ.log", "game.log"})
            if (std::filesystem::exists(dir / name))
                (*files)[name] = testing_support::read_file(dir / name);
    }
    return {{"status", r.status},
            {"stdout", r.out},
            {"stderr", r.err},
            {"timed_out", false},
            {"seconds", 0.1}};
}

// The bot asked and answered while its answer is due.
void answer_bot(json *game) {
    for (;;) {
        const json q = act(game, "bot_request");
        if (q["status"] != 200) return;
        const json r = act(game, "bot_answer",
                           {{"reply", run_worker(q["body"])}, {"asked", q["body"]["asked"]}});
        ASSERT_EQ(r["status"], 200) << r.dump();
    }
}

TEST(SiteRules, BotsAreTheOfferedList) {
    const json r = op("bots");
    ASSERT_EQ(r["status"], 200);
    std::vector<std::string> ids;
    for (const json &b : r["body"]["bots"]) ids.push_back(b["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"roller", "roller-filters", "seeker-d2", "seeker-d4",
                                             "seeker-d6", "seeker-1s", "seeker-3s", "seeker-10s"}));
    // Each with its rating and the words for it, the anchor at 0; the site runs the programs
    // by their names.
    for (const json &b : r["body"]["bots"]) {
        SCOPED_TRACE(b.dump());
        ASSERT_TRUE(b.contains("rating"));
        EXPECT_EQ(b["rating"]["anchor"], "roller");
        EXPECT_FALSE(b["rating_text"].get<std::string>().empty());
        if (b["id"] == "roller") {
            EXPECT_EQ(b["rating"]["elo"], 0.0);
        }
    }
    for (const play::offered_bot &b : site::site_bots())
        EXPECT_TRUE(b.command[0] == "seeker" || b.command[0] == "roller") << b.command[0];
}

// A whole game against roller: the person's setup and random legal units, roller's answers run
// by the native program; to its end, the stored state read back at every op.
TEST(SiteRules, WholeGameAgainstRoller) {
    json game;
    json r = create("roller", "black", &game);
    ASSERT_EQ(r["status"], 201) << r.dump();
    EXPECT_EQ(game["id"], ID);
    EXPECT_EQ(game["created"], 1700000000.5);
    // The person is black: roller's setup is due, and it thinks at once.
    EXPECT_EQ(r["body"]["thinking"], true);
    EXPECT_EQ(r["body"]["to_act"], "white");

    const json q = act(&game, "bot_request");
    ASSERT_EQ(q["status"], 200);
    EXPECT_EQ(q["body"]["program"], "roller");
    EXPECT_EQ(q["body"]["argv"], json({"-b", "-r", "6173", "site", "record.txt", "gamestate.txt"}));
    EXPECT_EQ(q["body"]["files"]["record.txt"], "1w\n");
    EXPECT_EQ(q["body"]["files"]["gamestate.txt"], "tcmove=2\n");
    EXPECT_EQ(q["body"]["seconds"], 2);
    answer_bot(&game);

    // The default setup comes with the view of the person's setup.
    const json setup = act(&game, "view")["body"]["default_setup"];
    r = act(&game, "setup", {{"setup", setup}});
    ASSERT_EQ(r["status"], 200) << r.dump();

    testing_support::xorshift rng{7};
    int turns = 0;
    for (; turns < 400; ++turns) {
        answer_bot(&game);
        json v = act(&game, "view")["body"];
        if (v["phase"] == "over") break;
        ASSERT_EQ(v["your_turn"], true) << v.dump();
        // Random units until the turn can end; a dead end is undone.
        for (int tries = 0; tries < 200; ++tries) {
            const json &t = v["turn"];
            if (t["can_finish"] == true && (t["steps_used"] == 4 || rng.next() % 3 == 0)) break;
            if (t["legal"].empty()) {
                v = act(&game, "undo")["body"];
                continue;
            }
            const json &u = t["legal"][rng.next() % t["legal"].size()];
            const json played = act(&game, "unit", {{"unit", u["text"]}});
            ASSERT_EQ(played["status"], 200) << played.dump();
            v = played["body"];
        }
        r = act(&game, "finish");
        ASSERT_EQ(r["status"], 200) << r.dump();
        if (r["body"]["phase"] == "over") break;
        EXPECT_EQ(r["body"]["thinking"], true);
    }
    const json v = act(&game, "view")["body"];
    ASSERT_EQ(v["phase"], "over") << "after " << turns << " turns";
    EXPECT_TRUE(v["end"]["winner"].is_string());
    EXPECT_EQ(v["replay"], "replay.html#" + ID);
    // No bot and no person may act any more.
    EXPECT_EQ(act(&game, "bot_request")["status"], 409);
    EXPECT_EQ(act(&game, "resign")["body"], json({{"error", "the game is over"}}));

    const json rec = act(&game, "record")["body"];
    EXPECT_EQ(rec["name"], "game-01234567.txt");
    // The record kept says how the game ended, in the end word a page reads back.
    std::string lines;
    for (const json &l : v["record"]) lines += l.get<std::string>() + "\n";
    const int winner = v["end"]["winner"] == "white" ? 0 : 1;
    EXPECT_EQ(rec["text"], lines +
                               match::end_word(winner, match::end_reason_from_name(
                                                           v["end"]["reason"].get<std::string>())) +
                               "\n");
}

// The refusals of a person's action: playserver's statuses and words, the game left as it was.
TEST(SiteRules, RefusalsInPlayserversWords) {
    json game;
    ASSERT_EQ(create("roller", "white", &game)["status"], 201);
    const json setup_due = game;
    json v = act(&game, "view")["body"];
    ASSERT_EQ(act(&game, "setup", {{"setup", v["default_setup"]}})["status"], 200);
    answer_bot(&game);
    const json in_play = game;
    v = act(&game, "view")["body"];
    const std::string unit = v["turn"]["legal"][0]["text"];
    json resigned = in_play;
    ASSERT_EQ(act(&resigned, "resign")["status"], 200);

    struct refusal {
        const char *name;
        json game;
        const char *op;
        json fields;
        int status;
        std::string why;
    } const cases[] = {
        {"a unit in the setups",
         setup_due,
         "unit",
         {{"unit", "Ra2n"}},
         409,
         "your setup is due first"},
        {"a setup in play", in_play, "setup", {{"setup", "Ra1"}}, 409, "the setups are over"},
        {"a unit not legal",
         in_play,
         "unit",
         {{"unit", "Ra1x"}},
         422,
         "not a legal unit here: \"Ra1x\""},
        {"finish before a step", in_play, "finish", json::object(), 422, "no step played yet"},
        {"undo before a unit", in_play, "undo", json::object(), 422, "no unit to take back"},
        {"a unit once over", resigned, "unit", {{"unit", unit}}, 409, "the game is over"},
        {"no unit field", in_play, "unit", json::object(), 400, "missing field \"unit\""},
        {"a setup that is no setup",
         setup_due,
         "setup",
         {{"setup", 5}},
         400,
         "field \"setup\" must be a string"},
        {"the bot asked in the person's turn", in_play, "bot_request", json::object(), 409,
         "it is not the bot's turn"},
        {"a hint in the setups", setup_due, "hint_request", json::object(), 409,
         "a hint is given for a turn, once the setups are over"},
    };
    for (const refusal &c : cases) {
        json g = c.game;
        const json r = act(&g, c.op, c.fields);
        EXPECT_EQ(r["status"], c.status) << c.name;
        EXPECT_EQ(r["body"], json({{"error", c.why}})) << c.name;
        EXPECT_FALSE(r.contains("game")) << c.name;
    }

    // After the person's finished turn it is the bot's: the person waits.
    json g = in_play;
    ASSERT_EQ(act(&g, "unit", {{"unit", unit}})["status"], 200);
    ASSERT_EQ(act(&g, "finish")["status"], 200);
    EXPECT_EQ(act(&g, "unit", {{"unit", unit}})["body"], json({{"error", "it is not your turn"}}));

    // Requests that are not the ops'.
    EXPECT_EQ(call("not json")["status"], 400);
    EXPECT_EQ(call({{"op", "fly"}})["body"], json({{"error", "no op \"fly\""}}));
    EXPECT_EQ(op("create", {{"bot", "nobody"}, {"id", ID}})["body"],
              json({{"error", "no bot \"nobody\" here"}}));
    EXPECT_EQ(op("create", {{"bot", "roller"}, {"colour", "green"}, {"id", ID}})["body"],
              json({{"error", "colour is \"white\", \"black\" or \"random\""}}));
    json broken = in_play;
    broken["record"][0] = "1w Ra1 Ra1";
    EXPECT_EQ(act(&broken, "view")["status"], 400);
}

// The bot's faults end the game against it, in the referee's words.
TEST(SiteRules, BotFaultEndsTheGame) {
    struct fault {
        const char *name;
        json reply;
        std::string reason;
        std::string detail_has;
    } const cases[] = {
        {"timed out",
         {{"status", 0}, {"stdout", ""}, {"stderr", ""}, {"timed_out", true}, {"seconds", 7}},
         "timeout",
         "1w: no answer within 7.0 s"},
        {"crashed",
         {{"status", 1}, {"stdout", ""}, {"stderr", "roller: out of memory\n\n"}},
         "crash",
         "1w: exit status 1; stderr: \"roller: out of memory\""},
        {"said nothing",
         {{"status", 0}, {"stdout", ""}},
         "no-answer",
         "1w: ended without printing an answer"},
        {"a setup the referee refuses",
         {{"status", 0}, {"stdout", "Ra1 Ra1\n"}},
         "",
         "1w \"Ra1 Ra1\""},
    };
    for (const fault &c : cases) {
        json game;
        ASSERT_EQ(create("roller", "black", &game)["status"], 201);
        const json asked = act(&game, "bot_request")["body"]["asked"];
        const json r = act(&game, "bot_answer", {{"reply", c.reply}, {"asked", asked}});
        ASSERT_EQ(r["status"], 200) << c.name << r.dump();
        const json &v = r["body"];
        EXPECT_EQ(v["phase"], "over") << c.name;
        EXPECT_EQ(v["end"]["winner"], "black") << c.name;
        if (!c.reason.empty()) {
            EXPECT_EQ(v["end"]["reason"], c.reason) << c.name;
        }
        EXPECT_NE(v["end"]["detail"].get<std::string>().find(c.detail_has), std::string::npos)
            << c.name << ": " << v["end"]["detail"];
        EXPECT_EQ(v["thinking"], false) << c.name;
        // Stored and read back, it stays over.
        EXPECT_EQ(act(&game, "view")["body"]["end"], v["end"]) << c.name;
    }
}

// A state stored in the middle of the person's turn and read back (a reload) keeps its units.
TEST(SiteRules, ReloadKeepsTheTurnInTheMaking) {
    json game;
    ASSERT_EQ(create("roller", "white", &game)["status"], 201);
    json v = act(&game, "view")["body"];
    ASSERT_EQ(act(&game, "setup", {{"setup", v["default_setup"]}})["status"], 200);
    answer_bot(&game);
    v = act(&game, "view")["body"];
    ASSERT_EQ(act(&game, "unit", {{"unit", v["turn"]["legal"][0]["text"]}})["status"], 200);
    v = act(&game, "view")["body"];
    const json r = act(&game, "unit", {{"unit", v["turn"]["legal"][0]["text"]}});
    ASSERT_EQ(r["status"], 200);

    // The stored text, as localStorage keeps it, read back.
    json reloaded = json::parse(game.dump());
    const json again = act(&reloaded, "view")["body"];
    EXPECT_EQ(again["turn"]["units"].size(), 2u);
    EXPECT_EQ(again["turn"], r["body"]["turn"]);
    EXPECT_EQ(again["version"], r["body"]["version"]);
    // The turn goes on from there: undone unit by unit, then finished.
    const json undone = act(&reloaded, "undo")["body"];
    EXPECT_EQ(undone["turn"]["units"].size(), 1u);
    EXPECT_EQ(act(&reloaded, "finish")["status"], 200);

    // Thinking as the page says, with its seconds.
    const json thinking = act(&reloaded, "view", {{"thinking", true}, {"thinking_seconds", 1.25}});
    EXPECT_EQ(thinking["body"]["thinking"], true);
    EXPECT_EQ(thinking["body"]["thinking_seconds"], 1.25);
}

// The hint: seeker run on the hint's request, its answer made from its reply and occ.log.
TEST(SiteRules, HintFromSeekersLog) {
    json game;
    ASSERT_EQ(create("roller", "white", &game)["status"], 201);
    json v = act(&game, "view")["body"];
    ASSERT_EQ(act(&game, "setup", {{"setup", v["default_setup"]}})["status"], 200);
    answer_bot(&game);

    const json q = act(&game, "hint_request");
    ASSERT_EQ(q["status"], 200) << q.dump();
    EXPECT_EQ(q["body"]["program"], "seeker");
    EXPECT_EQ(q["body"]["files"]["gamestate.txt"], "tcmove=2\n");
    json files;
    const json reply = run_worker(q["body"], &files);
    ASSERT_TRUE(files.contains("occ.log"));

    const json hint = act(&game, "hint_answer", {{"files", files}, {"reply", reply}});
    ASSERT_EQ(hint["status"], 200) << hint.dump();
    const json &h = hint["body"];
    std::string move = reply["stdout"];
    move.erase(move.find('\n'));
    EXPECT_EQ(h["move"], move);
    EXPECT_EQ(h["due"], "2w");
    EXPECT_TRUE(h["depth"].is_number());
    // The line in whole turns of the move's notation, from the move itself; the chance in words.
    EXPECT_EQ(h["line"].get<std::string>().rfind("2w " + move, 0), 0u) << h["line"];
    EXPECT_NE(h["text"].get<std::string>().find(" % to win for you: score "), std::string::npos)
        << h["text"];
    EXPECT_TRUE(h["chance"].is_number());
    EXPECT_FALSE(h["steps"].empty());
    EXPECT_FALSE(hint.contains("game"));

    // seeker printed nothing: it gave no hint.
    const json silent = {
        {"status", 0}, {"stdout", ""}, {"stderr", ""}, {"timed_out", false}, {"seconds", 0.5}};
    const json none = act(&game, "hint_answer", {{"files", {{"occ.log", ""}}}, {"reply", silent}});
    EXPECT_EQ(none["status"], 500);
    EXPECT_EQ(none["body"]["error"], "seeker gave no hint: 2w: ended without printing an answer");
}

TEST(SiteRules, ReplayPage) {
    json game;
    ASSERT_EQ(create("roller", "white", &game)["status"], 201);
    // Nothing to replay before the setups.
    const json early = act(&game, "replay_page");
    EXPECT_EQ(early["status"], 409);
    EXPECT_EQ(early["body"]["error"].get<std::string>().rfind("no game to replay yet: ", 0), 0u);

    json v = act(&game, "view")["body"];
    ASSERT_EQ(act(&game, "setup", {{"setup", v["default_setup"]}})["status"], 200);
    answer_bot(&game);
    const json r = act(&game, "replay_page", {{"back_href", "index.html#games"}});
    ASSERT_EQ(r["status"], 200);
    const std::string html = r["body"]["html"];
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u) << html.substr(0, 40);
    EXPECT_NE(html.find("index.html#games"), std::string::npos);
    EXPECT_NE(html.find("unfinished"), std::string::npos);

    // A record given as text, as a downloaded one.
    const std::string text = act(&game, "record")["body"]["text"];
    const json from_text = op("replay_page", {{"record", text}, {"name", "my game"}});
    ASSERT_EQ(from_text["status"], 200);
    EXPECT_NE(from_text["body"]["html"].get<std::string>().find("my game"), std::string::npos);
    EXPECT_EQ(op("replay_page", {{"record", "hello\n"}})["status"], 422);
}

TEST(SiteRules, ListNewestFirstInPages) {
    std::vector<json> games;
    for (int i = 0; i < 3; ++i) {
        std::string id = ID;
        id[0] = static_cast<char>('a' + i);
        const json r = op("create", {{"bot", "roller"},
                                     {"colour", "black"},
                                     {"id", id},
                                     {"created", 100 + i},
                                     {"random", i}});
        games.push_back(r["game"]);
    }
    const std::string newest = games[2]["id"];
    const json r =
        op("list", {{"games", games}, {"thinking", {newest}}, {"offset", 0}, {"limit", 2}});
    ASSERT_EQ(r["status"], 200) << r.dump();
    const json &b = r["body"];
    EXPECT_EQ(b["total"], 3);
    EXPECT_EQ(b["running"], 3);
    ASSERT_EQ(b["games"].size(), 2u);
    EXPECT_EQ(b["games"][0]["id"], newest);
    EXPECT_EQ(b["games"][0]["thinking"], true);
    EXPECT_EQ(b["games"][1]["thinking"], false);
    EXPECT_EQ(op("list", {{"games", games}, {"offset", 2}})["body"]["games"].size(), 1u);
    EXPECT_EQ(op("list", {{"games", games}, {"limit", 0}})["status"], 400);
}

// A game in the person's turn, after both setups.
json person_to_move(const std::string &colour = "white") {
    json game;
    create("roller", colour, &game);
    answer_bot(&game);
    const json v = act(&game, "view")["body"];
    act(&game, "setup", {{"setup", v["default_setup"]}});
    answer_bot(&game);
    return game;
}

// The person's turn: its first legal unit, then finish.
void play_a_turn(json *game) {
    const json v = act(game, "view")["body"];
    ASSERT_EQ(act(game, "unit", {{"unit", v["turn"]["legal"][0]["text"]}})["status"], 200);
    ASSERT_EQ(act(game, "finish")["status"], 200);
}

// The person's last turn taken back with the bot's answer, as playserver does it: refused in its
// words where there is none or the bot is to answer; kept with the stored game, read back with
// it, and told by the replay page.
TEST(SiteRules, TakeBackThroughTheOp) {
    json game = person_to_move();
    json fresh = game;
    const json none = act(&fresh, "takeback");
    EXPECT_EQ(none["status"], 422) << none.dump();
    EXPECT_EQ(none["body"]["error"], "you have played no turn to take back yet");
    EXPECT_FALSE(act(&game, "view")["body"]["can_take_back"]);

    play_a_turn(&game);
    json waiting = game;  // the bot's answer is due
    EXPECT_EQ(act(&waiting, "takeback")["body"], json({{"error", "it is not your turn"}}));
    answer_bot(&game);
    const json before = act(&game, "view")["body"];
    ASSERT_EQ(before["record"].size(), 4u);
    EXPECT_TRUE(before["can_take_back"]);

    const json r = act(&game, "takeback");
    ASSERT_EQ(r["status"], 200) << r.dump();
    EXPECT_EQ(r["body"]["record"],
              json(std::vector<json>{before["record"][0], before["record"][1]}));
    EXPECT_EQ(r["body"]["due"], "2w");
    EXPECT_EQ(r["body"]["taken_back"], "white took back 1 turn");
    EXPECT_EQ(r["game"]["taken_back"],
              json::array({json::array({before["record"][2], before["record"][3]})}));
    // Read back from the storage, it is still there; the replay says so.
    EXPECT_EQ(act(&game, "view")["body"]["taken_back"], "white took back 1 turn");
    play_a_turn(&game);
    answer_bot(&game);
    const json page = act(&game, "replay_page");
    ASSERT_EQ(page["status"], 200);
    EXPECT_NE(page["body"]["html"].get<std::string>().find("white took back 1 turn"),
              std::string::npos);
}

// Two tabs ran the bot for one position: the later reply is for a position gone by, and is not
// played in the bot's next turn.
TEST(SiteRules, ReplyForAnotherPositionIsDropped) {
    json game = person_to_move();
    play_a_turn(&game);
    const json q = act(&game, "bot_request");
    ASSERT_EQ(q["status"], 200);
    ASSERT_TRUE(q["body"].contains("asked")) << q.dump();
    const json reply = run_worker(q["body"]);
    // The first tab's answer is played; the person moves again.
    ASSERT_EQ(act(&game, "bot_answer", {{"reply", reply}, {"asked", q["body"]["asked"]}})["status"],
              200);
    play_a_turn(&game);
    ASSERT_EQ(act(&game, "view")["body"]["to_act"], "black");

    const json before = game;
    const json stale = act(&game, "bot_answer", {{"reply", reply}, {"asked", q["body"]["asked"]}});
    EXPECT_EQ(stale["status"], 409) << stale.dump();
    EXPECT_FALSE(stale.contains("game"));
    EXPECT_EQ(game, before);
    // A reply that says nothing of its position is not played either.
    EXPECT_EQ(act(&game, "bot_answer", {{"reply", reply}})["status"], 400);
    // The answer asked now is played.
    answer_bot(&game);
    EXPECT_EQ(act(&game, "view")["body"]["your_turn"], true);
}

// The bot's thinking began with the game: read back after a reload, its clock and its time limit
// go on from the first start; a start older than the whole limit was a run left behind (the
// browser closed), and the bot starts afresh.
TEST(SiteRules, ThinkingClockIsKeptWithTheGame) {
    json game;
    ASSERT_EQ(create("roller", "black", &game)["status"], 201);
    const json first = act(&game, "bot_request", {{"now", 1000.0}});
    ASSERT_EQ(first["status"], 200);
    ASSERT_TRUE(first.contains("game")) << "the start is not stored: " << first.dump();
    EXPECT_EQ(first["body"]["stop_after"], 2 + site::BOT_MARGIN) << first.dump();

    struct later {
        const char *name;
        double now;
        double stop_after;
        double shown;
        std::string tcmove;
    } const cases[] = {
        {"a reload 1.5 s in", 1001.5, 2 + site::BOT_MARGIN - 1.5, 1.5, "tcmove=1\n"},
        {"a reload 4 s in", 1004, 2 + site::BOT_MARGIN - 4, 4, "tcmove=1\n"},
        {"back after a day", 1000 + 86400, 2 + site::BOT_MARGIN, 0, "tcmove=2\n"},
    };
    for (const later &c : cases) {
        json g = game;
        const json q = act(&g, "bot_request", {{"now", c.now}});
        ASSERT_EQ(q["status"], 200) << c.name;
        EXPECT_DOUBLE_EQ(q["body"]["stop_after"].get<double>(), c.stop_after) << c.name;
        EXPECT_EQ(q["body"]["files"]["gamestate.txt"], c.tcmove) << c.name;
        const json v = act(&g, "view", {{"thinking", true}, {"now", c.now}})["body"];
        EXPECT_DOUBLE_EQ(v["thinking_seconds"].get<double>(), c.shown) << c.name;
    }
    // Once answered, the next turn's clock starts anew.
    json g = game;
    answer_bot(&g);
    const json v = act(&g, "view", {{"thinking", true}, {"now", 1003.0}})["body"];
    EXPECT_EQ(v["thinking_seconds"], 0);
}

// Stored games as a browser may hold them after a fault, a change of the page or a person's
// hand: each is refused with its reason (or kept, where only a unit of the turn in the making no
// longer plays), and none stops the list showing the others.
TEST(SiteRules, UnreadableStoredGames) {
    json good = person_to_move();
    json with_units = good;
    {
        const json v = act(&with_units, "view")["body"];
        ASSERT_EQ(act(&with_units, "unit", {{"unit", v["turn"]["legal"][0]["text"]}})["status"],
                  200);
    }
    json over = good;
    ASSERT_EQ(act(&over, "resign")["status"], 200);
    ASSERT_TRUE(over.contains("end"));

    const auto with = [](json g, const json::json_pointer &at, json value) {
        g[at] = std::move(value);
        return g;
    };
    const auto without = [](json g, const char *name) {
        g.erase(name);
        return g;
    };
    using P = json::json_pointer;
    struct stored {
        const char *name;
        json game;
        std::string why_has;  // empty: the game is kept
    } const cases[] = {
        {"null", nullptr, "not a JSON object"},
        {"a number", 5, "not a JSON object"},
        {"truncated JSON text", good.dump().substr(0, 40), "not JSON"},
        {"a refused record line", with(good, P("/record/1"), "1b Ra1 Ra1"), "record refused"},
        {"human purple", with(good, P("/human"), "purple"), "\"human\""},
        {"a string seed", with(good, P("/seed"), "12"), "seed"},
        {"a negative seed", with(good, P("/seed"), -3), "seed"},
        {"a seed too large", with(good, P("/seed"), 1e20), "seed"},
        {"a fractional seed", with(good, P("/seed"), 2.5), "seed"},
        {"no seed", without(good, "seed"), "seed"},
        {"an id of numbers", with(good, P("/id"), 12), "id"},
        {"a short id", with(good, P("/id"), "abc"), "id"},
        {"a bot of numbers", with(good, P("/bot"), 3), "bot"},
        {"a bot name of numbers", with(good, P("/bot_name"), 3), "bot_name"},
        {"a record that is text", with(good, P("/record"), "1w Ra1"), "record"},
        {"a record line of numbers", with(good, P("/record/0"), 7), "record"},
        {"created as text", with(good, P("/created"), "today"), "created"},
        {"a negative version", with(good, P("/version"), -1), "version"},
        {"a version as text", with(good, P("/version"), "2"), "version"},
        {"units that are no list", with(with_units, P("/units"), 5), "units"},
        {"a unit of numbers", with(with_units, P("/units/0"), 5), "units"},
        {"due as a number", with(with_units, P("/due"), 5), "due"},
        {"garbage units", with(with_units, P("/units"), json({"Zz9q", "Ra1n"})), ""},
        {"a unit no longer legal", with(with_units, P("/units/0"), "Ra1s"), ""},
        {"end.winner 100000000", with(over, P("/end/winner"), 100000000), "winner"},
        {"end.winner 7", with(over, P("/end/winner"), 7), "winner"},
        {"end.winner -2", with(over, P("/end/winner"), -2), "winner"},
        {"end.winner as text", with(over, P("/end/winner"), "white"), "winner"},
        {"an end that is no object", with(over, P("/end"), "resigned"), "end"},
        {"an end of no known reason", with(over, P("/end/reason"), "boredom"), "reason"},
        {"an end with no detail", with(over, P("/end/detail"), nullptr), "detail"},
        {"a thinking start as text", with(good, P("/bot_started"), "soon"), "bot_started"},
    };
    std::string other = ID;
    other[0] = 'f';
    const json fine = with(good, P("/id"), other);
    for (const stored &c : cases) {
        const json r = op("list", {{"games", {fine, c.game}}, {"ids", {other, ID}}});
        ASSERT_EQ(r["status"], 200) << c.name << ": " << r.dump();
        const json &b = r["body"];
        if (c.why_has.empty()) {
            EXPECT_EQ(b["games"].size(), 2u) << c.name << ": " << b.dump();
            EXPECT_EQ(b["unreadable"], json::array()) << c.name;
            // Kept, without the units that no longer play.
            json g = c.game;
            const json v = act(&g, "view");
            EXPECT_EQ(v["status"], 200) << c.name;
            EXPECT_EQ(v["body"]["turn"]["units"], json::array()) << c.name;
            continue;
        }
        ASSERT_EQ(b["games"].size(), 1u) << c.name << ": " << b.dump();
        EXPECT_EQ(b["games"][0]["id"], other) << c.name;
        ASSERT_EQ(b["unreadable"].size(), 1u) << c.name << ": " << b.dump();
        EXPECT_EQ(b["unreadable"][0]["id"], ID) << c.name;
        const std::string why = b["unreadable"][0]["why"];
        EXPECT_NE(why.find(c.why_has), std::string::npos) << c.name << ": " << why;
        // Every op on it is refused in words, the module left standing.
        for (const char *name : {"view", "bot_request", "unit", "record", "replay_page"}) {
            const json v = op(name, {{"game", c.game}, {"unit", "Ra2n"}});
            EXPECT_EQ(v["status"], 400) << c.name << " " << name << ": " << v.dump();
            EXPECT_EQ(
                v["body"]["error"].get<std::string>().rfind("the stored game cannot be read", 0),
                0u)
                << c.name << " " << name << ": " << v.dump();
        }
    }
    // Good games only: nothing unreadable.
    EXPECT_EQ(op("list", {{"games", {fine}}})["body"]["unreadable"], json::array());
}

// The one reader of a request's string field, which playserver's routes and the site's ops share:
// what it reads, and the words of a field it cannot read.
TEST(RequestFields, AStringFieldIsReadOrRefusedInOneWording) {
    const std::string fallback = "white";
    struct field_case {
        const char *name;
        json body;
        const std::string *fallback;
        std::string why, text;
    } cases[] = {
        {"a string", {{"colour", "black"}}, nullptr, "", "black"},
        {"a string beside a fallback", {{"colour", "black"}}, &fallback, "", "black"},
        {"an empty string", {{"colour", ""}}, &fallback, "", ""},
        {"missing, with a fallback", {{"other", "black"}}, &fallback, "", "white"},
        {"missing", {{"other", "black"}}, nullptr, "missing field \"colour\"", "unread"},
        {"a number", {{"colour", 1}}, &fallback, "field \"colour\" must be a string", "unread"},
        {"null", {{"colour", nullptr}}, nullptr, "field \"colour\" must be a string", "unread"},
    };
    for (const field_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "unread";
        EXPECT_EQ(viewer::read_string_field(c.body, "colour", &text, c.fallback), c.why);
        EXPECT_EQ(text, c.text);
    }
}

// The stored game of playserver's test whose turn in the making holds a unit that no longer
// plays (tests/data/play): kept, the unit dropped with those after it, and the view says so until
// the game next changes.
TEST(SiteRules, AStaleUnitIsDroppedAndTheViewSaysSo) {
    json game = json::parse(testing_support::read_file(std::filesystem::path(BOTS_SOURCE_DIR) /
                                                       "tests/data/play/stale_unit.json"));
    const json v = act(&game, "view");
    ASSERT_EQ(v["status"], 200) << v.dump();
    EXPECT_EQ(v["body"]["turn"]["units"], json({"Ee2n"})) << v.dump();
    EXPECT_NE(v["body"].value("dropped", "").find("\"Ha2s\""), std::string::npos) << v.dump();
    ASSERT_EQ(act(&game, "undo")["status"], 200);
    EXPECT_EQ(game["units"], json::array());
    EXPECT_FALSE(act(&game, "view")["body"].contains("dropped"));
}

}  // namespace

namespace {

// The analysis through the site's rules, as the browser's worker makes it: each position asked
// as the rules say, seeker run on it, the answers described by the rules. The same record, depth
// and seed give the native runner's analysis, position by position.
TEST(SiteAnalysis, TheWorkersAnalysisIsTheNativeOne) {
    for (const char *name : {"midgame.txt", "opening_black.txt"}) {
        SCOPED_TRACE(name);
        const std::string record = testing_support::read_file(
            std::filesystem::path(BOTS_SOURCE_DIR) / "bench" / "records" / name);
        json answers = json::array();
        for (int i = 0;; ++i) {
            const json q = op("analysis_question",
                              {{"record", record}, {"index", i}, {"depth", 6}, {"seed", 3}});
            ASSERT_EQ(q["status"], 200) << q.dump();
            EXPECT_EQ(q["body"]["program"], "seeker");
            EXPECT_EQ(q["body"]["index"], i);
            json files;
            const json reply = run_worker(q["body"], &files);
            answers.push_back({{"reply", reply}, {"occ_log", files.value("occ.log", "")}});
            if (i + 1 == q["body"]["positions"]) break;
        }
        const json d = op("analysis_describe",
                          {{"record", record}, {"depth", 6}, {"seed", 3}, {"answers", answers}});
        ASSERT_EQ(d["status"], 200) << d.dump();

        analysis::run_settings s;
        s.seeker = {testing_support::seeker_path()};
        s.depth = 6;
        s.seed = 3;
        s.jobs = 2;
        const analysis::run_result native = analysis::analyse_record(record, s);
        ASSERT_TRUE(native.ok) << native.error;
        EXPECT_EQ(d["body"], native.analysis);

        // With the answers so far: the same positions, the later ones not scored yet.
        const json part = op("analysis_describe", {{"kind", "analysis_describe"},
                                                   {"record", record},
                                                   {"depth", 6},
                                                   {"seed", 3},
                                                   {"answers", json::array({answers[0]})}});
        ASSERT_EQ(part["status"], 200) << part.dump();
        EXPECT_EQ(part["body"]["positions"][0]["score"], native.analysis["positions"][0]["score"]);
        EXPECT_TRUE(part["body"]["positions"][1]["score"].is_null());
    }
}

TEST(SiteAnalysis, RefusalsOfABadRequest) {
    const std::string record =
        "1w Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2\n"
        "1b ra8 rb8 rc8 rd8 re8 rf8 rg8 rh8 ha7 db7 cc7 ed7 me7 cf7 dg7 hh7\n2w\n";
    struct case_t {
        const char *name;
        json request;
        int status;
        std::string error;
    } const cases[] = {
        {"no game",
         {{"op", "analysis_question"}, {"record", "2w\n"}, {"index", 0}},
         422,
         "no game in the record: no copy of the game in the record sets up both sides"},
        {"an index past the game",
         {{"op", "analysis_question"}, {"record", record}, {"index", 1}},
         400,
         "field \"index\" must be a position of the game, from 0 to 0"},
        {"no index",
         {{"op", "analysis_question"}, {"record", record}},
         400,
         "field \"index\" must be a position of the game, from 0 to 0"},
        {"a depth too deep",
         {{"op", "analysis_question"}, {"record", record}, {"index", 0}, {"depth", 21}},
         400,
         "field \"depth\" must be a depth in steps from 1 to 20"},
        {"seed 0",
         {{"kind", "analysis_question"}, {"record", record}, {"index", 0}, {"seed", 0}},
         400,
         "field \"seed\" must be a number from 1 to 2147483647"},
        {"more answers than positions",
         {{"op", "analysis_describe"},
          {"record", record},
          {"answers", json::array({json::object(), json::object()})}},
         422,
         "2 answers for 1 positions"},
        {"an answer without its reply",
         {{"op", "analysis_describe"}, {"record", record}, {"answers", json::array({1})}},
         400,
         "each answer must be a JSON object"},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.name);
        const json r = call(c.request);
        EXPECT_EQ(r["status"], c.status) << r.dump();
        EXPECT_EQ(r["body"]["error"], c.error);
    }
    // The default depth and seed are the native analysis's.
    const json q = op("analysis_question", {{"record", record}, {"index", 0}});
    ASSERT_EQ(q["status"], 200);
    const std::vector<std::string> argv = q["body"]["argv"];
    ASSERT_GE(argv.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + 4),
              (std::vector<std::string>{"-d", std::to_string(analysis::DEFAULT_DEPTH), "-r", "1"}));
}

}  // namespace
