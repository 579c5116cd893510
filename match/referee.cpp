#include "match/referee.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <unordered_set>

#include "core/bitboard.h"
#include "core/make_move.h"
#include "core/movegen.h"
#include "core/position.h"
#include "core/rules.h"
#include "core/turns.h"
#include "notation/reader.h"
#include "notation/writer.h"

namespace match {

// What the referee adds to the board core's rules. The core generates the units a bot may play
// (single steps, pushes, pulls: core/movegen.h) on the rules of core/rules.h, and the bots need
// no more: their own turns are built from those units. Judging a turn somebody else wrote needs
// the full rules on top, and they live here only, because no bot ever decides them:
//  - a turn is read from text, and counts when its steps can be read as units in ANY way (a
//    bot's turn comes with its units already known); so a push is completed within the turn;
//  - it has one to four steps and every capture is written, right after the step that causes it
//    (the bots find captures again from the position and skip capture words);
//  - it must change the position, and must not make a position occur for the third time with
//    the same side to move (the bots keep no history of earlier turns);
//  - a setup places each piece of the side once on its two home ranks (a bot's setup file is
//    taken as it is).

namespace {

// The referee needs the step tables (to generate units). It never uses the signature keys: they
// come from the random stream, which a program seeds once for itself, and the referee's own
// hash of a placement (placement_hash) needs no keys.
void init_tables() {
    static std::once_flag once;
    std::call_once(once, [] { build_move_offsets(); });
}

// A hash of where the pieces stand, for the positions a search of legal turns has expanded.
u64 placement_hash(const position &p) {
    u64 h = 0;
    for (int c = 0; c < 2; ++c)
        for (int t = 1; t <= 6; ++t) {
            h = (h ^ p.bd[c][t]) * 0xff51afd7ed558ccdULL;
            h ^= h >> 33;
        }
    return h;
}

// An answer's words are split at any blank of the C locale, as the referee has always read
// them. The bots split a record's lines at WORD_SEPARATORS only; an accepted answer goes into
// the record with its words one space apart, so no other blank ever reaches a bot.
constexpr std::string_view ANSWER_SEPARATORS = " \t\n\v\f\r";

std::vector<std::string> answer_words(const std::string &text) {
    return split_words(text, ANSWER_SEPARATORS);
}

std::string square_text(int sq) {
    char buf[3];
    alg(buf, sq);
    return buf;
}

// A word of an answer in quotes; a bot may print anything, so a long word is cut short.
std::string quoted(const std::string &w) {
    constexpr size_t SHOWN = 40;
    return "\"" + (w.size() > SHOWN ? w.substr(0, SHOWN) + "..." : w) + "\"";
}

bool same_placement(const position &a, const position &b) {
    return memcmp(a.bd, b.bd, sizeof a.bd) == 0;
}

// Whether the piece on sq is stronger than the enemy piece that step v moves, on board p.
bool stronger_than(const position &p, int sq, step_t v) {
    return (stronger_enemies(&p, v.col, v.typ) & bit(sq)) != 0;
}

// Reading the steps of a turn as the units the board core generates. state[i] is the board
// before step i; every step has been carried out on it.
class unit_reader {
public:
    unit_reader(const std::vector<step_t> &steps, const std::vector<position> &state, int ctm)
        : steps_(steps), state_(state), ctm_(ctm), units_(UNITS_ANY_PLACEMENT) {}

    // "" when the steps can be read as a sequence of units, else why not.
    std::string check() {
        const int n = static_cast<int>(steps_.size());
        // 1. Mark every step index a sequence of units can reach from the start.
        std::unique_ptr<bool[]> reach(new bool[n + 1]);
        unit_reach(state_, steps_, std::span<bool>(reach.get(), n + 1));
        if (reach[n]) return "";
        // 2. No unit starts at the furthest reachable step: say why.
        int k = n;
        while (!reach[k]) --k;
        return explain(k, reach.get());
    }

private:
    // Whether a push on board i begins with step s: a stronger free piece beside it could
    // follow it.
    bool push_begins_with(int i, step_t s) {
        const int k = gen_push_moves(&state_[i], units_);
        for (int u = 0; u < k; ++u)
            if (steps_equal(units_[u].list[0], s)) return true;
        return false;
    }

