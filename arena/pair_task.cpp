#include "arena/pair_task.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace arena {

namespace {

// Raised with a new field, a new order or a new meaning: a coordinator and a worker of different
// formats refuse each other's lines instead of misreading them.
constexpr int FORMAT = 2;  // 2: with each move's seconds
// The tags keep the two kinds of line apart: a task of two games begins "pair-task 1 2", and a
// reader of results refuses it at the first word.
const char TASK_TAG[] = "pair-task";
const char RESULT_TAG[] = "pair-result";

// Every field passes through word(), which puts one space before it, so a word must not be empty
// or hold a space itself.
class line_writer {
public:
    explicit line_writer(const char *tag) : text_(tag) { number(FORMAT); }

    void number(long long v) { word(std::to_string(v)); }
    void unsigned_number(unsigned long long v) { word(std::to_string(v)); }
    void real(double v) {
        char buf[40];
        // 17 significant digits bring any double back to exactly the same value; fewer could
        // change it on the way.
        snprintf(buf, sizeof buf, "%.17g", v);
        word(buf);
    }
    void text(const std::string &s) {
        // The "=" makes even an empty string a word, which the reader would otherwise drop.
        // Spaces, control bytes, "%" and bytes from 127 up are written as %XX, so "a b%" becomes
        // "=a%20b%25" and no text can break the line.
        std::string w = "=";
        for (const unsigned char c : s) {
            if (c > 32 && c < 127 && c != '%') {
                w += static_cast<char>(c);
            } else {
                // Four bytes hold "%", two hex digits and the closing zero; c is unsigned, so it
                // never needs more than two digits.
                char buf[4];
                snprintf(buf, sizeof buf, "%%%02X", c);
                w += buf;
            }
        }
        word(w);
    }
    void texts(const std::vector<std::string> &v) {
        // The count tells the reader where the list ends: "go" and "x y" become "2 =go =x%20y".
        number(static_cast<long long>(v.size()));
        for (const auto &s : v) text(s);
    }
    const std::string &line() const { return text_; }

private:
    void word(const std::string &w) { text_ += " " + w; }
    std::string text_;
};

// Reads the words of a line in order; the first mistake is kept and every later read fails.
class line_reader {
public:
    line_reader(const std::string &line, const char *tag) {
        size_t at = 0;
        while (at < line.size()) {
            // For the last word find() gives npos, which min turns into the end of the line.
            // Spaces in a row add no empty words.
            const size_t end = std::min(line.find(' ', at), line.size());
            if (end > at) words_.push_back(line.substr(at, end - at));
            at = end + 1;
        }
        if (words_.empty() || words_[0] != tag) {
            fail(std::string("not a ") + tag + " line");
            return;
        }
        next_ = 1;
        long long format = 0;
        // A constructor cannot return a verdict, so the error stays in the reader, and take()
        // hands out no more words.
        if (number(&format, 0, 1000000) && format != FORMAT)
            fail(std::string(tag) + " of format " + std::to_string(format) + ", expected " +
                 std::to_string(FORMAT) + " (arena differs between the machines)");
    }

