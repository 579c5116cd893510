// A growable array of plain values kept in its own memory mapping.
//
// Growing remaps the pages instead of copying them (on Linux; core/platform.h), and capacity
// that is never written costs no memory, so a list can start small and grow to millions of
// entries while only the pages it uses are ever touched. New capacity reads as zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/platform.h"

template <class T>
class region {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    region() = default;
    ~region() { release(); }
    region(const region &) = delete;
    region &operator=(const region &) = delete;

    T *data() { return data_; }
    const T *data() const { return data_; }
    T &operator[](size_t i) { return data_[i]; }
    const T &operator[](size_t i) const { return data_[i]; }
    size_t capacity() const { return bytes_ / sizeof(T); }

    // Makes room for at least n values, at least doubling the mapping when it must grow.
    // False when the memory cannot be had; the values held so far are then unchanged.
    bool reserve(size_t n) {
        if (n <= capacity()) return true;
        size_t bytes = bytes_ ? bytes_ : MIN_BYTES;
        while (bytes / sizeof(T) < n) {
            if (bytes > MAX_BYTES) return false;
            bytes *= 2;
        }
        void *p = data_ == nullptr ? map_zeroed(bytes) : grow_zeroed(data_, bytes_, bytes);
        if (p == nullptr) return false;
        data_ = static_cast<T *>(p);
        bytes_ = bytes;
        return true;
    }

    // Gives the memory back; the region is empty afterwards.
    void release() {
        if (data_ != nullptr) unmap_zeroed(data_, bytes_);
        data_ = nullptr;
        bytes_ = 0;
    }

private:
    static constexpr size_t MIN_BYTES = 16384;
    // 64 TiB, or a quarter of a 32-bit address space.
    static constexpr size_t MAX_BYTES = static_cast<size_t>(
        sizeof(size_t) >= 8 ? std::uint64_t{1} << 46 : std::uint64_t{SIZE_MAX} / 4);
    T *data_ = nullptr;
    size_t bytes_ = 0;
};
