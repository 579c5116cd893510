#include "arena/bots_file.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace arena {

namespace fs = std::filesystem;

namespace {

// The bot of one entry, or what is wrong with it.
std::string read_entry(const nlohmann::json &e, const fs::path &file_folder, bot_entry *b) {
    if (!e.is_object()) return "expected an object with \"name\" and \"command\"";
    for (const auto &[key, value] : e.items()) {
        if (key == "name" || key == "command" || key == "folder") {
            if (!value.is_string()) return "\"" + key + "\" must be a string";
        } else if (key == "tcmove") {
            if (!value.is_number_integer() || value.get<long long>() < 1 ||
                value.get<long long>() > 100000)
                return "\"tcmove\" must be whole seconds from 1";
        } else {
            return "unknown key \"" + key + "\" (expected name, command, folder, tcmove)";
        }
    }
    if (!e.contains("name") || !e.contains("command"))
        return "a bot needs \"name\" and \"command\"";
    b->name = e["name"].get<std::string>();
    const std::string wrong = bad_bot_name(b->name);
    if (!wrong.empty()) return "\"" + b->name + "\": " + wrong;
    b->command = e["command"].get<std::string>();
    if (b->command.find_first_not_of(" \t\n") == std::string::npos)
        return "\"" + b->name + "\": an empty command";
    if (e.contains("folder")) {
        const fs::path folder = e["folder"].get<std::string>();
        if (folder.empty()) return "\"" + b->name + "\": an empty folder";
        b->folder =
            (folder.is_absolute() ? folder : file_folder / folder).lexically_normal().string();
        std::error_code ec;
        if (!fs::is_directory(b->folder, ec)) return "\"" + b->name + "\": no folder " + b->folder;
    }
    if (e.contains("tcmove")) b->tcmove = e["tcmove"].get<int>();
    return "";
}

}  // namespace

bool read_bots_file(const fs::path &file, std::vector<bot_entry> *bots, std::string *error) {
    const std::string where = "--bots " + file.string();
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *error = where + ": cannot read the file";
        return false;
    }
    // false turns exceptions off: a syntax error gives a discarded value instead.
    const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_array()) {
        *error = where + ": not a JSON array of bots ([{\"name\": ..., \"command\": ...}, ...])";
        return false;
    }
    std::error_code ec;
    const fs::path file_folder = fs::absolute(file, ec).parent_path();
    for (size_t i = 0; i < doc.size(); ++i) {
        bot_entry b;
        const std::string wrong = read_entry(doc[i], file_folder, &b);
        if (!wrong.empty()) {
            *error = where + ": bot " + std::to_string(i + 1) + ": " + wrong;
            return false;
        }
        bots->push_back(b);
    }
    return true;
}

}  // namespace arena
