// The record of a game of a tournament as arena keeps it in its archive (games.jsonl), for the
// tests that look into the games a tournament played.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "arena/archive.h"

namespace testing_support {

// The record lines of game `game` in the archive of the output folder `out`, each with its line
// end, as a record file holds them; empty (and a failure) when the archive has no such game.
inline std::string archived_record(const std::filesystem::path &out, int game) {
    std::vector<arena::archived_game> games;
    std::string error;
    EXPECT_TRUE(arena::read_archive_file(out / arena::ARCHIVE_FILE, &games, &error)) << error;
    arena::archived_game g;
    EXPECT_TRUE(arena::find_archived_game(games, game, &g)) << "no game " << game << " in " << out;
    std::string text;
    for (const std::string &line : g.record) text += line + "\n";
    return text;
}

}  // namespace testing_support
