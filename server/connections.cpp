#include "server/connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

namespace server {

using clock_type = std::chrono::steady_clock;

namespace {

// httplib hands each accepted connection to a queue of tasks; here it is handed on at once to
// the waiting thread, so the accepting thread is never held up.
class hand_over_queue : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

struct endpoint {
    std::string ip;
    int port = 0;
};

endpoint endpoint_of(const sockaddr_storage &a) {
    endpoint e;
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(a);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        e.port = ntohs(v4.sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(a);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        e.port = ntohs(v6.sin6_port);
    }
    e.ip = text;
    return e;
}

// A whole request as a worker reads it, and its answer as the worker writes it: in memory, so
// that a worker never waits for the client.
class memory_stream : public httplib::Stream {
public:
    memory_stream(const std::string &in, std::string *out, int fd, const endpoint &peer,
                  const endpoint &local)
        : in_(in), out_(out), fd_(fd), peer_(peer), local_(local) {}
    bool is_readable() const override { return at_ < in_.size(); }
    bool is_writable() const override { return true; }
    ssize_t read(char *ptr, size_t size) override {
        const size_t n = std::min(size, in_.size() - at_);
        memcpy(ptr, in_.data() + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char *ptr, size_t size) override {
        out_->append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string &ip, int &port) const override {
        ip = peer_.ip;
        port = peer_.port;
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override {
        ip = local_.ip;
        port = local_.port;
    }
    socket_t socket() const override { return fd_; }

private:
    const std::string &in_;
    size_t at_ = 0;
    std::string *out_;
    int fd_;
    const endpoint &peer_, &local_;
};

std::string lower(std::string s) {
    for (char &ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

std::string trim(const std::string &s) {
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// A line of text from `from`, without its end ("\r\n" or "\n"); false when no end has come yet.
bool next_line(const std::string &text, size_t from, std::string *line, size_t *after) {
    const size_t nl = text.find('\n', from);
    if (nl == std::string::npos) return false;
    *line = text.substr(from, nl - from);
    if (!line->empty() && line->back() == '\r') line->pop_back();
    *after = nl + 1;
    return true;
}

enum class chunks { whole, incomplete, too_long, malformed };

// Joins a chunked body that starts at `from` into *body, up to `max` bytes; *used is where the
// request ends once it is whole.
chunks join_chunks(const std::string &in, size_t from, size_t max, std::string *body,
                   size_t *used) {
    constexpr size_t MAX_LINE = 256;  // a size line with its extensions, a trailer line
    body->clear();
    size_t at = from;
    while (true) {
        std::string line;
        size_t after = 0;
        if (!next_line(in, at, &line, &after))
            return in.size() - at > MAX_LINE ? chunks::malformed : chunks::incomplete;
        if (line.size() > MAX_LINE) return chunks::malformed;
        const std::string size_text = trim(line.substr(0, line.find(';')));
        if (size_text.empty() || size_text.size() > 8 ||
            size_text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return chunks::malformed;
        const size_t size = std::stoul(size_text, nullptr, 16);
        at = after;
        if (size == 0) {
            // Trailer lines up to an empty one.
            while (true) {
                if (!next_line(in, at, &line, &after))
                    return in.size() - at > MAX_LINE ? chunks::malformed : chunks::incomplete;
                if (line.size() > MAX_LINE) return chunks::malformed;
                at = after;
                if (line.empty()) {
                    *used = at;
                    return chunks::whole;
                }
            }
        }
        if (body->size() + size > max) return chunks::too_long;
        if (in.size() < at + size + 1) return chunks::incomplete;
        body->append(in, at, size);
        at += size;
        if (in.compare(at, 2, "\r\n") == 0)
            at += 2;
        else if (in[at] == '\n')
            at += 1;
        else if (in.size() - at < 2)
            return chunks::incomplete;
        else
            return chunks::malformed;
    }
}

const char *status_text(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 501:
            return "Not Implemented";
        default:
            return "Error";
    }
}

}  // namespace

struct http_server::connection {
    enum class state {
        reading,   // waiting for a request, or for the rest of one
        working,   // a worker has its request
        writing,   // the answer is being taken by the client
        draining,  // answered and closing: what the client still sends is read and dropped
        closed,    // to be closed at the end of the round
    };
    int fd = -1;
    endpoint peer, local;
    state st = state::reading;
    std::string in;       // what came and is not yet taken as a request
    std::string request;  // the whole request a worker has
    std::string out;      // the answer
    size_t out_at = 0;
    size_t drained = 0;
    unsigned watched = 0;        // the events asked of epoll; 0: not in its set
    bool begun = false;          // a byte of the next request has come
    bool continue_sent = false;  // "100 Continue" sent for the request being read
    bool close_after = false;
    clock_type::time_point deadline;
    clock_type::time_point since;  // of the wait: accepted, last answered, or request begun
};

http_server::http_server(connection_limits limits) : limits_(limits) {
    new_task_queue = [] { return new hand_over_queue; };
    set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits_.idle).count());
    set_keep_alive_max_count(1000000);
    set_payload_max_length(limits_.max_body);
    epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_fd_;
    epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev);
    waiter_ = std::thread([this] { wait_loop(); });
    for (int i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { worker_loop(); });
}

http_server::~http_server() {
    close_connections();
    ::close(epoll_fd_);
    ::close(wake_fd_);
}

void http_server::widen_backlog() {
    const int fd = svr_sock_;
    if (fd >= 0) ::listen(fd, SOMAXCONN);
}

void http_server::close_connections() {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (stop_) return;
        stop_ = true;
    }
    work_.notify_all();
    for (auto &w : workers_) w.join();
    {
        // No worker holds a connection now: the waiting thread closes them all.
        std::lock_guard<std::mutex> g(lock_);
        close_all_ = true;
    }
    wake();
    waiter_.join();
}

bool http_server::process_and_close_socket(socket_t sock) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!stop_) {
            arrived_.push_back(sock);
            sock = -1;
        }
    }
    if (sock >= 0) ::close(sock);
    wake();
    return true;
}

