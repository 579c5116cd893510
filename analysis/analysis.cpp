#include "analysis/analysis.h"

#include <algorithm>
#include <cmath>

#include "core/bitboard.h"
#include "core/make_move.h"
#include "core/rules.h"
#include "match/game_record.h"
#include "notation/reader.h"
#include "notation/record.h"
#include "notation/replay.h"
#include "notation/writer.h"
#include "play/hint_answer.h"
#include "play/win_curve.h"

namespace analysis {

using nlohmann::json;

const mark_kind MARKS[2] = {
    {"blunder", "lost more than a piece's worth", 40},
    {"mistake", "lost more than half a piece's worth", 20},
};

bool questions_of(std::string_view record_text, std::vector<question> *out, std::string *error) {
    match::game_record read;
    if (!match::read_game_record(record_text, &read, error)) return false;
    // The game as far as the referee accepts its moves: what the replay page shows.
    const match::game_record g = match::before_refusal(read, match::judge_moves(read));

    std::vector<position> history(g.moves.size() + 1);
    record_replay positions(history);
    match::place_setups(g, &positions);
    std::string before;  // the record's lines before the position, each with its line end
    for (const record_line &line : g.setups) before += join_words(line.words) + "\n";
    out->clear();
    const auto ask = [&](const std::string &label, const std::string &played) {
        question q;
        q.label = label;
        q.index = static_cast<int>(out->size());
        q.record = before + label + "\n";
        q.start = *positions.current();
        q.start.steps = 0;
        q.start.his = nullptr;
        q.played = played;
        out->push_back(std::move(q));
    };
    for (const record_line &line : g.moves) {
        ask(line.words[0], match::words_after_label(line));
        const move_t m = match::read_move_line(line);
        positions.current()->steps = 0;
        positions.play(m);
        before += join_words(line.words) + "\n";
    }
    // After the last turn, unless it ended the game.
    const position &last = *positions.current();
    if (g.moves.empty() || !play::game_over(last, (last.ply & 1) ^ 1))
        ask(g.request.empty() ? turn_label(static_cast<int>(g.moves.size())) : g.request, "");
    return true;
}

match::bot_request seeker_request(const std::vector<std::string> &seeker, const question &q,
                                  int depth, unsigned seed) {
    match::bot_request r;
    r.command = seeker;
    r.command.insert(r.command.end(), {"-d", std::to_string(depth), "-r", "{seed}"});
    r.seed = seed;
    r.record = q.record;
    r.tcmove = POSITION_SECONDS;
    r.margin = 0;
    r.placeholder = "analysis";
    return r;
}

judged_position judge_position(const question &q, const match::bot_reply &reply,
                               const std::string &occ_log) {
    judged_position j;
    if (reply.kind == match::bot_reply::stopped) {
        j.why = "stopped";
        return j;
    }
    if (const auto fault = match::reply_fault(reply, q.start.ply & 1, q.label)) {
        j.why = fault->detail;
        return j;
    }
    j.answered = true;
    if (!match::blank_answer(reply.line)) j.move = join_words(split_words(reply.line));
    play::search_row row;
    if (play::last_search_row(occ_log, &row)) {
        j.searched = true;
        j.depth = row.depth;
        j.score = row.score;
        j.line = row.line;
    }
    return j;
}

json describe(std::string_view record_text, const std::vector<judged_position> &judged, int depth,
              unsigned seed) {
    std::vector<question> qs;
    std::string why;
    if (!questions_of(record_text, &qs, &why)) throw std::invalid_argument(why);
    if (judged.size() > qs.size())
        throw std::invalid_argument(std::to_string(judged.size()) + " answers for " +
                                    std::to_string(qs.size()) + " positions");
    const judged_position not_yet;
    json marks = json::array();
    json counts = json::object();
    for (const char *side : {"white", "black"}) {
        counts[side] = json::object();
        for (const mark_kind &k : MARKS) counts[side][k.kind] = 0;
    }
    for (const mark_kind &k : MARKS)
        marks.push_back({{"kind", k.kind}, {"text", k.text}, {"at_least", k.at_least}});

    json positions = json::array();
    for (size_t i = 0; i < qs.size(); ++i) {
        const question &q = qs[i];
        const judged_position &j = i < judged.size() ? judged[i] : not_yet;
        const int side = q.start.ply & 1;
        json pos = {{"label", q.label}, {"index", q.index}};
        if (j.searched) {
            const int white = side == WHITE ? j.score : -j.score;
            pos["score"] = white;
            pos["chance"] = play::white_chance(white);
        } else {
            pos["score"] = nullptr;
            pos["chance"] = nullptr;
        }
        pos["move"] = j.move;
        pos["steps"] = json::array();
        for (json s : play::drawn_steps(q.start, j.move)) {
            char from[3], to[3];
            alg(from, s["f"].get<int>());
            alg(to, s["t"].get<int>());
            s["from"] = from;
            s["to"] = to;
            pos["steps"].push_back(std::move(s));
        }
        pos["line"] = j.searched ? play::line_turns(q.start, j.line) : std::vector<std::string>{};
        pos["played"] = q.played;
        // The mover's loss: its score here less its score at the next position, where the
        // other side moves and seeker scores from there.
        json loss = nullptr;
        std::string mark;
        if (i + 1 < judged.size() && j.searched && judged[i + 1].searched) {
            const long long lost = std::max(
                0LL, static_cast<long long>(j.score) + static_cast<long long>(judged[i + 1].score));
            loss = lost;
            for (const mark_kind &k : MARKS)
                if (mark.empty() && lost >= k.at_least) mark = k.kind;
            if (!mark.empty())
                counts[side == WHITE ? "white" : "black"][mark] =
                    counts[side == WHITE ? "white" : "black"][mark].get<int>() + 1;
        }
        pos["loss"] = loss;
        pos["mark"] = mark;
        positions.push_back(std::move(pos));
    }
    return {{"depth", depth},
            {"seed", seed},
            {"curve", {{"slope", play::WIN_CURVE_SLOPE}, {"offset", play::WIN_CURVE_OFFSET}}},
            {"marks", marks},
            {"positions", positions},
            {"counts", counts}};
}

}  // namespace analysis
