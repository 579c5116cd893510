// Test data for the replay page's analysis, made from seeker's own answers: seeker is run as a
// process on the start of every turn of a record (the record up to that turn's label, as the
// hint asks it) and its move, score and line are written as the page data's "analysis" object.
// The pages' tests use it until the analysis library writes the same object; the curve and the
// marks below are the test's own, not the library's.
//
//   analysis_fixture SEEKER RECORD DEPTH SEED > analysis.json
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/make_move.h"
#include "match/ask_bot.h"
#include "notation/reader.h"
#include "notation/writer.h"
#include "play/hint_answer.h"
#include "tests/support/run.h"
#include "viewer/game_record.h"

namespace {

using nlohmann::json;

// The test's curve and marks: round numbers that mark some turns of a game against roller.
constexpr double SLOPE = 0.004, OFFSET = 0.0;
const json MARKS = json::array({
    {{"kind", "blunder"}, {"text", "lost more than a piece's worth"}, {"at_least", 300}},
    {{"kind", "mistake"}, {"text", "lost more than a rabbit's worth"}, {"at_least", 100}},
});

std::string square_name(int sq) {
    char buf[3];
    alg(buf, sq);
    return buf;
}

std::string line_of(const std::vector<record_line> &lines) {
    std::string out;
    for (const record_line &l : lines) out += join_words(l.words) + "\n";
    return out;
}

// seeker's line ("f4-f3 e4-f4 ...": one step a word) played from p in the record's notation,
// a turn every four steps; the last turn may be cut short.
json line_in_turns(position p, const std::string &line) {
    json turns = json::array();
    std::string turn;
    int steps = 0;
    std::istringstream words(line);
    std::string w;
    while (words >> w) {
        if (w.size() != 5 || w[2] != '-') break;
        const int f = (w[0] - 'a') + 8 * ('8' - w[1]), t = (w[3] - 'a') + 8 * ('8' - w[4]);
        int col = -1, typ = 0;
        for (int c = 0; c < 2 && col < 0; ++c)
            for (int k = 1; k <= 6; ++k)
                if (p.bd[c][k] & (1ULL << f)) col = c, typ = k;
        if (col < 0) break;
        const step_t s(f, t, typ, col);
        if (!turn.empty()) turn += ' ';
        turn += step_word_text(s);
        apply_step(&p, s, [&](int c, int ty, int sq) {
            turn += ' ';
            turn += capture_word_text(c, ty, sq);
        });
        if (++steps == 4) {
            turns.push_back(turn);
            turn.clear();
            steps = 0;
        }
    }
    if (!turn.empty()) turns.push_back(turn);
    return turns;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::cerr << "usage: analysis_fixture SEEKER RECORD DEPTH SEED\n";
        return 2;
    }
    const std::string seeker = std::filesystem::absolute(argv[1]).string();
    const std::string depth = argv[3];
    const unsigned seed = static_cast<unsigned>(std::stoul(argv[4]));
    viewer::game_record rec;
    std::string why;
    if (!viewer::read_game_record(testing_support::read_file(argv[2]), &rec, &why)) {
        std::cerr << argv[2] << ": " << why << "\n";
        return 1;
    }
    const viewer::replayed_game game = viewer::replay(rec);
    const testing_support::temp_dir dir;

    json positions = json::array();
    std::vector<int> white_scores;
    for (size_t k = 0; k < game.turns.size(); ++k) {
        const viewer::turn_view &t = game.turns[k];
        const position &before = k == 0 ? game.start : game.turns[k - 1].after;
        std::vector<record_line> lines = rec.setups;
        lines.insert(lines.end(), rec.moves.begin(), rec.moves.begin() + static_cast<long>(k));
        match::bot_request q;
        q.command = {seeker, "-d", depth, "-r", "{seed}"};
        q.seed = seed;
        q.dir = dir / std::to_string(k);
        q.record = line_of(lines) + t.label + "\n";
        q.tcmove = 600;
        const match::bot_reply reply = match::ask_bot(q);
        play::search_row row;
        if (reply.kind != match::bot_reply::answered ||
            !play::last_search_row(testing_support::read_file(q.dir / "occ.log"), &row)) {
            std::cerr << t.label << ": seeker gave no answer (" << reply.detail << ")\n";
            return 1;
        }
        const std::string move = join_words(split_words(reply.line));
        json steps = json::array();
        move_t m;
        std::vector<std::string> step_words;
        for (const std::string &w : split_words(move))
            if (w.size() == 4 && w[3] != 'x') step_words.push_back(w);
        if (read_step_words(join_words(step_words), &m))
            for (int i = 0; i < m.steps; ++i)
                steps.push_back(
                    {{"from", square_name(m.list[i].fsq)}, {"to", square_name(m.list[i].tsq)}});
        const int white_score = t.side == 0 ? row.score : -row.score;
        white_scores.push_back(white_score);
        positions.push_back({{"label", t.label},
                             {"index", k},
                             {"score", white_score},
                             {"chance", 1 / (1 + std::exp(-(SLOPE * white_score + OFFSET)))},
                             {"move", move},
                             {"steps", steps},
                             {"line", line_in_turns(before, row.line)},
                             {"played", t.text}});
    }
    json counts = {{"white", {{"blunder", 0}, {"mistake", 0}}},
                   {"black", {{"blunder", 0}, {"mistake", 0}}}};
    for (size_t k = 0; k < positions.size(); ++k) {
        json &p = positions[k];
        p["mark"] = "";
        if (k + 1 == positions.size()) {
            p["loss"] = nullptr;
            continue;
        }
        const int side = game.turns[k].side;
        const int sign = side == 0 ? 1 : -1;
        const int loss = std::max(0, sign * (white_scores[k] - white_scores[k + 1]));
        p["loss"] = loss;
        for (const json &mark : MARKS)
            if (loss >= mark["at_least"].get<int>()) {
                p["mark"] = mark["kind"];
                counts[side == 0 ? "white" : "black"][mark["kind"].get<std::string>()] =
                    counts[side == 0 ? "white" : "black"][mark["kind"].get<std::string>()]
                        .get<int>() +
                    1;
                break;
            }
    }
    std::cout << json{{"depth", std::stoi(depth)},
                      {"seed", seed},
                      {"curve", {{"slope", SLOPE}, {"offset", OFFSET}}},
                      {"marks", MARKS},
                      {"positions", positions},
                      {"counts", counts}}
                     .dump()
              << "\n";
    return 0;
}
