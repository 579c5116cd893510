#include "core/platform.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>
#endif

#ifdef _WIN32

namespace {

// UTF-16 to UTF-8, in memory that lives as long as the program.
char *to_utf8(const wchar_t *w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    char *s = static_cast<char *>(std::malloc(n > 0 ? static_cast<size_t>(n) : 1));
    if (s == nullptr) std::abort();
    s[0] = '\0';
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w, -1, s, n, nullptr, nullptr);
    return s;
}

}  // namespace

void start_program(int &argc, char **&argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    int n = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (wide == nullptr) return;  // keep the arguments in the local code page
    char **args = static_cast<char **>(std::malloc(sizeof(char *) * (static_cast<size_t>(n) + 1)));
    if (args == nullptr) std::abort();
    for (int i = 0; i < n; ++i) args[i] = to_utf8(wide[i]);
    args[n] = nullptr;
    LocalFree(wide);
    argc = n;
    argv = args;
}

FILE *open_file(const char *name, const char *mode) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
    if (n <= 0) {
        errno = ENOENT;
        return nullptr;
    }
    wchar_t *wide = static_cast<wchar_t *>(std::malloc(sizeof(wchar_t) * static_cast<size_t>(n)));
    if (wide == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, n);
    FILE *f = _wfopen(wide, mode[0] == 'a' ? L"ab" : L"rb");
    std::free(wide);
    return f;
}

u64 wall_clock_ms() {
    // 100-nanosecond intervals since 1601.
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    const u64 t = (static_cast<u64>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return (t - 116444736000000000ull) / 10000;
}

void *map_zeroed(size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void *grow_zeroed(void *p, size_t old_bytes, size_t new_bytes) {
    void *q = map_zeroed(new_bytes);
    if (q == nullptr) return nullptr;
    std::memcpy(q, p, old_bytes);
    unmap_zeroed(p, old_bytes);
    return q;
}

void unmap_zeroed(void *p, size_t) { VirtualFree(p, 0, MEM_RELEASE); }

void advise_huge_pages(void *, size_t) {}

#else

void start_program(int &, char **&) {}

FILE *open_file(const char *name, const char *mode) {
    return std::fopen(name, mode[0] == 'a' ? "ab" : "rb");
}

u64 wall_clock_ms() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<u64>(tv.tv_sec) * 1000 + static_cast<u64>(tv.tv_usec) / 1000;
}

#ifdef __linux__
// Pages mapped and remapped by the kernel: growing moves no bytes.
void *map_zeroed(size_t bytes) {
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void *grow_zeroed(void *p, size_t old_bytes, size_t new_bytes) {
    void *q = mremap(p, old_bytes, new_bytes, MREMAP_MAYMOVE);
    return q == MAP_FAILED ? nullptr : q;
}

void unmap_zeroed(void *p, size_t bytes) { munmap(p, bytes); }

void advise_huge_pages(void *block, size_t bytes) {
    constexpr uintptr_t PAGE = 4096;
    const auto start = (reinterpret_cast<uintptr_t>(block) + PAGE - 1) & ~(PAGE - 1);
    const auto end = reinterpret_cast<uintptr_t>(block) + bytes;
    if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
}
#elif defined(__EMSCRIPTEN__)
// WebAssembly: the memory past the C library's break has never been written (memory starts
// zeroed and grows zeroed, and this malloc never gives memory back to the break), so a block
// taken there is zeroed and costs nothing until it is written, where calloc would write every
// byte of it (a search's tables are far larger than what most searches reach). The block on
// top of the break grows in place; another is copied to a new block. A block is not given back:
// one below the break cannot be, and a program's run ends soon after it is done with its blocks.
namespace {

void *take_fresh(size_t bytes) {
    void *p = sbrk(static_cast<intptr_t>(bytes));
    return p == reinterpret_cast<void *>(-1) ? nullptr : p;
}

}  // namespace

void *map_zeroed(size_t bytes) { return take_fresh(bytes); }

void *grow_zeroed(void *p, size_t old_bytes, size_t new_bytes) {
    if (static_cast<char *>(p) + old_bytes == sbrk(0)) {
        return take_fresh(new_bytes - old_bytes) == nullptr ? nullptr : p;
    }
    void *q = take_fresh(new_bytes);
    if (q != nullptr) std::memcpy(q, p, old_bytes);
    return q;
}

void unmap_zeroed(void *, size_t) {}

void advise_huge_pages(void *, size_t) {}
#else
// Without mremap (other systems): the C library's zeroed blocks, copied to grow.
void *map_zeroed(size_t bytes) { return std::calloc(1, bytes); }

void *grow_zeroed(void *p, size_t old_bytes, size_t new_bytes) {
    void *q = std::calloc(1, new_bytes);
    if (q == nullptr) return nullptr;
    std::memcpy(q, p, old_bytes);
    std::free(p);
    return q;
}

void unmap_zeroed(void *p, size_t) { std::free(p); }

void advise_huge_pages(void *, size_t) {}
#endif

#endif
