// A game's analysis: the positions of a record, seeker's line split into whole turns, the marks
// and losses, and the native runner against seeker asked directly, position by position.
#include "analysis/analysis.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/runner.h"
#include "match/end.h"
#include "tests/support/run.h"
#include "viewer/game_page.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::read_file;
using testing_support::run_in;
using testing_support::seeker_path;
using testing_support::temp_dir;
using testing_support::write_file;

const std::string WHITE = "1w Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2\n";
const std::string BLACK = "1b ra8 rb8 rc8 rd8 re8 rf8 rg8 rh8 ha7 db7 cc7 ed7 me7 cf7 dg7 hh7\n";
const std::string SETUPS = WHITE + BLACK;

std::vector<analysis::question> questions(const std::string &record) {
    std::vector<analysis::question> qs;
    std::string why;
    EXPECT_TRUE(analysis::questions_of(record, &qs, &why)) << why;
    return qs;
}

TEST(AnalysisQuestions, OnePositionPerTurnAndTheLastUnlessDecided) {
    struct case_t {
        const char *name;
        std::string record;
        std::vector<std::string> labels, played;
    } const cases[] = {
        {"a request at the end",
         SETUPS + "2w Ee2n Ee3n Ee4n Ee5n\n2b\n",
         {"2w", "2b"},
         {"Ee2n Ee3n Ee4n Ee5n", ""}},
        {"no request: the next turn's label",
         SETUPS + "2w Ee2n Ee3n Ee4n Ee5n\n",
         {"2w", "2b"},
         {"Ee2n Ee3n Ee4n Ee5n", ""}},
        {"the setups alone", SETUPS + "2w\n", {"2w"}, {""}},
        {"a rabbit home: no position after",
         "1w Ra7 Ee1\n1b rh8 ed8\n2w Ra7n Ee1n\n",
         {"2w"},
         {"Ra7n Ee1n"}},
        {"a game.log: the last copy that sets up both sides",
         SETUPS + "2w\n" + SETUPS + "2w Ee2n Ee3n Ee4n Ee5n\n2b\n" + WHITE,
         {"2w", "2b"},
         {"Ee2n Ee3n Ee4n Ee5n", ""}},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.name);
        const auto qs = questions(c.record);
        ASSERT_EQ(qs.size(), c.labels.size());
        for (size_t i = 0; i < qs.size(); ++i) {
            EXPECT_EQ(qs[i].label, c.labels[i]);
            EXPECT_EQ(qs[i].played, c.played[i]);
            EXPECT_EQ(qs[i].index, static_cast<int>(i));
            EXPECT_EQ(qs[i].start.ply & 1, static_cast<int>(i % 2));
            // The question is the record up to the position, ending in its label.
            EXPECT_TRUE(qs[i].record.ends_with("\n" + c.labels[i] + "\n"));
        }
    }
    std::vector<analysis::question> qs;
    std::string why;
    EXPECT_FALSE(analysis::questions_of(WHITE + "2w\n", &qs, &why));
    EXPECT_EQ(why, "no copy of the game in the record sets up both sides");
}

// The page data of a page's HTML.
json data_of_page(const std::string &html) {
    const std::string open = "<script type=\"application/json\" id=\"game-data\">";
    const size_t at = html.find(open);
    if (at == std::string::npos) return nullptr;
    const size_t from = at + open.size();
    return json::parse(html.substr(from, html.find("</script>", from) - from));
}

