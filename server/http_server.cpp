#include "server/http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <exception>
#include <list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

namespace server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

class connection;

}  // namespace

struct http_server::impl {
    explicit impl(connection_limits l)
        : limits(l),
          acceptor(ioc),
          accept_pause(ioc),
          workers(static_cast<size_t>(l.workers)),
          grace(ioc) {}

    void accept();
    // Makes room for one more connection: lets go the one that has waited longest for a
    // request (or, when none waits, the one whose answer has been written longest); false
    // when every connection is being served.
    bool let_go_one();

    connection_limits limits;
    http_handler handler;
    asio::io_context ioc{1};
    tcp::acceptor acceptor;
    asio::steady_timer accept_pause;
    asio::thread_pool workers;
    asio::steady_timer grace;
    // The open connections, by when their present wait began (the I/O thread's own).
    std::list<connection *> by_wait;
    bool stopping = false;  // the I/O thread's own
    std::mutex stop_lock;
    bool stop_asked = false;
};

namespace {

// What a connection is doing; each but `working` and `streaming` has a deadline.
enum class phase { idle, reading, working, writing, streaming, lingering, closed };

// The most a connection reads and drops after an answer that closes it, so that the answer is
// not lost to a reset, and for how long.
constexpr size_t LINGER_BYTES = 1 << 20;
constexpr std::chrono::seconds LINGER_TIME{1};

class connection : public std::enable_shared_from_this<connection> {
public:
    connection(http_server::impl &srv, tcp::socket socket)
        : srv_(srv), socket_(std::move(socket)), timer_(srv.ioc) {}
    ~connection() { stop_events(); }

    phase state() const { return state_; }

    void start() {
        place_ = srv_.by_wait.insert(srv_.by_wait.end(), this);
        error_code ec;
        socket_.set_option(tcp::no_delay(true), ec);
        wait_for_request();
    }

    void close() {
        if (state_ == phase::closed) return;
        state_ = phase::closed;
        stop_events();
        ++deadline_gen_;
        timer_.cancel();
        error_code ec;
        socket_.shutdown(tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        srv_.by_wait.erase(place_);
        if (srv_.stopping && srv_.by_wait.empty()) srv_.grace.cancel();
    }

private:
    // A new wait begins: the connection goes to the end of the server's list.
    void moved(phase p) {
        state_ = p;
        srv_.by_wait.splice(srv_.by_wait.end(), srv_.by_wait, place_);
    }

    void set_deadline(std::chrono::steady_clock::duration d) {
        const unsigned gen = ++deadline_gen_;
        timer_.expires_after(d);
        timer_.async_wait([self = shared_from_this(), gen](error_code ec) {
            if (!ec && gen == self->deadline_gen_) self->on_deadline();
        });
    }
    void no_deadline() {
        ++deadline_gen_;
        timer_.cancel();
    }

    void on_deadline() {
        switch (state_) {
            case phase::reading: {
                // The request did not come whole in time: what is being read is dropped.
                error_code ec;
                socket_.cancel(ec);
                return refuse(408, "the request did not come whole in time");
            }
            case phase::idle:
            case phase::writing:
            case phase::streaming:
            case phase::lingering:
                return close();  // let go, whatever it was doing
            case phase::working:
            case phase::closed:
                return;
        }
    }

    // 1. A request is waited for without a buffer: an idle connection holds only its socket.
    void wait_for_request() {
        if (srv_.stopping) return close();
        if (buffer_.size() > 0) return read_request();  // the next request came with this one
        buffer_.shrink_to_fit();
        moved(phase::idle);
        set_deadline(srv_.limits.idle);
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
            if (self->state_ != phase::idle) return;
            if (ec) return self->close();
            self->read_request();
        });
    }