    bool number(long long *v, long long lo, long long hi) {
        const char *w = take();
        if (w == nullptr) return false;
        char *end = nullptr;
        const long long x = strtoll(w, &end, 10);
        // Both bounds are allowed values. A number too large for long long is clamped by strtoll
        // to its limit, which any narrower range then refuses. On failure *v keeps the value the
        // caller gave it.
        if (*end != '\0' || x < lo || x > hi) return fail("bad number \"" + std::string(w) + "\"");
        *v = x;
        return true;
    }
    template <class T>
    bool integer(T *v, long long lo, long long hi) {
        // The range is checked in long long, before narrowing, so lo and hi must themselves fit T.
        long long x = 0;
        if (!number(&x, lo, hi)) return false;
        *v = static_cast<T>(x);
        return true;
    }
    bool unsigned_number(unsigned long long *v) {
        const char *w = take();
        if (w == nullptr) return false;
        char *end = nullptr;
        *v = strtoull(w, &end, 10);
        // strtoull accepts a minus sign and wraps the value, turning "-1" into the largest number,
        // so the sign is refused here.
        if (*w == '-' || *end != '\0') return fail("bad number \"" + std::string(w) + "\"");
        return true;
    }
    bool real(double *v) {
        const char *w = take();
        if (w == nullptr) return false;
        char *end = nullptr;
        *v = strtod(w, &end);
        if (*end != '\0') return fail("bad number \"" + std::string(w) + "\"");
        return true;
    }
    bool text(std::string *s) {
        const char *w = take();
        if (w == nullptr) return false;
        if (*w != '=') return fail("bad text \"" + std::string(w) + "\"");
        s->clear();
        for (const char *p = w + 1; *p != '\0'; ++p) {
            if (*p != '%') {
                *s += *p;
                continue;
            }
            // p[2] is looked at only when p[1] is not the closing zero, so a "%" at the end of the
            // word reads nothing beyond it; the length test then refuses the word.
            char hex[3] = {p[1], p[1] ? p[2] : '\0', '\0'};
            char *end = nullptr;
            const long c = strtol(hex, &end, 16);
            if (strlen(hex) != 2 || *end != '\0')
                return fail("bad text \"" + std::string(w) + "\"");
            *s += static_cast<char>(c);
            // Skips the two digits; the loop's own step passes the "%".
            p += 2;
        }
        return true;
    }
    bool texts(std::vector<std::string> *v) {
        long long n = 0;
        // The count is checked before the list is sized, so a damaged one gives an error and not a
        // huge allocation.
        if (!number(&n, 0, 1000000)) return false;
        v->assign(static_cast<size_t>(n), "");
        for (auto &s : *v)
            if (!text(&s)) return false;
        return true;
    }

    // True when every word was read and nothing went wrong.
    bool done(std::string *error) {
        // Words left over mean the line holds more fields than were read, so it is refused even
        // though every single read went well.
        if (error_.empty() && next_ != words_.size()) fail("words left over");
        if (!error_.empty()) *error = error_;
        return error_.empty();
    }
    bool ok() const { return error_.empty(); }
    bool fail(const std::string &why) {
        if (error_.empty()) error_ = why;
        // Returning false lets a caller record the error and give up in one statement.
        return false;
    }

private:
    const char *take() {
        if (!error_.empty()) return nullptr;
        if (next_ >= words_.size()) {
            fail("the line ends early");
            return nullptr;
        }
        // The pointer stays good as long as the reader does, since words_ no longer changes after
        // the constructor.
        return words_[next_++].c_str();
    }

    std::vector<std::string> words_;
    size_t next_ = 0;
    std::string error_;
};

constexpr long long MOST_GAMES = 2;  // a pair, or the half of one still to play

void write_position(line_writer *w, const position &p) {
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 7; ++t) w->unsigned_number(p.bd[c][t]);
    w->unsigned_number(p.signature);
    w->number(p.ply);
    w->number(p.steps);
    w->number(p.last_move.steps);
    // The whole list is written, also the entries beyond last_move.steps, so a position has a
    // fixed number of words and needs no length of its own.
    for (const step_t &s : p.last_move.list) {
        w->number(s.fsq);
        w->number(s.tsq);
        w->number(s.typ);
        w->number(s.col);
    }
}

void read_position(line_reader *r, position *p) {
    *p = position{};
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 7; ++t) {
            // The reader needs a pointer to exactly this type, so the value goes through a local
            // before it reaches the member. After an earlier error it stays 0.
            unsigned long long v = 0;
            r->unsigned_number(&v);
            p->bd[c][t] = v;
        }
    unsigned long long signature = 0;
    r->unsigned_number(&signature);
    p->signature = signature;
    r->integer(&p->ply, 0, 1000000000);
    r->integer(&p->steps, 0, 4);
    r->integer(&p->last_move.steps, 0, 4);
    for (step_t &s : p->last_move.list) {
        // The steps are read as int and checked against their ranges before they go into the
        // fields of the step.
        int fsq = 0, tsq = 0, typ = 0, col = 0;
        r->integer(&fsq, -128, 127);
        r->integer(&tsq, -128, 127);
        r->integer(&typ, -8, 7);
        r->integer(&col, -2, 1);
        s.fsq = fsq, s.tsq = tsq, s.typ = typ, s.col = col;
    }
}

}  // namespace