// The analysis reads a record as the replay page does: its positions are the page's turns, label
// by label and index by index, then the position after the last turn shown (unless that turn
// ended the game); a kept record's end word is no position, and seeker never reads it nor a line
// the referee refuses.
TEST(AnalysisQuestions, ThePositionsAreThePagesTurns) {
    const std::string two = SETUPS + "2w Ee2n Ee3n Ee4n Ee5n\n2b ed7s ed6s ha7s ha6s\n";
    struct case_t {
        const char *name;
        std::string record;
        std::vector<std::string> labels;
    } const cases[] = {
        {"a record without an end", two, {"2w", "2b", "3w"}},
        {"a kept record's end word", two + "#black-wins:resignation\n", {"2w", "2b", "3w"}},
        {"an end word after a request", two + "3w\n#draw:max-turns\n", {"2w", "2b", "3w"}},
        {"an end word after a rabbit home",
         "1w Ra7 Ee1\n1b rh8 ed8\n2w Ra7n Ee1n\n#white-wins:goal\n",
         {"2w"}},
        {"a line the referee refuses: black moves white's elephant",
         SETUPS + "2w Ee2n Ee3n Ee4n Ee5n\n2b Ee5n\n3w Md2n Md3n\n",
         {"2w", "2b"}},
        {"an unreadable line", SETUPS + "2w Ee2n Ee3n Ee4n Ee5n\n2b zz9q\n3w\n", {"2w", "2b"}},
        {"a refused line before the end word",
         SETUPS + "2w Ee2n Ee3n Ee4n Ee5n\n2b Ee5n\n#white-wins:illegal\n",
         {"2w", "2b"}},
        {"a game.log: the last copy that sets up both sides",
         SETUPS + "2w\n" + SETUPS + "2w Ee2n Ee3n Ee4n Ee5n\n2b\n" + WHITE,
         {"2w", "2b"}},
        {"a game.log whose last whole copy ends in the end word",
         SETUPS + "2w Ee2n Ee3n Ee4n Ee5n\n2b\n" + two + "#black-wins:resignation\n" + WHITE,
         {"2w", "2b", "3w"}},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.name);
        std::string html, why;
        ASSERT_TRUE(viewer::make_game_page(c.record, {}, &html, &why)) << why;
        const json page = data_of_page(html);
        const json &turns = page["turns"];
        const json positions = analysis::describe(c.record, {}, 8, 1)["positions"];
        std::vector<std::string> labels;
        for (const json &p : positions) labels.push_back(p["label"]);
        EXPECT_EQ(labels, c.labels);
        EXPECT_GE(positions.size(), turns.size());
        for (size_t i = 0; i < positions.size(); ++i) {
            EXPECT_EQ(positions[i]["index"], i);
            if (i < turns.size()) {
                EXPECT_EQ(positions[i]["label"], turns[i]["label"]) << i;
                EXPECT_EQ(positions[i]["played"], turns[i]["text"]) << i;
            } else {
                // Only the position after the last turn shown follows them.
                EXPECT_EQ(i, turns.size());
                EXPECT_EQ(positions[i]["played"], "");
            }
        }
        // What seeker reads: both setups, the turns shown before the position, its label.
        for (const analysis::question &q : questions(c.record)) {
            std::vector<std::string> lines;
            std::istringstream in(q.record);
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            EXPECT_EQ(lines.size(), 2u + q.index + 1) << q.record;
            EXPECT_EQ(lines.back(), q.label);
            match::game_end end;
            for (const std::string &line : lines)
                EXPECT_FALSE(match::read_end_word(line, &end)) << q.record;
        }
    }
}

