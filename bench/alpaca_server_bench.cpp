// alpaca_server_bench.cpp: korvelux-alpaca under real and hostile clients: kept-open against fresh connections,
// a full frame as ImageBytes against the same bytes over bare loopback, a poller beside a storm of camera commands,
// a prober beside floods of silent and trickling connections, 32 pollers beside full-frame downloads and trickling
// connections, and the server's memory through floods and unread downloads.
//
// build/bin/korvelux_alpaca_server_bench [--seconds N] [--server PATH]: starts the server on the simulated camera
// on a free loopback port and prints its tables.
#include "fixtures/http_test_client.h"

#include <CLI/CLI.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

using korvelux::http::test::RawConnection;
using korvelux::http::test::requestText;
using korvelux::http::test::Result;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class Server {
  public:
    explicit Server(const std::string &path) {
        char pattern[] = "/tmp/korvelux-alpaca-bench-XXXXXX";
        const int fd = mkstemp(pattern);
        close(fd);
        outPath_ = pattern;
        std::vector<std::string> words{path, "--simulate",       "--bind", "127.0.0.1",   "--port",
                                       "0",  "--discovery-port", "0",      "--sim-speed", "50"};
        std::vector<char *> argv;
        for (std::string &w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_TRUNC, 0600);
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start " + path);
        posix_spawn_file_actions_destroy(&actions);
        const std::regex listening("listening on \\S+ port ([0-9]+)");
        for (int i = 0; i < 300 && port_ == 0; ++i) {
            std::ifstream in(outPath_);
            std::stringstream text;
            text << in.rdbuf();
            std::smatch match;
            const std::string out = text.str();
            if (std::regex_search(out, match, listening)) port_ = std::stoi(match[1]);
            std::this_thread::sleep_for(100ms);
        }
        if (port_ == 0) {
            // No destructor runs for an object that was never made: the server is ended and reaped here.
            stop();
            throw std::runtime_error("the server did not start");
        }
    }
    ~Server() { stop(); }
    int port() const { return port_; }
    // Resident memory now and at its highest, in MB.
    std::pair<double, double> memory() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        double now = 0, peak = 0;
        while (std::getline(in, line)) {
            if (line.rfind("VmRSS:", 0) == 0) now = std::stod(line.substr(6)) / 1024;
            if (line.rfind("VmHWM:", 0) == 0) peak = std::stod(line.substr(6)) / 1024;
        }
        return {now, peak};
    }

  private:
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        unlink(outPath_.c_str());
    }

    pid_t pid_ = -1;
    int port_ = 0;
    std::string outPath_;
};

std::string get(const std::string &member, const std::vector<std::pair<std::string, std::string>> &headers = {}) {
    return requestText("GET", "/api/v1/camera/0/" + member + "?ClientID=1&ClientTransactionID=1", headers);
}

