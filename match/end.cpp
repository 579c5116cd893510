#include "match/end.h"

#include "core/rules.h"

namespace match {

const char *const SIDE_NAME[2] = {"white", "black"};

namespace {

// The one table: each reason's name and its wording, WON and LOST standing for the colours.
struct reason_row {
    end_reason reason;
    const char *name;
    const char *wording;
};

// The none row has to stay first, because row_of falls back on REASONS[0] for a value without a
// row.
constexpr reason_row REASONS[] = {
    {end_reason::none, "none", ""},
    {end_reason::goal, "goal", "a WON rabbit reached rank GOAL"},
    {end_reason::elimination, "elimination", "LOST has no rabbits left"},
    {end_reason::immobilization, "immobilization", "LOST has no legal move"},
    {end_reason::illegal, "illegal", "LOST's answer broke the rules"},
    {end_reason::unreadable, "unreadable", "LOST's answer could not be read"},
    {end_reason::no_answer, "no-answer", "LOST's bot ended without an answer"},
    {end_reason::timeout, "timeout", "LOST's bot ran out of time"},
    {end_reason::crash, "crash", "LOST's bot crashed"},
    {end_reason::max_turns, "max-turns", "the game reached its turn limit"},
    {end_reason::resignation, "resignation", "LOST resigned"},
};

const reason_row &row_of(end_reason r) {
    for (const reason_row &row : REASONS)
        if (row.reason == r) return row;
    return REASONS[0];
}

// The search resumes behind the inserted text, so a replacement containing `what` cannot loop
// forever; `what` itself must not be empty.
void replace_all(std::string &s, std::string_view what, const std::string &with) {
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
}

}  // namespace

bool is_fault(end_reason reason) {
    switch (reason) {
        case end_reason::illegal:
        case end_reason::unreadable:
        case end_reason::no_answer:
        case end_reason::timeout:
        case end_reason::crash:
            return true;
        default:
            return false;
    }
}

const char *end_reason_name(end_reason r) { return row_of(r).name; }

end_reason end_reason_from_name(std::string_view name) {
    for (const reason_row &row : REASONS)
        if (name == row.name) return row.reason;
    return end_reason::none;
}

std::string result_text(int winner) {
    return winner < 0 ? "draw" : std::string(SIDE_NAME[winner]) + " wins";
}

// For elimination with winner 0, LOST becomes SIDE_NAME[1]: "black has no rabbits left". A
// negative winner blanks both colour words, since it must not index SIDE_NAME.
std::string end_reason_text(end_reason r, int winner) {
    std::string s = row_of(r).wording;
    replace_all(s, "WON", winner < 0 ? "" : SIDE_NAME[winner]);
    replace_all(s, "LOST", winner < 0 ? "" : SIDE_NAME[winner ^ 1]);
    replace_all(s, "GOAL", winner == 0 ? "8" : "1");
    return s;
}

namespace {

std::string result_word(int winner) {
    std::string s = result_text(winner);
    for (char &c : s)
        if (c == ' ') c = '-';
    return s;
}

}  // namespace

std::string end_word(int winner, end_reason reason) {
    std::string word = "#";
    word += result_word(winner);
    word += ':';
    word += end_reason_name(reason);
    return word;
}

bool read_end_word(std::string_view word, game_end *end) {
    const size_t colon = word.find(':');
    if (word.empty() || word[0] != '#' || colon == std::string_view::npos) return false;
    const end_reason reason = end_reason_from_name(word.substr(colon + 1));
    if (reason == end_reason::none) return false;
    for (int winner = -1; winner <= 1; ++winner)
        if (word.substr(1, colon - 1) == result_word(winner)) {
            *end = game_end{reason, winner, {}};
            return true;
        }
    return false;
}

game_end turn_end(const position &after, int mover, const std::function<bool()> &other_can_move) {
    const int other = mover ^ 1;
    game_end e;
    auto ends = [&](end_reason r, int winner) {
        e.reason = r;
        e.winner = winner;
        return e;
    };
    // The mover is tested first, so with rabbits of both sides on their goals the mover wins.
    if (rabbit_on_goal(&after, mover)) return ends(end_reason::goal, mover);
    if (rabbit_on_goal(&after, other)) return ends(end_reason::goal, other);
    if (out_of_rabbits(&after, other)) return ends(end_reason::elimination, mover);
    if (out_of_rabbits(&after, mover)) return ends(end_reason::elimination, other);
    // Last, so that a possibly long search for a legal turn runs only when nothing simpler has
    // ended the game.
    if (other_can_move && !other_can_move()) return ends(end_reason::immobilization, mover);
    return e;
}

}  // namespace match