TEST(AnalysisLine, SplitIntoWholeTurnsInTheRecordsNotation) {
    struct case_t {
        const char *name;
        std::string record;  // the position is the record's first
        std::string line;    // as seeker writes it
        std::vector<std::string> turns;
    } const cases[] = {
        {"two turns, a partial third cut",
         SETUPS + "2w\n",
         "e2-e3 e3-e4 d2-d3 d3-d4 e7-e6 e6-e5 d7-d6 d6-d5 a2-a3 ",
         {"Ee2n Ee3n Md2n Md3n", "me7s me6s ed7s ed6s"}},
        {"a capture on a trap",
         SETUPS + "2w\n",
         "c2-c3 a2-a3 a3-a4 a4-a5",
         {"Cc2n Cc3x Ha2n Ha3n Ha4n"}},
        {"black to move",
         SETUPS + "2w Ee2n Ee3n Ee4n Ee5n\n2b\n",
         "d7-d6 d6-d5 a7-a6 a6-a5 e6-f6 a2-a3 a3-a4 b2-b3",
         {"ed7s ed6s ha7s ha6s", "Ee6e Ef6x Ha2n Ha3n Db2n"}},
        {"a push: the enemy piece first",
         "1w Ee4 Ra1\n1b rd8 rd4\n2w\n",
         "d4-c4 e4-d4 d4-d3 d3-d2",
         {"rd4w Ee4w Ed4s Ed3s"}},
        // seeker's line ends where a rabbit reaches its goal, even within a turn.
        {"a short last turn kept when a rabbit reaches its goal",
         "1w Ra7 Ee1\n1b rh8 ed8\n2w\n",
         "a7-a8",
         {"Ra7n"}},
        {"a rabbit home within a turn that goes on: the turn stays whole",
         "1w Ra7 Ee1\n1b rh8 ed8\n2w\n",
         "a7-a8 a8-b8 e1-e2 e2-e3 h8-h7",
         {"Ra7n Ra8e Ee1n Ee2n"}},
        {"a rabbit home in the other side's turn",
         "1w Rb6 Ee1\n1b rh2 ed8\n2w\n",
         "e1-f1 f1-g1 g1-g2 b6-b7 h2-h1",
         {"Ee1e Ef1e Eg1n Rb6n", "rh2s"}},
        {"a word that is no step stops the line",
         SETUPS + "2w\n",
         "e2-e3 e3-e4 d2-d3 d3-d4 e7-e6 zz e6-e5 d7-d6 d6-d5",
         {"Ee2n Ee3n Md2n Md3n"}},
        {"a step of two squares stops it", SETUPS + "2w\n", "e2-e4 e4-e5 d2-d3 d3-d4", {}},
        {"a step from an empty square stops it", SETUPS + "2w\n", "e3-e4 e4-e5 d2-d3 d3-d4", {}},
        {"a step onto a piece stops it", SETUPS + "2w\n", "e2-d2 d2-d3 e2-e3 e3-e4", {}},
        {"an empty line", SETUPS + "2w\n", "", {}},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.name);
        const auto qs = questions(c.record);
        ASSERT_FALSE(qs.empty());
        EXPECT_EQ(analysis::line_turns(qs.back().start, c.line), c.turns);
    }
}

// A judgement with a score from the mover's side, as seeker prints it.
analysis::judged_position scored(int score, const std::string &move = "") {
    analysis::judged_position j;
    j.answered = j.searched = true;
    j.score = score;
    j.depth = 8;
    j.move = move;
    return j;
}