void http_server::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void http_server::watch(connection &c, unsigned events) {
    if (events == c.watched) return;
    // A connection a worker has is out of the set: a hang-up is reported even for no events.
    if (events == 0) {
        epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c.fd, nullptr);
    } else {
        epoll_event ev{};
        ev.events = events;
        ev.data.fd = c.fd;
        epoll_ctl(epoll_fd_, c.watched == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c.fd, &ev);
    }
    c.watched = events;
}

void http_server::drop(connection &c) {
    if (c.st == connection::state::closed) return;
    watch(c, 0);
    c.st = connection::state::closed;
    dropped_.push_back(c.fd);
}

void http_server::let_go_oldest_waiting() {
    // The one waiting longest: a page that polls its game waits a moment between requests, and
    // a connection that sends nothing, or a request that never ends, waits for seconds.
    connection *oldest = nullptr;
    for (const auto &[fd, c] : open_) {
        if (c->st != connection::state::reading && c->st != connection::state::draining) continue;
        if (!oldest || c->since < oldest->since) oldest = c.get();
    }
    if (oldest) drop(*oldest);
}

void http_server::wait_loop() {
    epoll_event events[64];
    auto next_sweep = clock_type::now();
    while (true) {
        const int n = epoll_wait(epoll_fd_, events, 64, 100);
        std::vector<int> arrived;
        std::vector<connection *> answered;
        bool stopping;
        {
            std::lock_guard<std::mutex> g(lock_);
            arrived.swap(arrived_);
            answered.swap(answered_);
            stopping = close_all_;
        }
        const auto now = clock_type::now();
        for (const int fd : arrived) {
            if (open_.size() - dropped_.size() >= limits_.max_connections) let_go_oldest_waiting();
            if (open_.size() - dropped_.size() >= limits_.max_connections) {
                ::close(fd);
                continue;
            }
            auto c = std::make_unique<connection>();
            c->fd = fd;
            c->deadline = now + limits_.idle;
            c->since = now;
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            sockaddr_storage a{};
            socklen_t len = sizeof a;
            if (getpeername(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
                c->peer = endpoint_of(a);
            len = sizeof a;
            if (getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
                c->local = endpoint_of(a);
            watch(*c, EPOLLIN);
            open_[fd] = std::move(c);
        }
        for (connection *c : answered) {
            c->st = connection::state::writing;
            c->deadline = now + limits_.write;
            on_writable(*c);
        }
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == wake_fd_) {
                std::uint64_t count;
                [[maybe_unused]] const ssize_t r = ::read(wake_fd_, &count, sizeof count);
                continue;
            }
            const auto it = open_.find(fd);
            if (it == open_.end()) continue;
            connection &c = *it->second;
            if (c.st == connection::state::writing)
                on_writable(c);
            else if (c.st == connection::state::reading || c.st == connection::state::draining)
                on_readable(c);
        }
        if (stopping) break;
        if (now >= next_sweep) {
            // Connections whose time is up.
            next_sweep = now + std::chrono::milliseconds(100);
            std::vector<connection *> late;
            for (const auto &[fd, c] : open_)
                if (c->st != connection::state::working && c->st != connection::state::closed &&
                    now > c->deadline)
                    late.push_back(c.get());
            for (connection *c : late) {
                if (c->st == connection::state::reading && c->begun)
                    answer_now(*c, 408, "the request did not come whole in time");
                else
                    drop(*c);
            }
        }
        for (const int fd : dropped_) {
            ::close(fd);
            open_.erase(fd);
        }
        dropped_.clear();
    }
    for (const auto &[fd, c] : open_) ::close(fd);
    open_.clear();
}

void http_server::worker_loop() {
    while (true) {
        connection *c = nullptr;
        {
            std::unique_lock<std::mutex> g(lock_);
            work_.wait(g, [this] { return stop_ || !requests_.empty(); });
            if (stop_) return;  // the waiting thread closes what is left
            c = requests_.front();
            requests_.pop_front();
        }
        c->out.clear();
        memory_stream strm(c->request, &c->out, c->fd, c->peer, c->local);
        bool closed = false;
        const bool ok = process_request(strm, false, closed, nullptr);
        c->close_after = !ok || closed;
        c->request.clear();
        // The answer goes out from here when the client takes it at once (the waiting thread
        // does not watch the connection meanwhile), sparing it a hand-over; the rest is written
        // by the waiting thread.
        c->out_at = 0;
        while (c->out_at < c->out.size()) {
            const ssize_t n = ::send(c->fd, c->out.data() + c->out_at, c->out.size() - c->out_at,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n <= 0) break;
            c->out_at += static_cast<size_t>(n);
        }
        {
            std::lock_guard<std::mutex> g(lock_);
            answered_.push_back(c);
        }
        wake();
    }
}

void http_server::on_readable(connection &c) {
    char buf[16384];
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) return drop(c);
    if (c.st == connection::state::draining) {
        // Read and dropped so that the answer is not lost to a reset; a bounded amount.
        c.drained += static_cast<size_t>(n);
        if (c.drained > (1u << 20)) drop(c);
        return;
    }
    c.in.append(buf, static_cast<size_t>(n));
    take_request(c);
    // Past the most a request can be (its head, its body and the chunks' framing), whatever it
    // is, it is not served.
    if (c.st == connection::state::reading &&
        c.in.size() > limits_.max_head + 4 * limits_.max_body + 4096)
        answer_now(c, 413, "the body is over " + std::to_string(limits_.max_body) + " bytes");
}

