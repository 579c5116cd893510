#include "random/roller.h"
namespace roller { int nopass, notrap, noselftrap, advrabbit;
pv_t begin_search(position *) { pv_t r; r.count = 0; return r; } }
