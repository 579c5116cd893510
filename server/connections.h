// playserver's connections: one thread waits on every open connection at once and reads each
// request, head and body, into a bounded buffer; only a whole request goes to a worker thread,
// which runs the routes and leaves the answer for that thread to write as the client takes it.
// A worker never waits for a client, so connections that are idle, slow or never finish their
// headers hold up no one; each is let go when its time is up, and when too many are open the one
// that has waited longest (for a request, or for the rest of one) is let go first.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace server {

struct connection_limits {
    size_t max_head = 16384;  // the request line and the headers
    size_t max_body = 4096;   // the body, as sent or after its chunks are joined
    // A connection with no request begun is closed after `idle`; a request must arrive whole
    // within `request` of its first byte (else 408); an answer must be taken within `write`.
    std::chrono::milliseconds idle{10000};
    std::chrono::milliseconds request{5000};
    std::chrono::milliseconds write{10000};
    size_t max_connections = 512;
    int workers = 16;
};

class http_server : public httplib::Server {
public:
    explicit http_server(connection_limits limits = {});
    ~http_server() override;
    http_server(const http_server &) = delete;
    http_server &operator=(const http_server &) = delete;

    // Lets the kernel queue many connections not yet accepted (httplib asks for five).
    void widen_backlog();
    // Closes every connection and ends the threads, after the requests being served are
    // answered. For when listening has ended.
    void close_connections();

private:
    struct connection;

    // Called by httplib for each accepted connection: handed to the waiting thread.
    bool process_and_close_socket(socket_t sock) override;

    void wait_loop();
    void worker_loop();
    void wake();
    // The waiting thread's steps for one connection.
    void on_readable(connection &c);
    void on_writable(connection &c);
    // Looks for a whole request in what the connection sent; hands it to a worker, or answers
    // a request that cannot be served.
    void take_request(connection &c);
    void answer_now(connection &c, int status, const std::string &why);
    void watch(connection &c, unsigned events);
    // Closed at the end of the waiting thread's round, so that no step reads a freed one.
    void drop(connection &c);
    void let_go_oldest_waiting();

    connection_limits limits_;
    int epoll_fd_ = -1;
    int wake_fd_ = -1;
    // The waiting thread's own: the open connections, and those to close after this round.
    std::unordered_map<int, std::unique_ptr<connection>> open_;
    std::vector<int> dropped_;

    std::mutex lock_;
    std::vector<int> arrived_;            // accepted, not yet watched
    std::vector<connection *> answered_;  // back from the workers
    std::deque<connection *> requests_;   // whole requests for the workers
    std::condition_variable work_;
    bool stop_ = false;       // the workers end
    bool close_all_ = false;  // the waiting thread closes every connection and ends
    std::vector<std::thread> workers_;
    std::thread waiter_;
};

}  // namespace server
