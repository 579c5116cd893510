// Reading a field of a JSON object that a request sent: playserver's routes and the site's ops
// read their requests alike and word a missing or mistyped field alike.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace viewer {

// Puts the string field `name` of obj into *out; a missing field is *fallback when one is given.
// Returns why it cannot be read (missing, or not a string), empty when it was read.
inline std::string read_string_field(const nlohmann::json &obj, const char *name, std::string *out,
                                     const std::string *fallback = nullptr) {
    const auto it = obj.find(name);
    if (it == obj.end()) {
        if (!fallback) return std::string("missing field \"") + name + "\"";
        *out = *fallback;
        return "";
    }
    if (!it->is_string()) return std::string("field \"") + name + "\" must be a string";
    *out = it->get<std::string>();
    return "";
}

}  // namespace viewer
