#include "random/turn_list.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <span>

#include "core/bitboard.h"
#include "core/make_move.h"
#include "core/movegen.h"
#include "core/position.h"

namespace {

// Units one position can yield, even a malformed one (pieces stacked on a square, more pieces
// than a game has): six types of 64 squares with four single steps each, and five acting types
// of 64 squares with four victims and four destinations for pushes and again for pulls.
constexpr int UNIT_CAPACITY = 6 * 64 * 4 + 2 * 5 * 64 * 4 * 4;
static_assert(UNIT_CAPACITY <= UINT16_MAX);

// Tail lookups allowed before the whole tail is worked out instead.
constexpr int TAIL_LOOKUP_LIMIT = 64;

// Entries allowed for a position no game reaches (a square held twice, more than sixteen pieces
// a side): stacked pieces can make the list outgrow any memory and time. About three times the
// richest real position found (1,429,731 entries); real positions are never bounded.
constexpr int MALFORMED_LIST_MAX = 1 << 22;

// Whether a position holds no more than a game can: no square held twice, at most sixteen
// pieces a side.
bool real_material(const position &p) {
    return well_formed(&p) && bit_count(p.bd[0][0]) <= 16 && bit_count(p.bd[1][0]) <= 16;
}

// The signature of the position a unit reaches from `at`.
u64 signature_after(const position &at, bool is_settled, const move_t &unit) {
    if (is_settled && unit.steps == 1) return signature_after_settled(&at, unit.list[0]);
    position q = at;
    for (int k = 0; k < unit.steps; ++k) apply_step(&q, unit.list[k]);
    return q.signature;
}

// The units that continue a turn standing at `at` (at->steps taken), in list order: single steps
// while a step is left, then pushes and pulls while two are left.
template <class V>
bool walk_continuations(const position &at, V &&v) {
    return walk_units<unit_order::turn>(&at, at.steps <= 3, at.steps <= 2, v);
}

// Writes the units that continue the turn at `at` and returns their number; *singles gets the
// number of single steps.
int continuations(const position &at, move_t *out, int *singles) {
    struct writer : unit_writer {
        using unit_writer::unit_writer;
        size_t singles = 0;
        bool single_steps(int typ, int fsq, u64 dests) {
            const bool go = unit_writer::single_steps(typ, fsq, dests);
            singles = count;
            return go;
        }
    } w{&at, std::span<move_t>(out, UNIT_CAPACITY)};
    walk_continuations(at, w);
    *singles = static_cast<int>(w.singles);
    return static_cast<int>(w.count);
}

// The number of units `continuations` would write for `at`, counted a type at a time on whole
// boards instead of written out.
int count_continuations(const position &at, int *singles) {
    struct counter {
        int ctm;
        int singles = 0, all = 0;
        bool single_steps_of(int typ, u64 pieces, u64 empty) {
            for (const int delta : STEP_DELTAS)
                if (may_step(ctm, typ, delta)) singles += bit_count(shifted(pieces, delta) & empty);
            return true;
        }
        // Pushes and pulls in any order, lowest square first. A pusher or puller is never a
        // rabbit, so its victims are among the squares beside it, and the empty squares beside
        // the victim (a push) or the puller (a pull) are its destinations: found here on the
        // board, cheaper than push_destinations' and pull_destinations' lookups.
        bool pushes_of(int, u64 pieces, u64 victims, u64 empty) {
            for (u64 x = pieces; x; x &= x - 1)
                for (u64 v = neighbors_of(x & -x) & victims; v; v &= v - 1)
                    all += bit_count(neighbors_of(v & -v) & empty);
            return true;
        }
        bool pulls_of(int, u64 pieces, u64 victims, u64 empty) {
            for (u64 x = pieces; x; x &= x - 1) {
                const u64 beside = neighbors_of(x & -x);
                all += bit_count(beside & victims) * bit_count(beside & empty);
            }
            return true;
        }
    } c{at.ply & 1};
    walk_continuations(at, c);
    *singles = c.singles;
    return c.singles + c.all;
}

}  // namespace

u64 turn_list::pack(const move_t &m) {
    u64 packed = static_cast<u64>(m.steps) << 48;
    for (int k = 0; k < m.steps; ++k) {
        const step_t s = m.list[k];
        const u64 word = static_cast<u64>(s.fsq & 63) | static_cast<u64>(s.tsq & 63) << 6 |
                         static_cast<u64>(s.typ & 7) << 12 | static_cast<u64>(s.col & 1) << 15;
        packed |= word << (16 * k);
    }
    return packed;
}

move_t turn_list::unpack(u64 packed) {
    move_t m{};
    m.steps = static_cast<int>(packed >> 48 & 0xFF);
    for (int k = 0; k < m.steps; ++k) {
        const int word = static_cast<int>(packed >> (16 * k) & 0xFFFF);
        m.list[k] = step_t{word & 63, word >> 6 & 63, word >> 12 & 7, word >> 15 & 1};
    }
    return m;
}

