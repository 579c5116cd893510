// record2html: turns a game record into a page that replays the game.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "analysis/runner.h"
#include "record2html_options.h"  // made from the options table of docs/viewer.md
#include "viewer/archive_game.h"
#include "viewer/game_page.h"

namespace {

const char USAGE[] =
    "usage: record2html [options] RECORD [PAGE.html]\n"
    "       record2html --from-archive GAMES.jsonl --game N [--page] [FILE]\n"
    "Writes one self-contained HTML page that replays the game in RECORD (a game record or a\n"
    "\"game.log\"; of a log, the last copy that sets up both sides). PAGE defaults to RECORD\n"
    "with the extension .html. With --from-archive, writes the record of game N of a\n"
    "tournament's archive (arena's games.jsonl) to FILE, or to standard output.\n"
    "\n"
    "options:\n" record2html_OPTIONS_HELP;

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

// Writes `text` to `file` (never through a link), or to standard output when `file` is empty.
bool write_out(const std::string &file, const std::string &text) {
    const int fd = file.empty() ? STDOUT_FILENO
                                : open(file.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    size_t done = 0;
    while (fd >= 0 && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const int err = errno;
    const bool closed = file.empty() || fd < 0 || close(fd) == 0;
    if (fd >= 0 && done == text.size() && closed) return true;
    fprintf(stderr, "record2html: cannot write %s: %s\n",
            file.empty() ? "standard output" : file.c_str(), strerror(err));
    return false;
}

// What --analyse, --seed and --jobs ask for; depth 0: no analysis.
struct analysis_options {
    int depth = 0;
    unsigned seed = 1;
    int jobs = 0;  // 0: the number of cores
};

// The analysis of the game in record_text into info, when one is asked for; false with the reason
// on standard error when seeker does not answer a position.
bool analyse_into(const std::string &record_text, const analysis_options &a,
                  viewer::game_page_info *info) {
    if (a.depth == 0) return true;
    analysis::run_settings s;
    s.seeker = {analysis::seeker_beside_self()};
    s.depth = a.depth;
    s.seed = a.seed;
    s.jobs =
        a.jobs > 0 ? a.jobs : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const bool shown = isatty(STDERR_FILENO);
    s.progress = [&](int done, int total) {
        if (shown) fprintf(stderr, "\ranalysed %d of %d positions", done, total);
    };
    const analysis::run_result r = analysis::analyse_record(record_text, s);
    if (shown) fputs("\n", stderr);
    if (!r.ok) {
        fprintf(stderr, "record2html: no analysis: %s\n", r.error.c_str());
        return false;
    }
    info->analysis_json = r.analysis.dump();
    return true;
}

// The whole text of a file; false with the reason on standard error.
bool read_whole(const std::string &file, std::string *text) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    char buf[65536];
    ssize_t n = 0;
    while (fd >= 0 && ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
        if (n > 0) text->append(buf, static_cast<size_t>(n));
    const int err = errno;
    if (fd >= 0) close(fd);
    if (fd >= 0 && n == 0) return true;
    fprintf(stderr, "record2html: cannot read %s: %s\n", file.c_str(), strerror(err));
    return false;
}

// The record or the page of game `number` of the archive `archive`.
int from_archive(const std::string &archive, int number, bool page, const std::string &file,
                 const analysis_options &a) {
    if (!readable(archive)) return 1;
    std::string text;
    if (!read_whole(archive, &text)) return 1;
    viewer::archive_game game;
    std::string error;
    if (!viewer::find_archive_game(text, number, &game, &error)) {
        fprintf(stderr, "record2html: %s: %s\n", archive.c_str(), error.c_str());
        return 1;
    }
    std::string record;
    for (const std::string &line : game.record) record += line + "\n";
    if (!page) return write_out(file, record) ? 0 : 1;
    if (!analyse_into(record, a, &game.info)) return 1;
    std::string html;
    if (!viewer::make_game_page(record, game.info, &html, &error)) {
        fprintf(stderr, "record2html: game %d: %s\n", number, error.c_str());
        return 1;
    }
    return write_out(file, html) ? 0 : 1;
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
    bool outcome_only = false, page_only = false;
    std::string archive;
    int game_number = 0;
    analysis_options analyse;
    std::vector<std::string> paths;
    struct text_option {
        const char *name;
        std::string *value;
    } const text_options[] = {{"--white", &info.white},
                              {"--black", &info.black},
                              {"--result", &info.result},
                              {"--reason", &info.reason},
                              {"--title", &info.title}};

    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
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
        if (strcmp(a, "--page") == 0) {
            page_only = true;
            continue;
        }
        if (strcmp(a, "--from-archive") == 0 || strcmp(a, "--game") == 0) {
            if (i + 1 >= argc) return usage_error("missing value after ", a);
            const char *v = argv[++i];
            if (a[2] == 'f') {
                archive = v;
                continue;
            }
            char *end = nullptr;
            const long g = strtol(v, &end, 10);
            if (*v == '\0' || *end != '\0' || g < 1 || g > 1000000000)
                return usage_error("--game needs a game number from 1, not ", v);
            game_number = static_cast<int>(g);
            continue;
        }
        if (strcmp(a, "--analyse") == 0 || strcmp(a, "--seed") == 0 || strcmp(a, "--jobs") == 0) {
            if (i + 1 >= argc) return usage_error("missing value after ", a);
            const char *v = argv[++i];
            char *end = nullptr;
            const long n = strtol(v, &end, 10);
            const bool number = *v != '\0' && *end == '\0';
            if (a[2] == 'a') {
                if (!number || n < 1 || n > analysis::DEPTH_MOST)
                    return usage_error("--analyse needs a depth in steps from 1 to 20, not ", v);
                analyse.depth = static_cast<int>(n);
            } else if (a[2] == 's') {
                if (!number || n < 1 || n > 2147483647)
                    return usage_error("--seed needs a number from 1 to 2147483647, not ", v);
                analyse.seed = static_cast<unsigned>(n);
            } else {
                if (!number || n < 1 || n > 1024)
                    return usage_error("--jobs needs a number from 1 to 1024, not ", v);
                analyse.jobs = static_cast<int>(n);
            }
            continue;
        }
        bool matched = false;
        for (const text_option &o : text_options) {
            if (strcmp(a, o.name) != 0) continue;
            if (i + 1 >= argc) return usage_error("missing value after ", a);
            *o.value = argv[++i];
            matched = true;
        }
        if (matched) continue;
        if (a[0] == '-' && a[1] != '\0') return usage_error("unknown option ", a);
        paths.emplace_back(a);
    }
    if (!archive.empty() || game_number > 0) {
        if (archive.empty() || game_number == 0)
            return usage_error("--from-archive and --game go together", "");
        if (paths.size() > 1) return usage_error("too many arguments: ", paths[1].c_str());
        if (page_only && paths.empty()) return usage_error("--page needs a FILE to write", "");
        return from_archive(archive, game_number, page_only, paths.empty() ? "" : paths[0],
                            analyse);
    }
    if (page_only) return usage_error("--page goes with --from-archive", "");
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
        if (!o.result.empty()) printf("%s: %s\n", o.result.c_str(), o.reason.c_str());
        return 0;
    }

    const std::filesystem::path page =
        paths.size() > 1 ? std::filesystem::path(paths[1]) : viewer::page_path_for(record);
    std::error_code ec;
    if (std::filesystem::equivalent(record, page, ec))
        return usage_error("the page would overwrite the record: ", page.c_str());
    std::string error;
    // A line the referee refuses: the page shows the game up to it and says why, as here.
    viewer::game_record rec;
    if (viewer::read_game_file(record, &rec, &error)) {
        const viewer::record_verdict v = viewer::judge_moves(rec);
        if (v.refused()) fprintf(stderr, "record2html: warning: %s\n", v.text().c_str());
    }
    if (analyse.depth > 0) {
        std::string text;
        if (!read_whole(record, &text) || !analyse_into(text, analyse, &info)) return 1;
    }
    if (!viewer::write_game_page(record, page, info, &error)) {
        fprintf(stderr, "record2html: %s\n", error.c_str());
        return 1;
    }
    printf("%s\n", page.c_str());
    return 0;
}