    std::string explain(int k, const bool *reach) {
        const int n = static_cast<int>(steps_.size());
        const step_t &s = steps_[k];
        const std::string w = quoted(step_word_text(s));
        if (s.col == ctm_) {
            if (frozen(&state_[k], ctm_, s.fsq)) return "frozen piece moved: " + w;
            if ((move_offset[s.col][s.typ][s.fsq] & bit(s.tsq)) == 0)
                return "rabbit stepped backwards: " + w;
            return "the steps cannot be read as single steps, pushes and pulls";
        }
        // An enemy piece: the second step of a failed pull, or the first of a failed push.
        if (k > 0 && reach[k - 1] && steps_[k - 1].col == ctm_ && s.tsq == steps_[k - 1].fsq) {
            const step_t &a = steps_[k - 1];
            const std::string both = quoted(step_word_text(a) + " " + step_word_text(s));
            if (!stronger_than(state_[k - 1], a.fsq, s))
                return "pull by a piece that is not stronger: " + both;
            return "pull by a frozen piece: " + both;
        }
        if (k + 1 < n && steps_[k + 1].col == ctm_ && steps_[k + 1].tsq == s.fsq) {
            const step_t &a = steps_[k + 1];
            const std::string both = quoted(step_word_text(s) + " " + step_word_text(a));
            if (!stronger_than(state_[k], a.fsq, s))
                return "push by a piece that is not stronger: " + both;
            return "push by a frozen piece: " + both;
        }
        // A last step that a push could have gone on from: a push cut short.
        if (k + 1 == n && push_begins_with(k, s))
            return "push not completed: nothing takes the place of " + w;
        return "enemy piece moved without a push or pull: " + w;
    }

    const std::vector<step_t> &steps_;
    const std::vector<position> &state_;
    int ctm_;
    std::vector<move_t> units_;
};

verdict refuse(end_reason r, std::string why) {
    verdict v;
    v.refusal = r;
    v.why = std::move(why);
    return v;
}

}  // namespace

referee::referee() {
    init_tables();
    memset(&cur_, 0, sizeof cur_);
    clear_position(&cur_);
    cur_.signature = 0;
    cur_.trans = nullptr;
}

referee referee::from_pieces(const std::string &pieces, int side_to_move) {
    referee r;
    for (const auto &w : answer_words(pieces)) {
        int col, typ, sq;
        if (w.size() != 3 || !read_piece(w[0], &col, &typ) || !read_square(&w[1], &sq)) continue;
        r.cur_.bd[col][typ] |= bit(sq);
        r.cur_.bd[col][0] |= bit(sq);
    }
    r.cur_.signature = compute_signature(&r.cur_);
    r.cur_.ply = side_to_move;
    r.placed_[0] = r.placed_[1] = true;
    r.remember(r.cur_);
    return r;
}

verdict referee::setup(int side, const std::string &text) {
    static const char HOME_RANKS[2][3] = {"12", "78"};
    static const int COUNT[7] = {0, 8, 2, 2, 2, 1, 1};
    const std::vector<std::string> words = answer_words(text);

    // 1. Read every word first, as play does: an answer that is not setup text is unreadable,
    //    however many words it has.
    struct piece_word {
        int col, typ, sq;
    };
    std::vector<piece_word> read;
    for (const auto &w : words) {
        piece_word p;
        if (w.size() != 3 || !read_piece(w[0], &p.col, &p.typ) || !read_square(&w[1], &p.sq))
            return refuse(end_reason::unreadable, "unreadable setup word " + quoted(w));
        read.push_back(p);
    }
    if (words.size() != 16)
        return refuse(words.empty() ? end_reason::unreadable : end_reason::illegal,
                      "a setup has 16 words, not " + std::to_string(words.size()));

    // 2. Each piece of the side once, on its own two home ranks.
    const u64 home = adv[0][side] | adv[1][side];
    int count[7] = {};
    u64 taken = 0;
    position next = cur_;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string &w = words[i];
        const auto [col, typ, sq] = read[i];
        if (col != side)
            return refuse(end_reason::illegal, "piece of the other side: " + quoted(w));
        if ((home & bit(sq)) == 0)
            return refuse(end_reason::illegal, std::string("not on ranks ") + HOME_RANKS[side][0] +
                                                   " and " + HOME_RANKS[side][1] + ": " +
                                                   quoted(w));
        if (taken & bit(sq)) return refuse(end_reason::illegal, "square used twice: " + quoted(w));
        taken |= bit(sq);
        ++count[typ];
        next.bd[col][typ] |= bit(sq);
        next.bd[col][0] |= bit(sq);
    }
    for (int t = 1; t <= 6; ++t)
        if (count[t] != COUNT[t])
            return refuse(end_reason::illegal, std::to_string(count[t]) + " of " +
                                                   PIECE_LETTERS[side * 8 + t] + ", a setup has " +
                                                   std::to_string(COUNT[t]));
    next.signature = compute_signature(&next);
    cur_ = next;
    placed_[side] = true;
    if (placed_[0] && placed_[1]) remember(cur_);
    verdict v;
    v.legal = true;
    v.text = join_words(words);
    return v;
}