TEST(AnalysisDescribe, LossesMarksAndCountsFromTheMoversSide) {
    const std::string record = SETUPS + "2w Ee2n Ee3n Ee4n Ee5n\n2b ed7s ed6s ha7s ha6s\n" +
                               "3w Hh2n Hh3n Hh4n Hh5n\n3b\n";
    const int blunder = analysis::MARKS[0].at_least, mistake = analysis::MARKS[1].at_least;
    ASSERT_GT(blunder, mistake);
    ASSERT_GT(mistake, 1);
    struct case_t {
        const char *name;
        std::vector<int> scores;  // from the mover's side, per position
        std::vector<json> white;  // score from white's side
        std::vector<json> loss;
        std::vector<std::string> marks;
        int white_blunders, white_mistakes, black_blunders, black_mistakes;
    } const cases[] = {
        {"nothing lost",
         {10, -10, 10, -10},
         {10, 10, 10, 10},
         {0, 0, 0, nullptr},
         {"", "", "", ""},
         0,
         0,
         0,
         0},
        {"a gain is no loss",
         {0, -50, 60, 0},
         {0, 50, 60, 0},
         {0, 10, 60, nullptr},
         {"", "", "blunder", ""},
         1,
         0,
         0,
         0},
        {"the thresholds themselves",
         {0, blunder, 0, mistake},
         {0, -blunder, 0, -mistake},
         {blunder, blunder, mistake, nullptr},
         {"blunder", "blunder", "mistake", ""},
         1,
         1,
         1,
         0},
        {"just below them",
         {0, mistake - 1, 0, 0},
         {0, -(mistake - 1), 0, 0},
         {mistake - 1, mistake - 1, 0, nullptr},
         {"", "", "", ""},
         0,
         0,
         0,
         0},
    };
    for (const case_t &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<analysis::judged_position> judged;
        for (int s : c.scores) judged.push_back(scored(s));
        const json a = analysis::describe(record, judged, 8, 3);
        EXPECT_EQ(a["depth"], 8);
        EXPECT_EQ(a["seed"], 3);
        ASSERT_EQ(a["positions"].size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            const json &p = a["positions"][i];
            EXPECT_EQ(p["score"], c.white[i]) << i;
            EXPECT_EQ(p["loss"], c.loss[i]) << i;
            EXPECT_EQ(p["mark"], c.marks[i]) << i;
            EXPECT_NEAR(p["chance"].get<double>(), analysis::white_chance(c.white[i].get<int>()),
                        1e-12);
        }
        EXPECT_EQ(a["counts"]["white"]["blunder"], c.white_blunders);
        EXPECT_EQ(a["counts"]["white"]["mistake"], c.white_mistakes);
        EXPECT_EQ(a["counts"]["black"]["blunder"], c.black_blunders);
        EXPECT_EQ(a["counts"]["black"]["mistake"], c.black_mistakes);
        EXPECT_EQ(a["positions"][0]["played"], "Ee2n Ee3n Ee4n Ee5n");
        EXPECT_EQ(a["positions"][3]["played"], "");
    }
    // The marks name themselves with their thresholds, most severe first.
    EXPECT_EQ(
        analysis::describe(record, {scored(0), scored(0), scored(0), scored(0)}, 8, 1)["marks"],
        json::parse(R"([{"kind":"blunder","text":")" + std::string(analysis::MARKS[0].text) +
                    R"(","at_least":)" + std::to_string(blunder) +
                    R"(},{"kind":"mistake","text":")" + analysis::MARKS[1].text +
                    R"(","at_least":)" + std::to_string(mistake) + "}]"));
    // A position seeker left without a score has no score, chance or loss, nor has the one
    // before it.
    analysis::judged_position unscored = scored(0);
    unscored.searched = false;
    const json a = analysis::describe(record, {scored(0), unscored, scored(0), scored(0)}, 8, 1);
    EXPECT_TRUE(a["positions"][1]["score"].is_null());
    EXPECT_TRUE(a["positions"][1]["chance"].is_null());
    EXPECT_TRUE(a["positions"][0]["loss"].is_null());
    EXPECT_TRUE(a["positions"][1]["loss"].is_null());
    EXPECT_EQ(a["positions"][2]["loss"], 0);
    // While the analysis is under way: the positions not judged yet have no score.
    const json part = analysis::describe(record, {scored(0), scored(0)}, 8, 1);
    ASSERT_EQ(part["positions"].size(), 4u);
    EXPECT_EQ(part["positions"][0]["loss"], 0);
    EXPECT_TRUE(part["positions"][1]["loss"].is_null());
    EXPECT_TRUE(part["positions"][2]["score"].is_null());
    EXPECT_EQ(part["positions"][2]["move"], "");
    EXPECT_THROW(
        analysis::describe(record, std::vector<analysis::judged_position>(5, scored(0)), 8, 1),
        std::invalid_argument);
}

