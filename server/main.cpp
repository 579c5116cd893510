// playserver: a local web server on which a person plays whole games against the bots.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "playserver_options.h"  // made from the options table of docs/playserver.md
#include "server/bot_list.h"
#include "server/game_analysis.h"
#include "server/game_store.h"
#include "server/hint.h"
#include "server/http_server.h"
#include "server/routes.h"

namespace fs = std::filesystem;

namespace {

const char USAGE[] =
    "usage: playserver [--host ADDR] [--port N] [--games DIR] [--bots FILE] [--max-games N]\n"
    "                  [--keep-games N] [--hint-seconds N] [--hint-seeker PROGRAM]\n"
    "                  [--max-connections N]\n"
    "\n"
    "Serves a page on which a person plays games against the bots, step by step.\n"
    "\n"
    "options:\n" playserver_OPTIONS_HELP;

// Takes a whole decimal number within lo to hi; on failure *out keeps its default. "80x" fails
// because end stops at the x, and the test of *s is needed because strtol reads an empty string as
// 0 with nothing left over. errno is cleared first, since strtol sets it on overflow but does not
// reset it.
bool read_number(const char *s, long lo, long hi, long *out) {
    char *end = nullptr;
    errno = 0;
    const long v = strtol(s, &end, 10);
    if (errno || !*s || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Gives 2, the exit status for a wrong command line; failures while starting give 1.
int usage_error(const std::string &why) {
    fprintf(stderr, "playserver: %s\n%s", why.c_str(), USAGE);
    return 2;
}

// Linux's link to the running program, so the bots beside it are found from whichever folder it
// was started in. If the link cannot be read, the current folder is used.
fs::path program_dir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

}  // namespace

int main(int argc, char **argv) {
    std::string host = "127.0.0.1", games_dir = "games", bots_file;
    std::string hint_seeker;
    long port = 8080, max_games = 100, keep_games = 1000, hint_seconds = 2;
    long max_connections = 20000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") {
            fputs(USAGE, stdout);
            return 0;
        }
        if (a == "--version") {
            printf("playserver %s\n", BOTS_VERSION);
            return 0;
        }
        if (i + 1 >= argc) return usage_error("unknown option or missing value: " + a);
        const char *v = argv[++i];
        if (a == "--host") {
            host = v;
        } else if (a == "--port") {
            if (!read_number(v, 0, 65535, &port)) return usage_error("--port takes 0 to 65535");
        } else if (a == "--games") {
            games_dir = v;
        } else if (a == "--bots") {
            bots_file = v;
        } else if (a == "--max-games") {
            if (!read_number(v, 1, 100000, &max_games))
                return usage_error("--max-games takes a whole number from 1");
        } else if (a == "--keep-games") {
            if (!read_number(v, 0, 100000000, &keep_games))
                return usage_error("--keep-games takes a whole number from 0");
        } else if (a == "--hint-seconds") {
            if (!read_number(v, 1, 600, &hint_seconds))
                return usage_error("--hint-seconds takes a whole number from 1 to 600");
        } else if (a == "--max-connections") {
            if (!read_number(v, 1, 1000000, &max_connections))
                return usage_error("--max-connections takes a whole number from 1");
        } else if (a == "--hint-seeker") {
            hint_seeker = v;
        } else {
            return usage_error("unknown option: " + a);
        }
    }

    std::vector<play::offered_bot> bots;
    if (bots_file.empty()) {
        bots = server::builtin_bots(program_dir());
    } else {
        std::string error;
        if (!server::read_bots_file(bots_file, &bots, &error)) {
            fprintf(stderr, "playserver: %s\n", error.c_str());
            return 1;
        }
    }

    // Stopping: SIGINT and SIGTERM are taken by a thread of their own, which stops the server.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    server::game_store store(games_dir, bots, static_cast<int>(max_games), 2.0,
                             static_cast<int>(keep_games));
    server::hint_settings hint;
    hint.seeker = {hint_seeker.empty() ? server::seeker_beside(program_dir()) : hint_seeker};
    hint.seconds = static_cast<int>(hint_seconds);
    hint.scratch = store.scratch_dir();
    server::hint_service hints(hint);
    // Analyses on request, each on a thread of its own, their positions on as many cores as the
    // machine has (at most one a game running at once), below the server's priority.
    server::analysis_settings analysing;
    analysing.seeker = hint.seeker;
    analysing.jobs =
        static_cast<int>(std::clamp<long>(std::thread::hardware_concurrency(), 1, max_games));
    analysing.scratch = store.scratch_dir();
    server::game_analysis analyses(store, analysing);
    store.on_remove([&analyses](const std::string &id) { analyses.forget(id); });
    // Connections cost memory and a descriptor each, no thread: as many descriptors as this
    // process may have, short of those the games, the bots and the disk need.
    rlimit files{};
    long most_connections = max_connections;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        if (files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            setrlimit(RLIMIT_NOFILE, &files);
            getrlimit(RLIMIT_NOFILE, &files);
        }
        if (files.rlim_cur != RLIM_INFINITY)
            most_connections =
                std::min<long>(most_connections, static_cast<long>(files.rlim_cur) - 256);
    }
    server::connection_limits limits;
    limits.max_body = server::MAX_BODY;
    limits.max_connections = static_cast<size_t>(std::max(1L, most_connections));
    server::http_server svr(limits);

    const int bound_port = svr.listen(host, static_cast<int>(port));
    if (bound_port == 0) {
        fprintf(stderr, "playserver: cannot listen on %s port %ld\n", host.c_str(), port);
        return 1;
    }
    // A games folder that cannot be written is refused: a game could be played but not kept.
    std::string load_error;
    const int loaded = store.load(&load_error);
    if (loaded < 0) {
        fprintf(stderr, "playserver: %s\n", load_error.c_str());
        return 1;
    }

    const bool loopback = host == "127.0.0.1" || host == "localhost" || host == "::1";
    if (!loopback)
        fprintf(stderr,
                "playserver: warning: listening on %s: anyone who can reach this address can "
                "play and start bots on this machine\n",
                host.c_str());
    const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    printf("playserver: %d game%s in %s; open http://%s:%d/ in a browser\n", loaded,
           loaded == 1 ? "" : "s", games_dir.c_str(), shown.c_str(), bound_port);
    fflush(stdout);

    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stop_signals, &sig);
        hints.stop();
        svr.stop();
    });
    svr.run(server::make_routes(store, {host, bound_port}, &hints, &analyses));
    analyses.stop();
    store.shutdown();
    // The waiter still waits when the server stopped for another reason.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return 0;
}
