// guide-data: writes the illustrated guide's data (viewer/guide.h) to standard output, as the
// page loads it from web/guide_data.js.
#include <cstdio>
#include <string>

#include "viewer/guide.h"

int main() {
    std::string error;
    const std::string script = viewer::guide_script(&error);
    if (script.empty()) {
        std::fprintf(stderr, "guide-data: %s\n", error.c_str());
        return 1;
    }
    if (std::fputs(script.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        std::perror("guide-data");
        return 1;
    }
    return 0;
}
