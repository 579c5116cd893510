/*
 * Works out what one side can do in a turn by scanning 64 integers and working on copies of the
 * board. Two routes lead to a result: units() generates steps, pushes and pulls for reachable()
 * and first_arrival_list(), while play_turn() checks a given move through the legal_ predicates.
 * Both routes make their steps with play(), which clears the traps but leaves the side to move
 * alone, so steps of one turn can be chained. The two routes state the movement rules separately,
 * so a change to a rule has to be made in both.
 */
#include "tests/support/reference_rules.h"

namespace reference_rules {

namespace {

// Squares count from a8, so 45 = 5 * 8 + 5 is row 5, file 5, which is f3; the others are c3, f6
// and c6.
constexpr int TRAPS_HIGH_FIRST[4] = {45, 42, 21, 18};

// An empty square (0) also gives colour 0, white's, so callers test for emptiness first.
int colour_of(int piece) { return piece / 8; }
int type_of_piece(int piece) { return piece % 8; }

// The squares next to sq, toward rank 1, toward file h, toward file a, toward rank 8.
std::vector<int> neighbours(int sq) {
    // The order of these four tests is part of the order units() promises for its list.
    std::vector<int> n;
    const int row = sq / 8, file = sq % 8;
    if (row < 7) n.push_back(sq + 8);
    if (file < 7) n.push_back(sq + 1);
    if (file > 0) n.push_back(sq - 1);
    if (row > 0) n.push_back(sq - 8);
    return n;
}

bool adjacent(int a, int b) {
    for (int n : neighbours(a))
        if (n == b) return true;
    return false;
}

// A piece next to a stronger enemy piece, with no piece of its own colour beside it.
bool frozen(const board &b, int sq) {
    const int me = b.sq[sq];
    bool has_friend = false, has_stronger_enemy = false;
    for (int n : neighbours(sq)) {
        const int other = b.sq[n];
        if (other == 0) continue;
        if (colour_of(other) == colour_of(me))
            has_friend = true;
        else if (type_of_piece(other) > type_of_piece(me))
            has_stronger_enemy = true;
    }
    // Only a strictly higher type freezes: two equal pieces side by side leave each other free.
    return has_stronger_enemy && !has_friend;
}

// A rabbit never steps toward its own side's home rank.
bool backwards(int side, int from, int to) { return side == 0 ? to == from + 8 : to == from - 8; }

step_t make_step(int from, int to, int typ, int col) { return step_t{from, to, typ, col}; }

// The range tests come first, so the board is not indexed with a square outside 0 to 63.
bool holds(const board &b, step_t s) {
    return s.fsq >= 0 && s.fsq < 64 && s.tsq >= 0 && s.tsq < 64 &&
           b.sq[s.fsq] == s.col * 8 + s.typ && b.sq[s.tsq] == 0 && adjacent(s.fsq, s.tsq);
}

bool legal_single(const board &b, step_t s) {
    return s.col == b.side && holds(b, s) && !frozen(b, s.fsq) &&
           !(s.typ == 1 && backwards(b.side, s.fsq, s.tsq));
}

// The victim moves first. The pusher's target is still occupied on b, so holds() would refuse the
// pusher, and its piece and adjacency are tested here one by one. Freezing is judged before either
// step is made.
bool legal_push(const board &b, step_t victim, step_t pusher) {
    return victim.col != b.side && pusher.col == b.side && holds(b, victim) &&
           b.sq[pusher.fsq] == pusher.col * 8 + pusher.typ && pusher.tsq == victim.fsq &&
           adjacent(pusher.fsq, victim.fsq) && pusher.typ > victim.typ && !frozen(b, pusher.fsq);
}

// The mirror of a push: the puller moves first, so here it is the victim's target that is still
// occupied on b and cannot go through holds().
bool legal_pull(const board &b, step_t puller, step_t victim) {
    return puller.col == b.side && victim.col != b.side && holds(b, puller) &&
           !frozen(b, puller.fsq) && b.sq[victim.fsq] == victim.col * 8 + victim.typ &&
           victim.tsq == puller.fsq && adjacent(victim.fsq, puller.fsq) && puller.typ > victim.typ;
}

// Backtracks over the ways to split the steps from k on into units. A step that is legal alone may
// also be the first half of a pull: if a dog steps away and an enemy cat follows, the single
// reading fails at the cat's step, and the pair is tried next. Every split plays the same steps in
// the same order, so whichever succeeds gives the same board.
std::optional<board> turn_from(const board &b, const move_t &m, int k) {
    if (k == m.steps) return b;
    const step_t s = m.list[k];
    if (legal_single(b, s)) {
        board next = b;
        play(next, s);
        if (auto done = turn_from(next, m, k + 1)) return done;
    }
    if (k + 1 < m.steps) {
        const step_t t = m.list[k + 1];
        if (legal_push(b, s, t) || legal_pull(b, s, t)) {
            board next = b;
            play(next, s);
            play(next, t);
            if (auto done = turn_from(next, m, k + 2)) return done;
        }
    }
    return std::nullopt;
}

// The key for going deeper carries the steps used, since a placement met after three steps has
// fewer continuations than the same one met after two; both are expanded. The plain placement goes
// into out at each arrival, even after the fourth step, where the search stops.
void reach(const board &b, int taken, std::unordered_set<std::string> &seen_with_steps,
           std::unordered_set<std::string> &out) {
    for (const unit &u : units(b, 4 - taken)) {
        board next = b;
        for (int k = 0; k < u.steps; ++k) play(next, u.list[k]);
        std::string key = placement(next);
        out.insert(key);
        const int now = taken + u.steps;
        if (now < 4 && seen_with_steps.insert(key + static_cast<char>('0' + now)).second)
            reach(next, now, seen_with_steps, out);
    }
}

}  // namespace

board from_position(const position &p) {
    board b;
    // Codes run from 1 to 6 for white and 9 to 14 for black; an even ply means white is to move.
    for (int sq = 0; sq < 64; ++sq)
        for (int c = 0; c < 2; ++c)
            for (int t = 1; t <= 6; ++t)
                if (p.bd[c][t] >> sq & 1) b.sq[sq] = c * 8 + t;
    b.side = p.ply & 1;
    return b;
}

std::string placement(const board &b) {
    std::string s(64, '-');
    // The code indexes the letters directly: a black piece of type 2 has code 10, which is 'c'.
    // The side to move is not part of the string.
    for (int sq = 0; sq < 64; ++sq)
        if (b.sq[sq] != 0) s[sq] = "-RCDHME--rcdhme-"[b.sq[sq]];
    return s;
}

std::vector<unit> units(const board &b, int room) {
    std::vector<unit> out;
    const int side = b.side, opp = side ^ 1;
    auto mine = [&](int sq, int t) { return b.sq[sq] == side * 8 + t && !frozen(b, sq); };
    auto weaker_enemy = [&](int sq, int t) {
        return b.sq[sq] != 0 && colour_of(b.sq[sq]) == opp && type_of_piece(b.sq[sq]) < t;
    };
    if (room >= 1)
        for (int t = 1; t <= 6; ++t)
            for (int sq = 63; sq >= 0; --sq) {
                if (!mine(sq, t)) continue;
                for (int to : neighbours(sq))
                    if (b.sq[to] == 0 && !(t == 1 && backwards(side, sq, to)))
                        out.push_back(unit{1, {make_step(sq, to, t, side)}});
            }
    if (room < 2) return out;
    // Starts at 2 because a rabbit has no weaker piece to push or pull.
    for (int t = 2; t <= 6; ++t)
        for (int sq = 63; sq >= 0; --sq) {
            if (!mine(sq, t)) continue;
            for (int v : neighbours(sq)) {
                if (!weaker_enemy(v, t)) continue;
                // The pusher's own square is among these neighbours but is occupied, so the victim
                // cannot be sent there.
                for (int to : neighbours(v))
                    if (b.sq[to] == 0)
                        out.push_back(unit{2,
                                           {make_step(v, to, type_of_piece(b.sq[v]), opp),
                                            make_step(sq, v, t, side)}});
            }
        }
    for (int t = 2; t <= 6; ++t)
        for (int sq = 63; sq >= 0; --sq) {
            if (!mine(sq, t)) continue;
            for (int v : neighbours(sq)) {
                if (!weaker_enemy(v, t)) continue;
                // The puller needs an empty square of its own; the victim then takes the square it
                // left.
                for (int to : neighbours(sq))
                    if (b.sq[to] == 0)
                        out.push_back(unit{2,
                                           {make_step(sq, to, t, side),
                                            make_step(v, sq, type_of_piece(b.sq[v]), opp)}});
            }
        }
    return out;
}

// Tests no legality and reads only the two squares of s, so it moves whatever stands on s.fsq.
void play(board &b, step_t s) {
    b.sq[s.tsq] = b.sq[s.fsq];
    b.sq[s.fsq] = 0;
    // No two traps are adjacent, so a removal on one cannot unguard another, and the order of
    // these loops does not affect the result.
    for (int c = 0; c < 2; ++c)
        for (int trap : TRAPS_HIGH_FIRST) {
            if (b.sq[trap] == 0 || colour_of(b.sq[trap]) != c) continue;
            bool guarded = false;
            for (int n : neighbours(trap))
                if (b.sq[n] != 0 && colour_of(b.sq[n]) == c) guarded = true;
            if (!guarded) b.sq[trap] = 0;
        }
}

// White's rabbits (code 1) arrive on squares 0 to 7, black's (code 9) on 56 to 63. With rabbits of
// both sides arrived, the side asked about wins.
int goal(const board &b, int side) {
    auto arrived = [&](int s) {
        for (int f = 0; f < 8; ++f)
            if (b.sq[s == 0 ? f : 56 + f] == s * 8 + 1) return true;
        return false;
    };
    if (arrived(side)) return 1;
    if (arrived(side ^ 1)) return -1;
    return 0;
}

std::unordered_set<std::string> reachable(const board &b) {
    std::unordered_set<std::string> seen_with_steps, out;
    // The start is not put into out here; it gets in only when some unit leads back to it.
    reach(b, 0, seen_with_steps, out);
    return out;
}

std::optional<board> play_turn(const board &b, const move_t &m) {
    // Zero steps must be refused here, because turn_from() would take them as a finished turn and
    // return b.
    if (m.steps < 1 || m.steps > 4) return std::nullopt;
    return turn_from(b, m, 0);
}

std::vector<listed> first_arrival_list(const board &b) {
    std::vector<listed> list;
    auto append = [&](const move_t &head, const board &at) {
        for (const unit &u : units(at, 4 - head.steps)) {
            listed e;
            e.move = head;
            for (int k = 0; k < u.steps; ++k) e.move.list[e.move.steps++] = u.list[k];
            list.push_back(e);
        }
    };
    append(move_t{}, b);
    std::unordered_set<std::string> seen;
    // The list grows while it is walked, so this goes by index and ends once no entry adds more.
    for (size_t k = 0; k < list.size(); ++k) {
        // A copy, not a reference: append() reads the move while its push_back may reallocate the
        // list.
        const move_t m = list[k].move;
        board at = b;
        for (int s = 0; s < m.steps; ++s) play(at, m.list[s]);
        // An empty board is never taken as seen: the signature of a placement is the XOR of
        // its pieces' keys, and that of no piece (0) is never found in the signature set.
        const std::string key = placement(at);
        // The start placement is not in seen beforehand, so the first turn that comes back to it
        // is kept.
        if (key != std::string(64, '-') && !seen.insert(key).second) {
            list[k].erased = true;
            continue;
        }
        if (m.steps < 4 && goal(at, b.side) == 0) append(m, at);
    }
    return list;
}

}  // namespace reference_rules
