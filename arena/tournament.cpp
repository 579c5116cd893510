#include "arena/tournament.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "analysis/runner.h"
#include "arena/archive.h"
#include "arena/broken_bot.h"
#include "arena/cli.h"
#include "arena/cluster.h"
#include "arena/crosstable.h"
#include "arena/game_files.h"
#include "arena/pairs.h"
#include "arena/report.h"
#include "arena/results_file.h"
#include "arena/scheduler.h"
#include "arena/settings_file.h"
#include "arena/setup_book.h"
#include "arena/tournament_page.h"
#include "match/bot_runner.h"
#include "match/game.h"

namespace arena {

namespace fs = std::filesystem;

namespace {

// --analyse: every game with a page of its own, analysed by the seeker beside arena on the
// cores (or --jobs), one game after another; its page is written again with the analysis, which
// the tournament's page data carries too. False when a page or the tournament page cannot be
// written; a game seeker cannot analyse keeps its page without one, with a warning.
bool analyse_games(const options &o, const fs::path &out, const finished_games &done,
                   tournament_page *page) {
    std::vector<const result_row *> rows;
    for (const auto &[game, row] : done)
        if (wants_game_files(o, row)) rows.push_back(&row);
    analysis::run_settings s;
    s.seeker = {analysis::seeker_beside_self()};
    s.depth = o.analyse;
    s.jobs = o.was_given("jobs")
                 ? o.jobs
                 : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    s.stop = &interrupt_flag();
    int n = 0;
    for (const result_row *row : rows) {
        if (interrupt_flag().load()) break;
        ++n;
        const fs::path record_path = out / (game_name(row->game, o.games) + ".txt");
        std::ifstream in(record_path, std::ios::binary);
        std::vector<std::string> record;
        std::string text, line;
        while (std::getline(in, line))
            if (!line.empty()) {
                record.push_back(line);
                text += line + "\n";
            }
        if (record.size() < 2) continue;  // ended at a setup: no board to analyse
        const analysis::run_result r = analysis::analyse_record(text, s);
        if (!r.ok) {
            if (!interrupt_flag().load())
                fprintf(stderr, "arena: warning: game %d has no analysis: %s\n", row->game,
                        r.error.c_str());
            continue;
        }
        const std::string a = r.analysis.dump();
        if (!write_game_files(out, *row, record, o.games, a)) return false;
        page->analysed(row->game, a);
        std::string error;
        if (!page->write(false, false, &error)) {
            fprintf(stderr, "arena: %s\n", error.c_str());
            return false;
        }
        if (!o.quiet)
            printf("analysed game %d at depth %d (%d of %zu)\n", row->game, o.analyse, n,
                   rows.size());
    }
    return true;
}

}  // namespace

namespace {

// Builds the name from local time to the second. A name already taken gets "-2", then "-3"; the
// suffix is added to the first name each time, so suffixes don't pile up.
std::string default_out_dir() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[64];
    strftime(buf, sizeof buf, "arena-%Y%m%d-%H%M%S", &tm);
    std::string name = buf;
    for (int k = 2; fs::exists(name); ++k) name = std::string(buf) + "-" + std::to_string(k);
    return name;
}

// The output folder: a new tournament needs one without results, a resumed one its own, whose
// settings replace those of the command line. Fills *done with the games finished before.
bool prepare_folder(const fs::path &out, options *o, fs::path *base, finished_games *done) {
    std::string error;
    std::error_code ec;
    if (fs::exists(out, ec) && !fs::is_directory(out, ec)) {
        fprintf(stderr, "arena: --out %s is a file, not a folder: name a new or existing folder\n",
                out.c_str());
        return false;
    }
    if (o->resume) {
        // Copied before read_settings overwrites *o, so that bots named on the command line can
        // still be compared with the stored ones.
        const std::vector<bot_entry> given = o->bots;
        if (!read_settings(out, o, base, &error)) {
            fprintf(stderr, "arena: %s\n", error.c_str());
            return false;
        }
        // A resume may leave the bots out. If it names them, the lists must match in length and
        // order too, since pairings go by a bot's index.
        if (!given.empty() && given != o->bots) {
            fprintf(stderr, "arena: the bots differ from those of the tournament in %s\n",
                    out.c_str());
            return false;
        }
        *done = read_results_file(out / RESULTS_FILE);
        return true;
    }
    // Either file is enough to refuse: run_arena writes the settings before it opens the results,
    // so a tournament stopped early may have just the first.
    if (fs::exists(out / RESULTS_FILE) || fs::exists(out / SETTINGS_FILE)) {
        fprintf(stderr,
                "arena: %s already holds a tournament; continue it with --resume or choose "
                "another --out\n",
                out.c_str());
        return false;
    }
    fs::create_directories(out, ec);
    if (ec || !fs::is_directory(out)) {
        fprintf(stderr, "arena: cannot make the folder %s: %s\n", out.c_str(),
                ec ? ec.message().c_str() : "not a folder");
        return false;
    }
    // The seed must be settled here, before run_arena shuffles the book, writes the settings and
    // derives the game seeds from it.
    if (!o->was_given("seed")) o->seed = wall_seed();
    // The book is read again by --resume, from wherever that runs.
    if (!o->setups.empty()) o->setups = fs::absolute(o->setups, ec).string();
    return true;
}

// The words of a command with the files they name found from `folder` (made absolute), and
// {seed} left in place for each game.
std::vector<std::string> rooted_in(const std::vector<std::string> &words, const fs::path &folder) {
    std::vector<std::string> rooted = match::command_words(words, 0, folder);
    // Matches words by index, so command_words must return one word for each it is given. A word
    // holding {seed} is put back whole, so a path within that word stays as written.
    for (size_t i = 0; i < words.size(); ++i)
        if (words[i].find("{seed}") != std::string::npos) rooted[i] = words[i];
    return rooted;
}

// Every bot must be runnable before any game starts.
bool check_bots(const options &o, const fs::path &base,
                std::vector<std::vector<std::string>> *words) {
    words->assign(o.bots.size(), {});
    for (size_t b = 0; b < o.bots.size(); ++b) {
        std::string error;
        const char *name = o.bots[b].name.c_str();
        if (!match::split_command(o.bots[b].command, &(*words)[b], &error)) {
            fprintf(stderr, "arena: bot %s: %s\n", name, error.c_str());
            return false;
        }
        if (!o.bots[b].folder.empty()) (*words)[b] = rooted_in((*words)[b], o.bots[b].folder);
        const auto ready = match::command_words((*words)[b], 1, base);
        if (match::find_program(ready[0], base).empty()) {
            // A program of the bot's folder named as a shell would look it up on PATH.
            const std::string &program = (*words)[b][0];
            const fs::path folder = o.bots[b].folder;
            std::error_code ec;
            if (!folder.empty() && program.find('/') == std::string::npos &&
                fs::is_regular_file(folder / program, ec))
                fprintf(stderr,
                        "arena: bot %s: cannot run \"%s\" (not found on PATH; the program %s in "
                        "its folder is written ./%s)\n",
                        name, program.c_str(), program.c_str(), program.c_str());
            else
                fprintf(stderr, "arena: bot %s: cannot run \"%s\" (not found or not executable)\n",
                        name, program.c_str());
            return false;
        }
    }
    return true;
}

// The row of results.csv for a finished game.
result_row row_of(const options &o, const std::vector<pairing> &pairings,
                  const match::game_result &r) {
    const game_bots bots = bots_of_game(pairings, r.number);
    result_row row;
    row.game = r.number;
    row.white_name = o.bots[bots.white].name;
    row.black_name = o.bots[bots.black].name;
    row.white = o.bots[bots.white].command;
    row.black = o.bots[bots.black].command;
    // The same call as in the setup callback, so the row names the seed the game was played with.
    row.seed = game_seed(o.seed, r.number);
    row.winner = r.winner;
    row.reason = r.reason;
    row.turns = r.turns;
    for (int side = 0; side < 2; ++side) row.seconds[side] = row_seconds(r.seconds[side]);
    row.detail = r.detail;
    return row;
}

// Whether the working folders of a finished game stay, by --keep.
bool keep_folders(const options &o, const result_row &row) {
    switch (o.keep) {
        case options::keep_folders::all:
            return true;
        case options::keep_folders::none:
            return false;
        case options::keep_folders::faults:
            break;
    }
    return match::is_fault(row.reason);
}

// Games played at once: no more than there are games left to play. More games at once than
// cores make the bots share them, and a bot that counts on its time may run out of it.
int games_at_once(const options &o, const finished_games &done) {
    // hardware_concurrency may return 0 when the count is unknown; that is taken as one core.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    int left = 0;
    for (int g = 1; g <= o.games; ++g) left += done.count(g) == 0;
    // With 8 cores and --jobs 0, 3 games left give 3 jobs and 100 left give 8; --jobs 12 with 100
    // left gives 12 and the warning. With nothing left the result is still 1.
    const int jobs = std::max(1, std::min(o.jobs == 0 ? cores : o.jobs, left));
    // The cores counted are this machine's, so they say nothing about games sent to a cluster.
    if (jobs > cores && o.cluster.empty())
        fprintf(stderr,
                "arena: warning: --jobs %d plays %d games at once on %d core%s: the bots share "
                "them and may run out of time\n",
                o.jobs, jobs, cores, cores == 1 ? "" : "s");
    return jobs;
}

}  // namespace

