#include "driver/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/platform.h"
#include "notation/replay.h"

scan_result scan_options(std::span<const option_def> table, int argc, char **argv, settings &s) {
    scan_result r;
    for (int i = 1; i < argc; ++i) {
        const option_def *opt = nullptr;
        for (const option_def &o : table)
            if (strcmp(argv[i], o.word) == 0) opt = &o;
        if (opt == nullptr) {
            if (r.positional.size() < POSITIONAL_MAX) r.positional.emplace_back(argv[i]);
            continue;
        }
        const char *value = nullptr;
        switch (opt->kind) {
            case option_def::version:
                r.outcome = scan_result::show_version;
                return r;
            case option_def::flag:
                break;
            case option_def::value:
                if (i + 1 >= argc) {
                    r.outcome = scan_result::error;
                    r.message = "woops!\n";
                    return r;
                }
                value = argv[++i];
                break;
        }
        if (const char *message = opt->apply(s, value)) {
            r.outcome = scan_result::error;
            r.message = message;
            return r;
        }
    }
    return r;
}

double option_double(const char *v) { return strtod(v, nullptr); }

// As the C library's atoi on 64-bit Linux: the number read into 64 bits (saturated beyond), then
// cut to its low 32 bits. Read as long long, not long, which has 32 bits on Windows and
// WebAssembly and would saturate at 2^31 - 1 instead.
int option_int(const char *v) { return static_cast<int>(strtoll(v, nullptr, 10)); }

const char *set_time_level(settings &s, const char *v) {
    s.time_level = option_double(v);
    // "not at least 1" also refuses NaN, which would never end the search
    if (!(s.time_level >= 1.0)) return "Illegal -time argument given.\n";
    return nullptr;
}

const char *set_setup_file(settings &s, const char *v) {
    s.sfile = v;
    if (s.sfile.empty()) return "No setup file given.\n";
    return nullptr;
}

const char *set_seed_unsigned(settings &s, const char *v) {
    s.rseed = static_cast<unsigned>(option_int(v));
    if (s.rseed == 0) return "Illegal -randomSeed argument given.\n";
    return nullptr;
}

const char *set_seed_positive(settings &s, const char *v) {
    int seed = option_int(v);
    s.rseed = static_cast<unsigned>(seed);
    if (seed <= 0) return "Illegal -randomSeed argument given.\n";
    return nullptr;
}

int read_gamestate(const char *file, settings &s) {
    FILE *f = open_file(file, "r");
    if (f == nullptr) return 0;
    char line[LINE_BUFFER];
    // At most LINE_PIECE_MAX characters at a time: a longer line is judged piece by piece.
    while (fgets(line, LINE_PIECE_MAX + 1, f) != nullptr) {
        if (strncmp(line, "tcmove=", 7) != 0) continue;
        int v = 0;
        if (sscanf(line + 7, "%d", &v) == 1 && v > 0) {
            s.time_level = static_cast<double>(v);
            fclose(f);
            return 1;
        }
    }
    fclose(f);
    return 0;
}

void settle_search_limit(const char *state_file, settings &s) {
    // The game-state file is opened only when neither -t nor -d gave a limit.
    if (s.step_level == 0 && s.time_level == 0.0 && state_file != nullptr)
        read_gamestate(state_file, s);
    if (s.time_level == 0.0) {
        s.step_level = 8;
        s.time_level = NO_TIME_LIMIT;
    }
}
