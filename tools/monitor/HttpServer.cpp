#include "HttpServer.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QDateTime>
#include <QHostAddress>

#include <chrono>
#include <cstring>
#include <mutex>
#include <set>

#include "HistoryApi.h"
#include "Records.h"

namespace monitor {
namespace {

using Clock = std::chrono::steady_clock;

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

class HttpServer::Impl {
public:
    Impl(Store& store, HttpOptions options) : store_(store), o_(std::move(options)) {}

    bool start(int& port, std::string& error);
    void stop();

private:
    // One connection: by when its request must have arrived whole.
    struct Connection {
        int fd = -1;
        Clock::time_point deadline;
        bool busy = false; // a request is being answered, or it is an event stream
        bool cut = false;
    };
    // One request: the bytes of its body, and whether it was answered.
    struct Request {
        long body = 0;
        bool answered = false;
    };
    // One event stream: suspended by the library until the store has something.
    struct Stream {
        Impl* server = nullptr;
        MHD_Connection* connection = nullptr;
        std::string pending; // what the page has yet to take
        bool suspended = false;
        bool dropped = false;
    };
    static constexpr std::size_t maxPending = 256 * 1024;

    static MHD_Result onRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                                const char* version, const char* upload, size_t* uploadSize, void** context);
    static void onCompleted(void* cls, MHD_Connection* c, void** context, MHD_RequestTerminationCode);
    static void onConnection(void* cls, MHD_Connection* c, void** socketContext, MHD_ConnectionNotificationCode code);
    static ssize_t readStream(void* cls, uint64_t pos, char* buf, size_t max);
    static void freeStream(void* cls);

    MHD_Result answer(MHD_Connection* c, const std::string& url, const std::string& method);
    MHD_Result reply(MHD_Connection* c, unsigned status, const std::string& body, const char* type,
                     const char* extraName = nullptr, const char* extraValue = nullptr);
    MHD_Result events(MHD_Connection* c);
    bool authorized(MHD_Connection* c) const;
    static Connection* connectionOf(MHD_Connection* c);
    void broadcast();
    void watch();

