// Everything the bots ask of the operating system, in one place, so that a port touches only
// this file's source: opening the files named on the command line, the wall clock, memory for
// growing lists and tables, and the arguments and standard streams as the program starts.
// Linux and other POSIX systems share one version (WebAssembly with memory of its own), Windows
// has its own; either way the bytes a bot reads and writes are the same.
#pragma once

#include <cstddef>
#include <cstdio>

#include "core/types.h"

// Sets the program up before it reads its arguments. On Windows: the arguments become UTF-8
// (from the wide command line, so a record or game-state path in any script opens) and standard
// output and error are switched to binary, so a line ends in "\n" as on Linux. Elsewhere nothing.
void start_program(int &argc, char **&argv);

// Opens the file of that name (UTF-8) for reading ("r") or appending ("a"), in binary mode:
// no line-end translation and no end of file at a Ctrl-Z byte on Windows. Windows paths may use
// backslashes, drive letters and UNC names, as Windows itself reads them.
FILE *open_file(const char *name, const char *mode);

// Milliseconds since 1970 on the wall clock.
u64 wall_clock_ms();

// Zeroed memory that costs nothing until it is written, for lists that grow to millions of
// entries: `bytes` is a multiple of 16384. grow_zeroed keeps the first old_bytes and adds zeroed
// bytes up to new_bytes, at the same or another address. Null when the memory cannot be had
// (grow_zeroed then leaves the old block as it was).
void *map_zeroed(size_t bytes);
void *grow_zeroed(void *p, size_t old_bytes, size_t new_bytes);
void unmap_zeroed(void *p, size_t bytes);

// Asks for huge pages behind the whole pages of a block not touched yet (Linux only; elsewhere
// nothing): for tables read at random all over.
void advise_huge_pages(void *block, size_t bytes);
