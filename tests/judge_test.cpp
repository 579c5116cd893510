// A bot's reply judged on the road of a tournament's game (arena) and on the road of a person's
// game (playserver and the site): the same reply gives the same end with the same detail, or the
// same accepted line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "match/ask_bot.h"
#include "match/bot_protocol.h"
#include "match/game.h"
#include "play/play_game.h"
#include "tests/support/run.h"

namespace {

using testing_support::temp_dir;

struct road_end {
    match::end_reason reason = match::end_reason::none;
    int winner = -1;
    std::string detail;
    std::string first_line;  // the first record line, when one was accepted
};

// White's bot runs `script` for its setup; black's never answers.
match::game_setup arena_game(const temp_dir &t, const std::string &script) {
    match::game_setup g;
    g.command[0] = {"/bin/sh", "-c", script};
    g.command[1] = {"/bin/sh", "-c", "exit 0"};
    g.base = t.path();
    g.work = t / "arena";
    g.tcmove = 1;
    g.margin = 0.3;
    g.max_turns = 4;
    return g;
}

road_end arena_road(const std::string &script) {
    temp_dir t;
    const match::game_result r = match::play_bot_game(arena_game(t, script));
    EXPECT_EQ(r.harness_fault, "");
    // Black's silence ends the game after a setup that stands: only white's answer is compared.
    if (!r.record.empty()) return {match::end_reason::none, -1, "", r.record[0]};
    return {r.reason, r.winner, r.detail, ""};
}

// The person plays black: the bot's white setup is due, asked as playserver asks it.
road_end person_road(const std::string &script) {
    temp_dir t;
    play::play_game g("g", {"bot", "bot", {"/bin/sh", "-c", script}, 1}, 1, 1);
    match::bot_request q;
    q.command = g.bot().command;
    q.base = t.path();
    q.dir = t / "bot";
    q.record = g.record_text();
    q.tcmove = 1;
    q.margin = 0.3;
    q.placeholder = "playserver";
    g.bot_answer(match::ask_bot(q));
    return {g.end().reason, g.end().winner, g.end().detail,
            g.record().empty() ? "" : g.record()[0]};
}

TEST(Judge, EveryKindOfReplyEndsTheSameOnBothRoads) {
    const struct {
        const char *name;
        const char *script;
        match::end_reason reason;
        const char *detail_has;
    } cases[] = {
        {"a blank answer, with what the bot meant on stderr", "echo 'meant: Ra1 Rb1' >&2; echo",
         match::end_reason::unreadable, "; stderr: \"meant: Ra1 Rb1\""},
        {"text that is no setup", "echo hello", match::end_reason::unreadable, "1w \"hello\""},
        {"a setup with too few pieces", "echo Ra1 Rb1", match::end_reason::illegal, "1w \"Ra1"},
        {"no answer", "echo 'cannot open record' >&2", match::end_reason::no_answer,
         "cannot open record"},
        {"a crash", "echo oops >&2; exit 3", match::end_reason::crash, "oops"},
        {"past its time", "sleep 5", match::end_reason::timeout, "no answer within"},
        {"an answer longer than a bot may give", "head -c 70000 /dev/zero | tr '\\0' R",
         match::end_reason::unreadable, "answer longer than"},
        {"a setup that stands",
         "echo Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ca2 Db2 Hc2 Md2 Ee2 Hf2 Dg2 Ch2",
         match::end_reason::none, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const road_end arena = arena_road(c.script);
        const road_end person = person_road(c.script);
        EXPECT_EQ(arena.reason, c.reason) << arena.detail;
        EXPECT_NE(arena.detail.find(c.detail_has), std::string::npos) << arena.detail;
        EXPECT_EQ(person.reason, arena.reason) << person.detail;
        EXPECT_EQ(person.winner, arena.winner);
        EXPECT_EQ(person.detail, arena.detail);
        EXPECT_EQ(person.first_line, arena.first_line);
        EXPECT_EQ(arena.first_line.empty(), c.reason != match::end_reason::none);
    }
}

}  // namespace
