// playserver's connections, on Boost.Beast over Asio: one thread runs every connection
// asynchronously, the library's parser reads each request within its limits, and a small pool
// of workers runs the routes, so that a route that waits (for the disk, a hint) holds up no
// connection, and an idle or slow connection costs memory, not a thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "server/http_types.h"

namespace server {

struct connection_limits {
    size_t max_head = 16384;   // the request line and the headers
    size_t max_body = 4096;    // the body, as sent or after its chunks are joined
    size_t max_target = 8192;  // the path and query (else 414)
    // A connection with no request begun is closed after `idle`; a request must arrive whole
    // within `request` of its first byte (else 408); an answer must be taken within `write` of
    // its start, however slowly it is taken.
    std::chrono::milliseconds idle{10000};
    std::chrono::milliseconds request{5000};
    std::chrono::milliseconds write{10000};
    // Past it, the connection that has waited longest for a request is let go for a new one.
    size_t max_connections = 20000;
    int workers = 16;
};

class http_server {
public:
    explicit http_server(connection_limits limits);
    ~http_server();
    http_server(const http_server &) = delete;
    http_server &operator=(const http_server &) = delete;

    // Listens on host (a name or an address) and port (0: a free one); the port listened on,
    // or 0 when it cannot.
    int listen(const std::string &host, int port);
    // Serves every request with `handler` until stop(); the requests being served are answered
    // first.
    void run(http_handler handler);
    // From any thread.
    void stop();

    struct impl;  // the connections' own

private:
    std::unique_ptr<impl> impl_;
};

}  // namespace server
