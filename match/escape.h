// A bot may print any bytes. What the tools show of them (fault details in results.csv, progress
// lines, pages) is escaped text: one line, valid UTF-8, and every byte still readable.
#pragma once

#include <string>
#include <string_view>

namespace match {

// `bytes` with C-style escapes: "\0", "\t", "\n", "\r" and "\\" for those bytes, "\xNN" (two
// lower-case hex digits) for every other control byte and every byte that is not part of a
// well-formed UTF-8 character; everything else as it is. The escaping is one-to-one: a backslash
// in the result always starts one of these escapes.
std::string escape_bytes(std::string_view bytes);

// At most `limit` bytes of `bytes`, cut where no UTF-8 character is split, then escaped; "..."
// marks a cut.
std::string escape_shortened(std::string_view bytes, size_t limit);

}  // namespace match
