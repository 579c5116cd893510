#include "arena/game_files.h"

#include <cstdio>
#include <fstream>

#include "arena/pairs.h"
#include "viewer/game_page.h"

namespace arena {

namespace fs = std::filesystem;

bool write_game_files(const fs::path &out, const result_row &row,
                      const std::vector<std::string> &record) {
    const fs::path record_path = out / (game_name(row.game) + ".txt");
    {
        std::ofstream f(record_path, std::ios::binary | std::ios::trunc);
        for (const auto &line : record) f << line << "\n";
        f.flush();
        if (!f) {
            fprintf(stderr, "arena: cannot write %s\n", record_path.c_str());
            return false;
        }
    }
    viewer::game_page_info page;
    page.white = row.white;
    page.black = row.black;
    const viewer::game_outcome ending =
        viewer::ending_outcome(row.winner, match::end_reason_name(row.reason), row.detail);
    page.result = ending.result;
    page.reason = ending.reason;
    std::string page_error;
    if (!viewer::write_game_page(record_path, viewer::page_path_for(record_path), page,
                                 &page_error))
        fprintf(stderr, "arena: no page for %s: %s\n", record_path.c_str(), page_error.c_str());
    return true;
}

}  // namespace arena
