// record2html: turns a game record into a page that replays the game.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "viewer/game_page.h"

namespace {

// Printed whole on stdout for --help and on stderr after a usage error's message; an option added
// to main must be described here by hand.
const char USAGE[] =
    "usage: record2html [options] RECORD [PAGE.html]\n"
    "Writes one self-contained HTML page that replays the game in RECORD (a game record or a\n"
    "\"game.log\"; of a log, the last copy that sets up both sides). PAGE defaults to RECORD\n"
    "with the extension .html.\n"
    "  --white NAME    name of the white player\n"
    "  --black NAME    name of the black player\n"
    "  --result TEXT   result, for example \"white wins\"\n"
    "  --reason TEXT   why the game ended\n"
    "  --title TEXT    page title (default \"WHITE vs BLACK\")\n"
    "  --outcome       write no page; print the result and reason the final position shows\n"
    "                  (\"white wins: ...\", \"unfinished: ...\"), or nothing\n"
    "  --version       print the version and exit\n"
    "  --help          this text\n";

// Whether the record can be read; if not, says why in the system's words.
bool readable(const std::filesystem::path &record) {
    const int fd = open(record.c_str(), O_RDONLY);
    struct stat st {};
    // Takes the first failure in order: open's errno, then fstat's, then EISDIR, since opening a
    // directory read-only succeeds. The code is saved before close, which may overwrite errno.
    const int err = fd < 0 ? errno : fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (fd >= 0) close(fd);
    if (err == 0) return true;
    fprintf(stderr, "record2html: cannot read game record %s: %s\n", record.c_str(), strerror(err));
    return false;
}

// Joins message and arg with nothing between them, so a message followed by an argument ends in
// its own space. Returns 1 for main to hand on as the exit status.
int usage_error(const char *message, const char *arg) {
    fprintf(stderr, "record2html: %s%s\n%s", message, arg, USAGE);
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    viewer::game_page_info info;
    bool outcome_only = false;
    std::vector<std::string> paths;
    struct text_option {
        const char *name;
        // Points into info, so the option loop fills the page's details directly.
        std::string *value;
    } const text_options[] = {{"--white", &info.white},
                              {"--black", &info.black},
                              {"--result", &info.result},
                              {"--reason", &info.reason},
                              {"--title", &info.title}};

    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        // Acts as soon as it is reached: "--help --bogus" prints the text, while "--bogus --help"
        // fails on the unknown option.
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            fputs(USAGE, stdout);
            return 0;
        }
        if (strcmp(a, "--version") == 0) {
            fputs("record2html " BOTS_VERSION "\n", stdout);
            return 0;
        }
        if (strcmp(a, "--outcome") == 0) {
            outcome_only = true;
            continue;
        }
        bool matched = false;
        for (const text_option &o : text_options) {
            if (strcmp(a, o.name) != 0) continue;
            // The next argument is taken whatever it looks like, so "--white --black" names the
            // white player "--black". Stepping i past it keeps the value from being read as a
            // path.
            if (i + 1 >= argc) return usage_error("missing value after ", a);
            *o.value = argv[++i];
            matched = true;
        }
        if (matched) continue;
        // A lone "-" is no option here and goes on as a path.
        if (a[0] == '-' && a[1] != '\0') return usage_error("unknown option ", a);
        paths.emplace_back(a);
    }
    if (paths.empty()) return usage_error("no game record given", "");
    if (paths.size() > 2) return usage_error("too many arguments: ", paths[2].c_str());

    const std::filesystem::path record = paths[0];
    if (!readable(record)) return 1;
    if (outcome_only) {
        viewer::game_record rec;
        std::string error;
        if (!viewer::read_game_file(record, &rec, &error)) {
            fprintf(stderr, "record2html: %s\n", error.c_str());
            return 1;
        }
        const viewer::game_outcome o = viewer::infer_outcome(rec, viewer::replay(rec));
        // With an empty result nothing is printed, and the exit status is still 0.
        if (!o.result.empty()) printf("%s: %s\n", o.result.c_str(), o.reason.c_str());
        return 0;
    }

    const std::filesystem::path page =
        paths.size() > 1 ? std::filesystem::path(paths[1]) : viewer::page_path_for(record);
    std::error_code ec;
    // equivalent compares the files themselves, so "./game.log" is caught for "game.log", and so
    // is a link to it. If the page does not exist yet it gives false, and ec keeps that from
    // throwing.
    if (std::filesystem::equivalent(record, page, ec))
        return usage_error("the page would overwrite the record: ", page.c_str());
    std::string error;
    if (!viewer::write_game_page(record, page, info, &error)) {
        fprintf(stderr, "record2html: %s\n", error.c_str());
        return 1;
    }
    printf("%s\n", page.c_str());
    return 0;
}