std::string put(const std::string &member, const std::string &form) {
    return requestText("PUT", "/api/v1/camera/0/" + member, {{"Content-Type", "application/x-www-form-urlencoded"}},
                       form);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Connects the camera and takes one full frame, so image downloads have something to send.
void prepare(int port) {
    RawConnection c(port);
    c.send(put("connected", "Connected=true"));
    c.read();
    c.send(put("startexposure", "Duration=0.01&Light=true"));
    c.read();
    for (int i = 0; i < 600; ++i) {
        c.send(get("imageready"));
        const Result r = c.read();
        if (r && r->body.find("\"Value\":true") != std::string::npos) return;
        std::this_thread::sleep_for(50ms);
    }
    throw std::runtime_error("no image came");
}

void keptOpenAgainstFresh(int port) {
    constexpr int N = 2000;
    std::vector<double> kept, fresh;
    RawConnection connection(port);
    for (int i = 0; i < N; ++i) {
        const auto start = Clock::now();
        connection.send(get("camerastate"));
        if (!connection.read()) throw std::runtime_error("no answer on the kept-open connection");
        kept.push_back(ms(Clock::now() - start));
    }
    for (int i = 0; i < N; ++i) {
        const auto start = Clock::now();
        RawConnection once(port);
        once.send(requestText("GET", "/api/v1/camera/0/camerastate", {{"Connection", "close"}}));
        if (!once.read()) throw std::runtime_error("no answer on a fresh connection");
        fresh.push_back(ms(Clock::now() - start));
    }
    std::printf("\nGET camerastate, %d requests each, on loopback (ms)\n", N);
    std::printf("| connection | p50 | p99 | max |\n|---|---|---|---|\n");
    std::printf("| kept open | %.3f | %.3f | %.3f |\n", percentile(kept, 0.5), percentile(kept, 0.99),
                percentile(kept, 1.0));
    std::printf("| fresh, Connection: close | %.3f | %.3f | %.3f |\n", percentile(fresh, 0.5), percentile(fresh, 0.99),
                percentile(fresh, 1.0));
    std::printf("| kept / fresh (median) | %.2f | | |\n", percentile(kept, 0.5) / percentile(fresh, 0.5));
}

// Connections that send one header byte a second, from their own loopback address; one the server closes (its
// request deadline) is opened again at once, as an attacker would.
class Tricklers {
  public:
    Tricklers(int port, int count, std::string source = "127.0.0.66") : port_(port), source_(std::move(source)) {
        for (int i = 0; i < count; ++i)
            connections_.push_back(open());
        thread_ = std::thread([this] {
            while (!stop_) {
                for (auto &c : connections_)
                    if (!c->send("X")) {
                        c = open();
                        ++reopened_;
                    }
                for (int i = 0; i < 10 && !stop_; ++i)
                    std::this_thread::sleep_for(100ms);
            }
        });
    }
    ~Tricklers() {
        stop_ = true;
        thread_.join();
    }
    long reopened() const { return reopened_; }

  private:
    std::unique_ptr<RawConnection> open() const {
        auto c = std::make_unique<RawConnection>(port_, source_);
        c->send("GET /api/v1/camera/0/name HTTP/1.1\r\n");
        return c;
    }
    int port_;
    std::string source_;
    std::atomic<long> reopened_{0};
    std::vector<std::unique_ptr<RawConnection>> connections_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void pollersUnderLoad(Server &server, int seconds) {
    constexpr int POLLERS = 32;
    constexpr int DOWNLOADERS = 2;
    constexpr int TRICKLERS = 50;
    std::mutex mutex;
    std::vector<double> latencies;
    long errors = 0, downloads = 0;
    std::atomic<bool> stop{false};
    Tricklers tricklers(server.port(), TRICKLERS);
    std::vector<std::thread> threads;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (int p = 0; p < POLLERS; ++p)
        threads.emplace_back([&, p] {
            RawConnection c(server.port(), "127.0.0." + std::to_string(10 + p));
            auto next = Clock::now();
            std::vector<double> mine;
            long failed = 0;
            while (Clock::now() < end) {
                const auto start = Clock::now();
                const bool sent = c.send(get("camerastate"));
                const Result r = sent ? c.read(10s) : Result{};
                if (!r || r->status != 200) ++failed;
                mine.push_back(ms(Clock::now() - start));
                next += 100ms;
                std::this_thread::sleep_until(next);
            }
            std::lock_guard lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
            errors += failed;
        });
    for (int d = 0; d < DOWNLOADERS; ++d)
        threads.emplace_back([&, d] {
            RawConnection c(server.port(), "127.0.0." + std::to_string(50 + d));
            while (!stop) {
                c.send(get("imagearray", {{"Accept", "application/imagebytes"}}));
                const Result r = c.read(60s);
                std::lock_guard lock(mutex);
                if (r && r->status == 200) ++downloads;
            }
        });
    for (int p = 0; p < POLLERS; ++p)
        threads[static_cast<std::size_t>(p)].join();
    stop = true;
    for (std::size_t i = POLLERS; i < threads.size(); ++i)
        threads[i].join();
    std::printf("\n%d clients polling camerastate ten times a second for %d s, while %d download full frames as "
                "ImageBytes and %d connections trickle a header byte a second\n",
                POLLERS, seconds, DOWNLOADERS, TRICKLERS);
    std::printf("| clients | requests | p50 ms | p99 ms | max ms | errors | frames downloaded | trickling connections "
                "closed by the server |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    std::printf("| %d | %zu | %.2f | %.2f | %.2f | %ld | %ld | %ld |\n", POLLERS, latencies.size(),
                percentile(latencies, 0.5), percentile(latencies, 0.99), percentile(latencies, 1.0), errors, downloads,
                tricklers.reopened());
}

// Serves one fixed HTTP answer of `size` bytes to each request, from a thread of its own: what loopback itself
// costs to move a frame, read by the same client code as the server's answers.
class LoopbackSender {
  public:
    explicit LoopbackSender(std::size_t size) {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listen_, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(listen_, 4) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on loopback");
        port_ = ntohs(address.sin_port);
        answer_ = "HTTP/1.1 200 OK\r\nContent-Type: application/imagebytes\r\nContent-Length: " + std::to_string(size) +
                  "\r\n\r\n" + std::string(size, 'x');
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackSender() {
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        thread_.join();
    }
    int port() const { return port_; }

  private:
    void serve() {
        const int fd = accept(listen_, nullptr, nullptr);
        if (fd < 0) return;
        char request[4096];
        std::string seen;
        for (ssize_t n; (n = ::recv(fd, request, sizeof request, 0)) > 0;) {
            seen.append(request, static_cast<std::size_t>(n));
            for (std::size_t end; (end = seen.find("\r\n\r\n")) != std::string::npos;) {
                seen.erase(0, end + 4);
                for (std::size_t sent = 0; sent < answer_.size();) {
                    const ssize_t w = ::send(fd, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
                    if (w <= 0) break;
                    sent += static_cast<std::size_t>(w);
                }
            }
        }
        ::close(fd);
    }
    int listen_ = -1;
    int port_ = 0;
    std::string answer_;
    std::thread thread_;
};

// A full frame as ImageBytes from the server, and the same number of bytes from a bare sender, alternately on one
// kept-open connection each, so both see the same machine load.
void imageBytesAgainstLoopback(int port) {
    constexpr int N = 40;
    constexpr std::size_t FRAME = 44 + 2048 * 1536;
    LoopbackSender bare(FRAME);
    RawConnection server(port);
    RawConnection loopback(bare.port());
    std::vector<double> fromServer, fromLoopback;
    const auto once = [](RawConnection &c, const std::string &request, std::vector<double> &into) {
        const auto start = Clock::now();
        c.send(request);
        const Result r = c.read(60s);
        if (!r || r->body.size() != FRAME) throw std::runtime_error("a frame did not come whole");
        into.push_back(ms(Clock::now() - start));
    };
    const std::string imageRequest = get("imagearray", {{"Accept", "application/imagebytes"}});
    for (int i = 0; i < N; ++i) {
        once(server, imageRequest, fromServer);
        once(loopback, requestText("GET", "/frame"), fromLoopback);
    }
    std::printf(
        "\nA full frame (2048 x 1536, %zu bytes) on a kept-open loopback connection, %d each, alternately (ms)\n",
        FRAME, N);
    std::printf("| sender | p50 | p99 | MB/s at p50 |\n|---|---|---|---|\n");
    std::printf("| ImageBytes from korvelux-alpaca | %.2f | %.2f | %.0f |\n", percentile(fromServer, 0.5),
                percentile(fromServer, 0.99), FRAME / 1e3 / percentile(fromServer, 0.5));
    std::printf("| the same bytes from a bare loopback sender | %.2f | %.2f | %.0f |\n", percentile(fromLoopback, 0.5),
                percentile(fromLoopback, 0.99), FRAME / 1e3 / percentile(fromLoopback, 0.5));
    std::printf("| server / loopback (median; goal <= 3) | %.2f | | |\n",
                percentile(fromServer, 0.5) / percentile(fromLoopback, 0.5));
    // The first download of each new frame also turns it into column order, once for every download of it.
    std::vector<double> firsts;
    for (int i = 0; i < 10; ++i) {
        prepare(port);
        once(server, imageRequest, firsts);
    }
    std::printf("| the first ImageBytes download of each of 10 new frames | %.2f | %.2f | %.0f |\n",
                percentile(firsts, 0.5), percentile(firsts, 0.99), FRAME / 1e3 / percentile(firsts, 0.5));
}

// A poller on 127.0.0.1 reading camerastate ten times a second, alone and then while clients elsewhere loop
// StartExposure, AbortExposure and Connected as fast as they are answered.
void commandStorm(int port, int seconds) {
    constexpr int STORMERS = 16;
    const auto poll = [&](std::chrono::seconds length) {
        std::vector<double> latencies;
        RawConnection c(port, "127.0.0.1");
        const auto end = Clock::now() + length;
        auto next = Clock::now();
        while (Clock::now() < end) {
            const auto start = Clock::now();
            c.send(get("camerastate"));
            const Result r = c.read(30s);
            if (!r || r->status != 200) throw std::runtime_error("the poller was not answered");
            latencies.push_back(ms(Clock::now() - start));
            next += 100ms;
            std::this_thread::sleep_until(next);
        }
        return latencies;
    };
    const auto length = std::chrono::seconds(std::max(2, seconds / 3));
    const std::vector<double> quiet = poll(length);
    std::atomic<bool> stop{false};
    std::atomic<long> commands{0};
    std::vector<std::thread> storm;
    for (int i = 0; i < STORMERS; ++i)
        storm.emplace_back([&, i] {
            RawConnection c(port, "127.0.0." + std::to_string(20 + i));
            while (!stop) {
                for (const std::string &request :
                     {put("startexposure", "Duration=0.01&Light=true"), put("abortexposure", ""), get("connected")}) {
                    c.send(request);
                    if (c.read(30s)) ++commands;
                }
            }
        });
    const std::vector<double> stormy = poll(length);
    stop = true;
    for (auto &t : storm)
        t.join();
    std::printf("\nA poller reading camerastate ten times a second for %lld s, alone and while %d clients loop "
                "StartExposure, AbortExposure and Connected (ms)\n",
                static_cast<long long>(length.count()), STORMERS);
    std::printf("| while | polls | p50 | p99 | max | commands answered |\n|---|---|---|---|---|---|\n");
    std::printf("| alone | %zu | %.2f | %.2f | %.2f | |\n", quiet.size(), percentile(quiet, 0.5),
                percentile(quiet, 0.99), percentile(quiet, 1.0));
    std::printf("| the storm | %zu | %.2f | %.2f | %.2f | %ld |\n", stormy.size(), percentile(stormy, 0.5),
                percentile(stormy, 0.99), percentile(stormy, 1.0), commands.load());
}

// A prober on 127.0.0.1, each request on a fresh connection, while one address holds silent connections and many
// addresses trickle headers a byte a second.
void proberBesideFloods(int port, int seconds) {
    const auto probe = [&](std::chrono::seconds length) {
        std::vector<double> latencies;
        long failed = 0;
        const auto end = Clock::now() + length;
        while (Clock::now() < end) {
            const auto start = Clock::now();
            RawConnection c(port, "127.0.0.1");
            const Result r = c.send(get("camerastate")) ? c.read(30s) : Result{};
            if (!r || r->status != 200) ++failed;
            latencies.push_back(ms(Clock::now() - start));
            std::this_thread::sleep_for(50ms);
        }
        return std::pair{latencies, failed};
    };
    const auto length = std::chrono::seconds(std::max(2, seconds / 3));
    const auto [quiet, quietFailed] = probe(length);
    std::vector<std::unique_ptr<RawConnection>> silent;
    for (int i = 0; i < 400; ++i)
        silent.push_back(std::make_unique<RawConnection>(port, "127.0.0.2"));
    std::vector<std::unique_ptr<Tricklers>> trickling;
    for (int a = 0; a < 4; ++a)
        trickling.push_back(std::make_unique<Tricklers>(port, 80, "127.0.3." + std::to_string(a + 1)));
    const auto [flooded, floodedFailed] = probe(length);
    std::printf("\nA prober on 127.0.0.1, a fresh connection each time, for %lld s: alone, and beside 400 silent "
                "connections from 127.0.0.2 and 320 trickling ones from four other addresses (ms)\n",
                static_cast<long long>(length.count()));
    std::printf("| beside | probes | failed | p50 | p99 | max |\n|---|---|---|---|---|---|\n");
    std::printf("| nothing | %zu | %ld | %.2f | %.2f | %.2f |\n", quiet.size(), quietFailed, percentile(quiet, 0.5),
                percentile(quiet, 0.99), percentile(quiet, 1.0));
    std::printf("| the floods | %zu | %ld | %.2f | %.2f | %.2f |\n", flooded.size(), floodedFailed,
                percentile(flooded, 0.5), percentile(flooded, 0.99), percentile(flooded, 1.0));
}

void memoryThroughFloods(Server &server) {
    std::printf("\nServer resident memory (MB)\n| after | now | highest so far |\n|---|---|---|\n");
    const auto row = [&](const char *what) {
        const auto [now, peak] = server.memory();
        std::printf("| %s | %.1f | %.1f |\n", what, now, peak);
    };
    row("start, one frame taken");
    {
        // 8 connections each sending 60 MB of header lines.
        std::vector<std::thread> floods;
        for (int i = 0; i < 8; ++i)
            floods.emplace_back([&, i] {
                RawConnection c(server.port(), "127.0.0." + std::to_string(100 + i));
                std::string lines;
                for (int k = 0; k < 2000; ++k)
                    lines += "X-Filler: 0123456789012345678901234\r\n";
                c.send("GET /api/v1/camera/0/name HTTP/1.1\r\n");
                for (std::size_t sent = 0; sent < 60u << 20; sent += lines.size())
                    if (!c.send(lines)) break; // refused and closed: what it should do
            });
        for (auto &t : floods)
            t.join();
    }
    row("8 header floods of 60 MB");
    {
        Tricklers slow(server.port(), 60);
        std::this_thread::sleep_for(3s);
        row("60 slow connections");
    }
    {
        std::vector<std::thread> downloads;
        for (int i = 0; i < 8; ++i)
            downloads.emplace_back([&, i] {
                RawConnection c(server.port(), "127.0.0." + std::to_string(120 + i));
                for (int k = 0; k < 3; ++k) {
                    c.send(get("imagearray", {{"Accept", "application/imagebytes"}}));
                    c.read(60s);
                }
            });
        for (auto &t : downloads)
            t.join();
    }
    row("8 parallel full-frame downloads, 3 each");
    {
        std::vector<std::thread> downloads;
        for (int i = 0; i < 8; ++i)
            downloads.emplace_back([&, i] {
                RawConnection c(server.port(), "127.0.0." + std::to_string(130 + i));
                c.send(get("imagearray"));
                c.read(120s);
            });
        for (auto &t : downloads)
            t.join();
    }
    row("8 parallel full-frame downloads as JSON");
    {
        // Downloads never read, by clients with a small receive buffer, a new frame between every four: nearly
        // all the connections the server takes.
        std::vector<std::unique_ptr<RawConnection>> unread;
        for (int frame = 0; frame < 62; ++frame) {
            prepare(server.port());
            for (int i = 0; i < 4; ++i) {
                unread.push_back(
                    std::make_unique<RawConnection>(server.port(), "127.0.0." + std::to_string(140 + frame % 4), 4096));
                unread.back()->send(get("imagearray", {{"Accept", "application/imagebytes"}}));
            }
        }
        RawConnection c(server.port());
        c.send(get("camerastate"));
        c.read(30s);
        row("248 unread downloads of 62 frames");
    }
}

} // namespace

int main(int argc, char **argv) {
    int seconds = 30;
    std::string path = KORVELUX_ALPACA_PATH;
    CLI::App app{"korvelux-alpaca on the simulated camera, on a free loopback port, under real and hostile clients: "
                 "kept-open against fresh connections, a full frame as ImageBytes against the same bytes over bare "
                 "loopback, a poller beside a storm of camera commands, a prober beside floods, 32 pollers beside "
                 "full-frame downloads and trickling connections, and the server's memory through floods and unread "
                 "downloads."};
    app.add_option("--seconds", seconds, "seconds the pollers run")->capture_default_str()->check(CLI::PositiveNumber);
    app.add_option("--server", path, "the korvelux-alpaca program to start")->capture_default_str();
    // Parsed before any server starts: --help and a wrong option leave no process behind.
    CLI11_PARSE(app, argc, argv);
    signal(SIGPIPE, SIG_IGN);
    try {
        {
            Server server(path);
            prepare(server.port());
            keptOpenAgainstFresh(server.port());
            imageBytesAgainstLoopback(server.port());
            commandStorm(server.port(), seconds);
            proberBesideFloods(server.port(), seconds);
            prepare(server.port()); // the storm's aborts left no image to download
            pollersUnderLoad(server, seconds);
        }
        // Memory on a server of its own, so the rows show what each kind of client adds.
        Server server(path);
        prepare(server.port());
        memoryThroughFloods(server);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "korvelux_alpaca_server_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