verdict referee::play(const std::string &text) {
    const int ctm = side_to_move();
    const std::vector<std::string> words = answer_words(text);

    // 1. Read the words: step words, each followed by the capture words it causes.
    std::vector<step_t> steps;
    std::vector<std::string> step_words;
    std::vector<std::vector<std::string>> said_captures;
    for (const auto &w : words) {
        move_word m;
        if (w.size() != 4 || read_move_word(w.c_str(), &m) != word_fault::none)
            return refuse(end_reason::unreadable, "unreadable word " + quoted(w));
        if (m.dir == 'x') {
            if (steps.empty())
                return refuse(end_reason::illegal, "capture word before any step: " + quoted(w));
            said_captures.back().push_back(w);
            continue;
        }
        const int tsq = step_target(m.sq, m.dir);
        if (tsq < 0) return refuse(end_reason::illegal, "step off the board: " + quoted(w));
        steps.push_back(step_t{m.sq, tsq, m.typ, m.col});
        step_words.push_back(w);
        said_captures.emplace_back();
    }
    const int n = static_cast<int>(steps.size());
    if (n == 0)
        return refuse(words.empty() ? end_reason::unreadable : end_reason::illegal, "no step");
    if (n > STEPS_PER_TURN)
        return refuse(end_reason::illegal, std::to_string(n) + " steps: a turn has at most " +
                                               std::to_string(STEPS_PER_TURN));

    // 2. Carry the steps out one by one, noting where the captures fall.
    std::vector<position> state(n + 1, cur_);
    std::string capture_problem;
    for (int i = 0; i < n; ++i) {
        const step_t s = steps[i];
        const std::string w = quoted(step_words[i]);
        const position &before = state[i];
        if (type_of(&before, s.col, s.fsq) != s.typ) {
            // Name the piece that does stand there: a wrong letter is the usual slip.
            for (int c = 0; c < 2; ++c)
                for (int t = 1; t <= 6; ++t)
                    if (before.bd[c][t] & bit(s.fsq))
                        return refuse(end_reason::illegal,
                                      std::string(1, PIECE_LETTERS[c * 8 + t]) + " stands on " +
                                          square_text(s.fsq) + ", not " +
                                          PIECE_LETTERS[s.col * 8 + s.typ] + ": " + w);
            return refuse(end_reason::illegal, "no piece on " + square_text(s.fsq) + ": " + w);
        }
        if ((before.bd[0][0] | before.bd[1][0]) & bit(s.tsq))
            return refuse(end_reason::illegal, "square " + square_text(s.tsq) + " is taken: " + w);
        state[i + 1] = before;
        std::vector<std::string> caused;
        apply_step(&state[i + 1], s, [&](int c, int typ, int sq) {
            caused.push_back(capture_word_text(c, typ, sq));
        });
        if (!capture_problem.empty()) continue;
        std::vector<std::string> said = said_captures[i];
        for (const auto &c : caused) {
            auto at = std::find(said.begin(), said.end(), c);
            if (at == said.end()) {
                capture_problem = "capture word missing after " + w + ": " + quoted(c);
                break;
            }
            said.erase(at);
        }
        if (capture_problem.empty() && !said.empty())
            capture_problem = "capture word not caused by " + w + ": " + quoted(said.front());
    }

    // 3. The steps must make up units of the side to move.
    std::string why = unit_reader(steps, state, ctm).check();
    if (!why.empty()) return refuse(end_reason::illegal, why);
    if (!capture_problem.empty()) return refuse(end_reason::illegal, capture_problem);

    return conclude(state[n], join_words(words));
}

