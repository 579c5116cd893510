#include "match/game.h"

#include <unistd.h>

#include "match/ask_bot.h"
#include "match/bot_runner.h"
#include "match/judge.h"
#include "match/referee.h"
#include "notation/record.h"

namespace match {

namespace fs = std::filesystem;

fs::path side_dir(const fs::path &work, int side) { return work / SIDE_NAME[side]; }

game_result play_bot_game(const game_setup &g) {
    game_result r;
    r.number = g.number;
    referee ref;
    // Both folders are made first, never through a link: one that cannot be is a fault of ours,
    // and the game is then no one's.
    for (int side = 0; side < 2; ++side) {
        const int fd = open_bot_folder(side_dir(g.work, side), true, &r.harness_fault);
        if (fd < 0) return r;
        close(fd);
    }

    auto accept = [&](const std::string &line, double seconds) {
        r.record.push_back(line);
        r.move_seconds.push_back(seconds);
        if (g.show) g.show(line);
    };
    auto finish = [&]() {
        r.turns = ref.turns();
        r.final_position = ref.current();
        return r;
    };
    auto ends = [&](const game_end &e) {
        r.winner = e.winner;
        r.reason = e.reason;
        r.detail = e.detail;
        return finish();
    };
    auto ask = [&](int side, const std::string &label) {
        bot_request q;
        q.command = g.command[side];
        q.seed = g.seed;
        q.base = g.base;
        q.dir = side_dir(g.work, side);
        q.record = request_text(r.record, label);
        q.tcmove = g.bot_tcmove[side] > 0 ? g.bot_tcmove[side] : g.tcmove;
        q.margin = g.margin;
        q.stop = g.stop;
        const bot_reply reply = ask_bot(q);
        r.seconds[side] += reply.seconds;
        return reply;
    };
    // The reply judged: true when the game goes on after its line.
    auto answered = [&](const bot_reply &reply, int side, const std::string &label) {
        const reply_effect e = judge_reply(ref, side, label, reply);
        switch (e.kind) {
            case reply_effect::stopped:
                r.winner = side ^ 1;
                r.stopped = true;
                finish();
                return false;
            case reply_effect::harness_fault:
                r.harness_fault = e.harness;
                finish();
                return false;
            case reply_effect::ends:
                r.fault_stderr = e.fault_stderr;
                ends(e.end);
                return false;
            case reply_effect::accepted:
                break;
        }
        accept(e.line, reply.seconds);
        if (!e.end.over()) return true;
        ends(e.end);
        return false;
    };

    // 1. The setups, white first: from the book when it gives them, else from the bots.
    for (int side = 0; side < 2; ++side) {
        const std::string label = setup_label(side);
        if (!g.book_setup[side].empty()) {
            const verdict v = ref.setup(side, g.book_setup[side]);
            // The book was checked when read: only a bad game_setup is refused.
            if (!v.legal) return ends(refusal_end(side, label, g.book_setup[side], v));
            accept(label + " " + v.text, 0);
            continue;
        }
        if (!answered(ask(side, label), side, label)) return r;
    }

    // 2. Turns until the game ends or reaches its turn limit.
    while (ref.turns() < g.max_turns) {
        const int side = ref.side_to_move();
        const std::string label = turn_label(ref.turns());
        if (!answered(ask(side, label), side, label)) return r;
    }
    return ends({end_reason::max_turns, -1, ""});
}

}  // namespace match
