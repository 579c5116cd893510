// The wall clock: the search's and roller's time limits, and the seed drawn when none is given.
#pragma once

#include "core/types.h"

// Wall clock in milliseconds, and in seconds.
u64 wall_time();
double seconds();
