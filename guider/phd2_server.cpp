// phd2_server.cpp: the event server's sockets, lines, limits and JSON-RPC framing.
#include "phd2_server.h"

#include "rpc_params.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace korvelux::guider {
namespace {

using nlohmann::json;

// Adds the flag to those already set. Accepted sockets do not need this, as accept4() sets it for
// them.
void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The address without its port, so that connections from one host count together in perAddress_.
// Other address families all give "?" and share one count.
std::string peerOf(const sockaddr_storage &address) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in &>(address).sin_addr, text, sizeof text);
    else if (address.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 &>(address).sin6_addr, text, sizeof text);
    return text;
}

double epochSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

json rpcError(int code, const std::string &message, const json &id) {
    return {{"jsonrpc", "2.0"}, {"error", {{"code", code}, {"message", message}}}, {"id", id}};
}

} // namespace

// Opens the listening socket and the wake pipe, then hooks into the guider and starts the thread.
// The destructor does not run when a constructor throws, so each failure closes by hand what was
// opened before it.
Phd2Server::Phd2Server(Guider &guider, const std::string &bind, unsigned port, unsigned instance, ServerLimits limits,
                       MethodContext context)
    : guider_(guider), limits_(limits), context_(std::move(context)), instance_(instance) {
    // One byte is held back because gethostname() may leave a cut name without its ending zero.
    char name[256] = {};
    host_ = gethostname(name, sizeof name - 1) == 0 ? name : "localhost";

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Numeric addresses and ports only, so no name lookup can hold up the start.
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(port);
    if (port > 65535 || getaddrinfo(bind.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        throw std::runtime_error("cannot listen on " + bind + " port " + service + ": not a numeric address and port");
    listen_ = socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, 0);
    const int on = 1;
    // Lets a restarted guider bind the port again while old connections are still in TIME_WAIT.
    if (listen_ >= 0) setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const bool ok =
        listen_ >= 0 && ::bind(listen_, found->ai_addr, found->ai_addrlen) == 0 && ::listen(listen_, 16) == 0;
    // Saved at once, since freeaddrinfo() and close() may change errno before the message is
    // built.
    const int error = errno;
    freeaddrinfo(found);
    if (!ok) {
        if (listen_ >= 0) close(listen_);
        throw std::runtime_error("cannot listen on " + bind + " port " + service + ": " + std::strerror(error));
    }
    setNonBlocking(listen_);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // Asks which port was really bound: with port 0 the system chooses one.
    getsockname(listen_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 &>(address).sin6_port
                                                : reinterpret_cast<sockaddr_in &>(address).sin_port);
    int pipeFds[2];
    // Non-blocking at both ends: wake() must not wait on a full pipe, and run() empties it by
    // reading until nothing is left.
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(listen_);
        throw std::runtime_error(std::string("cannot start the event server: ") + std::strerror(errno));
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    // The listener and the thread come last because both use the members set above.
    listener_ = guider_.addListener([this](const GuideEvent &event) { broadcast(event); });
    thread_ = std::thread([this] { run(); });
}

// The order matters: events are cut off first, then the thread is told to quit and woken from
// poll(). After the join nothing else on the server's side uses the descriptors, so they are
// closed without the lock.
Phd2Server::~Phd2Server() {
    guider_.removeListener(listener_);
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake();
    thread_.join();
    for (Client &c : clients_)
        close(c.fd);
    close(listen_);
    close(wakeRead_);
    close(wakeWrite_);
}

std::size_t Phd2Server::clients() const {
    std::lock_guard lock(mutex_);
    return clients_.size();
}

void Phd2Server::wake() {
    const char byte = 1;
    [[maybe_unused]] const auto n = write(wakeWrite_, &byte, 1); // a full pipe already wakes the loop
}

// An attribute with the name of a common field replaces that field. Invalid UTF-8 is replaced too,
// where a plain dump() would throw.
std::string Phd2Server::eventLine(const GuideEvent &event) const {
    json line = {{"Event", event.name}, {"Timestamp", epochSeconds()}, {"Host", host_}, {"Inst", instance_}};
    for (const auto &[key, value] : event.attributes.items())
        line[key] = value;
    return line.dump(-1, ' ', false, json::error_handler_t::replace) + "\r\n";
}

// Marks the client for closing and discards its output, so run() closes it without waiting to
// send. It does not erase the client itself, as callers still hold the reference. It takes mutex_,
// so the caller must not hold it.
void Phd2Server::drop(Client &client) {
    std::lock_guard lock(mutex_);
    client.closing = true;
    client.out.clear();
}

// The caller must hold mutex_, since out is shared between threads. Nothing is sent here; run()
// does that.
void Phd2Server::queue(Client &client, const std::string &line) {
    if (client.closing) return;
    if (client.out.size() + line.size() > limits_.maxQueuedBytes) {
        // Too slow a reader: dropped rather than held in memory without end.
        client.out.clear();
        client.closing = true;
        return;
    }
    client.out += line;
}

void Phd2Server::broadcast(const GuideEvent &event) {
    if (event.name == "StateChanged") return; // the guider's own, not the protocol's
    // Built once for all clients and outside the lock. This runs on the thread that raises the
    // event, so it just queues, then wakes run() to ask poll() for POLLOUT.
    const std::string line = eventLine(event);
    {
        std::lock_guard lock(mutex_);
        for (Client &c : clients_)
            queue(c, line);
    }
    wake();
}

void Phd2Server::accept() {
    while (true) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int fd = accept4(listen_, reinterpret_cast<sockaddr *>(&address), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // The socket is non-blocking, so this is the normal end, once no connection is waiting.
        if (fd < 0) return;
        const std::string peer = peerOf(address);
        std::unique_lock lock(mutex_);
        // Over the limits: closed at once, so a flood of connections holds nothing.
        if (clients_.size() >= limits_.maxClients || perAddress_[peer] >= limits_.maxPerAddress) {
            lock.unlock();
            close(fd);
            continue;
        }
        ++perAddress_[peer];
        // The guider is asked without mutex_, which broadcast() needs. The address is already
        // counted, so its place is kept meanwhile.
        lock.unlock();
        // The first messages of every connection: Version, what the guider holds, and its state.
        std::string greeting = eventLine(
            {"Version",
             {{"PHDVersion", "2.6.11"}, {"PHDSubver", "korvelux"}, {"MsgVersion", 1}, {"OverlapSupport", true}}});
        for (const GuideEvent &e : guider_.stateEvents())
            greeting += eventLine(e);
        greeting += eventLine({"AppState", {{"State", appStateName(guider_.state())}}});
        lock.lock();
        Client &c = clients_.emplace_back();
        c.fd = fd;
        c.peer = peer;
        c.out = std::move(greeting);
    }
}

// Runs one request and queues its answer. Bad input becomes an error answer and the connection
// stays open.
void Phd2Server::handleLine(Client &client, const std::string &line) {
    json request;
    json id = nullptr;
    json answer;
    bool reply = true;
    try {
        request = json::parse(line);
    } catch (const json::exception &) {
        answer = rpcError(RPC_PARSE_ERROR, "parse error: not a JSON object", nullptr);
    }
    // Still null means that the line was parsed; otherwise the answer already holds the parse
    // error.
    if (answer.is_null()) {
        if (!request.is_object() || !request.contains("method") || !request["method"].is_string()) {
            answer = rpcError(RPC_INVALID_REQUEST, "invalid request: expected {\"method\": ..., \"id\": ...}",
                              request.is_object() && request.contains("id") ? request["id"] : json(nullptr));
        } else {
            // The key's presence decides: "id": null is still answered, with a null id.
            reply = request.contains("id");
            id = reply ? request["id"] : json(nullptr);
            const json params = request.value("params", json(nullptr));
            try {
                answer = {{"jsonrpc", "2.0"},
                          {"result", callMethod(guider_, request["method"].get<std::string>(), params, context_)},
                          {"id", id}};
            } catch (const RpcError &e) {
                answer = rpcError(e.code, e.what(), id);
            } catch (const json::exception &e) {
                // Thrown when a value has another type than the handler read it as.
                answer = rpcError(RPC_INVALID_PARAMS, std::string("invalid params: ") + e.what(), id);
            }
        }
    }
    // A request without an id is a notification: carried out, never answered.
    if (!reply) return;
    // Locked only now, because events raised during the call go through broadcast(), which takes
    // the same mutex.
    std::lock_guard lock(mutex_);
    queue(client, answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\r\n");
}

void Phd2Server::readFrom(Client &client) {
    char buffer[8192];
    while (true) {
        const ssize_t n = recv(client.fd, buffer, sizeof buffer, 0);
        // Zero means that the peer has closed its side, so what is queued for it is discarded.
        if (n == 0) return drop(client);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) drop(client);
            return;
        }
        client.in.append(buffer, std::size_t(n));
        std::size_t start = 0;
        // Handles each complete line and keeps the rest: "A\r\nB\nC" gives A and B, and C waits
        // for more bytes.
        for (std::size_t end; (end = client.in.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = client.in.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.find_first_not_of(" \t") != std::string::npos) handleLine(client, line);
        }
        client.in.erase(0, start);
        // The start time is kept while an unfinished line remains, so sending a byte now and then
        // does not renew the timeout.
        client.lineStarted = client.in.empty()    ? std::nullopt
                             : client.lineStarted ? client.lineStarted
                                                  : std::optional{std::chrono::steady_clock::now()};
        // Complete lines are already gone, so this measures the unfinished one. Closing is set
        // without drop(), which would discard the error message before it is sent.
        if (client.in.size() > limits_.maxLineBytes) {
            std::lock_guard lock(mutex_);
            queue(client, rpcError(RPC_INVALID_REQUEST, "line too long", nullptr).dump() + "\r\n");
            client.closing = true;
            client.in.clear();
            return;
        }
    }
}

