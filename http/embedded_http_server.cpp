// embedded_http_server.cpp: libmicrohttpd's event thread, suspended connections resumed by the workers, deadlines.
#include "embedded_http_server.h"
#include "ascii_text.h"

#include "worker_pool.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace korvelux::http {

namespace {

std::string numericAddress(const sockaddr *address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address == nullptr) return "?";
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr, text, sizeof text);
    return text;
}

// Why a request's framing cannot be trusted, if it cannot: a server that may sit behind a proxy must not guess
// where a request ends, or the proxy and it disagree and the rest is read as a request the proxy never saw.
std::optional<std::string> framingProblem(const Request &request, std::string_view version) {
    std::size_t lengths = 0;
    std::size_t codings = 0;
    std::size_t hosts = 0;
    std::string_view coding;
    for (const auto &[name, value] : request.headers) {
        if (name == "content-length") {
            ++lengths;
            const char *end = value.data() + value.size();
            unsigned long long n = 0;
            const auto parsed = std::from_chars(value.data(), end, n);
            if (value.empty() || parsed.ec != std::errc{} || parsed.ptr != end) return "Content-Length is not a number";
        } else if (name == "transfer-encoding") {
            ++codings;
            coding = value;
        } else if (name == "host") {
            ++hosts;
        }
    }
    if (lengths > 1) return std::string("more than one Content-Length");
    if (codings > 0 && lengths > 0) return std::string("both Content-Length and Transfer-Encoding");
    if (codings > 1) return std::string("more than one Transfer-Encoding");
    if (codings == 1) {
        std::string lower;
        for (const char c : coding)
            lower += asciiLower(c);
        if (lower != "chunked") return "transfer coding not supported: " + std::string(coding);
    }
    if (hosts > 1) return std::string("more than one Host");
    if (hosts == 0 && version == MHD_HTTP_VERSION_1_1) return std::string("an HTTP/1.1 request without Host");
    // An encoded '/' would be a path separator to us and not to a proxy in front (or the other way round).
    for (std::size_t i = 0; i + 2 < request.path.size(); ++i)
        if (request.path[i] == '%' && request.path[i + 1] == '2' && (request.path[i + 2] | 0x20) == 'f')
            return std::string("an encoded '/' in the path");
    return std::nullopt;
}

// One request from its first line to its answer; libmicrohttpd keeps the pointer for us.
struct Exchange {
    Request request;
    ConnectionWatch::Entry *connection = nullptr;
    bool headersIn = false;
    bool bodyTooLarge = false;
    std::optional<Response> answer; // set by a worker (or a refusal) before the connection is resumed
};

} // namespace

// A streaming answer's link to its suspended connection; shared with the waker the stream holds.
struct StreamLink {
    std::mutex mutex;
    MHD_Connection *connection = nullptr;
    bool suspended = false;
    bool pending = false; // woken while not suspended: read again before suspending
    bool ended = false;   // the server stops: no more reads, no resume
    bool live = true;     // counted against the cap on streams
};

struct EmbeddedHttpServer::Impl {
    Handler handler;
    Screen screen;
    ServerLimits limits;
    ConnectionWatch watch;
    std::unique_ptr<WorkerPool> pool;
    int listenFd = -1;
    MHD_Daemon *daemon = nullptr;
    std::atomic<bool> stopping{false};
    std::thread watcher;
    std::mutex watcherMutex;
    std::condition_variable watcherWake;
    std::mutex streamsMutex;
    std::set<std::shared_ptr<StreamLink>> streams;
    std::size_t liveStreams = 0;

    Impl(Handler h, Screen s, ServerLimits l)
        : handler(std::move(h)), screen(std::move(s)), limits(l), watch(l.connections) {}

    void watchDeadlines() {
        std::unique_lock lock(watcherMutex);
        while (!stopping) {
            watcherWake.wait_for(lock, std::chrono::milliseconds(250));
            watch.expire(ConnectionWatch::Clock::now());
        }
    }

    // --- libmicrohttpd's callbacks, on the event thread ---

