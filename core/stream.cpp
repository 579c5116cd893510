/*
 * Defines the run's shared generator, already seeded with 1 at compile time.
 */
#include "core/stream.h"

constinit random_stream run_stream;