    Store& store_;
    HttpOptions o_;
    MHD_Daemon* daemon_ = nullptr;
    std::thread broadcaster_, watchdog_;
    std::atomic<bool> stopping_{false};
    std::mutex streamsMutex_;
    std::set<Stream*> streams_;
    bool closing_ = false;
    std::atomic<int> streamCount_{0};
    std::mutex connectionsMutex_;
    std::set<Connection*> connections_;
};

bool HttpServer::Impl::start(int& port, std::string& error)
{
    std::string host = o_.host;
    if (host.size() > 2 && host.front() == '[')
        host = host.substr(1, host.size() - 2);
    if (host == "localhost")
        host = "127.0.0.1";
    sockaddr_storage address{};
    socklen_t length = 0;
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(std::uint16_t(o_.port));
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(std::uint16_t(o_.port));
        length = sizeof *v6;
        flags |= MHD_USE_IPv6;
    } else {
        error = "cannot listen on " + o_.host + ": give an address, such as 127.0.0.1 or ::1";
        return false;
    }
    const bool tls = !o_.tlsCert.empty();
    if (tls)
        flags |= MHD_USE_TLS;
    (void)length;
    daemon_ = MHD_start_daemon(
        flags, std::uint16_t(o_.port), nullptr, nullptr, &Impl::onRequest, this, MHD_OPTION_SOCK_ADDR, &address,
        MHD_OPTION_CONNECTION_LIMIT, unsigned(o_.maxConnections), MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        unsigned(o_.maxPerAddress), MHD_OPTION_CONNECTION_TIMEOUT, unsigned((o_.keepAliveMs + 999) / 1000),
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(o_.connectionMemory), MHD_OPTION_LISTEN_BACKLOG_SIZE,
        unsigned(o_.maxConnections), MHD_OPTION_NOTIFY_COMPLETED, &Impl::onCompleted, this,
        MHD_OPTION_NOTIFY_CONNECTION, &Impl::onConnection, this, MHD_OPTION_STRICT_FOR_CLIENT, 1,
        tls ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, o_.tlsCert.c_str(), MHD_OPTION_HTTPS_MEM_KEY,
        o_.tlsKey.c_str(), MHD_OPTION_END);
    if (!daemon_) {
        error = "cannot listen on " + o_.host + ":" + std::to_string(o_.port) +
                (tls ? " (or the certificate and key cannot be used)" : "");
        return false;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port = info ? info->port : o_.port;
    broadcaster_ = std::thread([this] { broadcast(); });
    watchdog_ = std::thread([this] { watch(); });
    return true;
}

void HttpServer::Impl::stop()
{
    if (!daemon_)
        return;
    stopping_ = true;
    store_.close(); // the broadcaster ends
    if (broadcaster_.joinable())
        broadcaster_.join();
    if (watchdog_.joinable())
        watchdog_.join();
    {
        // Every stream ends; a suspended one is woken to say so.
        std::lock_guard lock(streamsMutex_);
        closing_ = true;
        for (Stream* s : streams_)
            if (s->suspended) {
                s->suspended = false;
                MHD_resume_connection(s->connection);
            }
    }
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
}

// Hands each event to every stream and wakes the streams, and every 15 s a comment
// that finds a page that went away. The events' text is made once for all streams.
void HttpServer::Impl::broadcast()
{
    Store::Listener listener(store_);
    std::uint64_t cursor = store_.eventCursor();
    while (!store_.closed()) {
        const bool timedOut = listener.next(std::chrono::seconds(15)).empty();
        // Events that come close together go out in one round over the streams, not a
        // round each: a round costs each stream a wake-up and a write. With many pages
        // a round waits up to 90 ms for more (within the page's 100 ms).
        if (!timedOut && streamCount_ > 100)
            std::this_thread::sleep_for(std::chrono::milliseconds(90));
        std::string text;
        for (const std::string& e : store_.eventsSince(cursor))
            text += "data: " + e + "\n\n";
        if (text.empty() && !timedOut)
            continue;
        std::lock_guard lock(streamsMutex_);
        for (Stream* s : streams_) {
            if (s->pending.size() > maxPending) {
                s->dropped = true; // it does not read: its browser opens the stream again
            } else if (!text.empty()) {
                s->pending += text;
            } else if (s->pending.empty()) {
                s->pending = ": still here\n\n";
            }
            if (s->suspended) {
                s->suspended = false;
                MHD_resume_connection(s->connection);
            }
        }
    }
}

// A request that does not arrive whole in its time is cut off, however slowly it
// trickles (the library's own timeout counts only silence).
void HttpServer::Impl::watch()
{
    while (!stopping_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto now = Clock::now();
        std::lock_guard lock(connectionsMutex_);
        for (Connection* c : connections_)
            if (!c->busy && !c->cut && now > c->deadline) {
                ::shutdown(c->fd, SHUT_RDWR);
                c->cut = true;
            }
    }
}

void HttpServer::Impl::onConnection(void* cls, MHD_Connection* c, void** socketContext,
                                    MHD_ConnectionNotificationCode code)
{
    auto* self = static_cast<Impl*>(cls);
    std::lock_guard lock(self->connectionsMutex_);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        auto* connection = new Connection;
        const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
        connection->fd = info ? info->connect_fd : -1;
        connection->deadline = Clock::now() + std::chrono::milliseconds(self->o_.requestMs);
        *socketContext = connection;
        self->connections_.insert(connection);
    } else if (auto* connection = static_cast<Connection*>(*socketContext)) {
        self->connections_.erase(connection);
        delete connection;
        *socketContext = nullptr;
    }
}

HttpServer::Impl::Connection* HttpServer::Impl::connectionOf(MHD_Connection* c)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Connection*>(info->socket_context) : nullptr;
}

