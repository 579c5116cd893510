// The HTTP side of playserver: the pages, the JSON API and the checks every request passes
// first (Host, Origin, body size and type). Handlers check everything before they change a game.
#pragma once

#include <string>

#include "server/game_store.h"
#include "server/http_types.h"

namespace server {

class hint_service;
class game_analysis;

// The largest request body taken; a larger one is refused with 413.
constexpr size_t MAX_BODY = 4096;
// The games listed in one answer of GET /api/games when no limit is asked, and the most.
constexpr long GAMES_PAGE = 50;
constexpr long GAMES_PAGE_MAX = 500;

struct address {
    std::string host;  // as bound: "127.0.0.1", "0.0.0.0", "::1", ...
    int port = 0;
};

// Whether a Host header names this server: its address or, on loopback, a loopback name; on a
// wildcard address, any numeric address. Always with the server's port.
bool host_allowed(const std::string &host_header, const address &bound);

// The pages, the API and the request checks, as one handler; hints are answered by `hints` and
// analyses made by `analyses` (none when null).
http_handler make_routes(game_store &store, const address &bound, hint_service *hints = nullptr,
                         game_analysis *analyses = nullptr);

}  // namespace server
