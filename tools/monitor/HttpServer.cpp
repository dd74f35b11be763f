#include "HttpServer.h"

// <httplib.h> brings each platform's socket headers (Winsock or the POSIX ones, with
// TCP_NODELAY) and socket_t / INVALID_SOCKET; it brings poll() only when asked to.
#include <httplib.h>
#ifndef _WIN32
#include <poll.h>
#endif

#include <QDateTime>
#include <QHostAddress>

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "Records.h"

namespace monitor {
namespace {

// What still differs between Winsock and POSIX sockets once the library's helpers
// (read_socket, send_socket, close_socket) are used.
#ifdef _WIN32
int pollSocket(pollfd* p, unsigned long n, int ms)
{
    return ::WSAPoll(p, n, ms);
}
void shutdownSocket(socket_t s)
{
    ::shutdown(s, SD_BOTH);
}
void setSendTimeout(socket_t s, int seconds)
{
    const DWORD ms = DWORD(seconds) * 1000; // Winsock takes milliseconds, not a timeval
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
}
void noSigPipe(socket_t) {} // a write to a closed peer raises no signal here
constexpr int sendFlags = 0;
// Sends what fits now, without waiting. Winsock has no MSG_DONTWAIT: the socket is
// non-blocking for this one call, and nothing else writes to it meanwhile.
ssize_t sendNow(socket_t s, const char* data, size_t size)
{
    u_long on = 1, off = 0;
    ::ioctlsocket(s, FIONBIO, &on);
    const ssize_t n = httplib::detail::send_socket(s, data, size, 0);
    ::ioctlsocket(s, FIONBIO, &off);
    return n;
}
#else
int pollSocket(pollfd* p, nfds_t n, int ms)
{
    return ::poll(p, n, ms);
}
void shutdownSocket(socket_t s)
{
    ::shutdown(s, SHUT_RDWR);
}
void setSendTimeout(socket_t s, int seconds)
{
    const timeval t{seconds, 0};
    ::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
}
// A client that goes away must not kill the server with SIGPIPE: each send says so
// where it can, the socket once where it cannot.
#ifdef MSG_NOSIGNAL
void noSigPipe(socket_t) {}
constexpr int sendFlags = MSG_NOSIGNAL;
#else
void noSigPipe(socket_t s)
{
    const int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
}
constexpr int sendFlags = 0;
#endif
// Sends what fits now, without waiting.
ssize_t sendNow(socket_t s, const char* data, size_t size)
{
    return httplib::detail::send_socket(s, data, size, MSG_DONTWAIT | sendFlags);
}
#endif

// A worker thread per connection, up to a bound.
class BoundedPool {
public:
    explicit BoundedPool(int workers)
    {
        for (int i = 0; i < workers; ++i)
            threads_.emplace_back([this] { run(); });
    }
    ~BoundedPool() { shutdown(); }
    // False when every worker is taken: the caller refuses the connection.
    bool offer(std::function<void()> fn)
    {
        {
            std::lock_guard lock(mutex_);
            if (stopping_ || busy_ + jobs_.size() >= threads_.size())
                return false;
            jobs_.push_back(std::move(fn));
        }
        wake_.notify_one();
        return true;
    }
    void shutdown()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_)
            if (t.joinable())
                t.join();
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty())
                    return;
                fn = std::move(jobs_.front());
                jobs_.pop_front();
                ++busy_;
            }
            fn();
            std::lock_guard lock(mutex_);
            --busy_;
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t busy_ = 0;
    bool stopping_ = false;
};

// The connection as the library reads and writes it, with what the library does not
// bound: each request may take at most `requestBytes` and must be read whole within
// `requestMs` of its first byte, however slowly it trickles, however many header
// lines it sends.
class BoundedStream : public httplib::Stream {
public:
    BoundedStream(socket_t sock, const HttpOptions& o) : sock_(sock), options_(o)
    {
        // A write waits at most 5 s for a client that does not read; the socket says
        // so itself, so a write costs one call and no poll before it (an event goes to
        // a hundred streams).
        setSendTimeout(sock_, 5);
    }
    void startRequest()
    {
        bytesLeft_ = options_.requestBytes;
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.requestMs);
    }
    bool is_readable() const override { return waitFor(POLLIN, readWaitMs()); }
    bool is_writable() const override { return !writeFailed_; }
    ssize_t read(char* ptr, size_t size) override
    {
        if (bytesLeft_ <= 0 || !is_readable())
            return -1;
        const ssize_t n = httplib::detail::read_socket(sock_, ptr, std::min<size_t>(size, size_t(bytesLeft_)), 0);
        if (n > 0)
            bytesLeft_ -= n;
        return n;
    }
    ssize_t write(const char* ptr, size_t size) override
    {
        if (writeFailed_)
            return -1;
        const ssize_t n = httplib::detail::send_socket(sock_, ptr, size, sendFlags);
        if (n < 0)
            writeFailed_ = true;
        return n;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
    socket_t socket() const override { return sock_; }

private:
    int readWaitMs() const
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline_ - std::chrono::steady_clock::now())
                              .count();
        return int(std::clamp<long long>(left, 0, options_.readTimeoutMs));
    }
    bool waitFor(short events, int ms) const
    {
        pollfd p{sock_, events, 0};
        return ms > 0 && pollSocket(&p, 1, ms) > 0 && !(p.revents & (POLLERR | POLLNVAL));
    }
    void address(bool local, std::string& ip, int& port) const
    {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        if ((local ? ::getsockname(sock_, reinterpret_cast<sockaddr*>(&a), &len)
                   : ::getpeername(sock_, reinterpret_cast<sockaddr*>(&a), &len)) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (a.ss_family == AF_INET) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
            ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
            port = ntohs(v4->sin_port);
        } else if (a.ss_family == AF_INET6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
            ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            port = ntohs(v6->sin6_port);
        }
        ip = text;
    }
    socket_t sock_;
    const HttpOptions& options_;
    long bytesLeft_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    bool writeFailed_ = false;
};

