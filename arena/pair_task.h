// A game pair as one line of text and back: what the coordinator sends to a cluster worker (the
// games' setups) and what the worker sends back (the games' results). Every field travels,
// except the coordinator's own hooks (`stop`, `show`) and the history pointers of the final
// position.
//
// A line is words one blank apart: a tag ("pair-task" or "pair-result"), the format number, the
// number of games and then each game's fields in a fixed order. A number is written in decimal
// (a double with 17 digits, so it reads back exactly); a text is "=" followed by its bytes, each
// blank, control byte, byte above 126 and '%' written as "%XX". So any bytes a bot may print
// travel on one line of printable ASCII.
#pragma once

#include <string>
#include <vector>

#include "match/game.h"

namespace arena {

std::string write_pair_task(const std::vector<match::game_setup> &games);
// False with *error set when the line is no pair task of this format.
bool read_pair_task(const std::string &line, std::vector<match::game_setup> *games,
                    std::string *error);

std::string write_pair_result(const std::vector<match::game_result> &games);
bool read_pair_result(const std::string &line, std::vector<match::game_result> *games,
                      std::string *error);

}  // namespace arena
