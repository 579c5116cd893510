// playserver under load from one client, through a real server on a free loopback port: a polite
// client beside it is still served at once, whether the load is slow readers churned for seconds
// or a flood of idle connections. Each case is bounded in connections and in time.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/server_process.h"
#include "tests/support/run.h"

namespace {

using testing_support::server_process;
using testing_support::temp_dir;
using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

// The test holds thousands of connections: as many descriptors as it may have.
void raise_file_limit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}

// A connection to the server. A slow one has a small receive window, and small segments, so that
// the server's send buffer, which the kernel sizes by the segments, cannot take two answers.
int connect_to(int port, bool slow = false) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (slow) {
        const int window = 1024, segment = 536;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string get_request(const std::string &path, int port) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

// One answer on a kept-alive connection, read whole by its length: its status, 0 when the
// connection ended or nothing came within limit_ms.
int read_answer(int fd, std::string &in, int limit_ms) {
    const auto until = clock_type::now() + std::chrono::milliseconds(limit_ms);
    while (true) {
        const size_t end = in.find("\r\n\r\n");
        if (end != std::string::npos) {
            const size_t cl = in.find("Content-Length: ");
            const size_t length = cl < end ? std::stoul(in.substr(cl + 16)) : 0;
            if (in.size() >= end + 4 + length) {
                const int status = std::stoi(in.substr(9, 3));
                in.erase(0, end + 4 + length);
                return status;
            }
        }
        const int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - clock_type::now())
                .count());
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) return 0;
        char buf[8192];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return 0;
        in.append(buf, static_cast<size_t>(n));
    }
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Connections that each ask for two files at once and never read the answers, through a
// small receive window, and are opened again after `life`; kept until destroyed.
class slow_readers {
public:
    slow_readers(int port, int count, std::chrono::milliseconds life) {
        worker_ = std::thread([this, port, count, life] {
            std::vector<std::pair<int, clock_type::time_point>> open;
            const std::string ask = get_request("/play.js", port) + get_request("/play.js", port);
            const auto fill = [&](size_t i) {
                const int fd = connect_to(port, true);
                if (fd >= 0) send_all(fd, ask);
                ++opened;
                open[i] = {fd, clock_type::now()};
            };
            open.resize(static_cast<size_t>(count), {-1, clock_type::now()});
            for (size_t i = 0; i < open.size() && !stop_; ++i) fill(i);
            while (!stop_) {
                for (size_t i = 0; i < open.size(); ++i)
                    if (clock_type::now() - open[i].second >= life) {
                        if (open[i].first >= 0) close(open[i].first);
                        fill(i);
                    }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            for (const auto &[fd, since] : open)
                if (fd >= 0) close(fd);
        });
    }
    ~slow_readers() {
        stop_ = true;
        worker_.join();
    }
    std::atomic<int> opened{0};

private:
    std::atomic<bool> stop_{false};
    std::thread worker_;
};

TEST(ServerLoad, ChurnedSlowReadersLockNoOneOut) {
    raise_file_limit();
    temp_dir dir;
    server_process server(dir / "games");
    ASSERT_GT(server.port(), 0) << server.first_line();
    const int port = server.port();
    // 520 slow readers, each opened again after 10.3 s: about 1,000 connections in 15 s.
    std::vector<double> times;
    int failed = 0;
    {
        slow_readers crowd(port, 520, std::chrono::milliseconds(10300));
        const auto start = clock_type::now();
        // A polite client: 100 requests spread over the 15 s, each on a new connection.
        for (int i = 0; i < 100; ++i) {
            const auto due = start + std::chrono::milliseconds(150 * i);
            std::this_thread::sleep_until(due);
            httplib::Client cli("127.0.0.1", port);
            cli.set_connection_timeout(5, 0);
            cli.set_read_timeout(5, 0);
            const auto asked = clock_type::now();
            const auto r = cli.Get(i % 2 ? "/api/bots" : "/play.js");
            times.push_back(ms_since(asked));
            if (!r || r->status != 200 || r->body.empty()) {
                ++failed;
                ADD_FAILURE() << "request " << i << ": "
                              << (r ? std::to_string(r->status) : httplib::to_string(r.error()));
            }
        }
        EXPECT_GE(crowd.opened.load(), 1000);
    }
    EXPECT_EQ(failed, 0);
    EXPECT_LT(percentile(times, 0.99), 50) << "median " << percentile(times, 0.5) << " ms";
}

TEST(ServerLoad, AnIdleFloodCutsNoKeptAliveClient) {
    raise_file_limit();
    temp_dir dir;
    server_process server(dir / "games");
    ASSERT_GT(server.port(), 0) << server.first_line();
    const int port = server.port();
    // The polite client keeps one connection and never retries: each request must be answered
    // on it, while 2,000 connections come and say nothing.
    const int polite = connect_to(port);
    ASSERT_GE(polite, 0);
    std::string in;
    ASSERT_EQ(send_all(polite, get_request("/api/bots", port)) ? read_answer(polite, in, 5000) : 0,
              200);
    std::atomic<bool> done{false};
    std::atomic<int> flood_open{0};
    // The flood comes at once and stays: a connection the server lets go is opened again.
    std::thread flood([&] {
        std::vector<pollfd> fds;
        for (int i = 0; i < 2000; ++i) fds.push_back({connect_to(port), POLLIN, 0});
        flood_open = static_cast<int>(
            std::count_if(fds.begin(), fds.end(), [](const pollfd &p) { return p.fd >= 0; }));
        while (!done) {
            if (poll(fds.data(), fds.size(), 20) > 0)
                for (pollfd &p : fds)
                    if (p.revents) {
                        close(p.fd);
                        p.fd = connect_to(port);
                        p.revents = 0;
                    }
        }
        for (const pollfd &p : fds)
            if (p.fd >= 0) close(p.fd);
    });
    int answered = 0;
    std::vector<double> times;
    for (int i = 0; i < 70; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto asked = clock_type::now();
        const int status = send_all(polite, get_request(i % 2 ? "/api/bots" : "/play.js", port))
                               ? read_answer(polite, in, 5000)
                               : 0;
        times.push_back(ms_since(asked));
        if (status != 200) {
            ADD_FAILURE() << "request " << i << " on the kept-alive connection: " << status;
            break;
        }
        ++answered;
    }
    done = true;
    flood.join();
    close(polite);
    EXPECT_EQ(flood_open.load(), 2000);
    EXPECT_EQ(answered, 70);
    EXPECT_LT(percentile(times, 0.99), 50) << "median " << percentile(times, 0.5) << " ms";
}

}  // namespace