// The connection a worker serves, for the event stream that takes it over.
thread_local socket_t currentSocket = INVALID_SOCKET;

} // namespace

// Every event goes from one thread to every page: written straight to each stream's
// socket without waiting, rather than waking a thread per page for each event (a
// hundred pages would cost two hundred thread switches per event). A page that cannot
// take an event at once is dropped; its browser opens the stream again.
class HttpServer::Broadcaster {
public:
    struct Client {
        socket_t socket = INVALID_SOCKET;
        std::mutex mutex;
        std::condition_variable wake;
        bool gone = false;
    };
    void add(Client* c)
    {
        std::lock_guard lock(mutex_);
        clients_.push_back(c);
    }
    void remove(Client* c)
    {
        std::lock_guard lock(mutex_);
        clients_.erase(std::remove(clients_.begin(), clients_.end(), c), clients_.end());
    }
    // Sends one chunk of the streams' chunked bodies to every page.
    void send(const std::string& text)
    {
        char size[24];
        const int n = std::snprintf(size, sizeof size, "%zx\r\n", text.size());
        const std::string chunk = std::string(size, std::size_t(n)) + text + "\r\n";
        std::lock_guard lock(mutex_);
        for (Client* c : clients_)
            if (sendNow(c->socket, chunk.data(), chunk.size()) != ssize_t(chunk.size()))
                drop(c);
    }
    void dropAll()
    {
        std::lock_guard lock(mutex_);
        for (Client* c : clients_)
            drop(c);
    }
    static void waitUntilGone(Client& c)
    {
        std::unique_lock lock(c.mutex);
        c.wake.wait(lock, [&] { return c.gone; });
    }

private:
    static void drop(Client* c)
    {
        {
            std::lock_guard lock(c->mutex);
            c->gone = true;
        }
        c->wake.notify_one();
    }
    std::mutex mutex_;
    std::vector<Client*> clients_;
};

// The library parses and answers each request; the connections are ours: accepted
// here, served by a bounded pool, read through BoundedStream, and refused with a 503
// at once when every worker is taken.
class HttpServer::Server : public httplib::Server {
public:
    explicit Server(const HttpOptions& options) : options_(options), pool_(options.maxConnections) {}
    ~Server() override { pool_.shutdown(); }

    void serve()
    {
        // The library's own listen() takes a backlog of 5: a hundred pages opening at
        // once would have connections dropped and retried seconds later.
        ::listen(svr_sock_, options_.maxConnections);
        while (!stopping_) {
            pollfd p{svr_sock_, POLLIN, 0};
            if (pollSocket(&p, 1, 100) <= 0)
                continue;
            const socket_t sock = ::accept(svr_sock_, nullptr, nullptr);
            if (sock == INVALID_SOCKET)
                continue;
            const int one = 1;
            ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
                         sizeof one); // an event leaves at once
            noSigPipe(sock);
            if (!pool_.offer([this, sock] { connection(sock); })) {
                static const char busy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 5\r\n"
                                           "Connection: close\r\n\r\nbusy\n";
                sendNow(sock, busy, sizeof busy - 1);
                httplib::detail::close_socket(sock);
            }
        }
    }
    void end()
    {
        stopping_ = true;
        stop(); // closes the listening socket
    }

private:
    void connection(socket_t sock)
    {
        BoundedStream stream(sock, options_);
        for (int count = 100; count > 0 && !stopping_; --count) {
            // Idle between requests for at most the keep-alive time.
            int idle = 0;
            pollfd p{sock, POLLIN, 0};
            while (!stopping_ && idle < options_.keepAliveMs && pollSocket(&p, 1, 100) == 0)
                idle += 100;
            if (stopping_ || idle >= options_.keepAliveMs || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                break;
            stream.startRequest();
            currentSocket = sock;
            bool closed = false;
            if (!process_request(stream, count == 1, closed, nullptr) || closed)
                break;
        }
        shutdownSocket(sock);
        httplib::detail::close_socket(sock);
    }
    const HttpOptions& options_;
    BoundedPool pool_;
    std::atomic<bool> stopping_{false};
};

