// The game viewer: finding the game in a record or a "game.log", replaying it with the board
// core, naming how it ended, the page it writes and the record2html command.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/position.h"
#include "match/end.h"
#include "notation/reader.h"
#include "notation/record.h"
#include "tests/support/run.h"
#include "viewer/game_page.h"
#include "viewer/game_record.h"

namespace {

using testing_support::read_file;
using testing_support::run_in;
using testing_support::temp_dir;
using testing_support::write_file;

// seeker-roller.txt: a game the built bots played, seeker -d 4 -r 5 (white) against roller -b -r 5
// (black), each started once per answer; it has pushes and captures and ends with a white
// rabbit home.
const std::string DATA = BOTS_VIEWER_DATA;
const std::string WHITE = "1w Ra1 Rb1 Rc1 Rd1 Re1 Rf1 Rg1 Rh1 Ha2 Db2 Cc2 Md2 Ee2 Cf2 Dg2 Hh2\n";
const std::string BLACK = "1b ra8 rb8 rc8 rd8 re8 rf8 rg8 rh8 ha7 db7 cc7 ed7 me7 cf7 dg7 hh7\n";
const std::string SETUPS = WHITE + BLACK;
// A black turn whose last step moves a white rabbit that is not there (the bots' replay would
// place it: a seventeenth white piece).
const std::string ILLEGAL_RECORD =
    WHITE + "1b ha8 db8 cc8 ed8 me8 cf8 dg8 hh8 ra7 rb7 rc7 rd7 re7 rf7 rg7 rh7\n" +
    "2w Ee2n Ee3n Ee4e Ef4e\n2b rd7s rd6s rd5s Rg7s\n3w Eg4n\n";

// The lines of a record as the bots' driver replays them: setups into the first position, each
// move line with bot_make, then the turn ends.
std::vector<position> replay_as_the_bots_do(const std::string &record) {
    // One element to begin with: both setup lines go into history[0], and each move line then
    // appends the position after it. Element k + 1 of the result is therefore the board after turn
    // index k.
    std::vector<position> history(1);
    clear_position(&history[0]);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < record.size()) {
        size_t end = record.find('\n', start);
        // A last line without a newline still counts: it runs to the end of the text, and start
        // then becomes size + 1, which ends the loop.
        if (end == std::string::npos) end = record.size();
        lines.push_back(record.substr(start, end - start));
        start = end + 1;
    }
    // Room for the start and at most one position per line, so push_back does not reallocate while
    // the loop runs. An address taken from history.back() for bot_make stays valid after later
    // turns are added.
    history.reserve(lines.size() + 1);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Two copies, because ParseString is handed the writable buffer of s and the words in tok
        // are used from there on. The setup branch needs the line as it was read, and takes it
        // from ps.
        std::string s = lines[i], ps = s;
        char *tok[LINE_WORDS_MAX];
        const int tc = ParseString(s.data(), tok);
        // Blank lines and a bare request label such as "2b" have fewer than two words. They add no
        // position, which keeps the positions in step with the move lines.
        if (tc < 2) continue;
        if (strcmp(tok[0], "1w") == 0 || strcmp(tok[0], "1b") == 0) {
            // The offset 3 skips the label and its space, "1w " or "1b ", so bot_insert starts at
            // the first piece. The line number passed along counts from 1.
            bot_insert(&history[0], ps.data() + 3, static_cast<int>(i + 1));
            continue;
        }
        position next;
        bot_make(&history.back(), &next, tc, tok, static_cast<int>(i + 1));
        next.ply += 1;
        history.push_back(next);
    }
    return history;
}

// Only the bytes of bd are compared. Differences in ply, steps, last_move or the his link do not
// matter, which lets positions from two separate replays be held against each other.
bool same_board(const position &a, const position &b) {
    return memcmp(a.bd, b.bd, sizeof a.bd) == 0;
}

// The words of a record line after its label, joined by single spaces.
std::string move_text(const std::string &line) {
    // Here i stands on a gap, j on the start of the next word and k just past its end. For "2w
    // Ee2n\r" the first round has i = 2, j = 3, k = 7 and takes "Ee2n"; the second finds nothing
    // after index 7 but the carriage return and stops. A line without a space gives an empty
    // string.
    std::string out;
    size_t i = line.find(' ');
    while (i != std::string::npos) {
        size_t j = line.find_first_not_of(" \r", i);
        if (j == std::string::npos) break;
        size_t k = line.find_first_of(" \r", j);
        if (!out.empty()) out += ' ';
        out += line.substr(j, k == std::string::npos ? std::string::npos : k - j);
        i = k;
    }
    return out;
}