verdict referee::play_units(std::span<const move_t> units) {
    if (units.empty()) return refuse(end_reason::illegal, "no step");
    position p = cur_;
    p.steps = 0;
    p.last_move.steps = 0;
    std::vector<std::string> words;
    std::vector<move_t> here(UNITS_ANY_PLACEMENT);
    for (const move_t &u : units) {
        std::vector<std::string> steps;
        for (int j = 0; j < u.steps; ++j) steps.push_back(step_word_text(u.list[j]));
        const std::string unit_text = quoted(join_words(steps));
        if (p.steps + u.steps > STEPS_PER_TURN)
            return refuse(end_reason::illegal, std::to_string(p.steps + u.steps) +
                                                   " steps: a turn has at most " +
                                                   std::to_string(STEPS_PER_TURN));
        // 1. A unit the board core generates here: a legal step, push or pull.
        const int k = units_of(&p, here);
        bool found = false;
        for (int i = 0; i < k && !found; ++i) found = moves_equal(&here[i], &u);
        if (!found)
            return refuse(end_reason::illegal,
                          "not a step, push or pull of the side to move: " + unit_text);
        // 2. Carried out step by step, each step's captures written after it.
        for (int j = 0; j < u.steps; ++j) {
            words.push_back(steps[j]);
            apply_step(&p, u.list[j], [&](int c, int typ, int sq) {
                words.push_back(capture_word_text(c, typ, sq));
            });
        }
        p.steps += u.steps;
    }
    return conclude(p, join_words(words));
}

verdict referee::judge_units(std::span<const move_t> units) const {
    referee trial = *this;
    return trial.play_units(units);
}

verdict referee::conclude(position after, std::string text) {
    const int ctm = side_to_move();
    // 4. The turn must change the position, and not repeat one for the third time.
    after.ply = cur_.ply + 1;
    after.steps = 0;
    if (same_placement(after, cur_))
        return refuse(end_reason::illegal, "the turn does not change the position");
    if (occurrences(after, ctm ^ 1) >= 2)
        return refuse(end_reason::illegal, "the position would occur for the third time");

    cur_ = after;
    remember(cur_);
    verdict v;
    v.legal = true;
    v.text = std::move(text);

    // 5. The end of the turn.
    const game_end e = turn_end(cur_, ctm, [this] { return has_legal_turn(); });
    v.end = e.reason;
    v.winner = e.winner;
    return v;
}

int referee::occurrences(const position &p, int side) const {
    int k = 0;
    for (const auto &s : seen_)
        if (s.side == side && memcmp(s.bd, p.bd, sizeof s.bd) == 0) ++k;
    return k;
}

void referee::remember(const position &p) {
    placement s;
    memcpy(s.bd, p.bd, sizeof s.bd);
    s.side = p.ply & 1;
    seen_.push_back(s);
}

bool referee::has_legal_turn() const {
    // Depth-first over the units up to four steps; the first turn found that changes the
    // position without a third repetition settles it. Positions already expanded at the same
    // step count are skipped.
    position start = cur_;
    start.steps = 0;
    start.last_move.steps = 0;
    const int side = start.ply & 1;
    std::unordered_set<u64> expanded;
    std::vector<move_t> units(STEPS_PER_TURN * UNITS_ANY_PLACEMENT);  // a list a step

    auto search = [&](auto &&self, const position &p, int depth) -> bool {
        std::span<move_t> list(units.data() + depth * UNITS_ANY_PLACEMENT, UNITS_ANY_PLACEMENT);
        const int k = units_of(&p, list);
        for (int i = 0; i < k; ++i) {
            const move_t u = list[i];
            if (p.steps + u.steps > STEPS_PER_TURN) continue;
            position next;
            make_move(&p, &next, u);
            if (!same_placement(next, start) && occurrences(next, side ^ 1) < 2) return true;
            if (next.steps < STEPS_PER_TURN &&
                expanded.insert(placement_hash(next) * (STEPS_PER_TURN + 1) + next.steps).second &&
                self(self, next, depth + 1))
                return true;
        }
        return false;
    };
    return search(search, start, 0);
}