    static void onConnection(void *cls, MHD_Connection *connection, void **socketContext,
                             MHD_ConnectionNotificationCode code) {
        auto *self = static_cast<Impl *>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo *fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            const MHD_ConnectionInfo *from = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            const int socket = fd != nullptr ? fd->connect_fd : -1;
            // Answers are small and come one per request: without this, each waits for the client's delayed
            // acknowledgement of the previous one on a kept-open connection.
            const int on = 1;
            if (socket >= 0) setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            *socketContext = self->watch.opened(socket, numericAddress(from != nullptr ? from->client_addr : nullptr));
        } else if (*socketContext != nullptr) {
            self->watch.closed(static_cast<ConnectionWatch::Entry *>(*socketContext));
        }
    }

    static void *onRequestLine(void *cls, const char *uri, MHD_Connection *connection) {
        auto *self = static_cast<Impl *>(cls);
        auto *exchange = new Exchange;
        const std::string_view target = uri != nullptr ? uri : "";
        const std::size_t question = target.find('?');
        exchange->request.path = std::string(target.substr(0, question));
        if (question != std::string_view::npos) exchange->request.query = std::string(target.substr(question + 1));
        const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (info != nullptr && info->socket_context != nullptr) {
            exchange->connection = static_cast<ConnectionWatch::Entry *>(info->socket_context);
            self->watch.requestStarted(exchange->connection);
        }
        return exchange;
    }

    static void onCompleted(void *cls, MHD_Connection *, void **requestContext, MHD_RequestTerminationCode) {
        auto *self = static_cast<Impl *>(cls);
        auto *exchange = static_cast<Exchange *>(*requestContext);
        if (exchange == nullptr) return;
        if (exchange->connection != nullptr) self->watch.answered(exchange->connection);
        delete exchange;
        *requestContext = nullptr;
    }

    static MHD_Result collectHeader(void *cls, MHD_ValueKind, const char *key, const char *value) {
        auto *headers = static_cast<std::vector<std::pair<std::string, std::string>> *>(cls);
        std::string name = key != nullptr ? key : "";
        for (char &c : name)
            c = asciiLower(c);
        headers->emplace_back(std::move(name), value != nullptr ? value : "");
        return MHD_YES;
    }

    static MHD_Result onAccept(void *cls, const sockaddr *address, socklen_t) {
        auto *self = static_cast<Impl *>(cls);
        return self->watch.admit(numericAddress(address)) ? MHD_YES : MHD_NO;
    }

    static MHD_Result onRequest(void *cls, MHD_Connection *connection, const char *, const char *method,
                                const char *version, const char *uploadData, size_t *uploadSize,
                                void **requestContext) {
        auto *self = static_cast<Impl *>(cls);
        auto *exchange = static_cast<Exchange *>(*requestContext);
        if (exchange == nullptr) return MHD_NO; // every request passes onRequestLine first

        if (!exchange->headersIn) {
            exchange->headersIn = true;
            Request &request = exchange->request;
            request.method = method != nullptr ? method : "";
            MHD_get_connection_values(connection, MHD_HEADER_KIND, &Impl::collectHeader, &request.headers);
            if (exchange->connection != nullptr) request.peer = self->watch.peer(exchange->connection);
            // Framing first: a request whose end is in doubt is answered and its connection closed, so what
            // follows it is never read as another request.
            if (const auto problem = framingProblem(request, version != nullptr ? version : ""))
                return self->refuse(connection, Response::text(400, *problem));
            if (const auto path = decodePath(request.path)) {
                request.path = *path;
            } else {
                return self->refuse(connection, Response::text(400, "malformed path"));
            }
            // Who may ask comes first; a stranger learns nothing of the limits.
            if (self->screen)
                if (auto refusal = self->screen(request)) return self->refuse(connection, std::move(*refusal));
            const std::string length = request.header("content-length");
            unsigned long long declared = 0;
            std::from_chars(length.data(), length.data() + length.size(), declared);
            if (declared > self->limits.maxBodyBytes)
                return self->refuse(connection, Response::text(413, "request body too large"));
            return MHD_YES; // the body, if any, comes in the next calls
        }
        if (*uploadSize > 0) {
            // A chunked body has no length up front: past the limit it is read and dropped, then refused.
            if (exchange->request.body.size() + *uploadSize > self->limits.maxBodyBytes) {
                exchange->bodyTooLarge = true;
                exchange->request.body.clear();
            } else if (!exchange->bodyTooLarge) {
                exchange->request.body.append(uploadData, *uploadSize);
            }
            *uploadSize = 0;
            return MHD_YES;
        }
        if (exchange->answer) return self->send(connection, std::move(*exchange->answer));
        if (exchange->bodyTooLarge) return self->refuse(connection, Response::text(413, "request body too large"));

        if (exchange->connection != nullptr) self->watch.requestHandled(exchange->connection);
        // Suspended before the job is queued, so a worker that finishes at once resumes a suspended connection.
        MHD_suspend_connection(connection);
        WorkerPool::Job job;
        job.client = exchange->request.peer;
        const std::string &verb = exchange->request.method;
        job.lane = verb == "GET" || verb == "HEAD" ? WorkerPool::Lane::Read : WorkerPool::Lane::Command;
        job.run = [self, exchange, connection] {
            try {
                exchange->answer = self->handler(exchange->request);
            } catch (const std::exception &e) {
                exchange->answer = Response::text(500, std::string("internal error: ") + e.what());
            }
            MHD_resume_connection(connection);
        };
        job.cancel = [exchange, connection] {
            exchange->answer = Response::text(503, "the server is stopping");
            exchange->answer->close = true;
            MHD_resume_connection(connection);
        };
        if (self->stopping || !self->pool->submit(std::move(job))) {
            exchange->answer = Response::text(503, "the server is busy; try again");
            exchange->answer->close = true;
            MHD_resume_connection(connection);
        }
        return MHD_YES;
    }

    MHD_Result refuse(MHD_Connection *connection, Response response) {
        response.close = true;
        return send(connection, std::move(response));
    }

    MHD_Result send(MHD_Connection *connection, Response answer) {
        MHD_Response *response = nullptr;
        if (answer.stream) {
            response = streamResponse(connection, answer);
            if (response == nullptr) {
                // The refused one lets its connection go, so it holds no slot while its client waits.
                answer = Response::text(503, "too many streams open; try again later");
                answer.close = true;
            }
        }
        if (response == nullptr) {
            // The body is handed over, not copied: a full frame is megabytes, and several may be sent at once.
            auto *owned = new std::string(std::move(answer.body));
            response = MHD_create_response_from_buffer_with_free_callback_cls(
                owned->size(), owned->data(), [](void *cls) { delete static_cast<std::string *>(cls); }, owned);
            if (response == nullptr) delete owned;
        }
        if (response == nullptr) return MHD_NO;
        MHD_add_response_header(response, "Content-Type", answer.contentType.c_str());
        for (const auto &[name, value] : answer.headers)
            MHD_add_response_header(response, name.c_str(), value.c_str());
        if (answer.close) MHD_add_response_header(response, "Connection", "close");
        const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
        MHD_destroy_response(response);
        return queued;
    }

    // --- streams ---

    struct StreamReader {
        Impl *server;
        std::shared_ptr<StreamLink> link;
        std::shared_ptr<ResponseStream> stream;
    };

    MHD_Response *streamResponse(MHD_Connection *connection, Response &answer) {
        auto link = std::make_shared<StreamLink>();
        link->connection = connection;
        {
            std::lock_guard lock(streamsMutex);
            if (stopping || (answer.live && liveStreams >= limits.maxStreams)) return nullptr;
            streams.insert(link);
            link->live = answer.live;
            if (answer.live) ++liveStreams;
        }
        std::weak_ptr<StreamLink> weak = link;
        answer.stream->setWaker([weak] {
            const auto l = weak.lock();
            if (!l) return;
            std::lock_guard lock(l->mutex);
            if (l->ended) return;
            if (l->suspended) {
                l->suspended = false;
                MHD_resume_connection(l->connection);
            } else {
                l->pending = true;
            }
        });
        auto *reader = new StreamReader{this, link, answer.stream};
        const auto size = answer.stream->size();
        MHD_Response *response = MHD_create_response_from_callback(size ? *size : MHD_SIZE_UNKNOWN, 16 * 1024,
                                                                   &Impl::readStream, reader, &Impl::endStream);
        if (response == nullptr) endStream(reader);
        return response;
    }

    static ssize_t readStream(void *cls, uint64_t, char *buffer, size_t capacity) {
        auto *reader = static_cast<StreamReader *>(cls);
        StreamLink &link = *reader->link;
        if (reader->server->stopping) return MHD_CONTENT_READER_END_OF_STREAM;
        const long n = reader->stream->read(buffer, capacity);
        if (n < 0) return MHD_CONTENT_READER_END_OF_STREAM;
        if (n > 0) return n;
        std::lock_guard lock(link.mutex);
        if (link.ended) return MHD_CONTENT_READER_END_OF_STREAM;
        if (link.pending) {
            link.pending = false; // data came meanwhile: asked again on the next turn
        } else {
            link.suspended = true;
            MHD_suspend_connection(link.connection);
        }
        return 0;
    }

    static void endStream(void *cls) {
        auto *reader = static_cast<StreamReader *>(cls);
        {
            std::lock_guard lock(reader->link->mutex);
            reader->link->ended = true;
        }
        {
            std::lock_guard lock(reader->server->streamsMutex);
            reader->server->streams.erase(reader->link);
            if (reader->link->live) --reader->server->liveStreams;
        }
        delete reader;
    }

    // Every suspended stream is resumed so its connection can end with the server.
    void endStreams() {
        std::lock_guard lock(streamsMutex);
        for (const auto &link : streams) {
            std::lock_guard linkLock(link->mutex);
            if (link->suspended) MHD_resume_connection(link->connection);
            link->suspended = false;
            link->ended = true;
        }
    }
};

