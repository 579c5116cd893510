// roller's table of what differs from seeker, in a library so that tools other than the program
// (the fuzz targets) can drive the program exactly as its main does.
#pragma once

#include "driver/program.h"

extern const program ROLLER;
