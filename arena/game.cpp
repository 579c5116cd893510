#include "arena/game.h"

#include <cstdio>
#include <fstream>

#include "arena/bot_process.h"
#include "arena/escape.h"

namespace arena {

namespace fs = std::filesystem;

namespace {

const char *const SIDE_NAME[2] = {"white", "black"};
constexpr size_t ANSWER_SHOWN = 200;  // a bot may print anything: keep the results readable

std::string seconds_text(double s) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.1f", s);
    return buf;
}

void write_text(const fs::path &p, const std::string &text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

// Asks the bot of `side` for the answer to `label`, given the record so far.
bot_reply ask(const game_setup &g, const std::vector<std::string> &record, int side,
              const std::string &label) {
    const fs::path dir = side_dir(g.work, side);
    std::string text;
    for (const auto &line : record) text += line + "\n";
    text += label + "\n";
    write_text(dir / "record.txt", text);
    const int tcmove = g.bot_tcmove[side] > 0 ? g.bot_tcmove[side] : g.tcmove;
    write_text(dir / "gamestate.txt", "tcmove=" + std::to_string(tcmove) + "\n");
    std::vector<std::string> argv = command_words(g.command[side], g.seed, g.base);
    argv.push_back("arena");  // the placeholder every bot accepts and ignores
    argv.push_back((dir / "record.txt").string());
    argv.push_back((dir / "gamestate.txt").string());
    return run_bot(argv, dir, tcmove + g.margin, *g.stop);
}

// The side that gave `reply` loses; true when the reply was no answer at all.
bool fault(game_result *r, int side, const std::string &label, const bot_reply &reply) {
    const std::string at = label + ": ";
    r->winner = side ^ 1;
    if (reply.too_long && (reply.kind == bot_reply::answered || reply.kind == bot_reply::timeout)) {
        r->reason = end_reason::unreadable;
        r->detail = label + " \"" + escape_shortened(reply.line, ANSWER_SHOWN) +
                    "\": answer longer than 65,536 bytes";
        return true;
    }
    switch (reply.kind) {
        case bot_reply::answered:
            return false;
        case bot_reply::no_answer:
            r->reason = end_reason::no_answer;
            r->detail = at + "ended without printing an answer";
            break;
        case bot_reply::timeout:
            r->reason = end_reason::timeout;
            r->detail = at + "no answer within " + seconds_text(reply.seconds) + " s";
            // Still running, and not a byte on its standard output: often an answer printed
            // into a buffer that was never flushed.
            if (reply.silent)
                r->detail +=
                    ", nothing reached its standard output (print the answer, flush it and exit)";
            break;
        case bot_reply::crash:
            r->reason = end_reason::crash;
            r->detail = at + reply.detail;
            if (!reply.line.empty())
                r->detail +=
                    " after printing \"" + escape_shortened(reply.line, ANSWER_SHOWN) + "\"";
            break;
        case bot_reply::stopped:
            r->stopped = true;
            return true;
    }
    // What the bot said on standard error tells why, when it failed to answer.
    r->fault_stderr = reply.stderr_line;
    if (!reply.stderr_line.empty())
        r->detail += "; stderr: \"" + escape_shortened(reply.stderr_line, ANSWER_SHOWN) + "\"";
    return true;
}

void refused(game_result *r, int side, const std::string &label, const std::string &answer,
             const verdict &v, const std::string &stderr_line = "") {
    r->winner = side ^ 1;
    r->reason = v.refusal;
    // The referee's reason may quote the answer's bytes as well.
    r->detail =
        label + " \"" + escape_shortened(answer, ANSWER_SHOWN) + "\": " + escape_bytes(v.why);
    // An empty answer: what the bot said on standard error may hold the answer it meant.
    if (answer.find_first_not_of(" \t\r") == std::string::npos && !stderr_line.empty()) {
        r->fault_stderr = stderr_line;
        r->detail += "; stderr: \"" + escape_shortened(stderr_line, ANSWER_SHOWN) + "\"";
    }
}

}  // namespace

std::string setup_label(int side) { return side == 0 ? "1w" : "1b"; }

std::string turn_label(int turn) {
    return std::to_string(2 + turn / 2) + (turn % 2 == 0 ? "w" : "b");
}

fs::path side_dir(const fs::path &work, int side) { return work / SIDE_NAME[side]; }

game_result play_game(const game_setup &g) {
    game_result r;
    r.number = g.number;
    referee ref;
    std::error_code ec;
    for (int side = 0; side < 2; ++side) fs::create_directories(side_dir(g.work, side), ec);

    auto accept = [&](const std::string &line) {
        r.record.push_back(line);
        if (g.show) g.show(line);
    };
    auto finish = [&]() {
        r.turns = ref.turns();
        r.final_position = ref.current();
        return r;
    };

    // 1. The setups, white first: from the book when it gives them, else from the bots.
    for (int side = 0; side < 2; ++side) {
        const std::string label = setup_label(side);
        if (!g.book_setup[side].empty()) {
            const verdict v = ref.setup(side, g.book_setup[side]);
            if (!v.legal) {  // the book was checked when read: only a bad game_setup gets here
                refused(&r, side, label, g.book_setup[side], v);
                return finish();
            }
            accept(label + " " + v.text);
            continue;
        }
        const bot_reply reply = ask(g, r.record, side, label);
        r.seconds[side] += reply.seconds;
        if (fault(&r, side, label, reply)) return finish();
        const verdict v = ref.setup(side, reply.line);
        if (!v.legal) {
            refused(&r, side, label, reply.line, v, reply.stderr_line);
            return finish();
        }
        accept(label + " " + v.text);
    }

    // 2. Turns until the game ends or reaches its turn limit.
    while (ref.turns() < g.max_turns) {
        const int side = ref.side_to_move();
        const std::string label = turn_label(ref.turns());
        const bot_reply reply = ask(g, r.record, side, label);
        r.seconds[side] += reply.seconds;
        if (fault(&r, side, label, reply)) return finish();
        const verdict v = ref.play(reply.line);
        if (!v.legal) {
            refused(&r, side, label, reply.line, v, reply.stderr_line);
            return finish();
        }
        accept(label + " " + v.text);
        if (v.end != end_reason::none) {
            r.winner = v.winner;
            r.reason = v.end;
            return finish();
        }
    }
    r.winner = -1;
    r.reason = end_reason::max_turns;
    return finish();
}

}  // namespace arena
