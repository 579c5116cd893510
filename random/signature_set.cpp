#include "random/signature_set.h"

#include <cstring>
#include <utility>

int signature_set::insert(u64 s) {
    if (s == 0) return 1;
    if (slots_.data() == nullptr && !slots_.reserve(slot_count())) return -1;
    size_t mask = slot_count() - 1;
    size_t h = home(s);
    for (u64 v; (v = slots_[h]) != 0; h = (h + 1) & mask)
        if (v == s) return 0;
    if ((count_ + 1) * 4 > slot_count() * 3) {
        if (!grow()) return -1;
        mask = slot_count() - 1;
        for (h = home(s); slots_[h] != 0; h = (h + 1) & mask) {
        }
    }
    slots_[h] = s;
    ++count_;
    return 1;
}

bool signature_set::contains(u64 s) const {
    if (s == 0 || slots_.data() == nullptr) return false;
    const size_t mask = slot_count() - 1;
    for (size_t h = home(s);; h = (h + 1) & mask) {
        const u64 v = slots_[h];
        if (v == s) return true;
        if (v == 0) return false;
    }
}

void signature_set::clear() {
    if (slots_.data() != nullptr) memset(slots_.data(), 0, slot_count() * sizeof(u64));
    bits_ = MIN_BITS;
    count_ = 0;
}

// Doubles the table where it lies, so that no second table is ever touched:
//  1. extend the mapping (the new half reads as zero) and mark every occupied old slot pending;
//  2. walk the old slots downwards; take each pending value out and probe from its new home,
//     passing only values already re-placed;
//  3. at an empty slot the value settles; at a pending slot it takes that slot, and the value it
//     displaced is placed next the same way.
// A probe never passes a pending slot, so emptying one never breaks the chain of a value
// already re-placed. A value's new home is about twice its old slot, so walking downwards finds
// it free or re-placed nearly always, and few values are displaced twice.
bool signature_set::grow() {
    const size_t old = slot_count();
    const size_t words = old / 64;
    if (!slots_.reserve(old * 2) || !pending_.reserve(words)) return false;
    u64 *slot = slots_.data();
    u64 *pend = pending_.data();
    for (size_t w = 0; w < words; ++w) {
        u64 m = 0;
        for (size_t b = 0; b < 64; ++b)
            if (slot[w * 64 + b] != 0) m |= u64{1} << b;
        pend[w] = m;
    }
    auto is_pending = [&](size_t i) { return i < old && (pend[i / 64] >> (i % 64) & 1) != 0; };
    auto settle = [&](size_t i) { pend[i / 64] &= ~(u64{1} << (i % 64)); };

    ++bits_;
    const size_t mask = slot_count() - 1;
    for (size_t i = old; i-- > 0;) {
        if (!is_pending(i)) continue;
        u64 v = slot[i];
        slot[i] = 0;
        settle(i);
        for (;;) {
            size_t h = home(v);
            while (slot[h] != 0 && !is_pending(h)) h = (h + 1) & mask;
            if (slot[h] == 0) {
                slot[h] = v;
                break;
            }
            std::swap(v, slot[h]);
            settle(h);
        }
    }
    return true;
}
