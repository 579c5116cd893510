// One game between a person and a bot, as playserver and the site hold it: the record so far, the
// referee that judged it, and the person's turn in the making, unit by unit.
//
// The person's turn is built from the units the board core generates (single steps, pushes,
// pulls) from the position in the middle of the turn, and kept as those units; the finished turn
// goes to the referee as units, which alone decides whether it stands (a changed position, no
// third repetition) and whether the game is over.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/types.h"
#include "match/bot_protocol.h"
#include "match/end.h"
#include "match/referee.h"

namespace play {

// A bot the server offers: its command (words, with {seed}) and its time per move.
struct offered_bot {
    std::string id;    // short name used by the API ("roller", "seeker-3s")
    std::string name;  // what the page shows
    std::vector<std::string> command;
    int seconds = 2;
    // Its rating against the other offered bots (Elo, roller at 0) and the half width of the 95%
    // interval; interval below 0 when it was not rated (a bot of a server owner's file).
    double elo = 0, elo_interval = -1;
};

// How a game stands for the person and the page.
enum class game_phase { setup, play, over };

// What became of a person's action: done, or refused with what was wrong (nothing changed).
struct action_verdict {
    bool done = true;
    std::string why;
    static action_verdict ok() { return {}; }
    static action_verdict refused(std::string why) { return {false, std::move(why)}; }
};

// A unit the person may play: its steps as step words one space apart ("Ed4n", or
// "rd5n Ed4n" for a push), without capture words.
struct unit_choice {
    std::string text;
    move_t move{};
};

class play_game {
public:
    // A new game; `human` is the person's colour (0 white, 1 black).
    play_game(std::string id, offered_bot bot, int human, unsigned seed);

    // A game in play from a position given as setup words, with the side to move.
    static play_game from_pieces(std::string id, offered_bot bot, int human,
                                 const std::string &pieces, int side_to_move);

    const std::string &id() const { return id_; }
    const offered_bot &bot() const { return bot_; }
    int human() const { return human_; }
    unsigned seed() const { return seed_; }

    game_phase phase() const;
    // The side whose setup or turn is due; -1 once the game is over.
    int side_to_act() const;
    bool bot_to_act() const { return side_to_act() == (human_ ^ 1); }

    // The record lines so far (setups and turns with their labels).
    const std::vector<std::string> &record() const { return record_; }
    // The record as the bots read it: the lines, then the label of the answer due (none once
    // the game is over).
    std::string record_text() const;
    // The label of the setup or turn that is due.
    std::string due_label() const;

    // What the person may do; refused with what was wrong, nothing changed.
    action_verdict setup(const std::string &text);
    // A unit of the person's turn, as its steps; it must be one of legal_units().
    action_verdict play_unit(const move_t &unit);
    // The same, from the unit's step words ("rd5n Ed4n").
    action_verdict play_unit(const std::string &steps);
    action_verdict undo();
    action_verdict finish();
    action_verdict resign();
    // Takes back the person's last whole turn and the bot's answer to it, with the units of the
    // turn in the making: the game goes on from before that turn. Only at the person's turn in
    // play (the bot is not asked then) and never past the setups, which stand.
    action_verdict take_back();
    // Why take_back() would be refused ("" when it would be done).
    std::string take_back_refusal() const;
    // The lines each take-back took away, in the order they were taken back.
    const std::vector<std::vector<std::string>> &taken_back() const { return taken_back_; }
    // The take-backs of a game read back (before its record is replayed).
    void set_taken_back(std::vector<std::vector<std::string>> lines) {
        taken_back_ = std::move(lines);
    }
    // The take-backs in words, as the replay says them ("white took back 2 turns"); "" when none.
    std::string taken_back_text() const;

    // The bot's answer to the due label, judged as arena judges it (match::judge_reply):
    // accepted, or the game ends with the bot's fault; a stop or a fault of ours changes nothing,
    // and the bot is asked again.
    void bot_answer(const match::bot_reply &reply);

    // The units the person may play next (none when it is not the person's turn in play).
    std::vector<unit_choice> legal_units() const;
    // The units of the turn in the making, as moves.
    const std::vector<move_t> &unit_moves() const { return unit_moves_; }
    // The same units as text, each with its capture words (as the page shows them).
    std::vector<std::string> units_played() const;
    // The same units as their step words only, as play_unit reads them.
    std::vector<std::string> unit_steps() const;
    int steps_used() const { return now_.steps; }
    // Why the turn in the making would not be accepted as it stands (the referee's words, or
    // that it is not the person's turn or has no step yet); empty when it would.
    std::string finish_refusal() const;
    bool can_finish() const { return finish_refusal().empty(); }

    // The position after the finished turns, and with the units in the making.
    const position &start_of_turn() const { return ref_.current(); }
    const position &now() const { return now_; }

    // The end (reason none while the game runs).
    const match::game_end &end() const { return end_; }
    // Ends the game as it was recorded (used when reading a game back from disk).
    void set_end(const match::game_end &e);

    // Replays a record line (setup or turn) through the referee; false when it is refused.
    bool replay_line(const std::string &line);

private:
    // An accepted setup or turn, recorded under the label it was due as.
    void record_line(const std::string &label, const match::verdict &v);
    // An accepted line, and the game's end after it (reason none while it goes on).
    void record_line(const std::string &line, const match::game_end &after);
    void restart_turn();

    std::string id_;
    offered_bot bot_;
    int human_;
    unsigned seed_;
    match::referee ref_;
    match::referee start_;  // the referee before the record's first line
    std::vector<std::string> record_;
    std::vector<std::vector<std::string>> taken_back_;
    // The turn in the making: the position before each unit, and the units.
    position now_{};
    std::vector<position> before_;
    std::vector<move_t> unit_moves_;
    match::game_end end_;
};

// The record a person downloads to keep: the record so far, then for a finished game the line
// that says how it ended (match::end_word), else the label of the answer due; and its file name,
// "game-" and the start of the game's id.
std::string kept_record(const play_game &g);
std::string kept_record_name(const play_game &g);

// What a person's action needs before it acts: the person's setup due, the person's turn in
// play, or only a game still running (resigning).
enum class action_needs { own_setup, own_turn, running_game };

// How a person's action was answered: 200 done, 409 when the game is not where the action
// can be taken, 422 when the rules refused it; `why` says what was wrong.
struct action_answer {
    int status = 200;
    std::string why;
};

// The checks every person's action makes, in order (the game over, stopped with the reason
// `stopped`, not the person's turn, the person's setup due first or the setups over), then `act`
// changes the game. Nothing changed unless the status is 200.
action_answer person_action(play_game &game, const std::string &stopped, action_needs needs,
                            const std::function<action_verdict(play_game &)> &act);

}  // namespace play
