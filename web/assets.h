// The page files of web/ (board drawing, styles, scripts, the play page), embedded at build
// time and shared by the replay page and the play page.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace web {

struct web_asset {
    const char *name;
    const char *data;  // the file's bytes, followed by a terminating zero
    std::size_t size;  // without the terminating zero
    const char *type;  // media type for HTTP
};

// The file named `name` ("board.js"); an empty asset for an unknown name.
const web_asset &find_web_asset(const char *name);

// The names of the files a page loads by their address ("board.js", "play.css", ...), each one
// find_web_asset knows: playserver serves each at /NAME.
std::span<const char *const> served_web_assets();

inline std::string asset_text(const char *name) {
    const web_asset &a = find_web_asset(name);
    return std::string(a.data, a.size);
}

}  // namespace web