// The server's thread: waits for input, room to send or a wake-up, then serves the clients in list
// order.
void Phd2Server::run() {
    std::vector<pollfd> fds;
    while (true) {
        fds.clear();
        fds.push_back({wakeRead_, POLLIN, 0});
        fds.push_back({listen_, POLLIN, 0});
        {
            std::lock_guard lock(mutex_);
            if (quit_) return;
            // POLLOUT is asked for only when output waits; an idle socket is nearly always
            // writable and would make poll() return at once.
            for (Client &c : clients_)
                fds.push_back({c.fd, short(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
        }
        // The one-second limit lets line timeouts be checked when nothing arrives.
        poll(fds.data(), fds.size(), 1000);
        if (fds[0].revents & POLLIN) {
            char drain[256];
            while (read(wakeRead_, drain, sizeof drain) > 0) {
            }
        }
        if (fds[1].revents & POLLIN) accept();
        const auto now = std::chrono::steady_clock::now();
        // Clients are only added and removed on this thread, so the iterators stay valid without the lock; their
        // out buffers are shared with broadcast() and taken under it.
        std::size_t index = 2;
        // Entries 0 and 1 are the pipe and the listener. The index moves on even when a client is
        // erased, which keeps the rest paired with their entries. Clients just accepted are at the
        // end without an entry: with two polled clients there are four entries, so a third waits
        // for the next round.
        for (auto it = clients_.begin(); it != clients_.end() && index < fds.size(); ++index) {
            Client &c = *it;
            const short events = fds[index].revents;
            if (events & (POLLIN | POLLHUP | POLLERR)) readFrom(c);
            if (c.lineStarted && now - *c.lineStarted > limits_.lineTimeout) drop(c);
            if (events & POLLOUT) {
                std::lock_guard lock(mutex_);
                while (!c.out.empty()) {
                    // MSG_NOSIGNAL turns a broken connection into an error here; otherwise SIGPIPE
                    // could end the whole program.
                    const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
                    if (n <= 0) {
                        // The peer's buffer is full: the rest stays queued for the next POLLOUT.
                        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                        c.closing = true;
                        c.out.clear();
                        break;
                    }
                    c.out.erase(0, std::size_t(n));
                }
            }
            std::unique_lock lock(mutex_);
            // A closing client with output left stays until it is sent, so a last error message
            // can still arrive.
            if (c.closing && c.out.empty()) {
                close(c.fd);
                // A count of zero is erased, so the map does not grow with each address that ever
                // connected.
                if (--perAddress_[c.peer] == 0) perAddress_.erase(c.peer);
                it = clients_.erase(it);
            } else {
                ++it;
            }
        }
    }
}

} // namespace korvelux::guider
