// offered-bots PROGRAMS_DIR: the offered bots as an arena bots file (a JSON array of name,
// command and tcmove), their programs taken from PROGRAMS_DIR, for the ladder that rates them.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "play/offered_bots.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fputs("usage: offered-bots PROGRAMS_DIR\n", stderr);
        return 1;
    }
    const std::string dir = argv[1];
    nlohmann::json list = nlohmann::json::array();
    for (const play::offered_bot &b :
         play::offered_bots([&](const std::string &program) { return dir + "/" + program; })) {
        std::string command;
        for (const std::string &word : b.command) command += (command.empty() ? "" : " ") + word;
        list.push_back({{"name", b.id}, {"command", command}, {"tcmove", b.seconds}});
    }
    const std::string text = list.dump(1) + "\n";
    if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        std::perror("offered-bots");
        return 1;
    }
    return 0;
}
