// Files the tools write whole: put in place in one step, never reached through a link.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace viewer {

// Writes all of `text` to the descriptor `fd`, through short writes and interruptions; false
// (with errno set) when a write fails.
bool write_all(int fd, std::string_view text);

// Puts `text` in place of `file` whole: written to a fresh file beside it (`file` + ".new",
// made anew: a leftover or a link there is removed first), then renamed over it, so that a
// reader sees the old file or the new one; neither is reached through a link (a link at `file`
// is replaced, never followed). False with *error set when it cannot.
bool put_file_whole(const std::filesystem::path &file, const std::string &text, std::string *error);

}  // namespace viewer
