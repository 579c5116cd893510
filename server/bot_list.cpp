#include "server/bot_list.h"

#include <fstream>

#include "match/bot_runner.h"
#include "play/offered_bots.h"

namespace server {

namespace fs = std::filesystem;

std::vector<play::offered_bot> builtin_bots(const fs::path &programs_dir) {
    // Installed, the programs stand side by side; in the build tree, one folder up.
    std::error_code ec;
    const fs::path dir =
        fs::exists(programs_dir / "seeker", ec) ? programs_dir : programs_dir.parent_path();
    return play::offered_bots([&](const std::string &program) { return (dir / program).string(); });
}

bool read_bots_file(const fs::path &file, std::vector<play::offered_bot> *bots,
                    std::string *error) {
    std::ifstream in(file);
    if (!in) {
        *error = "cannot read " + file.string();
        return false;
    }
    const fs::path base = fs::absolute(file).parent_path();
    std::string line;
    int line_no = 0;
    bots->clear();
    while (std::getline(in, line)) {
        ++line_no;
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        std::vector<std::string> words;
        std::string why;
        const std::string at = file.string() + ":" + std::to_string(line_no) + ": ";
        if (!match::split_command(line, &words, &why)) {
            *error = at + why;
            return false;
        }
        if (words.size() < 4) {
            *error = at + "expected ID SECONDS NAME COMMAND...";
            return false;
        }
        play::offered_bot b;
        b.id = words[0];
        if (b.id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_.") !=
            std::string::npos) {
            *error = at + "an ID has lower-case letters, digits and - _ . only";
            return false;
        }
        try {
            size_t used = 0;
            b.seconds = std::stoi(words[1], &used);
            if (used != words[1].size() || b.seconds < 1 || b.seconds > 600) throw 0;
        } catch (...) {
            *error = at + "SECONDS is a whole number from 1 to 600";
            return false;
        }
        b.name = words[2];
        std::vector<std::string> command(words.begin() + 3, words.end());
        // Programs named with a '/' are taken from the file's folder; {seed} stays for each game.
        std::vector<std::string> resolved = match::command_words(command, 0, base);
        for (size_t i = 0; i < command.size(); ++i)
            if (command[i].find("{seed}") == std::string::npos) command[i] = resolved[i];
        b.command = command;
        for (const auto &other : *bots)
            if (other.id == b.id) {
                *error = at + "the ID " + b.id + " is used twice";
                return false;
            }
        bots->push_back(b);
    }
    if (bots->empty()) {
        *error = file.string() + ": no bot";
        return false;
    }
    return true;
}

}  // namespace server
