// roller: answers a game record with a random distinct move.
#include "programs/roller_program.h"

int main(int argc, char **argv) { return run_program(ROLLER, argc, argv); }