void turn_list::clear() {
    if (erased_.data() != nullptr)
        memset(erased_.data(), 0, (static_cast<size_t>(size_) + 63) / 64 * sizeof(u64));
    seen_.clear();
    tail_deltas_.clear();
    record_count_ = last_extending_ = 0;
    ok_ = true;
    lazy_ok_ = false;
    tail_record_ = settled_end_ = tail_lookups_ = 0;
    size_ = unique_ = max_steps_ = changing_all_ = 0;
    std::fill(std::begin(changing_by_steps_), std::end(changing_by_steps_), 0);
}

int turn_list::units_of(const record &rec, position *at, move_t *units) const {
    const move_t head = unpack(rec.packed);
    if (head.steps == 0)
        *at = base_;
    else
        make_move(&base_, at, head);
    int singles;
    return continuations(*at, units, &singles);
}

bool turn_list::add_record(const move_t &m, const position &at) {
    int singles;
    const int n = count_continuations(at, &singles);
    if (n == 0) return true;
    if (n > INT_MAX - size_) return false;
    if (size_ + n > MALFORMED_LIST_MAX && !real_material(base_)) return false;
    if (!records_.reserve(static_cast<size_t>(record_count_) + 1)) return false;
    if (!erased_.reserve((static_cast<size_t>(size_) + n + 63) / 64)) return false;
    if (m.steps <= 2) last_extending_ = record_count_;
    records_[record_count_++] = record{pack(m), at.signature, static_cast<uint32_t>(size_),
                                       static_cast<uint16_t>(n), static_cast<uint16_t>(singles)};
    size_ += n;
    return true;
}

// Walks the list once, in index order: records are created in the order of the entries they
// extend, so their ranges of continuations follow each other without gaps.
//  1. For each record, replay its move from the start and generate its units again.
//  2. Work out every unit's signature, then take the units in order: a signature already seen
//     erases the entry; a new one is counted, and if the entry has steps left and no rabbit on
//     a goal rank, a record for its continuations is added at the end.
//  3. When stop_at_tail is set, stop at the first record past the last one whose units can be
//     extended: no record is added after that, and what follows is the tail.
bool turn_list::walk(int from, bool stop_at_tail) {
    const u64 start_sig = base_.signature;
    position at, next;
    for (int r = from; r < record_count_; ++r) {
        if (stop_at_tail && r > last_extending_) {
            tail_record_ = r;
            return true;
        }
        const record rec = records_[r];
        const int n = units_of(rec, &at, units_.data());
        if (n != rec.count) return false;  // counted and generated units always agree
        const bool is_settled = settled(&at);
        // All probes are started before the first is needed: they are independent reads.
        for (int u = 0; u < n; ++u) {
            unit_sigs_[u] = signature_after(at, is_settled, units_[u]);
            seen_.prefetch(unit_sigs_[u]);
        }
        const move_t head = unpack(rec.packed);

        for (int u = 0; u < n; ++u) {
            const u64 sig = unit_sigs_[u];
            const int fresh = seen_.insert(sig);
            if (fresh < 0) return false;
            const int i = static_cast<int>(rec.first) + u;
            if (fresh == 0) {
                erased_[i / 64] |= u64{1} << (i % 64);
                continue;
            }
            const move_t &unit = units_[u];
            const int steps = head.steps + unit.steps;
            ++unique_;
            max_steps_ = std::max(max_steps_, steps);
            if (sig != start_sig) {
                ++changing_all_;
                ++changing_by_steps_[steps];
            }
            if (steps == 4) continue;

            next = at;
            for (int k = 0; k < unit.steps; ++k) apply_step(&next, unit.list[k]);
            next.steps = steps;
            if (goal_test(&next, ctm_) != 0) continue;
            move_t m = head;
            for (int k = 0; k < unit.steps; ++k) m.list[m.steps++] = unit.list[k];
            if (!add_record(m, next)) return false;
        }
        settled_end_ = static_cast<int>(rec.first) + n;
    }
    tail_record_ = record_count_;
    settled_end_ = size_;
    return true;
}

bool turn_list::build(const position &root, bool count_all) {
    clear();
    base_ = root;
    base_.steps = 0;
    base_.last_move.steps = 0;
    ctm_ = base_.ply & 1;
    // Tail lookups rebuild signatures step by step, which needs whole positions.
    lazy_ok_ = well_formed(&base_);
    if (!units_.reserve(UNIT_CAPACITY) || !check_units_.reserve(UNIT_CAPACITY) ||
        !unit_sigs_.reserve(UNIT_CAPACITY) || !add_record(move_t{}, base_) ||
        !walk(0, lazy_ok_ && !count_all)) {
        clear();
        ok_ = false;
        return false;
    }
    return true;
}