int run_arena(int argc, char **argv) {
    options o;
    std::string error;
    if (!parse_options(argc, argv, &o, &error)) {
        fprintf(stderr, "arena: %s\n(arena --help shows the usage)\n", error.c_str());
        return 1;
    }
    if (o.help) {
        fputs(USAGE, stdout);
        return 0;
    }
    if (o.version) {
        printf("%s\n", version_text().c_str());
        return 0;
    }
    if (o.play_pair) return play_pair_mode(std::cin, std::cout);
    if (o.check_bots) return check_bots_mode(std::cin, std::cout);

    // 1. The output folder and the bots.
    std::error_code ec;
    fs::path base = fs::current_path(ec);
    const fs::path out = o.out.empty() ? fs::path(default_out_dir()) : fs::path(o.out);
    finished_games done;
    std::vector<std::vector<std::string>> words;
    if (!prepare_folder(out, &o, &base, &done) || !check_bots(o, base, &words)) return 1;
    std::vector<book_line> book;
    if (!o.setups.empty() && !read_setup_book(o.setups, &book, &error)) {
        fprintf(stderr, "arena: %s\n", error.c_str());
        return 1;
    }
    const std::vector<pairing> pairings = pairings_of(static_cast<int>(o.bots.size()), o.format);
    const std::vector<int> order =
        book_order(static_cast<int>(book.size()), o.setups_sequence, o.seed);
    std::vector<std::string> names;
    for (const bot_entry &b : o.bots) names.push_back(b.name);
    // Written again by a resume, before its first game: what it changed (the games, --jobs,
    // --keep) holds for the next resume too.
    if (!write_settings(out, o, base, &error)) {
        fprintf(stderr, "arena: %s\n", error.c_str());
        return 1;
    }
    results_writer results;
    if (!results.open(out / RESULTS_FILE, &error)) {
        fprintf(stderr, "arena: %s\n", error.c_str());
        return 1;
    }
    archive_writer archive;
    std::set<int> finished_numbers;
    for (const auto &[game, row] : done) finished_numbers.insert(game);
    std::vector<archived_game> archived;
    if (!archive.open(out / ARCHIVE_FILE, finished_numbers, &error) ||
        !read_archive_file(out / ARCHIVE_FILE, &archived, &error)) {
        fprintf(stderr, "arena: %s\n", error.c_str());
        return 1;
    }
    over_time_by_bot over;
    for (const archived_game &a : archived) count_over_time(a, &over);
    archived.clear();
    std::mutex started_mu;
    std::map<int, archived_game> started;  // by game: what the archive keeps of its start

    // 2. The games, each written to disk as it finishes.
    catch_interrupts();
    o.jobs = games_at_once(o, done);
    const auto t0 = std::chrono::steady_clock::now();
    report rep(o, out);
    int left = 0;
    for (int g = 1; g <= o.games; ++g) left += done.count(g) == 0;
    rep.start(done.size(), left);
    tournament_page page(o, out, names, pairings);
    for (const auto &[game, row] : done) page.finished(row);
    if (!page.write(true, false, &error)) {
        fprintf(stderr, "arena: %s\n", error.c_str());
        return 1;
    }
    printf("The tournament's page: %s; while it runs, served by: %s\n", (out / PAGE_FILE).c_str(),
           serve_command(out).c_str());
    fflush(stdout);
    schedule s;
    s.games = o.games;
    s.jobs = o.jobs;
    s.finished_before = [&](int game) { return done.count(game) > 0; };
    s.setup = [&](int game) {
        match::game_setup g;
        g.number = game;
        const game_bots bots = bots_of_game(pairings, game);
        g.command[0] = words[bots.white];
        g.command[1] = words[bots.black];
        g.name[0] = names[bots.white];
        g.name[1] = names[bots.black];
        if (!book.empty())
            for (int side = 0; side < 2; ++side)
                g.book_setup[side] =
                    book_line_of(book, order, static_cast<int>(pairings.size()), game).setup[side];
        g.seed = game_seed(o.seed, game);
        g.tcmove = o.tcmove;
        g.bot_tcmove[0] = o.bots[bots.white].tcmove;
        g.bot_tcmove[1] = o.bots[bots.black].tcmove;
        g.margin = o.margin;
        g.max_turns = o.max_turns;
        g.base = base;
        g.work =
            fs::absolute(out / game_name(game, o.games));  // bots run elsewhere: no relative paths
        {
            std::lock_guard<std::mutex> lock(started_mu);
            started[game] = started_entry(g);
        }
        page.started(game, g.name[0], g.name[1]);
        g.show = [&rep, &page, &o, game](const std::string &line) {
            if (o.show) rep.show_line(game, line);
            page.line(game, line);
        };
        return g;
    };
    // The one place where a finished game is written: its entry in the archive, its own record
    // and page when it gets them, then its row.
    std::string broken;                                 // why a bot cannot play, once it is clear
    std::vector<int> games_to_judge(o.bots.size(), 0);  // two, or all it plays when fewer
    for (int game = 1; game <= o.games; ++game) {
        const game_bots bots = bots_of_game(pairings, game);
        for (int b : {bots.white, bots.black})
            games_to_judge[b] = std::min(2, games_to_judge[b] + 1);
    }
    // Running tallies, so that a finished game costs the same however many came before.
    standings table(names);
    start_failures failures(names, games_to_judge, !book.empty());
    for (const auto &[game, row] : done) {
        table.add(row);
        failures.add(row);
    }
    s.finished = [&](const match::game_result &r) {
        const result_row row = row_of(o, pairings, r);
        archived_game entry;
        {
            std::lock_guard<std::mutex> lock(started_mu);
            entry = std::move(started[r.number]);
            started.erase(r.number);
        }
        finish_entry(&entry, row, r);
        if (!archive.append(entry, &error)) {
            fprintf(stderr, "arena: %s\n", error.c_str());
            return false;
        }
        count_over_time(entry, &over);
        if (wants_game_files(o, row) && !write_game_files(out, row, r.record, o.games))
            return false;
        if (!results.append(row)) {
            fprintf(stderr, "arena: cannot write %s\n", (out / RESULTS_FILE).c_str());
            return false;
        }
        done[row.game] = row;
        page.finished(row);
        if (!page.write(false, false, &error)) {
            fprintf(stderr, "arena: %s\n", error.c_str());
            return false;
        }
        if (!keep_folders(o, row)) fs::remove_all(out / game_name(row.game, o.games), ec);
        table.add(row);
        failures.add(row);
        rep.finished(row, r.final_position, table, done.size());
        const int b = failures.broken();
        if (b >= 0 && broken.empty()) {
            const int colour = row.white_name == names[b] ? 0 : 1;
            const fs::path folder = match::side_dir(out / game_name(row.game, o.games), colour);
            broken = broken_bot_message(names[b], o.bots[b].command, row, r.fault_stderr,
                                        failures.failed_games(b),
                                        fs::exists(folder, ec) ? folder.string() : "");
        }
        if (o.report > 0 && done.size() % o.report == 0 &&
            static_cast<int>(done.size()) < o.games && broken.empty())
            rep.interim(done);
        return true;
    };
    s.decided = [&] {
        return !broken.empty() || (o.sprt && sprt_of(o, table.between(0, 1)).decision != 0);
    };
    const schedule_end end =
        o.cluster.empty() ? run_schedule(s) : run_schedule_on_cluster(s, o.cluster);
    if (o.analyse > 0 && end == schedule_end::all_played && broken.empty() &&
        !analyse_games(o, out, done, &page))
        return 1;

    // 3. The summary, and how to go on after Ctrl-C.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rep.summary(done, seconds, over_time_text(over));
    if (!page.write(true, true, &error)) {
        fprintf(stderr, "arena: %s\n", error.c_str());
        return 1;
    }
    if (end == schedule_end::failed) return 1;
    if (!broken.empty()) {
        fprintf(stderr, "arena: %s", broken.c_str());
        return 1;
    }
    if (end == schedule_end::interrupted) {
        int unplayed = 0;
        for (int g = 1; g <= o.games; ++g) unplayed += done.count(g) == 0;
        if (unplayed > 0) {
            rep.interrupted(unplayed);
            return 130;
        }
    }
    return 0;
}

}  // namespace arena
