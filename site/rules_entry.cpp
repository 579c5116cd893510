// The C entry of the site's rules in WebAssembly: JSON text in, JSON text out (see site_rules.h).
#include <string>

#include "site/site_rules.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#else
#define EMSCRIPTEN_KEEPALIVE
#endif

// The response stays valid until the next call.
extern "C" EMSCRIPTEN_KEEPALIVE const char *rules_call(const char *request_json) {
    static std::string response;
    response = site::rules_call(request_json ? request_json : "");
    return response.c_str();
}
