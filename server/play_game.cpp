#include "server/play_game.h"

#include <span>

#include "arena/game.h"
#include "core/make_move.h"
#include "core/movegen.h"
#include "notation/reader.h"
#include "notation/writer.h"

namespace server {

namespace {

// put_step_word returns the end of what it wrote, where the terminator goes; w has room for four
// characters and that.
std::string step_word_text(step_t s) {
    char w[5];
    *put_step_word(w, s) = '\0';
    return w;
}

}  // namespace

play_game::play_game(std::string id, bot_entry bot, int human, unsigned seed)
    : id_(std::move(id)), bot_(std::move(bot)), human_(human), seed_(seed) {
    restart_turn();
}

play_game play_game::from_pieces(std::string id, bot_entry bot, int human,
                                 const std::string &pieces, int side_to_move) {
    play_game g(std::move(id), std::move(bot), human, 1);
    g.ref_ = arena::referee::from_pieces(pieces, side_to_move);
    g.restart_turn();
    return g;
}

game_phase play_game::phase() const {
    if (!reason_.empty()) return game_phase::over;
    if (!ref_.set_up(0) || !ref_.set_up(1)) return game_phase::setup;
    return game_phase::play;
}

// Side 0 sets up first, so side 1 is due once side 0 has done so. Over gives -1, which equals
// neither side.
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
    if (phase() == game_phase::setup) return arena::setup_label(side_to_act());
    return arena::turn_label(ref_.turns());
}

std::string play_game::record_text() const {
    std::string text;
    for (const auto &line : record_) text += line + "\n";
    if (phase() != game_phase::over) text += due_label() + "\n";
    return text;
}

std::string play_game::setup(const std::string &text) {
    if (phase() != game_phase::setup) return "the setups are over";
    const int side = side_to_act();
    if (side != human_) return "it is the bot's setup";
    const std::string label = due_label();
    const arena::verdict v = ref_.setup(side, text);
    if (!v.legal) return v.why;
    record_.push_back(label + " " + v.text);
    restart_turn();
    return "";
}

std::vector<unit_choice> play_game::legal_units() const {
    std::vector<unit_choice> out;
    if (phase() != game_phase::play || side_to_act() != human_) return out;
    // Pushes, then pulls, then single steps: the board core's units from the position in the
    // middle of the turn, as many as still fit into the turn's four steps.
    std::vector<move_t> list(MAX_UNITS);
    std::span<move_t> all(list);
    int k = gen_push_moves(&now_, all);
    k += gen_pull_moves(&now_, all.subspan(k));
    k += gen_one_step(&now_, all.subspan(k));
    for (int i = 0; i < k; ++i) {
        const move_t &u = list[i];
        if (now_.steps + u.steps > 4) continue;
        std::vector<std::string> words;
        for (int j = 0; j < u.steps; ++j) words.push_back(step_word_text(u.list[j]));
        out.push_back({join_words(words), u});
    }
    return out;
}

std::string play_game::play_unit(const std::string &text) {
    if (phase() != game_phase::play) return "the game is not in play";
    if (side_to_act() != human_) return "it is not your turn";
    const std::string wanted = join_words(split_words(text));
    for (const unit_choice &u : legal_units()) {
        if (u.text != wanted) continue;
        before_.push_back(now_);
        std::vector<std::string> words;
        for (int j = 0; j < u.move.steps; ++j) {
            words.push_back(step_word_text(u.move.list[j]));
            apply_step(&now_, u.move.list[j], [&](int c, int typ, int sq) {
                char w[5];
                *put_capture_word(w, c, typ, sq) = '\0';
                words.push_back(w);
            });
        }
        now_.steps += u.move.steps;
        unit_texts_.push_back(join_words(words));
        unit_steps_.push_back(u.text);
        unit_moves_.push_back(u.move);
        // After the fourth step a turn that stands finishes by itself.
        if (now_.steps == 4 && can_finish()) return finish();
        return "";
    }
    return "not a legal unit here: \"" + wanted + "\"";
}