TEST(AnalysisDescribe, TheChanceGrowsWithWhitesScore) {
    EXPECT_LT(analysis::white_chance(-200), analysis::white_chance(0));
    EXPECT_LT(analysis::white_chance(0), analysis::white_chance(200));
    EXPECT_GT(analysis::white_chance(-99999), 0.0 - 1e-300);
    EXPECT_LE(analysis::white_chance(99999), 1.0);
}

TEST(AnalysisDescribe, TheMoveDrawnAsTheBoardDrawsItsSteps) {
    const std::string record = SETUPS + "2w\n";
    const json a = analysis::describe(record, {scored(5, "Cc2n Cc3x Ha2n Ha3n Ha4n")}, 8, 1);
    const json &steps = a["positions"][0]["steps"];
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0]["from"], "c2");
    EXPECT_EQ(steps[0]["to"], "c3");
    EXPECT_EQ(steps[0]["p"], "C");
    EXPECT_EQ(steps[0]["x"], json::parse(R"([[42,"C"]])"));
    EXPECT_EQ(steps[3]["from"], "a4");
    EXPECT_EQ(steps[3]["to"], "a5");
    EXPECT_EQ(steps[3]["f"], 32);
    EXPECT_EQ(steps[3]["t"], 24);
}

// The last completed row of seeker's progress table, read here on its own: depth, elapsed,
// speed, score, then the line.
struct row_t {
    int score = 0;
    std::string line;
    bool found = false;
};
row_t last_row(const std::string &log) {
    row_t r;
    std::istringstream in(log);
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream words(text);
        int depth;
        double elapsed, speed;
        int score;
        if (!(words >> depth >> elapsed >> speed >> score)) continue;
        std::string w, line;
        while (words >> w) line += w + " ";
        r = {score, line, true};
    }
    return r;
}

// Analyses the record natively and asks seeker about every position directly, on its own
// command line, in a folder of its own: the analysis holds seeker's own move, score and line.
void expect_seekers_own_answers(const std::string &record, int depth, unsigned seed) {
    analysis::run_settings s;
    s.seeker = {seeker_path()};
    s.depth = depth;
    s.seed = seed;
    s.jobs = 4;
    int calls = 0, last_done = 0;
    s.progress = [&](int done, int total) {
        ++calls;
        EXPECT_EQ(done, last_done + 1);
        last_done = done;
        EXPECT_LE(done, total);
    };
    const analysis::run_result r = analysis::analyse_record(record, s);
    ASSERT_TRUE(r.ok) << r.error;
    const auto qs = questions(record);
    const json &positions = r.analysis["positions"];
    ASSERT_EQ(positions.size(), qs.size());
    EXPECT_EQ(calls, static_cast<int>(qs.size()));
    for (size_t i = 0; i < qs.size(); ++i) {
        SCOPED_TRACE(qs[i].label);
        temp_dir dir;
        write_file(dir / "record.txt", qs[i].record);
        write_file(dir / "gamestate.txt", "");
        const auto run = run_in(dir.path(), seeker_path(),
                                {"-d", std::to_string(depth), "-r", std::to_string(seed), "x",
                                 (dir / "record.txt").string(), (dir / "gamestate.txt").string()});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string move = run.out.substr(0, run.out.find('\n'));
        const row_t row = last_row(read_file(dir / "occ.log"));
        ASSERT_TRUE(row.found);
        const json &p = positions[i];
        EXPECT_EQ(p["move"], move);
        EXPECT_EQ(p["score"], (qs[i].start.ply & 1) ? -row.score : row.score);
        EXPECT_EQ(r.judged[i].line + (r.judged[i].line.empty() ? "" : " "), row.line);
        EXPECT_EQ(p["line"], analysis::line_turns(qs[i].start, row.line));
        // The line's first turn is the move seeker answered, written the same way, whenever the
        // move is a whole turn.
        if (p["steps"].size() == 4) {
            ASSERT_FALSE(p["line"].empty());
            EXPECT_EQ(p["line"][0], move);
        }
    }
}