namespace {

bool authorized(const httplib::Request& req, const std::string& token)
{
    if (token.empty())
        return true;
    const std::string header = req.get_header_value("Authorization");
    if (header.rfind("Bearer ", 0) == 0 && sameSecret(header.substr(7), token))
        return true;
    // The page and its event stream cannot send a header from a plain link or an
    // EventSource: they carry it as ?token=.
    return req.has_param("token") && sameSecret(req.get_param_value("token"), token);
}

std::int64_t nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

bool isLoopback(const std::string& host)
{
    // By the address itself: a host name that merely begins with "127." is not one.
    QString text = QString::fromStdString(host);
    if (text.size() > 2 && text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        text = text.mid(1, text.size() - 2);
    if (text == QLatin1String("localhost"))
        return true;
    const QHostAddress address(text);
    return !address.isNull() && address.isLoopback();
}

HttpServer::HttpServer(Store& store, HttpOptions options)
    : store_(store), options_(std::move(options)), broadcaster_(std::make_unique<Broadcaster>())
{
}

HttpServer::~HttpServer()
{
    stop();
}

bool HttpServer::start(std::string& error)
{
    server_ = std::make_unique<Server>(options_);
    server_->set_payload_max_length(4096);
    routes();
    std::string host = options_.host;
    if (host.size() > 2 && host.front() == '[')
        host = host.substr(1, host.size() - 2);
    if (host.find(':') != std::string::npos)
        server_->set_address_family(AF_INET6);
    port_ = options_.port;
    if (port_ == 0)
        port_ = server_->bind_to_any_port(host);
    else if (!server_->bind_to_port(host, port_))
        port_ = -1;
    if (port_ <= 0) {
        error = "cannot listen on " + options_.host + ":" + std::to_string(options_.port);
        return false;
    }
    thread_ = std::thread([this] { server_->serve(); });
    broadcasting_ = std::thread([this] {
        Store::Listener listener(store_);
        while (!store_.closed()) {
            std::string text;
            // No event for 15 s: a comment finds a page that went away.
            for (const auto& e : listener.next(std::chrono::seconds(15)))
                text += "data: " + e + "\n\n";
            broadcaster_->send(text.empty() ? std::string(": still here\n\n") : text);
        }
        broadcaster_->dropAll();
    });
    return true;
}

void HttpServer::stop()
{
    if (!server_)
        return;
    store_.close(); // the event streams end
    server_->end();
    if (thread_.joinable())
        thread_.join();
    if (broadcasting_.joinable())
        broadcasting_.join();
    server_.reset();
}

void HttpServer::routes()
{
    auto& s = *server_;
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        if (!authorized(req, options_.token)) {
            res.status = 401;
            res.set_header("WWW-Authenticate", "Bearer");
            res.set_content("token needed\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            res.set_content(res.status == 404 ? "not found\n" : "refused\n", "text/plain");
    });
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("error\n", "text/plain");
    });

    s.Get("/", [this](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'");
        res.set_content(options_.page, "text/html; charset=utf-8");
    });
    s.Get("/api/stations", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(store_.stationsJson(nowMs()), "application/json");
    });
    s.Get(R"(/api/stations/([A-Za-z0-9._-]{1,64})/latest)", [this](const httplib::Request& req, httplib::Response& res) {
        const auto json = store_.latestJson(req.matches[1]);
        if (!json) {
            res.status = 404;
            return;
        }
        res.set_content(*json, "application/json");
    });
    s.Get(R"(/api/stations/([A-Za-z0-9._-]{1,64})/series)", [this](const httplib::Request& req, httplib::Response& res) {
        long minutes = 60;
        if (req.has_param("minutes")) {
            const std::string m = req.get_param_value("minutes");
            char* end = nullptr;
            minutes = std::strtol(m.c_str(), &end, 10);
            if (m.empty() || m.size() > 6 || *end || minutes <= 0) {
                res.status = 400;
                res.set_content("minutes: a whole number from 1 to 1440\n", "text/plain");
                return;
            }
        }
        minutes = std::min<long>(minutes, Store::historyMs / 60000);
        const auto csv = store_.seriesCsv(req.matches[1], minutes, nowMs());
        if (!csv) {
            res.status = 404;
            return;
        }
        res.set_content(*csv, "text/csv; charset=utf-8");
    });
    s.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
        if (++streams_ > options_.maxEventStreams) {
            --streams_;
            res.status = 503;
            res.set_content("too many event streams\n", "text/plain");
            return;
        }
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this](size_t, httplib::DataSink& sink) {
                // The headers and a first comment, so that the page knows at once that
                // the stream is there; then the broadcaster writes to the socket.
                static const std::string hello = ": kelvario-monitor\n\n";
                if (store_.closed() || !sink.write(hello.data(), hello.size()))
                    return false;
                Broadcaster::Client client;
                client.socket = currentSocket;
                broadcaster_->add(&client);
                Broadcaster::waitUntilGone(client);
                broadcaster_->remove(&client);
                return false;
            },
            [this](bool) { --streams_; });
    });
}

} // namespace monitor
