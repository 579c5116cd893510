// seeker: answers a game record by iterative-deepening search.
#include "programs/seeker_program.h"

int main(int argc, char **argv) { return run_program(SEEKER, argc, argv); }
