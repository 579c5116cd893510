// arena: plays whole games and tournaments between bots, with a referee.
#include "arena/tournament.h"

int main(int argc, char **argv) { return arena::run_arena(argc, argv); }