void http_server::take_request(connection &c) {
    // 1. The head: the request line and the headers up to an empty line (empty lines before a
    // request are skipped).
    const size_t skip = c.in.find_first_not_of("\r\n");
    c.in.erase(0, skip == std::string::npos ? c.in.size() : skip);
    if (c.in.empty()) return;
    if (!c.begun) {
        c.begun = true;
        c.since = clock_type::now();
        c.deadline = c.since + limits_.request;
    }
    std::vector<std::string> lines;
    size_t at = 0;
    bool whole = false;
    std::string line;
    while (at <= limits_.max_head && next_line(c.in, at, &line, &at)) {
        if (line.empty()) {
            whole = true;
            break;
        }
        lines.push_back(line);
    }
    if (at > limits_.max_head || (!whole && c.in.size() > limits_.max_head))
        return answer_now(
            c, 431,
            "the request line and headers are over " + std::to_string(limits_.max_head) + " bytes");
    if (!whole) return;

    // 2. What says how long the body is; the head handed on says it by a length alone.
    std::string length_text, rebuilt = lines[0] + "\r\n";
    bool chunked = false, expect_continue = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        const size_t colon = lines[i].find(':');
        const std::string name =
            colon == std::string::npos ? "" : lower(trim(lines[i].substr(0, colon)));
        const std::string value =
            colon == std::string::npos ? "" : trim(lines[i].substr(colon + 1));
        if (name == "content-length") {
            if (!length_text.empty() && length_text != value)
                return answer_now(c, 400, "two different Content-Length headers");
            length_text = value;
        } else if (name == "transfer-encoding") {
            if (lower(value) != "chunked")
                return answer_now(c, 501, "a body is sent whole or chunked, nothing else");
            chunked = true;
        } else if (name == "expect") {
            expect_continue = lower(value) == "100-continue";
        } else {
            rebuilt += lines[i] + "\r\n";
        }
    }
    if (chunked && !length_text.empty())
        return answer_now(c, 400, "a body with a length and chunks at once");
    size_t length = 0;
    if (!length_text.empty()) {
        if (length_text.size() > 15 ||
            length_text.find_first_not_of("0123456789") != std::string::npos)
            return answer_now(c, 400, "Content-Length is not a number");
        length = std::stoull(length_text);
        if (length > limits_.max_body)
            return answer_now(c, 413,
                              "the body is over " + std::to_string(limits_.max_body) + " bytes");
    }

    // 3. The body: as long as its length says, or its chunks joined; none without either.
    std::string body;
    size_t used = at;
    bool body_whole = true;
    if (chunked) {
        switch (join_chunks(c.in, at, limits_.max_body, &body, &used)) {
            case chunks::whole:
                break;
            case chunks::incomplete:
                body_whole = false;
                break;
            case chunks::too_long:
                return answer_now(
                    c, 413, "the body is over " + std::to_string(limits_.max_body) + " bytes");
            case chunks::malformed:
                return answer_now(c, 400, "malformed chunks");
        }
    } else if (c.in.size() - at < length) {
        body_whole = false;
    } else {
        body = c.in.substr(at, length);
        used = at + length;
    }
    if (!body_whole) {
        if (expect_continue && !c.continue_sent) {
            static const char CONTINUE[] = "HTTP/1.1 100 Continue\r\n\r\n";
            [[maybe_unused]] const ssize_t w =
                ::send(c.fd, CONTINUE, sizeof CONTINUE - 1, MSG_NOSIGNAL);
            c.continue_sent = true;
        }
        return;
    }

    // 4. The whole request to a worker; the connection reads nothing more until it is answered.
    c.request = rebuilt + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    c.in.erase(0, used);
    if (c.in.capacity() > 65536 && c.in.size() < 4096) c.in.shrink_to_fit();
    c.st = connection::state::working;
    c.begun = c.continue_sent = false;
    watch(c, 0);
    {
        std::lock_guard<std::mutex> g(lock_);
        requests_.push_back(&c);
    }
    work_.notify_one();
}

