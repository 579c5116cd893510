#include "viewer/guide.h"

#include "viewer/game_page.h"
#include "viewer/game_record.h"
#include "viewer/json_text.h"

namespace viewer {

namespace {

const char INTRO[] =
    "Each side has sixteen pieces: from the strongest, an elephant, a camel, two horses, two "
    "dogs, two cats and eight rabbits. A turn is up to four steps, each one square north, south, "
    "east or west (a rabbit never steps back towards its own side). These boards show what a "
    "step can do; press the button under a board to play its turn, and again to go back.";

// Both sides keep a rabbit far off, so that no example ends by a side running out of them.
const std::vector<guide_example> EXAMPLES = {
    {"push", "A push",
     "A piece may push a weaker enemy piece beside it: the enemy piece is moved one square, "
     "then the stronger piece steps into the square it left, two steps of the turn.",
     "The white elephant pushed the black camel from d5 to d6 and took its square.",
     "1w Ed4 Rh1\n1b md5 ra8\n2w md5n Ed4n\n"},
    {"pull", "A pull",
     "A piece may also pull a weaker enemy piece beside it: it steps away, and the enemy piece "
     "follows into the square it left.",
     "The white horse stepped from e4 to e3 and pulled the black dog after it to e4.",
     "1w He4 Rh1\n1b de5 ra8\n2w He4s de5s\n"},
    {"freezing", "Freezing",
     "A piece beside a stronger enemy piece, with no piece of its own side beside it, is frozen "
     "and cannot move: the white dog on d4, beside the black elephant, is marked so.",
     "The white cat stepped beside the dog, which was free to move again, and stepped to d3.",
     "1w Dd4 Cb4 Rh1\n1b ed5 ra8\n2w Cb4e Dd4s\n", true},
    {"trap", "A capture on a trap",
     "The four squares c3, f3, c6 and f6 are traps: a piece on a trap with no piece of its own "
     "side beside it is lost at once.",
     "The white elephant pushed the black rabbit onto the trap c6, where it was lost, and "
     "stepped to c5.",
     "1w Ec4 Rh1\n1b rc5 ra8\n2w rc5n rc6x Ec4n\n"},
    {"goal", "A goal",
     "A side wins when one of its rabbits reaches the far rank: rank 8 for white, rank 1 for "
     "black.",
     "The white rabbit stepped from e7 to e8: white wins.", "1w Re7 Rh1\n1b ra8 rh3\n2w Re7n\n"},
};

}  // namespace

std::string guide_script(std::string *error) {
    std::string out =
        "// Made by the program guide-data from viewer/guide.cpp: the guide's boards.\n";
    out += "window.GUIDE = ";
    {
        json_object g(out);
        g.str("intro", INTRO);
        g.key("examples");
        out += '[';
        for (size_t i = 0; i < EXAMPLES.size(); ++i) {
            const guide_example &e = EXAMPLES[i];
            game_record rec;
            std::string why;
            if (!read_game_record(e.record, &rec, &why)) {
                *error = e.id + ": " + why;
                return "";
            }
            const record_verdict v = judge_moves(rec);
            if (v.refused()) {
                *error = e.id + ": " + v.text();
                return "";
            }
            const replayed_game game = replay(rec);
            if (i) out += ',';
            json_object x(out);
            x.str("id", e.id);
            x.str("title", e.title);
            x.str("text", e.text);
            x.str("after", e.after);
            x.key("frozen");
            out += e.marks_frozen ? frozen_squares_json(game.start) : "[]";
            x.key("game");
            game_page_info info;
            info.title = e.title;
            out += game_data_json(rec, game, info);
        }
        out += ']';
    }
    out += ";\n";
    return out;
}

}  // namespace viewer
