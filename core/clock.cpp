#include "core/clock.h"

#include <sys/time.h>

u64 wall_time() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<u64>(tv.tv_sec) * 1000 + static_cast<u64>(tv.tv_usec) / 1000;
}

double seconds() { return static_cast<double>(wall_time()) / 1000.0; }
