#include "viewer/page_assets.h"

#include <initializer_list>

#include "web/assets.h"

namespace viewer {

namespace {

// The files one after another, after a line break.
std::string joined(std::initializer_list<const char *> names) {
    std::string text(1, '\n');
    for (const char *name : names) text += web::asset_text(name);
    return text;
}

}  // namespace

// The replay page and the play page draw the board and the side panel with the same files.
const std::string &page_style() {
    static const std::string text = joined({"board.css", "panel.css", "replay.css"});
    return text;
}

const std::string &page_body() {
    static const std::string text = joined({"replay.html"});
    return text;
}

const std::string &page_script() {
    static const std::string text = joined({"board.js", "panel.js", "score_graph.js", "replay.js"});
    return text;
}

}  // namespace viewer