void HttpServer::Impl::onCompleted(void* cls, MHD_Connection* c, void** context, MHD_RequestTerminationCode)
{
    auto* self = static_cast<Impl*>(cls);
    delete static_cast<Request*>(*context);
    *context = nullptr;
    std::lock_guard lock(self->connectionsMutex_);
    if (Connection* connection = connectionOf(c)) {
        // The next request: idle for the keep-alive time at most, then whole in its time.
        connection->busy = false;
        connection->deadline =
            Clock::now() + std::chrono::milliseconds(self->o_.keepAliveMs + self->o_.requestMs);
    }
}

MHD_Result HttpServer::Impl::onRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                                       const char*, const char*, size_t* uploadSize, void** context)
{
    auto* self = static_cast<Impl*>(cls);
    if (!*context) {
        // The head arrived whole: its time no longer runs.
        *context = new Request;
        std::lock_guard lock(self->connectionsMutex_);
        if (Connection* connection = connectionOf(c))
            connection->busy = true;
        return MHD_YES;
    }
    auto& request = *static_cast<Request*>(*context);
    if (*uploadSize) {
        // A body (a GET's too) is read and dropped, never taken for the next request.
        request.body += long(*uploadSize);
        *uploadSize = 0;
        if (request.body > self->o_.bodyBytes && !request.answered) {
            request.answered = true;
            return self->reply(c, 413, "body too large\n", "text/plain");
        }
        return MHD_YES;
    }
    if (request.answered)
        return MHD_YES;
    request.answered = true;
    return self->answer(c, url, method);
}

MHD_Result HttpServer::Impl::reply(MHD_Connection* c, unsigned status, const std::string& body, const char* type,
                                   const char* extraName, const char* extraValue)
{
    MHD_Response* r = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                      MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    if (extraName)
        MHD_add_response_header(r, extraName, extraValue);
    const MHD_Result result = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return result;
}

bool HttpServer::Impl::authorized(MHD_Connection* c) const
{
    if (o_.token.empty())
        return true;
    const char* header = MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_AUTHORIZATION);
    if (header && std::strncmp(header, "Bearer ", 7) == 0 && sameSecret(header + 7, o_.token))
        return true;
    // The page and its event stream cannot send a header from a plain link or an
    // EventSource: they carry it as ?token=.
    const char* query = MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, "token");
    return query && sameSecret(query, o_.token);
}

MHD_Result HttpServer::Impl::answer(MHD_Connection* c, const std::string& url, const std::string& method)
{
    if (!authorized(c))
        return reply(c, MHD_HTTP_UNAUTHORIZED, "token needed\n", "text/plain", MHD_HTTP_HEADER_WWW_AUTHENTICATE,
                     "Bearer");
    if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_HEAD)
        return reply(c, MHD_HTTP_METHOD_NOT_ALLOWED, "refused\n", "text/plain", MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    if (url == "/")
        return reply(c, MHD_HTTP_OK, o_.page, "text/html; charset=utf-8", "Content-Security-Policy",
                     "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'");
    if (url == "/api/stations")
        return reply(c, MHD_HTTP_OK, store_.stationsJson(nowMs()), "application/json");
    if (url == "/api/alarms" && o_.alarmsJson)
        return reply(c, MHD_HTTP_OK, o_.alarmsJson(), "application/json");
    if (url == "/metrics" && o_.metricsText)
        return reply(c, MHD_HTTP_OK, o_.metricsText(), "text/plain; version=0.0.4; charset=utf-8");
    if (url == "/events")
        return events(c);
    if (o_.history)
        if (const auto answered = o_.history->answer(c, url))
            return *answered;
    const std::string prefix = "/api/stations/";
    if (url.rfind(prefix, 0) == 0) {
        const std::string rest = url.substr(prefix.size());
        const auto slash = rest.find('/');
        const std::string name = rest.substr(0, slash);
        const std::string what = slash == std::string::npos ? std::string() : rest.substr(slash);
        if (validStationName(name) && what == "/latest") {
            const auto json = store_.latestJson(name);
            return json ? reply(c, MHD_HTTP_OK, *json, "application/json")
                        : reply(c, MHD_HTTP_NOT_FOUND, "not found\n", "text/plain");
        }
        if (validStationName(name) && what == "/series") {
            long minutes = 60;
            if (const char* m = MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, "minutes")) {
                char* end = nullptr;
                minutes = std::strtol(m, &end, 10);
                if (!*m || std::strlen(m) > 6 || *end || minutes <= 0)
                    return reply(c, MHD_HTTP_BAD_REQUEST, "minutes: a whole number from 1 to 1440\n", "text/plain");
            }
            minutes = std::min<long>(minutes, Store::historyMs / 60000);
            const auto csv = store_.seriesCsv(name, minutes, nowMs());
            return csv ? reply(c, MHD_HTTP_OK, *csv, "text/csv; charset=utf-8")
                       : reply(c, MHD_HTTP_NOT_FOUND, "not found\n", "text/plain");
        }
    }
    return reply(c, MHD_HTTP_NOT_FOUND, "not found\n", "text/plain");
}

