#include "play/play_game.h"

#include "core/make_move.h"
#include "core/position.h"
#include "core/turns.h"
#include "match/bot_protocol.h"
#include "match/judge.h"
#include "notation/reader.h"
#include "notation/record.h"
#include "notation/writer.h"

namespace play {

namespace {

std::string steps_text(const move_t &u) {
    std::vector<std::string> words;
    for (int j = 0; j < u.steps; ++j) words.push_back(step_word_text(u.list[j]));
    return join_words(words);
}

}  // namespace

play_game::play_game(std::string id, offered_bot bot, int human, unsigned seed)
    : id_(std::move(id)), bot_(std::move(bot)), human_(human), seed_(seed) {
    restart_turn();
}

play_game play_game::from_pieces(std::string id, offered_bot bot, int human,
                                 const std::string &pieces, int side_to_move) {
    play_game g(std::move(id), std::move(bot), human, 1);
    g.ref_ = g.start_ = match::referee::from_pieces(pieces, side_to_move);
    g.restart_turn();
    return g;
}

game_phase play_game::phase() const {
    if (end_.over()) return game_phase::over;
    if (!ref_.set_up(0) || !ref_.set_up(1)) return game_phase::setup;
    return game_phase::play;
}

int play_game::side_to_act() const {
    switch (phase()) {
        case game_phase::over:
            return -1;
        case game_phase::setup:
            return ref_.set_up(0) ? 1 : 0;
        case game_phase::play:
            break;
    }
    return ref_.side_to_move();
}

std::string play_game::due_label() const {
    if (phase() == game_phase::setup) return setup_label(side_to_act());
    return turn_label(ref_.turns());
}

std::string play_game::record_text() const {
    return match::request_text(record_, phase() == game_phase::over ? "" : due_label());
}

std::string kept_record(const play_game &g) {
    if (g.phase() != game_phase::over) return g.record_text();
    std::string text;
    for (const std::string &line : g.record()) text += line + "\n";
    return text + match::end_word(g.end().winner, g.end().reason) + "\n";
}

std::string kept_record_name(const play_game &g) { return "game-" + g.id().substr(0, 8) + ".txt"; }

void play_game::record_line(const std::string &label, const match::verdict &v) {
    record_line(label + " " + v.text, {v.end, v.winner, ""});
}

void play_game::record_line(const std::string &line, const match::game_end &after) {
    record_.push_back(line);
    restart_turn();
    if (after.over()) end_ = {after.reason, after.winner, line};
}

action_verdict play_game::setup(const std::string &text) {
    if (phase() != game_phase::setup) return action_verdict::refused("the setups are over");
    const int side = side_to_act();
    if (side != human_) return action_verdict::refused("it is the bot's setup");
    const std::string label = due_label();
    const match::verdict v = ref_.setup(side, text);
    if (!v.legal) return action_verdict::refused(v.why);
    record_line(label, v);
    return action_verdict::ok();
}

std::vector<unit_choice> play_game::legal_units() const {
    std::vector<unit_choice> out;
    if (phase() != game_phase::play || side_to_act() != human_) return out;
    // Pushes, then pulls, then single steps: the board core's units from the position in the
    // middle of the turn, as many as still fit into the turn's steps.
    std::vector<move_t> list(UNITS_ANY_PLACEMENT);
    const int k = units_of(&now_, list);
    for (int i = 0; i < k; ++i) {
        const move_t &u = list[i];
        if (now_.steps + u.steps > STEPS_PER_TURN) continue;
        out.push_back({steps_text(u), u});
    }
    return out;
}

action_verdict play_game::play_unit(const std::string &steps) {
    move_t m;
    if (read_step_words(steps, &m)) return play_unit(m);
    if (phase() != game_phase::play) return action_verdict::refused("the game is not in play");
    if (side_to_act() != human_) return action_verdict::refused("it is not your turn");
    return action_verdict::refused("not a legal unit here: \"" + join_words(split_words(steps)) +
                                   "\"");
}

action_verdict play_game::play_unit(const move_t &unit) {
    if (phase() != game_phase::play) return action_verdict::refused("the game is not in play");
    if (side_to_act() != human_) return action_verdict::refused("it is not your turn");
    for (const unit_choice &u : legal_units()) {
        if (!moves_equal(&u.move, &unit)) continue;
        before_.push_back(now_);
        for (int j = 0; j < u.move.steps; ++j)
            apply_step(&now_, u.move.list[j], [](int, int, int) {});
        now_.steps += u.move.steps;
        unit_moves_.push_back(u.move);
        // The turn ends on finish(), even after its last step: until then it can be undone.
        return action_verdict::ok();
    }
    return action_verdict::refused("not a legal unit here: \"" + steps_text(unit) + "\"");
}

std::vector<std::string> play_game::units_played() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < unit_moves_.size(); ++i) {
        const move_t &u = unit_moves_[i];
        position p = before_[i];
        std::vector<std::string> words;
        for (int j = 0; j < u.steps; ++j) {
            words.push_back(step_word_text(u.list[j]));
            apply_step(&p, u.list[j], [&](int c, int typ, int sq) {
                words.push_back(capture_word_text(c, typ, sq));
            });
        }
        out.push_back(join_words(words));
    }
    return out;
}