std::string write_pair_task(const std::vector<match::game_setup> &games) {
    line_writer w(TASK_TAG);
    w.number(static_cast<long long>(games.size()));
    for (const match::game_setup &g : games) {
        w.number(g.number);
        for (int side = 0; side < 2; ++side) {
            w.texts(g.command[side]);
            w.text(g.name[side]);
            w.text(g.book_setup[side]);
        }
        w.unsigned_number(g.seed);
        w.number(g.tcmove);
        for (const int t : g.bot_tcmove) w.number(t);
        w.real(g.margin);
        w.number(g.max_turns);
        w.text(g.base.string());
        w.text(g.work.string());
    }
    return w.line();
}

bool read_pair_task(const std::string &line, std::vector<match::game_setup> *games,
                    std::string *error) {
    line_reader r(line, TASK_TAG);
    long long n = 0;
    r.number(&n, 1, MOST_GAMES);
    // A bad header or count leaves the list empty, so the loop is skipped and done() reports the
    // error. When a later field fails, the list still holds partly filled games, so a caller may
    // use it only after true.
    games->assign(r.ok() ? static_cast<size_t>(n) : 0, match::game_setup{});
    for (match::game_setup &g : *games) {
        r.integer(&g.number, 1, 1000000000);
        for (int side = 0; side < 2; ++side) {
            r.texts(&g.command[side]);
            r.text(&g.name[side]);
            r.text(&g.book_setup[side]);
        }
        unsigned long long seed = 0;
        r.unsigned_number(&seed);
        g.seed = static_cast<unsigned>(seed);
        r.integer(&g.tcmove, 0, 1000000000);
        for (int &t : g.bot_tcmove) r.integer(&t, 0, 1000000000);
        r.real(&g.margin);
        r.integer(&g.max_turns, 0, 1000000000);
        std::string base, work;
        r.text(&base);
        r.text(&work);
        g.base = base;
        g.work = work;
    }
    return r.done(error);
}

std::string write_pair_result(const std::vector<match::game_result> &games) {
    line_writer w(RESULT_TAG);
    w.number(static_cast<long long>(games.size()));
    for (const match::game_result &g : games) {
        w.number(g.number);
        w.number(g.stopped ? 1 : 0);
        w.number(g.winner);
        w.text(match::end_reason_name(g.reason));
        w.text(g.detail);
        w.text(g.fault_stderr);
        w.number(g.turns);
        w.real(g.seconds[0]);
        w.real(g.seconds[1]);
        w.texts(g.record);
        w.number(static_cast<long long>(g.move_seconds.size()));
        for (const double t : g.move_seconds) w.real(t);
        write_position(&w, g.final_position);
        w.text(g.harness_fault);
    }
    return w.line();
}

bool read_pair_result(const std::string &line, std::vector<match::game_result> *games,
                      std::string *error) {
    line_reader r(line, RESULT_TAG);
    long long n = 0;
    r.number(&n, 1, MOST_GAMES);
    games->assign(r.ok() ? static_cast<size_t>(n) : 0, match::game_result{});
    for (match::game_result &g : *games) {
        r.integer(&g.number, 1, 1000000000);
        r.integer(&g.stopped, 0, 1);
        r.integer(&g.winner, -1, 1);
        std::string reason;
        if (r.text(&reason)) {
            g.reason = match::end_reason_from_name(reason);
            if (g.reason == match::end_reason::none &&
                reason != match::end_reason_name(match::end_reason::none))
                r.fail("unknown end \"" + reason + "\"");
        }
        r.text(&g.detail);
        r.text(&g.fault_stderr);
        r.integer(&g.turns, 0, 1000000000);
        r.real(&g.seconds[0]);
        r.real(&g.seconds[1]);
        r.texts(&g.record);
        long long times = 0;
        r.number(&times, 0, static_cast<long long>(g.record.size()));
        g.move_seconds.assign(r.ok() ? static_cast<size_t>(times) : 0, 0.0);
        for (double &t : g.move_seconds) r.real(&t);
        read_position(&r, &g.final_position);
        r.text(&g.harness_fault);
    }
    return r.done(error);
}

}  // namespace arena