std::string play_game::undo() {
    if (phase() != game_phase::play || side_to_act() != human_) return "it is not your turn";
    if (before_.empty()) return "no unit to take back";
    now_ = before_.back();
    before_.pop_back();
    unit_texts_.pop_back();
    unit_steps_.pop_back();
    unit_moves_.pop_back();
    return "";
}

bool play_game::can_finish() const {
    if (unit_texts_.empty() || phase() != game_phase::play || side_to_act() != human_) return false;
    arena::referee trial = ref_;
    return trial.play(join_words(unit_texts_)).legal;
}

std::string play_game::finish() {
    if (phase() != game_phase::play || side_to_act() != human_) return "it is not your turn";
    if (unit_texts_.empty()) return "no step played yet";
    return accept_turn(join_words(unit_texts_));
}

std::string play_game::resign() {
    if (phase() == game_phase::over) return "the game is over";
    end(human_ ^ 1, "resignation", "you resigned");
    return "";
}

std::string play_game::accept_turn(const std::string &text) {
    const std::string label = due_label();
    const arena::verdict v = ref_.play(text);
    if (!v.legal) return v.why;
    record_.push_back(label + " " + v.text);
    restart_turn();
    if (v.end != arena::end_reason::none)
        end(v.winner, arena::end_reason_name(v.end), label + " " + v.text);
    return "";
}

void play_game::bot_answer(const arena::bot_reply &reply) {
    if (phase() == game_phase::over || !bot_to_act()) return;
    const std::string label = due_label();
    const int bot_side = human_ ^ 1;
    switch (reply.kind) {
        case arena::bot_reply::stopped:
            return;  // asked again when the server runs next
        case arena::bot_reply::no_answer:
            end(human_, "no-answer", label + ": the bot ended without an answer");
            return;
        case arena::bot_reply::timeout:
            end(human_, "timeout", label + ": no answer in time");
            return;
        case arena::bot_reply::crash:
            end(human_, "crash", label + ": " + reply.detail);
            return;
        case arena::bot_reply::answered:
            break;
    }
    if (phase() == game_phase::setup) {
        const arena::verdict v = ref_.setup(bot_side, reply.line);
        if (!v.legal) {
            end(human_, arena::end_reason_name(v.refusal),
                label + " \"" + reply.line.substr(0, 200) + "\": " + v.why);
            return;
        }
        record_.push_back(label + " " + v.text);
        restart_turn();
        return;
    }
    const std::string why = accept_turn(reply.line);
    if (!why.empty()) {
        arena::referee check = ref_;
        const arena::verdict v = check.play(reply.line);
        end(human_, arena::end_reason_name(v.refusal),
            label + " \"" + reply.line.substr(0, 200) + "\": " + why);
    }
}

void play_game::set_end(int winner, const std::string &reason, const std::string &detail) {
    end(winner, reason, detail);
}

bool play_game::replay_line(const std::string &line) {
    const std::vector<std::string> words = split_words(line);
    if (words.empty()) return true;
    std::vector<std::string> rest(words.begin() + 1, words.end());
    if (words[0] != due_label()) return false;
    if (phase() == game_phase::setup) {
        const arena::verdict v = ref_.setup(side_to_act(), join_words(rest));
        if (!v.legal) return false;
        record_.push_back(words[0] + " " + v.text);
        restart_turn();
        return true;
    }
    return phase() == game_phase::play && accept_turn(join_words(rest)).empty();
}

void play_game::restart_turn() {
    now_ = ref_.current();
    now_.steps = 0;
    now_.last_move.steps = 0;
    before_.clear();
    unit_texts_.clear();
    unit_steps_.clear();
    unit_moves_.clear();
}

void play_game::end(int winner, const std::string &reason, const std::string &detail) {
    winner_ = winner;
    reason_ = reason;
    detail_ = detail;
}

}  // namespace server