void http_server::answer_now(connection &c, int status, const std::string &why) {
    const std::string body = nlohmann::json{{"error", why}}.dump();
    c.out = "HTTP/1.1 " + std::to_string(status) + " " + status_text(status) +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
    c.in.clear();
    c.close_after = true;
    c.st = connection::state::writing;
    c.out_at = 0;
    c.deadline = clock_type::now() + limits_.write;
    on_writable(c);
}

void http_server::on_writable(connection &c) {
    while (c.out_at < c.out.size()) {
        const ssize_t n =
            ::send(c.fd, c.out.data() + c.out_at, c.out.size() - c.out_at, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            watch(c, EPOLLOUT);
            return;
        }
        if (n <= 0) return drop(c);
        c.out_at += static_cast<size_t>(n);
        c.deadline = clock_type::now() + limits_.write;
    }
    c.out.clear();
    c.out.shrink_to_fit();
    c.out_at = 0;
    if (c.close_after) {
        // The answer is sent; what the client still sends is read a short while, so that it is
        // not answered with a reset that could lose the answer.
        ::shutdown(c.fd, SHUT_WR);
        c.st = connection::state::draining;
        c.deadline = clock_type::now() + std::chrono::seconds(1);
        watch(c, EPOLLIN);
        return;
    }
    c.st = connection::state::reading;
    c.since = clock_type::now();
    c.deadline = c.since + limits_.idle;
    watch(c, EPOLLIN);
    if (!c.in.empty()) take_request(c);  // the next request came with this one
}

}  // namespace server