// The move lines in record order, so that index k here matches turn k of a replay. Setups are left
// out, and so are blank lines and bare labels of up to three characters, such as "13w".
std::vector<std::string> move_lines(const std::string &record) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < record.size()) {
        size_t end = record.find('\n', start);
        if (end == std::string::npos) end = record.size();
        std::string line = record.substr(start, end - start);
        // rfind with position 0 can match nowhere but at the start, so it is a prefix test. "11w
        // Ee2n" begins with "11" and is kept, while "1w Ra1" is dropped.
        if (line.size() > 3 && line.rfind("1w", 0) != 0 && line.rfind("1b", 0) != 0)
            out.push_back(line);
        start = end + 1;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Finding the game in a record.

struct record_case {
    // The cases fill this struct by position, and several neighbouring fields are strings, so
    // swapping two of them would still compile. The name is what SCOPED_TRACE prints when a case
    // fails.
    const char *name;
    std::string text;
    int moves;               // move lines of the chosen game; -1 when the text holds no game
    std::string request;     // label of the request line ending it
    std::string first_move;  // first word after the label of its first move line
    std::string error;       // part of the error message when there is no game
};

TEST(ViewerRecord, FindsTheGame) {
    // The four copies mimic a growing "game.log": two empty lines, the record so far, then the
    // label of the turn being asked for. The last one holds both setups and one move and asks for
    // "2b", hence the expected single move and that request.
    const std::string log_copy_1 = "\n\n1w\n";
    const std::string log_copy_2 = "\n\n" + WHITE + "1b\n";
    const std::string log_copy_3 = "\n\n" + SETUPS + "2w\n";
    const std::string log_copy_4 = "\n\n" + SETUPS + "2w Ee2n\n2b\n";
    const std::string game_log = log_copy_1 + log_copy_2 + log_copy_3 + log_copy_4;
    // A count of 0 differs from -1: in the third case both sides are set up and the request "2w"
    // comes at once, so a game is found but the move line after the request is left unread.
    const record_case cases[] = {
        {"plain record", SETUPS + "2w Ee2n\n2b ed7s\n", 2, "", "Ee2n", ""},
        {"ends in a request", SETUPS + "2w Ee2n\n2b\n", 1, "2b", "Ee2n", ""},
        {"nothing after the first request is read", SETUPS + "2w\n2w Ee2n\n", 0, "2w", "", ""},
        {"game.log: the last copy", game_log, 1, "2b", "Ee2n", ""},
        {"game.log: a new game that has not set up yet is passed over",
         game_log + "\n\n1w\n\n\n" + WHITE + "1b\n", 1, "2b", "Ee2n", ""},
        {"game.log: the later of two games", game_log + "\n\n" + SETUPS + "2w Md2n\n2b\n", 1, "2b",
         "Md2n", ""},
        {"carriage returns and blank lines", "1w Ra1 Eb1\r\n\r\n1b ra8 eb8\r\n2w Eb1n\r\n", 1, "",
         "Eb1n", ""},
        {"any label on a move line", SETUPS + "x Ee2n\n- Ed7s\n", 2, "", "Ee2n", ""},
        {"empty", "", -1, "", "", "empty"},
        {"only white set up", WHITE + "2w Ee2n\n", -1, "", "", "sets up both sides"},
        {"setup after the moves", WHITE + "2w Ee2n\n" + BLACK, -1, "", "", "after the moves"},
    };
    for (const record_case &c : cases) {
        SCOPED_TRACE(c.name);
        viewer::game_record rec;
        std::string error;
        const bool ok = viewer::read_game_record(c.text, &rec, &error);
        // Reading must succeed exactly when the case expects a game. ASSERT leaves the whole test
        // on a mismatch, so the checks on rec below never run on a result that disagrees with the
        // case.
        ASSERT_EQ(ok, c.moves >= 0) << error;
        if (!ok) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(static_cast<int>(rec.moves.size()), c.moves);
        EXPECT_EQ(rec.request, c.request);
        // A found game may have no moves, so moves[0] is looked at only when one is expected. Word
        // 0 of a move is its label, and at(1) throws instead of reading past the end if the line
        // had nothing more.
        if (c.moves > 0) {
            EXPECT_EQ(rec.moves[0].words.at(1), c.first_move);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Replaying it.

TEST(ViewerReplay, RealGameMatchesTheBotsReplay) {
    // The same record goes through two replays, viewer::replay and the one above built on
    // bot_insert and bot_make, and the boards are compared turn by turn. A difference in how
    // captures or pushes are handled shows up at the first turn where it matters.
    const std::string record = read_file(DATA + "/seeker-roller.txt");
    viewer::game_record rec;
    std::string error;
    ASSERT_TRUE(viewer::read_game_record(record, &rec, &error)) << error;
    const viewer::replayed_game game = viewer::replay(rec);
    const std::vector<position> expected = replay_as_the_bots_do(record);
    const std::vector<std::string> lines = move_lines(record);

    // The expected list also holds the starting position, hence the + 1. The check has to come
    // before the loop, which reads expected[k + 1] without a bound of its own.
    ASSERT_EQ(game.turns.size() + 1, expected.size());
    EXPECT_TRUE(same_board(game.start, expected[0]));
    for (size_t k = 0; k < game.turns.size(); ++k) {
        SCOPED_TRACE("turn " + std::to_string(k + 1) + ": " + lines[k]);
        const viewer::turn_view &t = game.turns[k];
        EXPECT_TRUE(same_board(t.after, expected[k + 1]));
        // White makes the first move after the setups, so even indices are side 0 (white) and odd
        // ones side 1 (black).
        EXPECT_EQ(t.side, static_cast<int>(k % 2));
        EXPECT_EQ(t.label, lines[k].substr(0, lines[k].find(' ')));
        // The bots wrote their moves with capture words; the same text comes back.
        EXPECT_EQ(t.text, move_text(lines[k]));
        ASSERT_FALSE(t.steps.empty());
        EXPECT_TRUE(same_board(t.steps.back().after, t.after));
        // Captures are counted over all steps of the turn and compared with the number of x
        // characters in the line, since a capture is written as a word like "rc3x". The line "2w
        // rc4s rc3x Ed4w" would need exactly one.
        size_t captures = 0;
        for (const auto &s : t.steps) captures += s.captures.size();
        size_t capture_words = 0;
        for (size_t at = lines[k].find("x"); at != std::string::npos;
             at = lines[k].find("x", at + 1))
            ++capture_words;
        EXPECT_EQ(captures, capture_words);
    }
    EXPECT_EQ(game.turns.back().goal, 1);  // the last turn brings a white rabbit home
}

TEST(ViewerReplay, GameLogGivesTheSameGameAsTheRecord) {
    const std::string record = read_file(DATA + "/seeker-roller.txt");
    // The white bot's "game.log": before each of its turns, a copy of the record so far and the
    // request, each copy after two empty lines.
    std::string log, so_far;
    size_t start = 0;
    while (start < record.size()) {
        size_t end = record.find('\n', start);
        const std::string line = record.substr(start, end - start + 1);
        const std::string label = line.substr(0, line.find(' '));
        // The request is added before the line itself joins so_far, so a copy shows what white
        // knew when asked to move. For "2w" that is the two setup lines followed by the bare
        // label.
        if (label.back() == 'w') log += "\n\n" + so_far + label + "\n";
        so_far += line;
        start = end + 1;
    }
    viewer::game_record from_log, from_record;
    std::string error;
    ASSERT_TRUE(viewer::read_game_record(log, &from_log, &error)) << error;
    ASSERT_TRUE(viewer::read_game_record(record, &from_record, &error)) << error;
    // White's last label in this record is 13w, so the final copy ends with that request and holds
    // the moves up to black's answer before it.
    EXPECT_EQ(from_log.request, "13w");
    EXPECT_GT(from_log.copies, 10);
    const auto a = viewer::replay(from_log), b = viewer::replay(from_record);
    ASSERT_EQ(a.turns.size() + 1, b.turns.size());  // the log stops before white's last turn
    for (size_t k = 0; k < a.turns.size(); ++k) {
        EXPECT_TRUE(same_board(a.turns[k].after, b.turns[k].after)) << "turn " << k + 1;
        EXPECT_EQ(a.turns[k].text, b.turns[k].text);
    }
}

// One hand-made turn per case. The record lines carry no capture words, while the expected text
// does: "rc4s Ed4w" must come back as "rc4s rc3x Ed4w", so the word has to come from the replay.
struct step_case {
    const char *name;
    std::string record;
    std::string text;                                 // the turn in game notation
    // One inner list per step, empty for a step that takes nothing. Squares count from a8 = 0
    // along each rank down to h1 = 63, so c3 is 5 * 8 + 2 = 42 and f3 is 45.
    std::vector<std::vector<viewer::piece_on>> lost;  // per step
    std::string board_after_first_step;               // pieces of the board after step 1
};

// Lists the pieces from a8 to h1 as letter, file and rank, separated by spaces. A cat of white's
// on square 42 gives "Cc3", as 42 % 8 = 2 picks 'c' and 42 / 8 = 5 picks '3'.
std::string pieces_of(const position &p) {
    std::string out;
    const std::string board = board_letters(&p);
    for (int sq = 0; sq < 64; ++sq) {
        if (board[sq] == '-') continue;
        if (!out.empty()) out += ' ';
        out += {board[sq], "abcdefgh"[sq % 8], "87654321"[sq / 8]};
    }
    return out;
}

TEST(ViewerReplay, StepsAndTheirCaptures) {
    // Captures must be settled after each step, not at the end of the turn. In the third case the
    // dog leaves f2 for g2, the cat on f3 is gone at once, and the dog's return to f2 in step two
    // changes nothing. The pull has no captures and shows the board halfway, with the elephant on
    // d3 and the cat still on d5.
    const step_case cases[] = {
        {"a pushed piece is lost on the trap at the step that puts it there",
         "1w Ed4 Ra1\n1b rc4 ra8\n2w rc4s Ed4w\n",
         "rc4s rc3x Ed4w",
         {{{42, 'r'}}, {}},
         "ra8 Ed4 Ra1"},
        {"a piece is lost when its only guard steps away",
         "1w Cc3 Dc2 Ra1\n1b ra8\n2w Dc2w Ra1n\n",
         "Dc2w Cc3x Ra1n",
         {{{42, 'C'}}, {}},
         "ra8 Db2 Ra1"},
        {"a guard that comes back later in the turn does not save it",
         "1w Cf3 Df2 Ra1\n1b ra8\n2w Df2e Dg2w\n",
         "Df2e Cf3x Dg2w",
         {{{45, 'C'}}, {}},
         "ra8 Dg2 Ra1"},
        {"a pull",
         "1w Ed4 Ra1\n1b cd5 ra8\n2w Ed4s cd5s\n",
         "Ed4s cd5s",
         {{}, {}},
         "ra8 cd5 Ed3 Ra1"},
    };
    for (const step_case &c : cases) {
        SCOPED_TRACE(c.name);
        viewer::game_record rec;
        std::string error;
        ASSERT_TRUE(viewer::read_game_record(c.record, &rec, &error)) << error;
        const auto game = viewer::replay(rec);
        ASSERT_EQ(game.turns.size(), 1u);
        const auto &t = game.turns[0];
        EXPECT_EQ(t.text, c.text);
        // The number of inner lists is also the expected number of steps, so a capture word must
        // not be counted as a step of its own.
        ASSERT_EQ(t.steps.size(), c.lost.size());
        for (size_t i = 0; i < c.lost.size(); ++i) {
            ASSERT_EQ(t.steps[i].captures.size(), c.lost[i].size()) << "step " << i + 1;
            for (size_t j = 0; j < c.lost[i].size(); ++j) {
                EXPECT_EQ(t.steps[i].captures[j].sq, c.lost[i][j].sq);
                EXPECT_EQ(t.steps[i].captures[j].piece, c.lost[i][j].piece);
            }
        }
        EXPECT_EQ(pieces_of(t.steps[0].after), c.board_after_first_step);
        EXPECT_TRUE(same_board(t.steps.back().after, t.after));
    }
}

// "2w rc3x" has a capture word but no step. It must still count as a turn, or black's line after
// it would be given to white.
TEST(ViewerReplay, AMoveLineWithoutStepsChangesNothing) {
    viewer::game_record rec;
    std::string error;
    ASSERT_TRUE(viewer::read_game_record(SETUPS + "2w rc3x\n2b ed7s\n", &rec, &error));
    const auto game = viewer::replay(rec);
    ASSERT_EQ(game.turns.size(), 2u);
    EXPECT_TRUE(game.turns[0].steps.empty());
    EXPECT_EQ(game.turns[0].text, "");
    EXPECT_TRUE(same_board(game.turns[0].after, game.start));
    EXPECT_EQ(game.turns[1].side, 1);  // the turn still passes to black
    EXPECT_EQ(game.turns[1].text, "ed7s");
}

// ---------------------------------------------------------------------------------------------
// How the game ended.

struct outcome_case {
    // The result and the reason are compared in full, unlike the error texts elsewhere, which are
    // matched by a part.
    const char *name;
    std::string record;
    std::string result;
    std::string reason;
};

TEST(ViewerOutcome, ReadOffTheFinalPosition) {
    const outcome_case cases[] = {
        {"white brings a rabbit home", "1w Ra7 Ee1\n1b rh2 eh8\n2w Ra7n\n", "white wins",
         "a white rabbit reached rank 8"},
        {"black pushes a white rabbit home", "1w Rb7 Ee1\n1b eb6 rh3\n2w Ee1n\n2b Rb7n eb6n\n",
         "white wins", "a white rabbit reached rank 8"},
        {"both sides lose their last rabbit: the side that moved wins",
         "1w Ed4 Rf4\n1b rc4 eh8\n2w rc4s Ed4w Rf4s\n", "white wins", "black has no rabbits left"},
        {"black takes white's last rabbit", "1w Rc4 Ee1\n1b ec5 rh8\n2w Ee1n\n2b Rc4s ec5s\n",
         "black wins", "white has no rabbits left"},
        {"white loses its own last rabbit", "1w Rc4 Ee1\n1b rh8 eh7\n2w Rc4s\n", "black wins",
         "white has no rabbits left"},
        {"a record asking for black's move", SETUPS + "2w Ee2n\n2b\n", "unfinished",
         "the record ends asking for black's move (2b)"},
        {"a record that says nothing more", SETUPS + "2w Ee2n\n", "", ""},
        {"a kept record that says white resigned", SETUPS + "2w Ee2n\n#black-wins:resignation\n",
         "black wins", "white resigned"},
        {"a kept record that says the game was drawn", SETUPS + "2w Ee2n\n#draw:max-turns\n",
         "draw", "the game reached its turn limit"},
        {"a goal on the board comes before what the end word says",
         "1w Ra7 Ee1\n1b rh2 eh8\n2w Ra7n\n#black-wins:timeout\n", "white wins",
         "a white rabbit reached rank 8"},
    };
    for (const outcome_case &c : cases) {
        SCOPED_TRACE(c.name);
        viewer::game_record rec;
        std::string error;
        ASSERT_TRUE(viewer::read_game_record(c.record, &rec, &error)) << error;
        const viewer::game_outcome o = viewer::infer_outcome(rec, viewer::replay(rec));
        EXPECT_EQ(o.result, c.result);
        EXPECT_EQ(o.reason, c.reason);
    }
}

// The end word of a kept record reads back as the end it was made from, for every result and
// reason; other one-word lines stay requests.
TEST(ViewerRecord, TheEndWordReadsBack) {
    for (int winner = -1; winner <= 1; ++winner)
        for (const char *name : {"goal", "elimination", "immobilization", "illegal", "unreadable",
                                 "no-answer", "timeout", "crash", "max-turns", "resignation"}) {
            const match::end_reason reason = match::end_reason_from_name(name);
            const std::string word = match::end_word(winner, reason);
            SCOPED_TRACE(word);
            match::game_end e;
            ASSERT_TRUE(match::read_end_word(word, &e));
            EXPECT_EQ(e.winner, winner);
            EXPECT_EQ(e.reason, reason);
            // The bots take a label's last letter for the side it asks for: none here.
            EXPECT_EQ(label_colour(word), -1);
            viewer::game_record rec;
            std::string error;
            ASSERT_TRUE(viewer::read_game_record(SETUPS + "2w Ee2n\n" + word + "\n", &rec, &error));
            EXPECT_EQ(rec.request, "");
            EXPECT_EQ(rec.end.reason, reason);
        }
    EXPECT_EQ(match::end_word(1, match::end_reason::resignation), "#black-wins:resignation");
    match::game_end e;
    for (const char *other : {"2b", "#", "#white-wins", "#white-wins:", "#blue-wins:goal",
                              "#white-wins:none", "white-wins:goal", "#draw:bored"})
        EXPECT_FALSE(match::read_end_word(other, &e)) << other;
}

// A kept record handed to a bot with a request after it: seeker and roller stop at the end line
// and answer what they answer without it, with the same words on standard error.
TEST(ViewerRecord, TheBotsAnswerAKeptRecordAsTheRecordWithoutItsEnd) {
    struct bot {
        const char *name;
        const std::string &(*path)();
        std::vector<std::string> args;
    };
    const bot bots[] = {{"seeker", testing_support::seeker_path, {"-d", "3", "-r", "7"}},
                        {"roller", testing_support::roller_path, {"-b", "-r", "7"}}};
    const std::string moves = SETUPS + "2w Ee2n Ee3n\n2b ed7s ed6s\n";
    temp_dir dir;
    for (const bot &b : bots)
        for (const std::string end :
             {"#black-wins:resignation", "#white-wins:goal", "#draw:max-turns"}) {
            SCOPED_TRACE(std::string(b.name) + " " + end);
            write_file(dir / "plain", moves + "3w\n");
            write_file(dir / "kept", moves + end + "\n3w\n");
            std::vector<std::string> args = b.args;
            args.insert(args.end(), {"x", "plain"});
            const auto plain = run_in(dir.path(), b.path(), args, 60);
            args.back() = "kept";
            const auto kept = run_in(dir.path(), b.path(), args, 60);
            EXPECT_EQ(plain.status, 0) << plain.err;
            EXPECT_FALSE(plain.out.empty());
            EXPECT_EQ(kept.status, plain.status);
            EXPECT_EQ(kept.out, plain.out);
            EXPECT_EQ(kept.err, plain.err);
        }
}

// ---------------------------------------------------------------------------------------------
// The page.

std::string page_for(const std::string &record, const viewer::game_page_info &info) {
    // EXPECT rather than ASSERT, because ASSERT can be used only in functions returning void. On
    // failure the caller still gets html as it stands, and its own checks then fail too.
    std::string html, error;
    EXPECT_TRUE(viewer::make_game_page(record, info, &html, &error)) << error;
    return html;
}

// The search resumes one character after each match, so overlapping matches would be counted
// separately.
int count_of(const std::string &s, const std::string &what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
}

TEST(ViewerPage, NeedsNothingFromOutside) {
    const std::string html = page_for(read_file(DATA + "/seeker-roller.txt"), {});
    for (const char *outside : {"<link", " src=", "@import", "<iframe", "fetch("})
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    // url() only names the arrow heads defined in the page itself.
    EXPECT_EQ(count_of(html, "url("), count_of(html, "url(#"));
    // The only address in the page is the SVG namespace name, which is never loaded.
    EXPECT_EQ(count_of(html, "http"), count_of(html, "http://www.w3.org/2000/svg"));
    // Fixes the number of script elements in a page. The tests below count two closing tags for
    // the same reason: a third would mean that text from outside had ended a script early.
    EXPECT_EQ(count_of(html, "<script"), 2);
}

// A game that grows as a server sees it (each turn's label first, then its move) gives, turn by
// turn, the same page data when the turns made before are kept as when all are made anew.
TEST(ViewerPage, DataKeptTurnByTurnIsTheDataMadeAnew) {
    std::istringstream lines(read_file(DATA + "/seeker-roller.txt"));
    // Lives across the whole loop and is handed to game_data_json each time, so a later call works
    // with what earlier calls left in it. The call without it is the reference.
    std::vector<std::string> turns_kept;
    std::string record, line;
    int checked = 0;
    while (std::getline(lines, line)) {
        const std::string label = line.substr(0, line.find(' '));
        // Each line gives two states: the label alone, when the turn is being asked for, and then
        // the full line. For "2w Ee2n" these end in "2w" and "2w Ee2n", so the kept data must cope
        // with a request turning into a move.
        for (const std::string &text : {record + label + "\n", record + line + "\n"}) {
            viewer::game_record rec;
            std::string error;
            if (!viewer::read_game_record(text, &rec, &error)) continue;  // before the setups
            const viewer::replayed_game game = viewer::replay(rec);
            const viewer::game_page_info info{"seeker", "roller", "", "", ""};
            ASSERT_EQ(viewer::game_data_json(rec, game, info, &turns_kept),
                      viewer::game_data_json(rec, game, info))
                << text;
            ++checked;
        }
        // The line joins the record only after both states were checked, since each of them is
        // built on the lines before it.
        record += line + "\n";
    }
    // Texts that hold no game yet are skipped above, so this makes sure the comparison really ran
    // and the test did not pass by skipping.
    EXPECT_GT(checked, 40);
}

// The names land in two places with different escaping: the title, where "<" becomes an entity,
// and the page data inside a script, where a literal closing tag would end the script.
TEST(ViewerPage, NamesCannotBreakOutOfThePage) {
    viewer::game_page_info info;
    info.white = "</script><script>alert(1)</script>";
    info.black = "a \"quoted\" & <b>bold</b> name";
    info.reason = "line\nbreak \\ back";
    const std::string html = page_for(SETUPS + "2w Ee2n\n", info);
    EXPECT_EQ(count_of(html, "</script>"), 2);
    EXPECT_EQ(count_of(html, "<b>"), 0);
    EXPECT_EQ(html.find("alert(1)</"), std::string::npos);
    EXPECT_NE(html.find("<title>&lt;/script&gt;"), std::string::npos);
    // In this raw string the backslashes are literal. The real line break in the reason must
    // appear as a backslash and an n, and its single backslash must be doubled.
    EXPECT_NE(html.find(R"("reason":"line\nbreak \\ back")"), std::string::npos);
}

TEST(ViewerPage, ResultGivenOrReadOffTheBoard) {
    const std::string record = read_file(DATA + "/seeker-roller.txt");
    EXPECT_NE(page_for(record, {}).find(R"("result":"white wins")"), std::string::npos);
    viewer::game_page_info info;
    // The given result contradicts the board on purpose, since this game ends with white winning.
    // It shows that a stated result takes precedence over the one read off the position.
    info.result = "0-1";
    info.reason = "white's move was illegal";
    const std::string given = page_for(record, info);
    EXPECT_NE(given.find(R"("result":"0-1","reason":"white's move was illegal")"),
              std::string::npos);
}

// A page opens at the start, white at the bottom and without a link, unless it is told otherwise
// (as a server tells the page of a game it holds).
TEST(ViewerPage, OpensAtTheEndTurnedRoundWithALinkOnlyWhenTold) {
    const std::string record = read_file(DATA + "/seeker-roller.txt");
    const std::string plain = page_for(record, {});
    for (const char *key : {"\"open_at\"", "\"flipped\"", "\"back\""})
        EXPECT_EQ(plain.find(key), std::string::npos) << key;
    viewer::game_page_info info;
    info.open_at_end = true;
    info.flipped = true;
    info.back_href = "/";
    info.back_text = "Back </script> to the games";
    const std::string told = page_for(record, info);
    // The expected text stops after "Back " because the closing tag that follows in the link text
    // must not appear literally. The count below confirms that it added no third one.
    EXPECT_NE(told.find(R"("open_at":"end","flipped":true,"back":{"href":"/","text":"Back )"),
              std::string::npos);
    EXPECT_EQ(count_of(told, "</script>"), 2);
}

TEST(ViewerPage, WrittenBesideTheRecord) {
    temp_dir dir;
    write_file(dir / "game-0001.txt", read_file(DATA + "/seeker-roller.txt"));
    write_file(dir / "empty.txt", "");
    const auto page = viewer::page_path_for(dir / "game-0001.txt");
    EXPECT_EQ(page, dir / "game-0001.html");

    std::string error;
    ASSERT_TRUE(viewer::write_game_page(dir / "game-0001.txt", page, {}, &error)) << error;
    EXPECT_NE(read_file(page).find("</html>"), std::string::npos);

    // Three ways to fail before there is a page to write: no such file, a path that is a
    // directory, and a readable record without a game.
    struct {
        const char *name;
        std::filesystem::path record;
        std::string error;
    } const failures[] = {
        {"missing record", dir / "none.txt", "cannot read game record"},
        {"a directory", dir.path(), "cannot read game record"},
        {"no game in it", dir / "empty.txt", "the record is empty"},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.name);
        EXPECT_FALSE(viewer::write_game_page(f.record, dir / "out.html", {}, &error));
        EXPECT_NE(error.find(f.error), std::string::npos) << error;
        // A failed call must leave nothing behind, neither the page nor a partial file under the
        // .part name.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.html"));
        EXPECT_FALSE(std::filesystem::exists(dir / "out.html.part"));
    }
    // No error text wanted: the failure is still reported.
    EXPECT_FALSE(viewer::write_game_page(dir / "none.txt", dir / "out.html", {}));
}

// ---------------------------------------------------------------------------------------------
// The command.

struct command_case {
    // An empty out or err is found in any output and so checks nothing. An empty page means that
    // no game.html may appear beside the record.
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string out;   // part of standard output
    std::string err;   // part of standard error
    std::string page;  // file the page is expected in, or empty
};

TEST(ViewerCommand, Record2html) {
    temp_dir dir;
    write_file(dir / "game.txt", read_file(DATA + "/seeker-roller.txt"));
    write_file(dir / "game.log", "\n\n" + SETUPS + "2w Ee2n\n2b\n");
    const command_case cases[] = {
        {"page beside the record", {"game.txt"}, 0, "game.html", "", "game.html"},
        {"page named, with players and result",
         {"--white", "seeker", "game.txt", "out/p.html", "--black", "roller", "--result", "1-0",
          "--reason", "goal"},
         0,
         "out/p.html",
         "",
         "out/p.html"},
        {"outcome of a finished game",
         {"--outcome", "game.txt"},
         0,
         "white wins: a white rabbit reached rank 8\n",
         "",
         ""},
        {"outcome of a game.log",
         {"game.log", "--outcome"},
         0,
         "unfinished: the record ends asking for black's move (2b)\n",
         "",
         ""},
        {"help", {"--help"}, 0, "usage: record2html", "", ""},
        {"version, before a record",
         {"--version", "game.txt"},
         0,
         "record2html " BOTS_VERSION "\n",
         "",
         ""},
        {"no record", {}, 1, "", "no game record given", ""},
        {"unknown option", {"-x", "game.txt"}, 1, "", "unknown option -x", ""},
        {"option without its value", {"game.txt", "--white"}, 1, "", "missing value", ""},
        {"three paths", {"a", "b", "c"}, 1, "", "too many arguments", ""},
        {"missing record",
         {"none.txt"},
         1,
         "",
         "cannot read game record none.txt: No such file or directory",
         ""},
        {"a folder as the record",
         {"out"},
         1,
         "",
         "cannot read game record out: Is a directory",
         ""},
        {"page over the record", {"game.txt", "./game.txt"}, 1, "", "overwrite the record", ""},
        // A line the referee refuses: the page is written up to it, with the words said here.
        {"a record with a refused line",
         {"illegal.txt"},
         0,
         "illegal.html",
         "record2html: warning: The referee refuses line 4 (2b rd7s rd6s rd5s Rg7s): ",
         "illegal.html"},
    };
    write_file(dir / "illegal.txt", ILLEGAL_RECORD);
    std::filesystem::create_directory(dir / "out");
    for (const command_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "game.html");
        const auto r = run_in(dir.path(), BOTS_RECORD2HTML_PATH, c.args, 60);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (!c.page.empty()) {
            const std::string html = read_file(dir / c.page);
            EXPECT_NE(html.find("</html>"), std::string::npos);
        }
        if (c.page.empty()) {
            EXPECT_FALSE(std::filesystem::exists(dir / "game.html"));
        }
    }
    EXPECT_NE(read_file(dir / "illegal.html").find("\"refused\":\"The referee refuses line 4"),
              std::string::npos);
    const std::string named = read_file(dir / "out/p.html");
    EXPECT_NE(named.find(R"("white":"seeker","black":"roller","result":"1-0","reason":"goal")"),
              std::string::npos);
    EXPECT_EQ(read_file(dir / "game.txt"), read_file(DATA + "/seeker-roller.txt"));
}

// An entry of arena's archive (games.jsonl) with the keys record2html reads.
std::string archive_entry(int game, const std::string &white, const std::string &record,
                          const char *result, const char *reason) {
    std::string lines;
    std::istringstream in(record);
    for (std::string line; std::getline(in, line);)
        lines += std::string(lines.empty() ? "" : ",") + "\"" + line + "\"";
    return "{\"game\":" + std::to_string(game) + ",\"white\":{\"name\":\"" + white +
           "\",\"command\":\"./" + white +
           "\"},\"black\":{\"name\":\"roller\",\"command\":" + "\"./roller -b\"},\"result\":\"" +
           result + "\",\"reason\":\"" + reason + "\",\"detail\":\"\",\"record\":[" + lines +
           "]}\n";
}

// The games of a tournament's archive come back as records and pages: the last entry of a
// number counts, a torn line is passed over.
TEST(ViewerCommand, GamesComeBackOutOfAnArchive) {
    temp_dir dir;
    const std::string game = read_file(DATA + "/seeker-roller.txt");
    write_file(dir / "games.jsonl",
               archive_entry(2, "old", SETUPS, "0-1", "goal") +
                   archive_entry(1, "seeker", game, "1-0", "goal") +
                   archive_entry(2, "again", SETUPS + "2w Ee2n\n", "1/2-1/2", "max-turns") +
                   archive_entry(3, "torn", game, "1-0", "goal").substr(0, 90));
    std::filesystem::create_directory(dir / "out");
    write_file(dir / "outside", "kept\n");
    std::filesystem::create_symlink(dir / "outside", dir / "out" / "link.txt");
    const std::vector<std::string> from = {"--from-archive", "games.jsonl", "--game"};
    auto with = [&](std::vector<std::string> rest) {
        std::vector<std::string> args = from;
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    };
    const command_case cases[] = {
        {"a record to a file", with({"1", "out/1.txt"}), 0, "", "", ""},
        {"a record to standard output", with({"2"}), 0, SETUPS + "2w Ee2n\n", "", ""},
        {"a page", with({"1", "--page", "out/1.html"}), 0, "", "", "out/1.html"},
        {"no such game", with({"9", "out/9.txt"}), 1, "", "no game 9 in the archive", ""},
        {"a torn entry is no game", with({"3"}), 1, "", "no game 3 in the archive", ""},
        {"no game number", with({"x"}), 1, "", "--game needs a game number from 1, not x", ""},
        {"no archive", {"--game", "1"}, 1, "", "--from-archive and --game go together", ""},
        {"a page needs a file", with({"1", "--page"}), 1, "", "--page needs a FILE", ""},
        {"a page needs the archive", {"--page", "game.txt"}, 1, "", "--page goes with", ""},
        {"a missing archive",
         {"--from-archive", "none.jsonl", "--game", "1"},
         1,
         "",
         "cannot read game record none.jsonl",
         ""},
        {"never through a link", with({"1", "out/link.txt"}), 1, "", "cannot write out/link.txt",
         ""},
    };
    for (const command_case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run_in(dir.path(), BOTS_RECORD2HTML_PATH, c.args, 60);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (!c.page.empty()) {
            const std::string html = read_file(dir / c.page);
            EXPECT_NE(html.find(R"("white":"seeker","black":"roller","white_command":"./seeker")"),
                      std::string::npos);
            EXPECT_NE(
                html.find(R"("result":"white wins","reason":"a white rabbit reached rank 8")"),
                std::string::npos);
        }
    }
    EXPECT_EQ(read_file(dir / "out/1.txt"), game);
    EXPECT_EQ(read_file(dir / "outside"), "kept\n");
}

}  // namespace
