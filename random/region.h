// A growable array of plain values kept in its own memory mapping.
//
// Growing remaps the pages instead of copying them, and capacity that is never written costs no
// memory, so a list can start small and grow to millions of entries while only the pages it
// uses are ever touched. New capacity reads as zero.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <type_traits>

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
            if (bytes > (size_t{1} << 46)) return false;
            bytes *= 2;
        }
        void *p = data_ == nullptr ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                   : mremap(data_, bytes_, bytes, MREMAP_MAYMOVE);
        if (p == MAP_FAILED) return false;
        data_ = static_cast<T *>(p);
        bytes_ = bytes;
        return true;
    }

    // Gives the memory back; the region is empty afterwards.
    void release() {
        if (data_ != nullptr) munmap(data_, bytes_);
        data_ = nullptr;
        bytes_ = 0;
    }

private:
    static constexpr size_t MIN_BYTES = 16384;
    T *data_ = nullptr;
    size_t bytes_ = 0;
};