const char *const FROZEN_TEXT = "frozen: next to a stronger enemy, no friend beside it";
const char *const NOT_BESIDE_TEXT =
    "not beside it: a piece moves one square at a time, north, south, east or west";

std::string why_no_unit(const position &p, int from, int to) {
    std::vector<move_t> units(UNITS_ANY_PLACEMENT);
    const int k = units_of(&p, units);
    return why_no_unit(p, from, to, std::span<const move_t>(units.data(), k));
}

std::string why_no_unit(const position &p, int from, int to, std::span<const move_t> units) {
    const int ctm = p.ply & 1;
    const int typ = type_of(&p, ctm, from);
    if (typ == 0) return "no piece of the side to move stands there";
    // The units the turn still has room for, by where they take the piece on `from`.
    for (const move_t &u : units) {
        if (p.steps + u.steps > STEPS_PER_TURN) continue;
        for (int j = 0; j < u.steps; ++j)
            if (u.list[j].col == ctm && u.list[j].fsq == from && (to < 0 || u.list[j].tsq == to))
                return "";
    }
    const int left = STEPS_PER_TURN - p.steps;
    const std::string steps_left = std::to_string(left) + (left == 1 ? " is" : " are");
    if (frozen(&p, ctm, from)) return FROZEN_TEXT;
    if (left <= 0)
        return "the turn has had its " + std::to_string(STEPS_PER_TURN) +
               " steps: finish it, or undo";
    const u64 beside = neighbors_of(bit(from));
    const u64 empty = ~(p.bd[0][0] | p.bd[1][0]);
    const char own_letter = PIECE_LETTERS[ctm * 8 + typ];
    if (to < 0) {
        // Nothing at all: say what stops every kind of unit.
        u64 may_go = 0;
        for (int d : STEP_DELTAS)
            if (may_step(ctm, typ, d)) may_go |= shifted(bit(from), d);
        if ((beside & empty) != 0 && (may_go & empty) == 0)
            return "a rabbit never steps back, and every other square beside it is taken";
        if ((beside & p.bd[ctm ^ 1][0] & ~stronger_enemies(&p, ctm, typ - 1)) != 0 && left < 2)
            return "a push or pull takes 2 steps: " + steps_left + " left";
        return "boxed in: no empty square beside it, and no weaker enemy it could push or pull";
    }
    if ((beside & bit(to)) == 0) return NOT_BESIDE_TEXT;
    if (p.bd[ctm][0] & bit(to)) return "a piece of its own side stands there";
    if (empty & bit(to)) {
        if (!may_step(ctm, typ, to - from)) return "a rabbit never steps back";
        return "no unit takes it there";
    }
    const int victim = type_of(&p, ctm ^ 1, to);
    if (victim >= typ)
        return "only a weaker enemy can be pushed or pulled: " +
               std::string(1, PIECE_LETTERS[(ctm ^ 1) * 8 + victim]) + " is not weaker than " +
               own_letter;
    if (left < 2) return "a push takes 2 steps: " + steps_left + " left";
    return "no empty square beside it to push it to";
}

std::string board_text(const position &p) {
    const std::string letters = board_letters(&p);
    std::string s = "  +-----------------+\n";
    for (int row = 0; row < 8; ++row) {
        s += static_cast<char>('8' - row);
        s += " |";
        for (int file = 0; file < 8; ++file) {
            const int sq = row * 8 + file;
            char ch = letters[sq];
            if (ch == '-') ch = (TRAP_SQUARES & bit(sq)) ? 'x' : '.';
            s += ' ';
            s += ch;
        }
        s += " |\n";
    }
    s += "  +-----------------+\n    a b c d e f g h\n";
    return s;
}

}  // namespace match
