#include "match/bot_protocol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "match/escape.h"

namespace match {

namespace {

std::string seconds_text(double s) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.1f", s);
    return buf;
}

}  // namespace

std::string request_text(const std::vector<std::string> &lines, const std::string &label) {
    std::string text;
    for (const auto &line : lines) text += line + "\n";
    if (!label.empty()) text += label + "\n";
    return text;
}

std::vector<std::string> seeded_words(const std::vector<std::string> &words, unsigned seed) {
    std::vector<std::string> out;
    const std::string seed_text = std::to_string(seed);
    for (std::string w : words) {
        // The search resumes after the inserted digits. With seed 12, "s{seed}-{seed}" matches at
        // 1, continues from 3, matches at 4 and ends as "s12-12".
        for (size_t at = w.find("{seed}"); at != std::string::npos;
             at = w.find("{seed}", at + seed_text.size()))
            w.replace(at, 6, seed_text);
        out.push_back(std::move(w));
    }
    return out;
}

bot_call call_of(const bot_request &q, std::vector<std::string> words) {
    bot_call c;
    c.record_path = q.dir / "record.txt";
    c.gamestate_path = q.dir / "gamestate.txt";
    c.record = q.record;
    // Only tcmove is written; the margin that run_bot's limit adds is not told to the bot.
    c.gamestate = "tcmove=" + std::to_string(q.tcmove) + "\n";
    c.argv = std::move(words);
    c.argv.push_back(q.placeholder);
    c.argv.push_back(c.record_path.string());
    c.argv.push_back(c.gamestate_path.string());
    return c;
}

bot_reply reply_of(const std::string &output, const run_end &end) {
    bot_reply r;
    r.seconds = end.seconds;
    r.stderr_line = end.stderr_line;
    // The first line is the answer.
    const size_t nl = output.find('\n');
    const bool full_line = nl != std::string::npos;
    r.silent = output.empty();
    // Measured before the cut and before a '\r' is dropped, so that '\r' counts. Exactly
    // ANSWER_MOST bytes before the line end still pass; one more is too long.
    r.too_long = (full_line ? nl : output.size()) > ANSWER_MOST;
    // Without a line end nl is npos, the largest size_t, so min picks ANSWER_MOST and the
    // unfinished line is kept.
    r.line = output.substr(0, std::min(nl, ANSWER_MOST));
    if (!r.line.empty() && r.line.back() == '\r') r.line.pop_back();
    // The order matters: run_bot kills a bot it stopped or timed out with SIGKILL, so testing the
    // signal first would report those runs as crashes.
    if (end.stopped) {
        r.kind = bot_reply::stopped;
    } else if (end.timed_out) {
        // A line given in time counts even when the bot lingers after it.
        r.kind = full_line ? bot_reply::answered : bot_reply::timeout;
        r.detail = full_line ? "answered, then stopped at the time limit" : "";
    } else if (end.signal != 0) {
        r.kind = bot_reply::crash;
        r.detail = std::string("killed by signal ") + std::to_string(end.signal) + " (" +
                   strsignal(end.signal) + ")";
    } else if (end.exit_status != 0) {
        r.kind = bot_reply::crash;
        r.detail = "exit status " + std::to_string(end.exit_status);
    } else {
        // After a clean exit an unfinished line counts too, unlike at a timeout, where it may be
        // half written. A lone line end is an answer with an empty line.
        r.kind = output.empty() ? bot_reply::no_answer : bot_reply::answered;
    }
    return r;
}

std::string last_text_line(std::string text) {
    auto blank = [](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    // With the end trimmed, the last '\n' left stands just before the wanted line: "a\nb \n"
    // becomes "a\nb" and gives "b".
    const size_t nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

std::optional<game_end> reply_fault(const bot_reply &reply, int side, const std::string &label) {
    game_end e;
    e.winner = side ^ 1;
    const std::string at = label + ": ";
    if (reply.too_long && (reply.kind == bot_reply::answered || reply.kind == bot_reply::timeout)) {
        e.reason = end_reason::unreadable;
        e.detail = label + " \"" + escape_shortened(reply.line, ANSWER_SHOWN) +
                   "\": answer longer than 65,536 bytes";
        return e;
    }
    switch (reply.kind) {
        case bot_reply::answered:
        case bot_reply::stopped:
        case bot_reply::harness_fault:
            return std::nullopt;
        case bot_reply::no_answer:
            e.reason = end_reason::no_answer;
            e.detail = at + "ended without printing an answer";
            break;
        case bot_reply::timeout:
            e.reason = end_reason::timeout;
            e.detail = at + "no answer within " + seconds_text(reply.seconds) + " s";
            // Still running, and not a byte on its standard output: often an answer printed
            // into a buffer that was never flushed.
            if (reply.silent)
                e.detail +=
                    ", nothing reached its standard output (print the answer, flush it and exit)";
            break;
        case bot_reply::crash:
            e.reason = end_reason::crash;
            e.detail = at + reply.detail;
            if (!reply.line.empty())
                e.detail +=
                    " after printing \"" + escape_shortened(reply.line, ANSWER_SHOWN) + "\"";
            break;
    }
    // What the bot said on standard error tells why, when it failed to answer.
    if (!reply.stderr_line.empty())
        e.detail += "; stderr: \"" + escape_shortened(reply.stderr_line, ANSWER_SHOWN) + "\"";
    return e;
}

bool blank_answer(const std::string &answer) {
    return answer.find_first_not_of(" \t\r") == std::string::npos;
}

game_end refusal_end(int side, const std::string &label, const std::string &answer,
                     const verdict &v, const std::string &stderr_line) {
    game_end e;
    e.winner = side ^ 1;
    e.reason = v.refusal;
    // The referee's reason may quote the answer's bytes as well.
    e.detail =
        label + " \"" + escape_shortened(answer, ANSWER_SHOWN) + "\": " + escape_bytes(v.why);
    // An empty answer: what the bot said on standard error may hold the answer it meant.
    if (blank_answer(answer) && !stderr_line.empty())
        e.detail += "; stderr: \"" + escape_shortened(stderr_line, ANSWER_SHOWN) + "\"";
    return e;
}

}  // namespace match