TEST(AnalysisRunner, TheBenchRecordsAsSeekerAnswersThem) {
    for (const auto &e : fs::directory_iterator(fs::path(BOTS_SOURCE_DIR) / "bench" / "records")) {
        SCOPED_TRACE(e.path().filename().string());
        expect_seekers_own_answers(read_file(e.path()), 8, 1);
    }
}

TEST(AnalysisRunner, AWholeArenaGameAsSeekerAnswersIt) {
    temp_dir dir;
    const auto run = run_in(dir.path(), BOTS_ARENA_PATH,
                            {"--games", "1", "--seed", "7", "--max-turns", "60", "--pages",
                             "--quiet", "--out", (dir / "t").string(),
                             seeker_path() + " -d 4 -r {seed}", seeker_path() + " -d 5 -r {seed}"},
                            300);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string record = read_file(dir / "t" / "game-0001.txt");
    ASSERT_GT(questions(record).size(), 20u);
    expect_seekers_own_answers(record, 6, 5);
}

TEST(AnalysisRunner, AKnownBlunderIsMarked) {
    // White loses its cat and its elephant on its own trap.
    const std::string record = SETUPS + "2w Cc2n Cc3x Ee2n Ee3w Ed3w Ec3x\n2b\n";
    analysis::run_settings s;
    s.seeker = {seeker_path()};
    s.depth = 8;
    const analysis::run_result r = analysis::analyse_record(record, s);
    ASSERT_TRUE(r.ok) << r.error;
    const json &p = r.analysis["positions"];
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0]["mark"], "blunder");
    EXPECT_GE(p[0]["loss"].get<int>(), analysis::MARKS[0].at_least);
    EXPECT_EQ(p[1]["loss"], nullptr);
    EXPECT_EQ(r.analysis["counts"]["white"]["blunder"], 1);
    EXPECT_EQ(r.analysis["counts"]["black"]["blunder"], 0);
}

TEST(AnalysisRunner, ABotThatDoesNotAnswerIsNamed) {
    temp_dir dir;
    analysis::run_settings s;
    s.seeker = {"/bin/false"};
    const analysis::run_result r = analysis::analyse_record(SETUPS + "2w\n", s);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("seeker did not answer position 2w"), std::string::npos) << r.error;
    const analysis::run_result none = analysis::analyse_record("", s);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error, "the record is empty");
}

