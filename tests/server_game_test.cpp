// A person's game as the server holds it: the units offered from the middle of a turn, the
// units refused, undo, finishing a turn, the bot's answers and faults, and a game read back
// from its record; why a gesture makes no unit and what the view tells the page about the turn;
// the view the store serves and its files replaced whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/position.h"
#include "driver/setup.h"
#include "match/referee.h"
#include "notation/reader.h"
#include "play/game_view.h"
#include "play/play_game.h"
#include "play/saved_game.h"
#include "server/game_store.h"
#include "server/routes.h"
#include "tests/server_player.h"
#include "tests/server_process.h"
#include "tests/support/run.h"

namespace {

using play::game_phase;
using play::offered_bot;
using play::play_game;

const play::offered_bot BOT{"test", "test bot", {"/bin/false"}, 1};

bool offered(const play::play_game &g, const std::string &unit) {
    const auto units = g.legal_units();
    return std::any_of(units.begin(), units.end(), [&](const auto &u) { return u.text == unit; });
}

// Plays the units of a comma-separated list ("Rg2n,Rg3n"); the first one refused fails.
testing::AssertionResult play_units(play::play_game &g, const std::string &list) {
    for (size_t at = 0; !list.empty();) {
        const size_t comma = list.find(',', at);
        const std::string u = list.substr(at, comma - at);
        if (!g.play_unit(u).done) return testing::AssertionFailure() << "refused: " << u;
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return testing::AssertionSuccess();
}

match::bot_reply answer(const std::string &line) {
    match::bot_reply r;
    r.kind = match::bot_reply::answered;
    r.line = line;
    return r;
}

// White (the person) to move. The white cat on b2 is frozen by the black dog on b3; the white
// horse on f5 faces a black horse of equal strength on f6; the elephant on c4 stands beside a
// black rabbit on c5.
constexpr const char *POSITION = "Cb2 db3 Hf5 hf6 Ec4 rc5 Rg2 ra8";

TEST(ServerGame, UnitsRefusedAndOfferedFromTheRules) {
    struct unit_case {
        const char *name;
        const char *before;  // units played first in the same turn, one per word group ','
        const char *unit;
        bool legal;
    };
    const unit_case cases[] = {
        {"a single step", "", "Rg2n", true},
        {"a rabbit stepping back", "", "Rg2s", false},
        {"a frozen piece", "", "Cb2w", false},
        {"a push by a stronger piece", "", "rc5e Ec4n", true},
        {"a pull by a stronger piece", "", "Ec4w rc5s", true},
        {"a push by an equal piece", "", "hf6n Hf5n", false},
        {"a pull by an equal piece", "", "Hf5s hf6s", false},
        {"an enemy piece moved alone", "", "rc5e", false},
        {"half a push", "", "rc5n", false},
        {"onto a taken square", "", "Hf5n", false},
        {"two units at once", "", "Rg2n Rg3n", false},
        {"unreadable text", "", "hello", false},
        {"nothing", "", "", false},
        {"a push as the fourth and fifth steps", "Rg2n,Rg3n,Rg4n", "rc5e Ec4n", false},
        {"a step as the fourth step", "Rg2n,Rg3n,Rg4n", "Hf5w", true},
        {"a push the turn has made impossible", "Ec4e", "rc5e Ec4n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        play::play_game g = play::play_game::from_pieces("g", BOT, 0, POSITION, 0);
        ASSERT_TRUE(play_units(g, c.before));
        const std::vector<std::string> units = g.units_played();
        EXPECT_EQ(offered(g, c.unit), c.legal);
        const play::action_verdict v = g.play_unit(c.unit);
        EXPECT_EQ(v.done, c.legal) << v.why;
        // A refused unit changes nothing.
        if (!c.legal) {
            EXPECT_EQ(g.units_played(), units);
        }
    }
}

TEST(ServerGame, CapturesUndoAndTheFourthStep) {
    // The rabbit on b3 steps onto the trap c3 with no white piece beside it.
    play::play_game g = play::play_game::from_pieces("g", BOT, 0, "Rb3 Ee5 rh8 eh1", 0);
    ASSERT_TRUE(g.play_unit("Rb3e").done);
    EXPECT_EQ(g.units_played(), std::vector<std::string>{"Rb3e Rc3x"});
    EXPECT_EQ(g.steps_used(), 1);
    EXPECT_TRUE(g.can_finish());
    ASSERT_TRUE(g.undo().done);
    EXPECT_TRUE(g.units_played().empty());
    EXPECT_FALSE(g.can_finish());
    EXPECT_FALSE(g.undo().done);
    EXPECT_FALSE(g.finish().done);

    // There and back: the position is the same, so the turn cannot finish, not even by itself
    // after the fourth step.
    for (const char *u : {"Ee5w", "Ed5e", "Ee5w", "Ed5e"}) ASSERT_TRUE(g.play_unit(u).done) << u;
    EXPECT_EQ(g.steps_used(), 4);
    EXPECT_FALSE(g.can_finish());
    EXPECT_NE(g.finish().why.find("does not change"), std::string::npos);
    EXPECT_TRUE(g.legal_units().empty());
    ASSERT_TRUE(g.undo().done);
    // The last step of a turn that stands does not end it: the turn ends on finish, and until
    // then it can be undone.
    ASSERT_TRUE(g.play_unit("Ed5n").done);
    EXPECT_EQ(g.steps_used(), STEPS_PER_TURN);
    EXPECT_TRUE(g.record().empty());
    EXPECT_TRUE(g.can_finish());
    EXPECT_TRUE(g.legal_units().empty());
    ASSERT_TRUE(g.undo().done);
    ASSERT_TRUE(g.play_unit("Ed5n").done);
    ASSERT_TRUE(g.finish().done);
    EXPECT_EQ(g.record(), std::vector<std::string>{"2w Ee5w Ed5e Ee5w Ed5n"});
    EXPECT_TRUE(g.bot_to_act());
    EXPECT_TRUE(g.units_played().empty());
    EXPECT_TRUE(g.legal_units().empty());
    EXPECT_FALSE(g.play_unit("Ee4n").done);
}

TEST(ServerGame, AThirdRepetitionCannotBeFinished) {
    // The person plays black; the bot's answers come as a harness reads them.
    play::play_game g = play::play_game::from_pieces("g", BOT, 1, "Ed4 Ra2 eh4 rh8", 0);
    const char *turns[] = {"Ed4n", "eh4s", "Ed5s", "eh3n", "Ed4n", "eh4s", "Ed5s"};
    for (int i = 0; i < 7; ++i) {
        if (i % 2 == 0) {
            ASSERT_TRUE(g.bot_to_act());
            g.bot_answer(answer(turns[i]));
        } else {
            ASSERT_TRUE(g.play_unit(turns[i]).done);
            ASSERT_TRUE(g.finish().done);
        }
        ASSERT_EQ(g.phase(), play::game_phase::play) << g.end().detail;
    }
    ASSERT_TRUE(g.play_unit("eh3n").done);
    EXPECT_FALSE(g.can_finish());
    EXPECT_NE(g.finish_refusal().find("third time"), std::string::npos);
    EXPECT_EQ(g.finish().why, g.finish_refusal());
    ASSERT_TRUE(g.undo().done);
    ASSERT_TRUE(g.play_unit("eh3w").done);
    EXPECT_TRUE(g.can_finish());
}

// Why a gesture on the page makes no unit, in the words the page shows: a piece with no unit at
// all (to -1), or a square beside it (or not) that no unit takes it to. Empty: a unit does.
TEST(ServerGame, WhyAGestureMakesNoUnit) {
    struct why_case {
        const char *name;
        const char *pieces;  // white to move
        const char *before;  // units played first in the same turn, one per word group ','
        const char *from, *to;
        const char *why;  // the start of the reason; "" when a unit is offered
    };
    const std::string frozen = match::FROZEN_TEXT, far = match::NOT_BESIDE_TEXT;
    const why_case cases[] = {
        {"a frozen piece", POSITION, "", "b2", "", frozen.c_str()},
        {"a frozen piece, a square beside it", POSITION, "", "b2", "a2", frozen.c_str()},
        {"a rabbit stepping back", POSITION, "", "g2", "g1", "a rabbit never steps back"},
        {"a step offered", POSITION, "", "g2", "g3", ""},
        {"a push offered", POSITION, "", "c4", "c5", ""},
        {"an equal enemy", POSITION, "", "f5", "f6",
         "only a weaker enemy can be pushed or pulled: h is not weaker than H"},
        {"two squares away", POSITION, "", "g2", "g4", far.c_str()},
        {"diagonally", POSITION, "", "c4", "d5", far.c_str()},
        {"a piece of its own side", "Ra2 Ra3 Rb2 eh8", "", "a2", "a3",
         "a piece of its own side stands there"},
        {"a rabbit with only its back square free", "Ra2 Ra3 Rb2 eh8", "", "a2", "",
         "a rabbit never steps back, and every other square"},
        {"boxed in", "Ra1 Rb1 Ra2 eh8", "", "a1", "", "boxed in"},
        {"a push with one step left", POSITION, "Rg2n,Rg3n,Rg4n", "c4", "c5",
         "a push takes 2 steps: 1 is left"},
        {"a step with one step left", POSITION, "Rg2n,Rg3n,Rg4n", "c4", "d4", ""},
        {"no step left", POSITION, "Rg2n,Rg3n,Rg4n,Rg5n", "c4", "", "the turn has had its 4 steps"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        play::play_game g = play::play_game::from_pieces("g", BOT, 0, c.pieces, 0);
        ASSERT_TRUE(play_units(g, c.before));
        int from = -1, to = -1;
        ASSERT_TRUE(read_square(c.from, &from));
        if (*c.to) {
            ASSERT_TRUE(read_square(c.to, &to));
        }
        const std::string why = match::why_no_unit(g.now(), from, to);
        if (*c.why)
            EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
        else
            EXPECT_EQ(why, "");
    }
}

// The view tells the page what the rules say about the turn in the making: the frozen pieces,
// what each unit does, what a gesture would be refused for, why the turn cannot finish, the steps
// a turn has and the kinds of pieces strongest first.
TEST(ServerGame, TheViewExplainsTheTurn) {
    // The rabbit on b3 can step onto the trap c3 with no friend beside it; the cat on b2 is
    // frozen by the dog on a2 once the rabbit has left; the elephant can push the rabbit on d5.
    server::game_slot slot(
        play::play_game::from_pieces("g", BOT, 0, "Rb3 Cb2 da2 Ee5 rd5 rd6 rh8 eh1", 0));
    std::lock_guard<std::mutex> lock(slot.lock);
    slot.publish();
    nlohmann::json v = nlohmann::json::parse(server::served_view(*slot.view(), {}));
    EXPECT_EQ(v["steps_per_turn"], STEPS_PER_TURN);
    ASSERT_EQ(v["pieces"].size(), 6u);
    EXPECT_EQ(v["pieces"][0]["letter"], "E");
    EXPECT_EQ(v["pieces"][0]["name"], "elephant");
    EXPECT_EQ(v["pieces"][5]["letter"], "R");
    EXPECT_EQ(v["turn"]["frozen"], nlohmann::json::array());  // the cat has the rabbit beside it
    const auto unit = [&](const std::string &text) {
        for (const auto &u : v["turn"]["legal"])
            if (u["text"] == text) return u;
        return nlohmann::json();
    };
    EXPECT_EQ(unit("Rb3e")["says"], "step R from b3 to c3; R is captured on the trap c3");
    EXPECT_EQ(unit("Rb3e")["captures"], nlohmann::json::array({"Rc3x"}));
    EXPECT_EQ(unit("Ee5n")["says"], "step E from e5 to e6");
    EXPECT_EQ(unit("Ee5n")["captures"], nlohmann::json::array());
    EXPECT_EQ(unit("rd5w Ee5w")["says"], "push r from d5 to c5, E follows to d5");
    EXPECT_EQ(unit("Ee5s rd5e")["says"], "pull r from d5 to e5, E steps to e4");
    EXPECT_EQ(v["turn"]["finish_refused"], "no step played yet");

    ASSERT_TRUE(slot.game.play_unit("Rb3n").done);  // the cat is alone beside the dog: frozen
    slot.publish();
    v = nlohmann::json::parse(server::served_view(*slot.view(), {}));
    int b2 = -1;
    ASSERT_TRUE(read_square("b2", &b2));
    EXPECT_EQ(v["turn"]["frozen"], nlohmann::json::array({b2}));
    bool said = false;
    for (const auto &r : v["turn"]["refused"])
        said |= r["f"] == b2 && r["t"] == -1 && r["why"] == match::FROZEN_TEXT;
    EXPECT_TRUE(said) << v["turn"]["refused"].dump();
    EXPECT_EQ(v["turn"]["finish_refused"], "");
    EXPECT_EQ(v["turn"]["far"], match::NOT_BESIDE_TEXT);
}

TEST(ServerGame, TheBotsFaultsEndTheGame) {
    struct fault_case {
        const char *name;
        match::bot_reply::kind_t kind;
        const char *line;
        const char *reason;
    };
    const fault_case cases[] = {
        {"an illegal turn", match::bot_reply::answered, "eh8s", "illegal"},
        {"text that is no turn", match::bot_reply::answered, "hello", "unreadable"},
        {"no answer", match::bot_reply::no_answer, "", "no-answer"},
        {"past its time", match::bot_reply::timeout, "", "timeout"},
        {"a crash", match::bot_reply::crash, "", "crash"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        play::play_game g = play::play_game::from_pieces("g", BOT, 0, "Ed4 Ra2 eh4 rh8", 1);
        ASSERT_TRUE(g.bot_to_act());
        match::bot_reply r = answer(c.line);
        r.kind = c.kind;
        g.bot_answer(r);
        EXPECT_EQ(g.phase(), play::game_phase::over);
        EXPECT_EQ(g.end().winner, 0);
        EXPECT_STREQ(match::end_reason_name(g.end().reason), c.reason);
        EXPECT_TRUE(g.record().empty());
    }
    // A bot stopped by the server answers nothing and is asked again later.
    play::play_game g = play::play_game::from_pieces("g", BOT, 0, "Ed4 Ra2 eh4 rh8", 1);
    match::bot_reply stopped;
    stopped.kind = match::bot_reply::stopped;
    g.bot_answer(stopped);
    EXPECT_TRUE(g.bot_to_act());
}

TEST(ServerGame, SetupsAndAGameReadBackFromItsRecord) {
    play::play_game g("g", BOT, 1, 7);  // the person plays black: the bot sets up first
    EXPECT_EQ(g.phase(), play::game_phase::setup);
    EXPECT_TRUE(g.bot_to_act());
    EXPECT_EQ(g.record_text(), "1w\n");
    EXPECT_FALSE(g.setup(default_setup(BLACK)).done);  // not the person's setup yet
    g.bot_answer(answer(default_setup(WHITE)));
    ASSERT_FALSE(g.bot_to_act());
    EXPECT_FALSE(g.setup(default_setup(WHITE)).done);  // the wrong side's pieces
    EXPECT_EQ(g.record().size(), 1u);
    ASSERT_TRUE(g.setup(default_setup(BLACK)).done);
    EXPECT_EQ(g.phase(), play::game_phase::play);
    EXPECT_TRUE(g.bot_to_act());
    g.bot_answer(answer("Ra1n Rb1n"));  // taken squares: the bot loses
    EXPECT_EQ(g.end().reason, match::end_reason::illegal);

    // The same lines read back give the same game; a refused line is refused again.
    play::play_game back("g", BOT, 1, 7);
    for (const auto &line : g.record()) ASSERT_TRUE(back.replay_line(line)) << line;
    EXPECT_EQ(back.record(), g.record());
    EXPECT_EQ(back.record_text(), std::string("1w ") + default_setup(WHITE) + "\n1b " +
                                      default_setup(BLACK) + "\n2w\n");
    EXPECT_FALSE(back.replay_line("2w Ra1n Rb1n"));
    EXPECT_FALSE(back.replay_line("2b Ea2n"));
    EXPECT_TRUE(back.replay_line("2w Ha2n Ha3n"));
}

// A whole turn of the person: its units (as play_units reads them), then finished.
testing::AssertionResult person_turn(play::play_game &g, const std::string &units) {
    if (auto r = play_units(g, units); !r) return r;
    const play::action_verdict v = g.finish();
    if (!v.done) return testing::AssertionFailure() << "finish refused: " << v.why;
    return testing::AssertionSuccess();
}

// The person takes back the last turn with the bot's answer: the game goes back to before that
// turn, the turn in the making goes, and the take-back is kept; the setups and a game over stand,
// and nothing is taken back while the bot is to answer.
TEST(ServerGame, TakeBackRemovesThePersonsLastTurnAndTheBotsAnswer) {
    struct take_back_case {
        const char *name;
        int human;
        std::function<void(play::play_game &)> play;  // the game up to the take-back
        bool done;
        const char *why;   // a refusal's words
        size_t lines;      // the record's lines after it
        const char *due;   // the label due after it
        size_t taken;      // take-backs kept
        const char *text;  // the take-backs in words
    };
    const auto setups = [](play::play_game &g) {
        if (g.human() == 0) {
            ASSERT_TRUE(g.setup(default_setup(WHITE)).done);
            g.bot_answer(answer(default_setup(BLACK)));
        } else {
            g.bot_answer(answer(default_setup(WHITE)));
            ASSERT_TRUE(g.setup(default_setup(BLACK)).done);
        }
    };
    const take_back_case cases[] = {
        {"during the setups", 0, [](play::play_game &) {}, false, "the setups stand", 0, "1w", 0,
         ""},
        {"right after the setups", 0, setups, false, "no turn to take back", 2, "2w", 0, ""},
        {"the person as black after the setups", 1,
         [&](play::play_game &g) {
             setups(g);
             g.bot_answer(answer("Ha2n"));
         },
         false, "no turn to take back", 3, "2b", 0, ""},
        {"in the middle of the game, with a turn in the making", 0,
         [&](play::play_game &g) {
             setups(g);
             ASSERT_TRUE(person_turn(g, "Ha2n"));
             g.bot_answer(answer("ha7s"));
             ASSERT_TRUE(person_turn(g, "Hh2n"));
             g.bot_answer(answer("hh7s"));
             ASSERT_TRUE(play_units(g, "Ha3n"));
         },
         true, "", 4, "3w", 1, "white took back 1 turn"},
        {"twice in a row", 0,
         [&](play::play_game &g) {
             setups(g);
             ASSERT_TRUE(person_turn(g, "Ha2n"));
             g.bot_answer(answer("ha7s"));
             ASSERT_TRUE(person_turn(g, "Hh2n"));
             g.bot_answer(answer("hh7s"));
             ASSERT_TRUE(g.take_back().done);
         },
         true, "", 2, "2w", 2, "white took back 2 turns"},
        {"the person as black in the middle of the game", 1,
         [&](play::play_game &g) {
             setups(g);
             g.bot_answer(answer("Ha2n"));
             ASSERT_TRUE(person_turn(g, "ha7s"));
             g.bot_answer(answer("Hh2n"));
         },
         true, "", 3, "2b", 1, "black took back 1 turn"},
        {"while the bot is to answer", 0,
         [&](play::play_game &g) {
             setups(g);
             ASSERT_TRUE(person_turn(g, "Ha2n"));
         },
         false, "it is not your turn", 3, "2b", 0, ""},
        {"at the end, the person resigned", 0,
         [&](play::play_game &g) {
             setups(g);
             ASSERT_TRUE(person_turn(g, "Ha2n"));
             g.bot_answer(answer("ha7s"));
             ASSERT_TRUE(g.resign().done);
         },
         false, "the game is over", 4, "", 0, ""},
        {"a game the bot won", 0,
         [&](play::play_game &g) {
             g = play::play_game::from_pieces("g", BOT, 0, "Ed4 Ra7 eh4 rb2", 0);
             ASSERT_TRUE(person_turn(g, "Ed4n"));
             g.bot_answer(answer("rb2s"));  // its rabbit home
             ASSERT_EQ(g.end().reason, match::end_reason::goal);
         },
         false, "the game is over", 2, "", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        play::play_game g("g", BOT, c.human, 7);
        c.play(g);
        if (HasFatalFailure()) return;
        const std::vector<std::string> record = g.record();
        const std::vector<std::string> units = g.units_played();
        EXPECT_EQ(g.take_back_refusal().empty(), c.done) << g.take_back_refusal();
        const play::action_verdict v = g.take_back();
        EXPECT_EQ(v.done, c.done) << v.why;
        EXPECT_NE(v.why.find(c.why), std::string::npos) << v.why;
        EXPECT_EQ(g.record().size(), c.lines);
        EXPECT_EQ(g.phase() == game_phase::over ? "" : g.due_label(), c.due);
        EXPECT_EQ(g.taken_back().size(), c.taken);
        EXPECT_EQ(g.taken_back_text(), c.text);
        if (!c.done) {  // a refusal changes nothing
            EXPECT_EQ(g.record(), record);
            EXPECT_EQ(g.units_played(), units);
            continue;
        }
        // What was taken back is the person's turn and the bot's answer, and the game is as it
        // was before that turn: the same turn plays again, the referee's memory of positions
        // gone with the lines.
        const std::vector<std::string> &gone = g.taken_back().back();
        ASSERT_EQ(gone.size(), 2u);
        EXPECT_EQ(
            std::vector<std::string>(record.begin() + static_cast<long>(c.lines), record.end()),
            gone);
        EXPECT_EQ(gone[0].substr(0, gone[0].find(' ')), c.due);
        EXPECT_TRUE(g.units_played().empty());
        EXPECT_FALSE(g.bot_to_act());
        play::play_game replayed("g", BOT, c.human, 7);
        for (const auto &line : g.record()) ASSERT_TRUE(replayed.replay_line(line)) << line;
        EXPECT_EQ(board_letters(&g.now()), board_letters(&replayed.now()));
        const std::string again = gone[0].substr(gone[0].find(' ') + 1);
        ASSERT_TRUE(person_turn(g, again.substr(0, again.find(' '))));
    }
}

// The take-backs are kept with the saved game and read back with it; a saved list of another
// form is refused in words.
TEST(ServerGame, TakeBacksAreSavedAndReadBack) {
    play::play_game g("0123456789abcdef0123456789abcdef", BOT, 0, 7);
    ASSERT_TRUE(g.setup(default_setup(WHITE)).done);
    g.bot_answer(answer(default_setup(BLACK)));
    ASSERT_TRUE(person_turn(g, "Ha2n"));
    g.bot_answer(answer("ha7s"));
    ASSERT_TRUE(g.take_back().done);
    const nlohmann::json saved = play::saved_fields(g);
    ASSERT_TRUE(saved.contains("taken_back")) << saved.dump();
    const auto lookup = [](const nlohmann::json &, const std::string &, std::string *) {
        return BOT;
    };
    const play::saved_read read = play::read_saved(saved, g.record(), lookup);
    ASSERT_TRUE(read.why.empty()) << read.why;
    EXPECT_EQ(read.game->taken_back(), g.taken_back());
    EXPECT_EQ(read.game->taken_back_text(), "white took back 1 turn");
    // A game never taken back says nothing of it.
    EXPECT_FALSE(play::saved_fields(play::play_game("g", BOT, 0, 7)).contains("taken_back"));
    for (const char *bad : {R"(3)", R"(["2w Ha2n"])", R"([[1]])"}) {
        nlohmann::json s = saved;
        s["taken_back"] = nlohmann::json::parse(bad);
        EXPECT_NE(play::saved_fault(s).find("taken_back"), std::string::npos) << bad;
    }
}

}  // namespace

namespace {

TEST(ServerHost, OnlyTheServersOwnNamesWithItsPort) {
    struct host_case {
        const char *bound;
        const char *header;
        bool allowed;
    };
    const host_case cases[] = {
        {"127.0.0.1", "127.0.0.1:8080", true},
        {"127.0.0.1", "localhost:8080", true},
        // Names in any case; ports exactly.
        {"127.0.0.1", "LOCALHOST:8080", true},
        {"127.0.0.1", "LocalHost:8080", true},
        {"127.0.0.1", "LOCALHOST:08080", false},
        {"192.168.1.5", "LOCALHOST:8080", false},
        {"127.0.0.1", "[::1]:8080", true},
        {"127.0.0.1", "127.0.0.1:8081", false},
        {"127.0.0.1", "127.0.0.1", false},  // port 80
        {"127.0.0.1", "evil.example:8080", false},
        {"127.0.0.1", "localhost.evil.example:8080", false},
        {"127.0.0.1", "", false},
        {"::1", "[::1]:8080", true},
        {"192.168.1.5", "192.168.1.5:8080", true},
        {"192.168.1.5", "localhost:8080", false},
        // On every address, a numeric one only: a name could be any site's (DNS rebinding).
        {"0.0.0.0", "10.0.0.7:8080", true},
        {"0.0.0.0", "[fe80::1]:8080", true},
        {"0.0.0.0", "rebind.example:8080", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(server::host_allowed(c.header, {c.bound, 8080}), c.allowed)
            << c.bound << " " << c.header;
}

}  // namespace

namespace {

using nlohmann::json;

// The view is made once per change; the bot's thinking time, which grows meanwhile, is added
// when it is served, and the text stays one JSON object either way.
TEST(ServerStore, AViewIsServedWithTheBotsThinkingTimeSoFar) {
    server::game_slot slot(play::play_game::from_pieces("g", BOT, 0, "Ed4 Ra2 eh4 rh8", 1));
    const auto since = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> g(slot.lock);
    slot.publish();
    const json quiet = json::parse(server::served_view(*slot.view(), since));
    EXPECT_EQ(quiet["thinking"], false);
    EXPECT_FALSE(quiet.contains("thinking_seconds"));

    slot.thinking = true;
    slot.thinking_since = since;
    slot.publish();
    const json thinking =
        json::parse(server::served_view(*slot.view(), since + std::chrono::milliseconds(1500)));
    EXPECT_EQ(thinking["thinking"], true);
    EXPECT_DOUBLE_EQ(thinking["thinking_seconds"].get<double>(), 1.5);
    json rest = thinking;
    rest.erase("thinking_seconds");
    rest["thinking"] = false;
    EXPECT_EQ(rest, quiet);
}

std::string read_fd(int fd) {
    std::string text(64, '\0');
    const ssize_t n = pread(fd, text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

// A file is replaced whole, whether the new text is longer or shorter than the old; its old
// version is kept beside it for the next change (or, where the names cannot change places,
// handed back open so that whoever closes it frees its space).
TEST(ServerStore, AReplacedFileIsWhole) {
    testing_support::temp_dir dir;
    const auto path = dir / "settings.json";
    int old = 0;
    ASSERT_TRUE(server::replace_file(path, "first version", &old));
    EXPECT_EQ(old, -1);  // nothing was there
    EXPECT_EQ(testing_support::read_file(path), "first version");

    std::string before = "first version";
    for (const std::string text : {"second", "the third and longest one", "4th", "4th"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(server::replace_file(path, text, &old));
        EXPECT_EQ(testing_support::read_file(path), text);
        if (old >= 0) {
            EXPECT_EQ(read_fd(old), before);
            close(old);
        }
        before = text;
    }
    for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "settings.json" || name == "settings.json.part") << name;
    }

    // In a folder that is not there: refused, and nothing is made.
    EXPECT_FALSE(server::replace_file(dir / "gone" / "settings.json", "x", &old));
    EXPECT_EQ(old, -1);
    EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

// Written over in place: a shorter text leaves nothing of the longer one behind.
TEST(ServerStore, AnOverwrittenFileHoldsOnlyItsNewText) {
    testing_support::temp_dir dir;
    const auto path = dir / "record.txt";
    for (const std::string text : {"1w Ra1 Rb1\n", "1w Ra1 Rb1\n1b ra8 rb8\n", "short", ""}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(server::overwrite_file(path, text));
        EXPECT_EQ(testing_support::read_file(path), text);
    }
    EXPECT_FALSE(server::overwrite_file(dir / "gone" / "record.txt", "x"));
}

}  // namespace

namespace {

// The server full at one game says so in words that fit one game.
TEST(ServerStore, FullAtOneGameSaysOneGame) {
    testing_support::temp_dir dir;
    testing_support::server_process server(dir / "games", {"--max-games", "1"});
    ASSERT_GT(server.port(), 0) << server.first_line();
    testing_support::player::api a(server.port());
    ASSERT_EQ(a.post("/api/games", nlohmann::json{{"bot", "roller"}}).status, 201);
    const auto full = a.post("/api/games", nlohmann::json{{"bot", "roller"}});
    EXPECT_EQ(full.status, 503);
    EXPECT_EQ(full.body.value("error", ""), "full: 1 game is running; finish or resign one first");
}

}  // namespace

namespace {

// A fault of our own side in asking the bot (its folder or files could not be made, its process
// not started) is not the bot's: the game keeps waiting for it, says why, and asks it again
// later.
TEST(ServerStore, AHarnessFaultIsNeverTheBotsLoss) {
    testing_support::temp_dir dir;
    server::game_store store(dir / "games", {BOT}, 10);
    std::atomic<int> asked{0};
    const std::string why = "cannot write /games/x/bot/record: No space left on device";
    store.set_bot_asker(
        [&](const match::bot_request &) {
            match::bot_reply r;
            if (asked++ < 2) {
                r.kind = match::bot_reply::harness_fault;
                r.detail = why;
            } else {
                r = answer(default_setup(WHITE));
            }
            return r;
        },
        std::chrono::milliseconds(50));
    ASSERT_EQ(store.load(), 0);
    std::shared_ptr<server::game_slot> slot;
    ASSERT_EQ(store.create(BOT, 1, &slot), server::game_store::create_status::created);

    // Waiting, with the reason, and nothing of the game changed.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    json waiting;
    while (std::chrono::steady_clock::now() < until) {
        waiting = json::parse(slot->view()->json);
        if (waiting.value("waiting", "") != "" || asked >= 3) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(waiting.value("waiting", "").find(why), std::string::npos) << waiting.dump();
    EXPECT_EQ(waiting["phase"], "setup");
    EXPECT_FALSE(waiting.contains("end")) << waiting.dump();

    // Asked again after a while: its answer is taken as any other.
    json g;
    while (std::chrono::steady_clock::now() < until) {
        g = json::parse(slot->view()->json);
        if (g["your_turn"] == true) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(g["your_turn"], true) << g.dump();
    EXPECT_EQ(g["phase"], "setup");
    EXPECT_FALSE(g.contains("waiting")) << g.dump();
    std::lock_guard<std::mutex> lock(slot->lock);
    EXPECT_EQ(slot->game.record(),
              std::vector<std::string>{std::string("1w ") + default_setup(WHITE)});
}

}  // namespace
