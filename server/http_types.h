// A request as the routes read it and an answer as they make it, whatever reads and writes them:
// the HTTP library is used by the connections alone (http_server.cpp).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace server {

struct http_request {
    std::string method;  // "GET", "POST", ... (a HEAD request is routed as its GET)
    std::string path;    // the target up to its query
    std::string query;   // what follows the '?', as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::vector<std::string> matches;  // the parts of the path its route's pattern took

    // The first header of that name in any case, "" when there is none.
    std::string header(const std::string &name) const;
    bool has_header(const std::string &name) const;
    // A parameter of the query, its %XX and '+' decoded; false when it is not given.
    bool param(const std::string &name, std::string *value) const;
};

// Sends one more event of a stream; safe from any thread.
using event_sender = std::function<void(std::string)>;
// Ends what feeds a stream; called once, when its connection closes.
using event_stop = std::function<void()>;

struct http_answer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When set, the answer is a stream of events instead of a body: once its head is sent, the
    // connection calls this with the sender of its events, and the stop it returns when it
    // closes.
    std::function<event_stop(event_sender)> events;

    // Sets a header, in place of any of that name.
    void set_header(const std::string &name, const std::string &value);
    void erase_header(const std::string &name);
    void set_content(std::string text, const std::string &type);
};

using http_handler = std::function<void(http_request &, http_answer &)>;

}  // namespace server
