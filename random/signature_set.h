// The set of position signatures met while listing the moves of one turn.
//
// Open addressing with linear probing; the home slot of a signature is its top bits, and 0 marks
// an empty slot. The table doubles in place before it is three quarters full, so it never fills
// up and its memory follows the number of distinct signatures, not a fixed maximum.
#pragma once

#include <cstddef>

#include "core/types.h"
#include "random/region.h"

class signature_set {
public:
    // 1 when s was not in the set (it is now), 0 when it was. A signature of 0 cannot be told
    // from an empty slot: it is never stored and counts as new every time.
    // -1 when the set would have to grow and no memory is left.
    int insert(u64 s);

    // Whether s is in the set (never for 0), without adding it.
    bool contains(u64 s) const;

    // A hint that s will be looked up soon.
    void prefetch(u64 s) const {
        if (slots_.data() != nullptr) __builtin_prefetch(slots_.data() + home(s));
    }

    size_t size() const { return count_; }
    size_t slot_count() const { return size_t{1} << bits_; }
    // Empties the set; the memory is kept for the next use.
    void clear();

private:
    static constexpr int MIN_BITS = 12;

    size_t home(u64 s) const { return static_cast<size_t>(s >> (64 - bits_)); }
    bool grow();

    region<u64> slots_;
    region<u64> pending_;  // during a doubling: old slots whose value is not yet re-placed
    int bits_ = MIN_BITS;
    size_t count_ = 0;
};
