// The rules of the static site: a person's game against a bot kept by the browser, asked through
// one call that takes a JSON request and gives a JSON response. The answers are playserver's (the
// same game view, summary and refusals, made by the same code); the site's page stores each game's
// state and runs the bots in a worker, and this side tells it what to run and judges the replies.
//
// A request is {"op": ..., ...}; the response {"status": HTTP-like status, "body": JSON, "game":
// the game's state to store, when the op changed it}. The ops:
//   bots, create, view, list, setup, unit, undo, finish, resign, takeback, bot_request, bot_answer,
//   hint_request, hint_answer, analysis_question, analysis_describe, record, replay_page,
//   storage_full.
// Beyond playserver's API: a game's state is JSON the page keeps and hands back as "game" (its
// record, the units of the turn in the making, its end, when its bot began to think); the view's
// replay link is the request's "replay_href" (default "replay.html#ID"); after a change the view
// says the bot thinks when its answer is due, for the page then runs it. bot_request and
// hint_request name the program, its arguments and files, and the seconds after which the page
// stops it ("stop_after"); bot_request also gives "asked" (the position it is for) and keeps the
// start of the thinking with the game (the page's clock: "now", seconds), so that a reload goes
// on with the same clock and what is left of the bot's time. bot_answer takes the worker's reply
// {status, stdout, stderr, timed_out, seconds} with the request's "asked", and refuses it (409)
// for another position; hint_answer takes seeker's reply, as bot_answer does, and its files
// ("occ.log"). The view takes "now" to give the thinking's seconds from the stored start. list
// answers "max" 0 (no limit: the browser runs every game the person starts) and "keep" 0 (every
// finished game kept); a stored game it cannot read is left out of "games" and named in
// "unreadable" ({id, why}; "ids" gives the storage's ids of the games, in their order), and
// "index_broken" adds the "notice" that the page's index was made again. storage_full answers
// (507) the words for a browser whose storage cannot keep a game. A game's analysis, as the
// native analysis makes it (analysis/analysis.h): analysis_question {record, index, depth, seed}
// names seeker's program, arguments and files for position `index` of the record's game (with
// its "label" and the count of "positions"), and analysis_describe {record, depth, seed,
// answers: [{reply, occ_log}, ...]} gives the "analysis" object from seeker's answers to the
// positions from the first on (fewer while the analysis runs). These two may be named by "kind"
// instead of "op".
#pragma once

#include <string>
#include <vector>

#include "play/play_game.h"

namespace site {

// The bots the site offers: roller, and seeker by time per move or by depth.
const std::vector<play::offered_bot> &site_bots();

// Seconds past a bot's time before the page stops its worker: the program's start in a fresh
// instance counts in the browser.
constexpr double BOT_MARGIN = 5.0;
// The hint: seeker's time for it, written as "tcmove=".
constexpr int HINT_SECONDS = 2;
// The games the list shows at most at once, and by default.
constexpr long GAMES_PAGE = 50;
constexpr long GAMES_PAGE_MAX = 500;

// Answers one request (JSON text) with its response (JSON text).
std::string rules_call(const std::string &request);

}  // namespace site
