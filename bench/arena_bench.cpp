// arena's own work per finished game, beside the bots and its files: the running tallies, the
// check for a bot that cannot start, the progress line, the test and the tournament page's
// entry, after 1,000 and 100,000 games done, with 2, 32 and 256 bots; the page's data (made at
// most four times a second while games finish); and the summary at the end (its crosstable and
// ratings).
// Made-up results, timed in processor time of this thread; prints one line per measure.
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "arena/broken_bot.h"
#include "arena/crosstable.h"
#include "arena/pairs.h"
#include "arena/report.h"
#include "arena/tournament_page.h"
#include "core/position.h"

namespace {

// This thread's processor time, in seconds.
double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

arena::options options_of(int bots) {
    arena::options o;
    for (int b = 0; b < bots; ++b) o.bots.push_back({"bot" + std::to_string(b), "bot"});
    o.quiet = true;
    o.sprt = bots == 2;
    o.elo0 = 0, o.elo1 = 10;
    o.games = 1000000;
    return o;
}

// Game `game` of the tournament: its bots as dealt, a result from its number.
arena::result_row row_of(const arena::options &o, const std::vector<arena::pairing> &pairings,
                         int game) {
    arena::result_row row;
    row.game = game;
    const arena::game_bots bots = arena::bots_of_game(pairings, game);
    row.white_name = o.bots[bots.white].name;
    row.black_name = o.bots[bots.black].name;
    row.winner = game % 3 == 0 ? -1 : (game / 3 + bots.white) % 2;
    row.reason = row.winner < 0 ? match::end_reason::max_turns : match::end_reason::goal;
    return row;
}

}  // namespace

int main() {
    const position final_position{};
    for (const int bots : {2, 32, 256}) {
        const arena::options o = options_of(bots);
        const auto pairings = arena::pairings_of(bots, o.format);
        std::vector<std::string> names;
        for (const auto &b : o.bots) names.push_back(b.name);
        for (const int before : {1000, 100000}) {
            arena::report rep(o, ".");
            arena::finished_games done;
            arena::standings table(names);
            arena::start_failures failures(names, std::vector<int>(bots, 2), false);
            arena::tournament_page page(o, ".", names, pairings);  // written nowhere here
            for (int g = 1; g <= before; ++g) {
                done[g] = row_of(o, pairings, g);
                table.add(done[g]);
                failures.add(done[g]);
                page.finished(done[g]);
            }
            const int count = 2000;
            int decided = 0;
            const double t0 = cpu_now();
            for (int g = before + 1; g <= before + count; ++g) {
                done[g] = row_of(o, pairings, g);
                table.add(done[g]);
                failures.add(done[g]);
                rep.finished(done[g], final_position, table, done.size());
                page.finished(done[g]);
                decided += failures.broken() >= 0 ||
                           (o.sprt && arena::sprt_of(o, table.between(0, 1)).decision != 0);
            }
            const double per_game = (cpu_now() - t0) / count;
            printf("%3d bots, %6d games done: %8.2f us per finished game%s\n", bots, before,
                   per_game * 1e6, decided > 0 ? " (test decided)" : "");
            if (before == 100000) {
                const double t2 = cpu_now();
                const std::string data = page.data_json(false);
                printf("%3d bots, %6zu games: the page's data %.3f s (%zu bytes)\n", bots,
                       done.size(), cpu_now() - t2, data.size());
                const double t1 = cpu_now();
                const std::string summary = arena::summary_text(o, done);
                const std::string crosstable = arena::whole_crosstable(o, done);
                printf("%3d bots, %6zu games: summary %.3f s (%zu bytes, crosstable file %zu)\n",
                       bots, done.size(), cpu_now() - t1, summary.size(), crosstable.size());
            }
        }
    }
    return 0;
}
