#include "search/search.h"
namespace search { pv_t begin_search(position *) { pv_t r; r.count = 0; return r; } }
