// The list of every move of one turn, as roller draws from it.
//
// The list starts with the single steps, pushes and pulls of the side to move, in the
// generators' order. Its entries are then taken in list order: an entry whose position was
// reached by an earlier entry is erased; any other entry that leaves no rabbit on its goal rank
// and has steps left is extended by appending its single steps, pushes and pulls (those that fit
// in the four steps of the turn) at the end of the list. So the first entry to reach a position
// keeps it, whatever its length.
//
// The list itself is not stored. It is held as the chain of extended entries: one record per
// extended entry (its whole move, the signature it reaches and where its continuations start),
// and one bit per entry telling whether it was erased. Any entry's move is rebuilt on demand by
// replaying its parent from the start of the turn and generating again, which gives the same
// units in the same order. Nothing is allocated per entry.
//
// The last stretch of the list (the tail) holds only four-step moves: single steps after
// three-step moves, none of which is extended, so their erasure changes nothing else in the
// list. Unless every entry must be counted, the tail is not worked out as a whole; whether one
// of its entries is erased is found when asked, from the signatures of the records before it
// (see erased_in_tail).
#pragma once

#include <cstdint>

#include "core/types.h"
#include "random/region.h"
#include "random/signature_set.h"

class turn_list {
public:
    turn_list() = default;
    turn_list(const turn_list &) = delete;
    turn_list &operator=(const turn_list &) = delete;

    // Lists every move from root for the side to move (root's steps and last move are ignored:
    // the turn starts there). With count_all every entry is worked out at once, as unique()
    // needs; otherwise the tail is left for later. False when the list could not be built (no
    // memory left); it is then empty.
    bool build(const position &root, bool count_all);

    // Empties the list; the memory is kept for the next use.
    void clear();

    int size() const { return size_; }  // entries, erased ones included
    int unique();                       // entries not erased
    int max_steps();                    // greatest step count of an entry not erased

    bool erased(int i);
    // The step count of entry i, 0 when it is erased.
    int steps(int i);
    // The whole move of entry i from the start of the turn (as generated, also when erased).
    move_t move(int i) const;

    // Whether some entry is not erased and reaches a position other than the start: any such
    // entry, or only one of max_steps() steps when full-length moves are required.
    bool any_changing(bool full_length_only);

    // Calls fn(i, move, erased) for every entry in list order, rebuilding each parent once.
    template <class Fn>
    void for_each(Fn &&fn);

    // False once the tail could not be worked out (no memory left); the answers above are then
    // not to be trusted.
    bool ok() const { return ok_; }

    // How much was worked out: entries whose erasure is known, and records.
    int entries_settled() const { return settled_end_; }
    int record_count() const { return record_count_; }

private:
    // One extended entry (or the start of the turn): its move and its continuations.
    struct record {
        u64 packed;        // the move so far: 16 bits a step, the step count in bits 48 ... 55
        u64 signature;     // of the position the move reaches
        uint32_t first;    // list index of the first continuation
        uint16_t count;    // continuations
        uint16_t singles;  // of which single steps; pushes and pulls follow them
    };

    static u64 pack(const move_t &m);
    static move_t unpack(u64 packed);
    static int head_steps(const record &rec) { return static_cast<int>(rec.packed >> 48 & 0xFF); }

    // The position after rec's move from the start, and the units that continue it; returns
    // their number.
    int units_of(const record &rec, position *at, move_t *units) const;
    int record_of(int i) const;
    bool add_record(const move_t &m, const position &at);
    // Works out the records from `from` on, in order.
    bool walk(int from, bool stop_at_tail);
    bool completed() const { return tail_record_ == record_count_; }
    void complete();
    bool erased_in_tail(int i);
    u64 signature_of(int i) const;
    bool search_tail(bool changing);
    void build_tail_deltas();

    position base_{};  // the start of the turn
    int ctm_ = 0;
    region<record> records_;
    int record_count_ = 0;
    int last_extending_ = 0;  // the last record whose continuations may be extended
    region<u64> erased_;      // one bit per entry, valid below settled_end_
    signature_set seen_;
    signature_set tail_deltas_;           // every change of signature a single step can make
    mutable region<move_t> units_;        // the units of the record being walked
    mutable region<move_t> check_units_;  // the units of a record compared in the tail
    region<u64> unit_sigs_;               // the signatures reached by the units being walked

    bool ok_ = true;
    bool lazy_ok_ = false;  // the start position is whole, so tail lookups are exact
    int tail_record_ = 0;   // first record of the tail; record_count_ once all is worked out
    int settled_end_ = 0;   // entries below this index have their erasure bit set
    int tail_lookups_ = 0;

    int size_ = 0;
    int unique_ = 0;
    int max_steps_ = 0;
    int changing_all_ = 0;
    int changing_by_steps_[5] = {};
};

template <class Fn>
void turn_list::for_each(Fn &&fn) {
    complete();
    position at;
    for (int r = 0; r < record_count_; ++r) {
        const record rec = records_[r];
        const int n = units_of(rec, &at, units_.data());
        const move_t head = unpack(rec.packed);
        for (int u = 0; u < n; ++u) {
            move_t m = head;
            for (int k = 0; k < units_[u].steps; ++k) m.list[m.steps++] = units_[u].list[k];
            const int i = static_cast<int>(rec.first) + u;
            fn(i, m, erased(i));
        }
    }
}