TEST(AnalysisRunner, TheScratchFoldersAreRemoved) {
    temp_dir dir;
    analysis::run_settings s;
    s.seeker = {seeker_path()};
    s.depth = 4;
    s.jobs = 2;
    s.scratch = dir.path();
    ASSERT_TRUE(analysis::analyse_record(SETUPS + "2w Ee2n Ee3n Ee4n Ee5n\n2b\n", s).ok);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace

namespace {

// The page data of a page record2html or arena wrote.
json page_data(const fs::path &page) { return data_of_page(read_file(page)); }

analysis::run_result analysed(const std::string &record, int depth, unsigned seed) {
    analysis::run_settings s;
    s.seeker = {seeker_path()};
    s.depth = depth;
    s.seed = seed;
    s.jobs = 2;
    return analysis::analyse_record(record, s);
}

TEST(AnalysisPages, Record2htmlPutsTheAnalysisIntoThePageData) {
    temp_dir dir;
    const std::string record =
        read_file(fs::path(BOTS_SOURCE_DIR) / "bench" / "records" / "midgame.txt");
    write_file(dir / "game.txt", record);
    const auto run = run_in(dir.path(), BOTS_RECORD2HTML_PATH,
                            {"--analyse", "6", "--seed", "3", "--jobs", "2", "game.txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    const json data = page_data(dir / "game.html");
    ASSERT_TRUE(data.contains("analysis"));
    const analysis::run_result r = analysed(record, 6, 3);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(data["analysis"], r.analysis);
    // Each position's index is its place in the page's list: the position before turn index.
    const json &positions = data["analysis"]["positions"];
    for (size_t i = 0; i + 1 < positions.size(); ++i) {
        EXPECT_EQ(positions[i]["index"], i);
        EXPECT_EQ(positions[i]["label"], data["turns"][i]["label"]);
        EXPECT_EQ(positions[i]["played"], data["turns"][i]["text"]);
    }

    // Without --analyse the page has none.
    ASSERT_EQ(run_in(dir.path(), BOTS_RECORD2HTML_PATH, {"game.txt", "plain.html"}).status, 0);
    EXPECT_FALSE(page_data(dir / "plain.html").contains("analysis"));
}

TEST(AnalysisPages, Record2htmlRefusesABadDepthSeedOrJobs) {
    temp_dir dir;
    write_file(dir / "game.txt", SETUPS + "2w\n");
    struct case_t {
        std::vector<std::string> args;
        const char *says;
    } const cases[] = {
        {{"--analyse", "0"}, "--analyse needs a depth in steps from 1 to 20, not 0"},
        {{"--analyse", "21"}, "--analyse needs a depth in steps from 1 to 20, not 21"},
        {{"--analyse", "six"}, "--analyse needs a depth in steps from 1 to 20, not six"},
        {{"--analyse", "4", "--seed", "0"}, "--seed needs a number from 1 to 2147483647, not 0"},
        {{"--analyse", "4", "--jobs", "-1"}, "--jobs needs a number from 1 to 1024, not -1"},
        {{"--analyse"}, "missing value after --analyse"},
    };
    for (const case_t &c : cases) {
        std::vector<std::string> args = c.args;
        if (args.size() > 1) args.push_back("game.txt");
        const auto run = run_in(dir.path(), BOTS_RECORD2HTML_PATH, args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "game.html"));
    }
}

}  // namespace

namespace {

TEST(AnalysisPages, ArenaAnalysesEveryGameWithAPage) {
    temp_dir dir;
    const auto run = run_in(dir.path(), BOTS_ARENA_PATH,
                            {"--games", "2", "--seed", "11", "--max-turns", "40", "--pages",
                             "--analyse", "6", "--jobs", "2", "--out", (dir / "t").string(),
                             seeker_path() + " -d 4 -r {seed}", seeker_path() + " -d 3 -r {seed}"},
                            300);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("analysed game 2 at depth 6 (2 of 2)"), std::string::npos) << run.out;
    const json status = json::parse(read_file(dir / "t" / "status.json"));
    for (const char *game : {"1", "2"}) {
        SCOPED_TRACE(game);
        const std::string name = std::string("game-000") + game;
        const analysis::run_result r = analysed(read_file(dir / "t" / (name + ".txt")), 6, 1);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(page_data(dir / "t" / (name + ".html"))["analysis"], r.analysis);
        EXPECT_EQ(status["analyses"][game], r.analysis);
    }
    // The page record2html makes of a game of the archive carries the same analysis.
    ASSERT_EQ(run_in(dir.path(), BOTS_RECORD2HTML_PATH,
                     {"--from-archive", (dir / "t" / "games.jsonl").string(), "--game", "2",
                      "--page", "--analyse", "6", "archived.html"})
                  .status,
              0);
    EXPECT_EQ(page_data(dir / "archived.html")["analysis"], status["analyses"]["2"]);
    // The tournament's page carries the same data.
    EXPECT_NE(read_file(dir / "t" / "index.html").find("\"analyses\":{\"1\":{"), std::string::npos);

    const auto bad = run_in(dir.path(), BOTS_ARENA_PATH,
                            {"--analyse", "0", "--out", (dir / "u").string(), "a", "b"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("--analyse 0: expected a depth in steps from 1 to 20"),
              std::string::npos)
        << bad.err;
}

}  // namespace
