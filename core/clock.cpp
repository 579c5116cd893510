/*
 * Reads the platform's wall clock in milliseconds; seconds() keeps the fraction.
 */
#include "core/clock.h"

#include "core/platform.h"

u64 wall_time() { return wall_clock_ms(); }

double seconds() { return static_cast<double>(wall_time()) / 1000.0; }
