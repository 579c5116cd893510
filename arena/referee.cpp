#include "arena/referee.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <sstream>
#include <unordered_set>

#include "core/bitboard.h"
#include "core/make_move.h"
#include "core/movegen.h"
#include "core/position.h"
#include "core/zobrist.h"
#include "notation/writer.h"

namespace arena {

namespace {

// The referee needs the signature keys (to hash positions) and the step tables (to look for a
// legal turn). The seed is fixed: keys only have to be well spread.
void init_tables() {
    static std::once_flag once;
    std::call_once(once, [] {
        build_zobrist_table(1);
        build_move_offsets();
    });
}

std::vector<std::string> split_words(const std::string &text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

std::string join_words(const std::vector<std::string> &words) {
    std::string s;
    for (const auto &w : words) {
        if (!s.empty()) s += ' ';
        s += w;
    }
    return s;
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

// Piece letter of one side: colour and type, or false.
bool piece_of(char letter, int *col, int *typ) {
    if (letter == '\0') return false;
    const char *at = strchr(PIECE_LETTERS, letter);
    if (at == nullptr || letter == '-') return false;
    const int k = static_cast<int>(at - PIECE_LETTERS);
    *col = k / 8;
    *typ = k % 8;
    return true;
}

bool square_of(const char *s, int *sq) {
    if (s[0] < 'a' || s[0] > 'h' || s[1] < '1' || s[1] > '8') return false;
    *sq = (s[0] - 'a') + 8 * ('8' - s[1]);
    return true;
}

// One word of a move: a step word (Ed2n) or a capture word (rc3x), exactly four characters.
struct move_word {
    int col, typ, sq;
    char dir;  // 'n', 's', 'e', 'w', or 'x' for a capture word
};

bool read_move_word(const std::string &w, move_word *m) {
    return w.size() == 4 && piece_of(w[0], &m->col, &m->typ) && square_of(&w[1], &m->sq) &&
           strchr("nsewx", w[3]) != nullptr && (m->dir = w[3]) != '\0';
}

// Destination of a step, or -1 off the board.
int step_target(int sq, char dir) {
    switch (dir) {
        case 'n':
            return sq >= 8 ? sq - 8 : -1;
        case 's':
            return sq < 56 ? sq + 8 : -1;
        case 'e':
            return sq % 8 != 7 ? sq + 1 : -1;
        case 'w':
            return sq % 8 != 0 ? sq - 1 : -1;
        default:
            return -1;
    }
}

// Four characters: piece letter, square text, and a direction letter or 'x'.
std::string word_of(int col, int typ, int sq, char last) {
    char w[5] = {PIECE_LETTERS[col * 8 + typ], 0, 0, last, 0};
    alg(w + 1, sq);
    w[3] = last;
    return w;
}

std::string step_word(const step_t &s) {
    const int d = s.tsq - s.fsq;
    return word_of(s.col, s.typ, s.fsq, d == -8 ? 'n' : d == 8 ? 's' : d == 1 ? 'e' : 'w');
}

std::string capture_word(int col, int typ, int sq) { return word_of(col, typ, sq, 'x'); }

// A piece next to a stronger enemy piece with no friendly piece beside it cannot act.
bool frozen(const position &p, int col, int sq) {
    const u64 around = neighbors_of(bit(sq));
    if (around & p.bd[col][0]) return false;
    u64 stronger = 0;
    for (int t = type_of(&p, col, sq) + 1; t <= 6; ++t) stronger |= p.bd[col ^ 1][t];
    return (around & stronger) != 0;
}

bool same_placement(const position &a, const position &b) {
    return memcmp(a.bd, b.bd, sizeof a.bd) == 0;
}

// Reading the steps of a turn as single steps, pushes and pulls of the side to move. state[i]
// is the board before step i.
class step_reader {
public:
    step_reader(const std::vector<step_t> &steps, const std::vector<position> &state, int ctm)
        : steps_(steps), state_(state), ctm_(ctm) {}

    // "" when the steps can be read as a sequence of units, else why not.
    std::string check() const {
        const int n = static_cast<int>(steps_.size());
        // 1. Mark every step index a sequence of valid units can reach from the start.
        std::vector<bool> reach(n + 1, false);
        reach[0] = true;
        for (int i = 0; i < n; ++i) {
            if (!reach[i]) continue;
            if (single(i)) reach[i + 1] = true;
            if (i + 1 < n && (push(i) || pull(i))) reach[i + 2] = true;
        }
        if (reach[n]) return "";
        // 2. No unit starts at the furthest reachable step: say why.
        int k = n;
        while (!reach[k]) --k;
        return explain(k, reach);
    }

private:
    bool single(int i) const {
        const step_t &s = steps_[i];
        return s.col == ctm_ && !frozen(state_[i], ctm_, s.fsq) && !rabbit_back(s);
    }

    // Step i moves a weaker enemy piece away, step i + 1 takes its square.
    bool push(int i) const {
        const step_t &v = steps_[i], &a = steps_[i + 1];
        return v.col != ctm_ && a.col == ctm_ && a.tsq == v.fsq && a.typ > v.typ &&
               !frozen(state_[i], ctm_, a.fsq);
    }

    // Step i moves the puller away, step i + 1 brings a weaker enemy piece into its square.
    bool pull(int i) const {
        const step_t &a = steps_[i], &v = steps_[i + 1];
        return a.col == ctm_ && v.col != ctm_ && v.tsq == a.fsq && a.typ > v.typ &&
               !frozen(state_[i], ctm_, a.fsq);
    }

    bool rabbit_back(const step_t &s) const {
        return s.typ == 1 && s.tsq - s.fsq == (s.col == WHITE ? 8 : -8);
    }

    std::string explain(int k, const std::vector<bool> &reach) const {
        const int n = static_cast<int>(steps_.size());
        const step_t &s = steps_[k];
        const std::string w = quoted(step_word(s));
        if (s.col == ctm_) {
            if (frozen(state_[k], ctm_, s.fsq)) return "frozen piece moved: " + w;
            if (rabbit_back(s)) return "rabbit stepped backwards: " + w;
            return "the steps cannot be read as single steps, pushes and pulls";
        }
        // An enemy piece: the second step of a failed pull, or the first of a failed push.
        if (k > 0 && reach[k - 1] && steps_[k - 1].col == ctm_ && s.tsq == steps_[k - 1].fsq) {
            const step_t &a = steps_[k - 1];
            const std::string both = quoted(step_word(a) + " " + step_word(s));
            if (a.typ <= s.typ) return "pull by a piece that is not stronger: " + both;
            return "pull by a frozen piece: " + both;
        }
        if (k + 1 < n && steps_[k + 1].col == ctm_ && steps_[k + 1].tsq == s.fsq) {
            const step_t &a = steps_[k + 1];
            const std::string both = quoted(step_word(s) + " " + step_word(a));
            if (a.typ <= s.typ) return "push by a piece that is not stronger: " + both;
            return "push by a frozen piece: " + both;
        }
        // A last step that a stronger free piece beside it could have followed: a push cut short.
        if (k + 1 == n) {
            u64 pushers = 0;
            for (int t = s.typ + 1; t <= 6; ++t) pushers |= state_[k].bd[ctm_][t];
            pushers &= neighbors_of(bit(s.fsq));
            for_each_square(pushers, [&](int sq) {
                if (frozen(state_[k], ctm_, sq)) pushers &= ~bit(sq);
            });
            if (pushers) return "push not completed: nothing takes the place of " + w;
        }
        return "enemy piece moved without a push or pull: " + w;
    }

    const std::vector<step_t> &steps_;
    const std::vector<position> &state_;
    int ctm_;
};

verdict refuse(end_reason r, std::string why) {
    verdict v;
    v.refusal = r;
    v.why = std::move(why);
    return v;
}

}  // namespace

const char *end_reason_name(end_reason r) {
    switch (r) {
        case end_reason::none:
            return "none";
        case end_reason::goal:
            return "goal";
        case end_reason::elimination:
            return "elimination";
        case end_reason::immobilization:
            return "immobilization";
        case end_reason::illegal:
            return "illegal";
        case end_reason::unreadable:
            return "unreadable";
        case end_reason::no_answer:
            return "no-answer";
        case end_reason::timeout:
            return "timeout";
        case end_reason::crash:
            return "crash";
        case end_reason::max_turns:
            return "max-turns";
    }
    return "none";
}

end_reason end_reason_from_name(const std::string &name) {
    for (int r = 0; r <= static_cast<int>(end_reason::max_turns); ++r)
        if (name == end_reason_name(static_cast<end_reason>(r))) return static_cast<end_reason>(r);
    return end_reason::none;
}

referee::referee() {
    init_tables();
    memset(&cur_, 0, sizeof cur_);
    clear_position(&cur_);
    cur_.signature = 0;
    cur_.trans = nullptr;
}

referee referee::from_pieces(const std::string &pieces, int side_to_move) {
    referee r;
    for (const auto &w : split_words(pieces)) {
        int col, typ, sq;
        if (w.size() != 3 || !piece_of(w[0], &col, &typ) || !square_of(&w[1], &sq)) continue;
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
    const std::vector<std::string> words = split_words(text);
    if (words.size() != 16)
        return refuse(words.empty() ? end_reason::unreadable : end_reason::illegal,
                      "a setup has 16 words, not " + std::to_string(words.size()));
    int count[7] = {};
    u64 taken = 0;
    position next = cur_;
    for (const auto &w : words) {
        int col, typ, sq;
        if (w.size() != 3 || !piece_of(w[0], &col, &typ) || !square_of(&w[1], &sq))
            return refuse(end_reason::unreadable, "unreadable setup word " + quoted(w));
        if (col != side)
            return refuse(end_reason::illegal, "piece of the other side: " + quoted(w));
        if (strchr(HOME_RANKS[side], w[2]) == nullptr)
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
    const std::vector<std::string> words = split_words(text);

    // 1. Read the words: step words, each followed by the capture words it causes.
    std::vector<step_t> steps;
    std::vector<std::string> step_words;
    std::vector<std::vector<std::string>> said_captures;
    for (const auto &w : words) {
        move_word m;
        if (!read_move_word(w, &m))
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
    if (n > 4)
        return refuse(end_reason::illegal, std::to_string(n) + " steps: a turn has at most 4");

    // 2. Carry the steps out one by one, noting where the captures fall.
    std::vector<position> state(n + 1, cur_);
    std::string capture_problem;
    for (int i = 0; i < n; ++i) {
        const step_t s = steps[i];
        const std::string w = quoted(step_words[i]);
        const position &before = state[i];
        if (type_of(&before, s.col, s.fsq) != s.typ) {
            const bool occupied = ((before.bd[0][0] | before.bd[1][0]) & bit(s.fsq)) != 0;
            return refuse(end_reason::illegal,
                          (occupied ? "another piece stands on " : "no piece on ") +
                              square_text(s.fsq) + ": " + w);
        }
        if ((before.bd[0][0] | before.bd[1][0]) & bit(s.tsq))
            return refuse(end_reason::illegal, "square " + square_text(s.tsq) + " is taken: " + w);
        state[i + 1] = before;
        std::vector<std::string> caused;
        apply_step(&state[i + 1], s,
                   [&](int c, int typ, int sq) { caused.push_back(capture_word(c, typ, sq)); });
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

    // 3. The steps must make up single steps, pushes and pulls of the side to move.
    std::string why = step_reader(steps, state, ctm).check();
    if (!why.empty()) return refuse(end_reason::illegal, why);
    if (!capture_problem.empty()) return refuse(end_reason::illegal, capture_problem);

    // 4. The turn must change the position, and not repeat one for the third time.
    position after = state[n];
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
    v.text = join_words(words);

    // 5. End of turn, in this order of checks.
    const int opp = ctm ^ 1;
    auto ends = [&](end_reason r, int winner) {
        v.end = r;
        v.winner = winner;
    };
    if (cur_.bd[ctm][1] & win_rank[ctm]) {
        ends(end_reason::goal, ctm);
    } else if (cur_.bd[opp][1] & win_rank[opp]) {
        ends(end_reason::goal, opp);
    } else if (cur_.bd[opp][1] == 0) {
        ends(end_reason::elimination, ctm);
    } else if (cur_.bd[ctm][1] == 0) {
        ends(end_reason::elimination, opp);
    } else if (!has_legal_turn()) {
        ends(end_reason::immobilization, ctm);
    }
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
    // Depth-first over single steps, pushes and pulls up to four steps; the first turn found that
    // changes the position without a third repetition settles it. Positions already expanded at
    // the same step count are skipped.
    position start = cur_;
    start.steps = 0;
    start.last_move.steps = 0;
    const int side = start.ply & 1;
    std::unordered_set<u64> expanded;
    std::vector<move_t> units(4 * 4 * 64 * 4);  // room for any placement, at every depth

    auto search = [&](auto &&self, const position &p, int depth) -> bool {
        std::span<move_t> list(units.data() + depth * (units.size() / 4), units.size() / 4);
        int k = gen_push_moves(&p, list);
        k += gen_pull_moves(&p, list.subspan(k));
        k += gen_one_step(&p, list.subspan(k));
        for (int i = 0; i < k; ++i) {
            const move_t u = list[i];
            if (p.steps + u.steps > 4) continue;
            position next;
            make_move(&p, &next, u);
            if (!same_placement(next, start) && occurrences(next, side ^ 1) < 2) return true;
            if (next.steps < 4 && expanded.insert(next.signature * 5 + next.steps).second &&
                self(self, next, depth + 1))
                return true;
        }
        return false;
    };
    return search(search, start, 0);
}

std::string board_text(const position &p) {
    std::string s = "  +-----------------+\n";
    for (int row = 0; row < 8; ++row) {
        s += static_cast<char>('8' - row);
        s += " |";
        for (int file = 0; file < 8; ++file) {
            const int sq = row * 8 + file;
            char ch = (TRAP_SQUARES & bit(sq)) ? 'x' : '.';
            for (int c = 0; c < 2; ++c)
                if (int t = type_of(&p, c, sq)) ch = PIECE_LETTERS[c * 8 + t];
            s += ' ';
            s += ch;
        }
        s += " |\n";
    }
    s += "  +-----------------+\n    a b c d e f g h\n";
    return s;
}

}  // namespace arena