std::vector<std::string> play_game::unit_steps() const {
    std::vector<std::string> out;
    for (const move_t &u : unit_moves_) out.push_back(steps_text(u));
    return out;
}

action_verdict play_game::undo() {
    if (phase() != game_phase::play || side_to_act() != human_)
        return action_verdict::refused("it is not your turn");
    if (before_.empty()) return action_verdict::refused("no unit to take back");
    now_ = before_.back();
    before_.pop_back();
    unit_moves_.pop_back();
    return action_verdict::ok();
}

std::string play_game::finish_refusal() const {
    if (phase() != game_phase::play || side_to_act() != human_) return "it is not your turn";
    if (unit_moves_.empty()) return "no step played yet";
    const match::verdict v = ref_.judge_units(unit_moves_);
    return v.legal ? "" : v.why;
}

action_verdict play_game::finish() {
    if (phase() != game_phase::play || side_to_act() != human_)
        return action_verdict::refused("it is not your turn");
    if (unit_moves_.empty()) return action_verdict::refused("no step played yet");
    const std::string label = due_label();
    const match::verdict v = ref_.play_units(unit_moves_);
    if (!v.legal) return action_verdict::refused(v.why);
    record_line(label, v);
    return action_verdict::ok();
}

action_verdict play_game::resign() {
    if (phase() == game_phase::over) return action_verdict::refused("the game is over");
    end_ = {match::end_reason::resignation, human_ ^ 1, "you resigned"};
    return action_verdict::ok();
}

std::string play_game::take_back_refusal() const {
    if (phase() == game_phase::over) return "the game is over";
    if (phase() == game_phase::setup) return "the setups stand: there is no turn to take back";
    if (side_to_act() != human_) return "it is not your turn";
    for (size_t at = record_.size(); at-- > 0;) {
        const std::string label = split_words(record_[at]).front();
        if (is_setup_label(label)) break;
        if (label_colour(label) == human_) return "";
    }
    return "you have played no turn to take back yet";
}

action_verdict play_game::take_back() {
    if (const std::string why = take_back_refusal(); !why.empty())
        return action_verdict::refused(why);
    // 1. The person's last turn: everything from it on goes (the bot's answer to it).
    size_t from = record_.size();
    while (label_colour(split_words(record_[from - 1]).front()) != human_) --from;
    --from;
    // 2. The lines before it, replayed from the start through a fresh referee: its repetitions
    // are those of the game as it stands again.
    match::referee ref = start_;
    for (size_t i = 0; i < from; ++i) {
        const std::vector<std::string> words = split_words(record_[i]);
        const std::string rest = join_words({words.begin() + 1, words.end()});
        const match::verdict v =
            is_setup_label(words[0]) ? ref.setup(label_colour(words[0]), rest) : ref.play(rest);
        if (!v.legal) return action_verdict::refused("the record cannot be replayed: " + v.why);
    }
    ref_ = std::move(ref);
    taken_back_.emplace_back(record_.begin() + static_cast<std::ptrdiff_t>(from), record_.end());
    record_.resize(from);
    restart_turn();
    return action_verdict::ok();
}

std::string play_game::taken_back_text() const {
    if (taken_back_.empty()) return "";
    const size_t n = taken_back_.size();
    return std::string(match::SIDE_NAME[human_]) + " took back " + std::to_string(n) +
           (n == 1 ? " turn" : " turns");
}

void play_game::bot_answer(const match::bot_reply &reply) {
    if (phase() == game_phase::over || !bot_to_act()) return;
    const std::string label = due_label();
    const match::reply_effect e = match::judge_reply(ref_, human_ ^ 1, label, reply);
    switch (e.kind) {
        case match::reply_effect::stopped:        // asked again when the server runs next
        case match::reply_effect::harness_fault:  // ours, never the bot's: asked again too
            return;
        case match::reply_effect::ends:
            end_ = e.end;
            return;
        case match::reply_effect::accepted:
            break;
    }
    record_line(e.line, e.end);
}

void play_game::set_end(const match::game_end &e) { end_ = e; }

bool play_game::replay_line(const std::string &line) {
    const std::vector<std::string> words = split_words(line);
    if (words.empty()) return true;
    if (words[0] != due_label() || phase() == game_phase::over) return false;
    const std::string rest = join_words({words.begin() + 1, words.end()});
    const match::verdict v =
        phase() == game_phase::setup ? ref_.setup(side_to_act(), rest) : ref_.play(rest);
    if (!v.legal) return false;
    record_line(words[0], v);
    return true;
}

void play_game::restart_turn() {
    now_ = ref_.current();
    now_.steps = 0;
    now_.last_move.steps = 0;
    before_.clear();
    unit_moves_.clear();
}

action_answer person_action(play_game &game, const std::string &stopped, action_needs needs,
                            const std::function<action_verdict(play_game &)> &act) {
    if (game.phase() == game_phase::over) return {409, "the game is over"};
    if (!stopped.empty()) return {409, stopped};
    if (needs != action_needs::running_game) {
        if (game.side_to_act() != game.human()) return {409, "it is not your turn"};
        const bool setting_up = game.phase() == game_phase::setup;
        if (setting_up != (needs == action_needs::own_setup))
            return {409, setting_up ? "your setup is due first" : "the setups are over"};
    }
    const action_verdict v = act(game);
    if (!v.done) return {422, v.why};
    return {};
}

}  // namespace play