    // 2. Its head, within the parser's limits and the request's time from its first byte.
    void read_request() {
        moved(phase::reading);
        set_deadline(srv_.limits.request);
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(srv_.limits.max_head));
        parser_->body_limit(srv_.limits.max_body);
        http::async_read_header(socket_, buffer_, *parser_,
                                [self = shared_from_this()](error_code ec, size_t) {
                                    if (self->state_ != phase::reading) return;
                                    if (ec) return self->refuse_read(ec);
                                    self->on_head();
                                });
    }

    void on_head() {
        const auto &req = parser_->get();
        if (req.target().size() > srv_.limits.max_target)
            return refuse(414,
                          "the path is over " + std::to_string(srv_.limits.max_target) + " bytes");
        if (req.count(http::field::transfer_encoding) && !parser_->chunked())
            return refuse(501, "a body is sent whole or chunked, nothing else");
        if (!parser_->is_done() && beast::iequals(req[http::field::expect], "100-continue")) {
            auto go_on =
                std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
            http::async_write(socket_, *go_on,
                              [self = shared_from_this(), go_on](error_code ec, size_t) {
                                  if (self->state_ != phase::reading) return;
                                  if (ec) return self->close();
                                  self->read_body();
                              });
            return;
        }
        read_body();
    }

    // 3. Its body, however sent, joined by the parser.
    void read_body() {
        if (parser_->is_done()) return on_request();
        http::async_read(socket_, buffer_, *parser_,
                         [self = shared_from_this()](error_code ec, size_t) {
                             if (self->state_ != phase::reading) return;
                             if (ec) return self->refuse_read(ec);
                             self->on_request();
                         });
    }

    void refuse_read(error_code ec) {
        if (ec == http::error::header_limit)
            return refuse(431, "the request line and headers are over " +
                                   std::to_string(srv_.limits.max_head) + " bytes");
        if (ec == http::error::body_limit)
            return refuse(413,
                          "the body is over " + std::to_string(srv_.limits.max_body) + " bytes");
        if (ec == http::error::bad_content_length || ec == http::error::bad_transfer_encoding)
            return refuse(400,
                          "a Content-Length that is no number, two different ones, or a length "
                          "and chunks at once");
        if (ec == http::error::bad_chunk || ec == http::error::bad_chunk_extension)
            return refuse(400, "malformed chunks");
        if (ec.category() == error_code(http::error::end_of_stream).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message)
            return refuse(400, "bad request");
        close();  // the client went away, or its connection broke
    }

    // 4. The whole request to a worker; nothing more is read until it is answered.
    void on_request() {
        auto msg = parser_->release();
        parser_.reset();
        auto req = std::make_shared<http_request>();
        req->method = std::string(msg.method_string());
        head_only_ = req->method == "HEAD";
        if (head_only_) req->method = "GET";
        const std::string target(msg.target());
        const size_t q = target.find('?');
        req->path = target.substr(0, q);
        if (q != std::string::npos) req->query = target.substr(q + 1);
        for (const auto &f : msg)
            req->headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
        req->body = std::move(msg.body());
        keep_alive_ = msg.keep_alive();
        version_ = msg.version();
        moved(phase::working);
        no_deadline();
        asio::post(srv_.workers, [self = shared_from_this(), req] {
            auto a = std::make_shared<http_answer>();
            try {
                self->srv_.handler(*req, *a);
            } catch (const std::exception &e) {
                *a = http_answer{};
                a->status = 500;
                a->set_content(nlohmann::json{{"error", e.what()}}.dump(), "application/json");
            }
            asio::post(self->socket_.get_executor(), [self, a] { self->answer(*a); });
        });
    }

    // 5. The answer, taken by the client within the write deadline from its start.
    void answer(http_answer &a) {
        if (state_ != phase::working) return;
        if (a.events) return start_stream(a);
        auto res = std::make_shared<http::response<http::string_body>>();
        res->version(version_);
        res->result(static_cast<unsigned>(a.status));
        for (const auto &[name, value] : a.headers) res->insert(name, value);
        res->keep_alive(keep_alive_);
        res->body() = std::move(a.body);
        res->prepare_payload();
        if (head_only_) res->body().clear();  // its length stays the GET's
        write(res, !keep_alive_);
    }

    void refuse(int status, const std::string &why) {
        parser_.reset();
        buffer_.clear();
        auto res = std::make_shared<http::response<http::string_body>>();
        res->version(11);
        res->result(static_cast<unsigned>(status));
        res->set(http::field::content_type, "application/json");
        res->keep_alive(false);
        res->body() = nlohmann::json{{"error", why}}.dump();
        res->prepare_payload();
        write(res, true);
    }

    template <class Message>
    void write(std::shared_ptr<Message> res, bool close_after) {
        moved(phase::writing);
        set_deadline(srv_.limits.write);
        http::async_write(socket_, *res,
                          [self = shared_from_this(), res, close_after](error_code ec, size_t) {
                              if (self->state_ != phase::writing) return;
                              if (ec) return self->close();
                              if (close_after) return self->linger();
                              self->wait_for_request();
                          });
    }

    // What the client still sends is read and dropped a short while, bounded.
    void linger() {
        moved(phase::lingering);
        error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        set_deadline(LINGER_TIME);
        drained_ = 0;
        scratch_.resize(4096);
        drain();
    }
    void drain() {
        socket_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this()](error_code ec, size_t n) {
                                    if (self->state_ != phase::lingering) return;
                                    self->drained_ += n;
                                    if (ec || self->drained_ > LINGER_BYTES) return self->close();
                                    self->drain();
                                });
    }

    // An event stream: its head, then each event as it comes; one not yet sent is replaced by
    // a newer one, since each carries the whole state. A client that does not take an event
    // within the write deadline is let go.
    void start_stream(http_answer &a) {
        auto res = std::make_shared<http::response<http::empty_body>>();
        res->version(version_);
        res->result(static_cast<unsigned>(a.status));
        for (const auto &[name, value] : a.headers) res->insert(name, value);
        res->keep_alive(false);
        auto sr = std::make_shared<http::response_serializer<http::empty_body>>(*res);
        moved(phase::streaming);
        set_deadline(srv_.limits.write);
        auto feed = std::move(a.events);
        http::async_write_header(
            socket_, *sr,
            [self = shared_from_this(), res, sr, feed = std::move(feed)](error_code ec, size_t) {
                if (self->state_ != phase::streaming) return;
                if (ec) return self->close();
                self->no_deadline();
                self->watch_for_close();
                std::weak_ptr<connection> weak = self;
                auto ex = self->socket_.get_executor();
                self->stop_feed_ = feed([weak, ex](std::string text) {
                    asio::post(ex, [weak, text = std::move(text)]() mutable {
                        if (auto c = weak.lock()) c->push_event(std::move(text));
                    });
                });
            });
    }

    void watch_for_close() {
        scratch_.resize(256);
        socket_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this()](error_code ec, size_t) {
                                    if (self->state_ != phase::streaming) return;
                                    if (ec) return self->close();
                                    self->watch_for_close();
                                });
    }

    void push_event(std::string text) {
        if (state_ != phase::streaming) return;
        if (event_out_) {
            pending_ = std::move(text);
            has_pending_ = true;
            return;
        }
        event_out_ = true;
        current_ = std::move(text);
        set_deadline(srv_.limits.write);
        asio::async_write(socket_, asio::buffer(current_),
                          [self = shared_from_this()](error_code ec, size_t) {
                              if (self->state_ != phase::streaming) return;
                              if (ec) return self->close();
                              self->event_out_ = false;
                              self->no_deadline();
                              if (std::exchange(self->has_pending_, false))
                                  self->push_event(std::move(self->pending_));
                          });
    }

    void stop_events() {
        if (!stop_feed_) return;
        const event_stop stop = std::move(stop_feed_);
        stop_feed_ = nullptr;
        stop();
    }

    http_server::impl &srv_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    unsigned deadline_gen_ = 0;
    phase state_ = phase::idle;
    std::list<connection *>::iterator place_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    bool keep_alive_ = true, head_only_ = false;
    unsigned version_ = 11;
    std::string scratch_;  // what is read and dropped
    size_t drained_ = 0;
    event_stop stop_feed_;
    bool event_out_ = false, has_pending_ = false;
    std::string current_, pending_;
};

}  // namespace