MHD_Result HttpServer::Impl::events(MHD_Connection* c)
{
    if (++streamCount_ > o_.maxEventStreams || store_.closed()) {
        --streamCount_;
        return reply(c, MHD_HTTP_SERVICE_UNAVAILABLE, "too many event streams\n", "text/plain");
    }
    auto* s = new Stream;
    s->server = this;
    s->connection = c;
    // A first comment, so that the page knows at once that the stream is there.
    s->pending = ": kelvario-monitor\n\n";
    {
        std::lock_guard lock(streamsMutex_);
        streams_.insert(s);
    }
    // An HTTP/1.0 client gets the stream unframed, closed at its end; an HTTP/1.1
    // client in chunks.
    MHD_Response* r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &Impl::readStream, s, &Impl::freeStream);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream");
    MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(r, "X-Accel-Buffering", "no");
    // A stream is quiet between events: no idle timeout, and no request deadline.
    MHD_set_connection_option(c, MHD_CONNECTION_OPTION_TIMEOUT, 0u);
    const MHD_Result result = MHD_queue_response(c, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return result;
}

ssize_t HttpServer::Impl::readStream(void* cls, uint64_t, char* buf, size_t max)
{
    auto* s = static_cast<Stream*>(cls);
    Impl& self = *s->server;
    std::lock_guard lock(self.streamsMutex_);
    if (self.closing_)
        return MHD_CONTENT_READER_END_OF_STREAM;
    if (s->dropped)
        return MHD_CONTENT_READER_END_WITH_ERROR;
    if (s->pending.empty()) {
        // Nothing now: the library leaves the connection alone until the broadcaster
        // resumes it.
        s->suspended = true;
        MHD_suspend_connection(s->connection);
        return 0;
    }
    const std::size_t n = std::min(max, s->pending.size());
    std::memcpy(buf, s->pending.data(), n);
    s->pending.erase(0, n);
    return ssize_t(n);
}

void HttpServer::Impl::freeStream(void* cls)
{
    auto* s = static_cast<Stream*>(cls);
    Impl& self = *s->server;
    {
        std::lock_guard lock(self.streamsMutex_);
        self.streams_.erase(s);
    }
    --self.streamCount_;
    delete s;
}

HttpServer::HttpServer(Store& store, HttpOptions options) : impl_(std::make_unique<Impl>(store, std::move(options)))
{
}

HttpServer::~HttpServer()
{
    stop();
}

bool HttpServer::start(std::string& error)
{
    return impl_->start(port_, error);
}

void HttpServer::stop()
{
    impl_->stop();
}

} // namespace monitor