void turn_list::complete() {
    if (completed() || !ok_) return;
    if (!walk(tail_record_, false)) ok_ = false;
}

int turn_list::unique() {
    complete();
    return unique_;
}

int turn_list::record_of(int i) const {
    int lo = 0, hi = record_count_ - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (static_cast<int>(records_[mid].first) <= i)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

bool turn_list::erased(int i) {
    if (i >= settled_end_) {
        if (tail_lookups_ < TAIL_LOOKUP_LIMIT) {
            ++tail_lookups_;
            return erased_in_tail(i);
        }
        // Many lookups: working out the whole tail is now the cheaper way.
        complete();
        if (!ok_) return true;
    }
    return (erased_[i / 64] >> (i % 64) & 1) != 0;
}

// Every change of signature a single step of the side to move can make from a settled position:
// the piece moved, the piece moved and lost on the trap it enters, or the piece moved and one of
// its own lost on the trap beside the square it leaves.
void turn_list::build_tail_deltas() {
    tail_deltas_.clear();
    const auto &z = zobrist[ctm_];
    for (int t = 1; t <= 6; ++t)
        for (int x = 0; x < 64; ++x)
            for_each_square(neighbors_of(bit(x)), [&](int y) {
                const u64 d = z[t][x] ^ z[t][y];
                tail_deltas_.insert(d);
                const u64 trap = TRAPS_BESIDE.at[x];
                if (trap & bit(y)) tail_deltas_.insert(z[t][x]);
                if (trap & ~bit(y))
                    for (int lost = 1; lost <= 6; ++lost)
                        tail_deltas_.insert(d ^ z[lost][lix(trap)]);
            });
}

// Entry i of the tail is erased when an earlier entry reached its signature s. Entries before
// the tail are all in the signature set. An earlier tail entry is a single step from the position
// of some tail record r' at or before i's record, reaching s; so s XOR the signature of r' is one
// of the changes a single step can make (build_tail_deltas). Only the records passing that test
// are replayed to see whether one of their steps before i really reaches s. Signatures are
// compared throughout, exactly as when the tail is worked out entry by entry.
bool turn_list::erased_in_tail(int i) {
    if (tail_deltas_.size() == 0) build_tail_deltas();
    const int r = record_of(i);
    const u64 s = signature_of(i);
    if (s == 0) return false;  // a signature of 0 is never found
    if (seen_.contains(s)) return true;
    position at;
    for (int rr = tail_record_; rr <= r; ++rr) {
        const record rec = records_[rr];
        const u64 d = s ^ rec.signature;
        if (d != 0 && !tail_deltas_.contains(d)) continue;
        const int n = units_of(rec, &at, check_units_.data());
        const bool is_settled = settled(&at);
        for (int u = 0; u < n && static_cast<int>(rec.first) + u < i; ++u)
            if (signature_after(at, is_settled, check_units_[u]) == s) return true;
    }
    return false;
}

u64 turn_list::signature_of(int i) const {
    const record rec = records_[record_of(i)];
    position at;
    units_of(rec, &at, check_units_.data());
    return signature_after(at, settled(&at), check_units_[i - static_cast<int>(rec.first)]);
}

// Looks through the tail in order for an entry not erased (and, when `changing`, reaching a
// position other than the start). False when there is none, or when the tail got worked out
// whole on the way (the counts then answer).
bool turn_list::search_tail(bool changing) {
    for (int i = settled_end_; i < size_ && !completed(); ++i) {
        if (erased(i)) continue;
        if (!changing || signature_of(i) != base_.signature) return true;
    }
    return false;
}

int turn_list::max_steps() {
    if (max_steps_ < 4 && !completed() && search_tail(false)) max_steps_ = 4;
    return max_steps_;
}

bool turn_list::any_changing(bool full_length_only) {
    const int most = max_steps();
    if (full_length_only ? changing_by_steps_[most] > 0 : changing_all_ > 0) return true;
    if (completed() || (full_length_only && most < 4)) return false;
    if (search_tail(true)) return true;
    if (!completed()) return false;
    return full_length_only ? changing_by_steps_[max_steps_] > 0 : changing_all_ > 0;
}

int turn_list::steps(int i) {
    if (erased(i)) return 0;
    const record &rec = records_[record_of(i)];
    return head_steps(rec) + (i - static_cast<int>(rec.first) < rec.singles ? 1 : 2);
}

move_t turn_list::move(int i) const {
    const record rec = records_[record_of(i)];
    position at;
    units_of(rec, &at, check_units_.data());
    move_t m = unpack(rec.packed);
    const move_t &unit = check_units_[i - static_cast<int>(rec.first)];
    for (int k = 0; k < unit.steps; ++k) m.list[m.steps++] = unit.list[k];
    return m;
}
