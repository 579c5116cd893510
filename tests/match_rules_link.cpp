// Links against match_rules alone and calls every function its headers declare: a header of the
// library without processes that declared something only the match library defines would build
// here and then fail to link.
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "match/bot_protocol.h"
#include "match/end.h"
#include "match/escape.h"
#include "match/referee.h"

int main() {
    using namespace match;
    int faults = 0;
    const auto expect = [&](bool ok, const char *what) {
        if (!ok) {
            std::fprintf(stderr, "wrong: %s\n", what);
            ++faults;
        }
    };

    // end.h
    expect(is_fault(end_reason::crash) && !is_fault(end_reason::goal), "is_fault");
    expect(end_reason_from_name(end_reason_name(end_reason::max_turns)) == end_reason::max_turns,
           "end reason names");
    expect(result_text(-1) == "draw" && std::string(SIDE_NAME[0]) == "white", "result_text");
    expect(!end_reason_text(end_reason::goal, 0).empty(), "end_reason_text");

    // escape.h
    expect(escape_bytes("a\nb") == "a\\nb", "escape_bytes");
    expect(escape_shortened("abcdef", 3) == "abc...", "escape_shortened");

    // referee.h
    referee ref = referee::from_pieces("Ra2 rh7 Ed4 ed6", 0);
    const verdict v = ref.play("Ra2n");
    expect(v.legal, "referee::play");
    expect(ref.has_legal_turn(), "referee::has_legal_turn");
    referee fresh;
    expect(!fresh.setup(0, "Ra1").legal, "referee::setup");
    const std::vector<move_t> none;
    expect(!ref.judge_units(std::span<const move_t>(none)).legal, "referee::judge_units");
    expect(!ref.play_units(std::span<const move_t>(none)).legal, "referee::play_units");
    expect(!why_no_unit(ref.current(), 0, 63).empty(), "why_no_unit");
    expect(!why_no_unit(ref.current(), 0, 63, std::span<const move_t>(none)).empty(),
           "why_no_unit with units");
    expect(!board_text(ref.current()).empty(), "board_text");
    const game_end after = turn_end(ref.current(), 0, [] { return true; });
    expect(!after.over(), "turn_end");

    // bot_protocol.h
    expect(request_text({"1w Ra1"}, "1b") == "1w Ra1\n1b\n", "request_text");
    expect(seeded_words({"-s{seed}"}, 7) == std::vector<std::string>{"-s7"}, "seeded_words");
    bot_request q;
    q.dir = "bot";
    const bot_call c = call_of(q, {"seeker"});
    expect(c.argv.size() == 4 && c.gamestate == "tcmove=2\n", "call_of");
    run_end end;
    end.exit_status = 3;
    const bot_reply r = reply_of("", end);
    expect(r.kind == bot_reply::crash, "reply_of");
    expect(last_text_line("a\nb\n\n") == "b", "last_text_line");
    expect(reply_fault(r, 0, "2w").has_value(), "reply_fault");
    expect(blank_answer(" \t"), "blank_answer");
    expect(refusal_end(1, "2b", "x", v).winner == 0, "refusal_end");

    return faults == 0 ? 0 : 1;
}