void http_server::impl::accept() {
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
        if (stopping || ec == asio::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors, most likely: accepting again at once would only spin.
            accept_pause.expires_after(std::chrono::milliseconds(50));
            accept_pause.async_wait([this](error_code e) {
                if (!e) accept();
            });
            return;
        }
        if (by_wait.size() >= limits.max_connections && !let_go_one()) {
            error_code ignored;
            socket.close(ignored);
        } else {
            std::make_shared<connection>(*this, std::move(socket))->start();
        }
        accept();
    });
}

bool http_server::impl::let_go_one() {
    for (const bool waiting : {true, false})
        for (connection *c : by_wait) {
            const phase p = c->state();
            const bool fits = waiting
                                  ? p == phase::idle || p == phase::reading || p == phase::lingering
                                  : p == phase::writing;
            if (fits) {
                c->close();
                return true;
            }
        }
    return false;
}

http_server::http_server(connection_limits limits) : impl_(std::make_unique<impl>(limits)) {}

http_server::~http_server() {
    stop();
    impl_->workers.join();
}

int http_server::listen(const std::string &host, int port) {
    error_code ec;
    tcp::resolver resolver(impl_->ioc);
    const auto found = resolver.resolve(
        host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec) return 0;
    for (const auto &entry : found) {
        tcp::acceptor &a = impl_->acceptor;
        a.open(entry.endpoint().protocol(), ec);
        if (ec) continue;
        a.set_option(tcp::acceptor::reuse_address(true), ec);
        a.bind(entry.endpoint(), ec);
        if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
        if (!ec) return a.local_endpoint().port();
        a.close(ec);
    }
    return 0;
}

void http_server::run(http_handler handler) {
    impl_->handler = std::move(handler);
    impl_->accept();
    impl_->ioc.run();
}

void http_server::stop() {
    {
        std::lock_guard<std::mutex> g(impl_->stop_lock);
        if (impl_->stop_asked) return;
        impl_->stop_asked = true;
    }
    impl *s = impl_.get();
    // No new connection, and those not being served are closed; the requests being served are
    // answered (each connection closes after its answer), within a grace time.
    asio::post(s->ioc, [s] {
        s->stopping = true;
        error_code ec;
        s->acceptor.close(ec);
        s->accept_pause.cancel();
        const std::vector<connection *> open(s->by_wait.begin(), s->by_wait.end());
        for (connection *c : open)
            if (c->state() != phase::working && c->state() != phase::writing) c->close();
    });
    s->workers.join();
    asio::post(s->ioc, [s] {
        if (s->by_wait.empty()) return;
        s->grace.expires_after(std::chrono::seconds(1));
        s->grace.async_wait([s](error_code) {
            const std::vector<connection *> open(s->by_wait.begin(), s->by_wait.end());
            for (connection *c : open) c->close();
        });
    });
}

}  // namespace server
