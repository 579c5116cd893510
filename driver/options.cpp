#include "driver/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/settings.h"

scan_result scan_options(std::span<const option_def> table, int argc, char **argv) {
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
        if (const char *message = opt->apply(value)) {
            r.outcome = scan_result::error;
            r.message = message;
            return r;
        }
    }
    return r;
}

double option_double(const char *v) { return strtod(v, nullptr); }

// As the C library's atoi: the long value cut to int.
int option_int(const char *v) { return static_cast<int>(strtol(v, nullptr, 10)); }

const char *set_time_level(const char *v) {
    time_level = option_double(v);
    // "not at least 1" also refuses NaN, which would never end the search
    if (!(time_level >= 1.0)) return "Illegal -time argument given.\n";
    return nullptr;
}

const char *set_setup_file(const char *v) {
    sfile = v;
    if (sfile.empty()) return "No setup file given.\n";
    return nullptr;
}

const char *set_seed_unsigned(const char *v) {
    rseed = static_cast<unsigned>(option_int(v));
    if (rseed == 0) return "Illegal -randomSeed argument given.\n";
    return nullptr;
}

const char *set_seed_positive(const char *v) {
    int seed = option_int(v);
    rseed = static_cast<unsigned>(seed);
    if (seed <= 0) return "Illegal -randomSeed argument given.\n";
    return nullptr;
}

int read_gamestate(const char *file) {
    FILE *f = fopen(file, "r");
    if (f == nullptr) return 0;
    char line[512];
    // At most 510 characters at a time: a longer line is judged piece by piece.
    while (fgets(line, 511, f) != nullptr) {
        if (strncmp(line, "tcmove=", 7) != 0) continue;
        int v = 0;
        if (sscanf(line + 7, "%d", &v) == 1 && v > 0) {
            time_level = static_cast<double>(v);
            fclose(f);
            return 1;
        }
    }
    fclose(f);
    return 0;
}

void settle_search_limit(const char *state_file) {
    // The game-state file is opened only when neither -t nor -d gave a limit.
    if (step_level == 0 && time_level == 0.0 && state_file != nullptr) read_gamestate(state_file);
    if (time_level == 0.0) {
        step_level = 8;
        time_level = 999999.0;
    }
}
