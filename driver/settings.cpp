/*
 * Defines global variables, most sharing a name with a settings member but not its storage.
 */
#include "driver/settings.h"

double time_level = 0.0;
int step_level = 0;
int playrand = 0;
unsigned rseed = 0;
std::string sfile;
int debug = 0;
int bot = 0;
FILE *flog = nullptr;
FILE *fgme = nullptr;

u64 nodec = 0;
double start_time = 0.0;
int abort_flag = 0;