EmbeddedHttpServer::EmbeddedHttpServer(Handler handler, Screen screen, ServerLimits limits)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(screen), limits)) {}

EmbeddedHttpServer::~EmbeddedHttpServer() {
    stop();
    if (impl_->listenFd >= 0) close(impl_->listenFd);
}

int EmbeddedHttpServer::listen(const std::string &address, int port) {
    const auto failure = [&](const char *what) {
        const std::string reason = std::strerror(errno);
        if (impl_->listenFd >= 0) close(impl_->listenFd);
        impl_->listenFd = -1;
        return std::runtime_error("cannot listen on " + address + " port " + std::to_string(port) + ": " + what + ": " +
                                  reason + " (in use, or not an address of this machine?)");
    };
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto *v4 = reinterpret_cast<sockaddr_in *>(&storage);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&storage);
    if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(port));
        length = sizeof *v6;
    } else {
        errno = EINVAL;
        throw failure("not a numeric address");
    }
    impl_->listenFd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (impl_->listenFd < 0) throw failure("socket");
    const int on = 1;
    const int off = 0;
    setsockopt(impl_->listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (storage.ss_family == AF_INET6 && address == "::")
        setsockopt(impl_->listenFd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    if (bind(impl_->listenFd, reinterpret_cast<sockaddr *>(&storage), length) != 0) throw failure("bind");
    // The kernel holds a burst of new connections until the event thread takes them.
    if (::listen(impl_->listenFd, SOMAXCONN) != 0) throw failure("listen");
    if (getsockname(impl_->listenFd, reinterpret_cast<sockaddr *>(&storage), &length) != 0)
        throw failure("getsockname");
    return ntohs(storage.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
}

void EmbeddedHttpServer::start() {
    Impl &s = *impl_;
    if (s.listenFd < 0) throw std::runtime_error("the HTTP server has no listening socket");
    s.pool = std::make_unique<WorkerPool>(s.limits.workers, s.limits.maxQueuedRequests);
    // Room above the limit for connections shut down to make room and not yet freed.
    const unsigned hardLimit = static_cast<unsigned>(s.limits.connections.maxConnections + 64);
    const auto idleSeconds = static_cast<unsigned>(
        std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(s.limits.connections.idleTimeout).count()));
    // The limits are ours, applied as each connection is accepted (onAccept); libmicrohttpd's own are a guard
    // above them. Its strict mode refuses what a lenient parser would guess at (a request without Host, spaces
    // in header names).
    s.daemon = MHD_start_daemon(MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, &Impl::onAccept, &s,
                                &Impl::onRequest, &s, MHD_OPTION_LISTEN_SOCKET, s.listenFd, MHD_OPTION_CONNECTION_LIMIT,
                                hardLimit, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
                                static_cast<unsigned>(s.limits.connections.maxPerAddress), MHD_OPTION_STRICT_FOR_CLIENT,
                                1, MHD_OPTION_CONNECTION_MEMORY_LIMIT, s.limits.connectionMemoryBytes,
                                MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds, MHD_OPTION_NOTIFY_CONNECTION,
                                &Impl::onConnection, &s, MHD_OPTION_NOTIFY_COMPLETED, &Impl::onCompleted, &s,
                                MHD_OPTION_URI_LOG_CALLBACK, &Impl::onRequestLine, &s, MHD_OPTION_END);
    if (s.daemon == nullptr) {
        s.pool->stop();
        throw std::runtime_error("the HTTP server could not start");
    }
    s.listenFd = -1; // the daemon owns it now and closes it when it stops
    s.watcher = std::thread([&s] { s.watchDeadlines(); });
}

void EmbeddedHttpServer::stop() {
    Impl &s = *impl_;
    if (s.stopping.exchange(true)) return;
    { std::lock_guard lock(s.watcherMutex); }
    s.watcherWake.notify_all();
    if (s.watcher.joinable()) s.watcher.join();
    if (s.pool) s.pool->stop();
    s.endStreams();
    if (s.daemon != nullptr) MHD_stop_daemon(s.daemon);
    s.daemon = nullptr;
}

std::optional<std::string> decodePath(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexDigitValue(text[i + 1]);
        const int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

} // namespace korvelux::http
