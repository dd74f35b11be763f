#include "HttpServer.h"

#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QDateTime>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "HistoryApi.h"
#include "Records.h"

namespace monitor {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// The address of --listen: "127.0.0.1", "::1", "[::1]" or "localhost" (the loopback's
// IPv4 address); false for anything else, a host name included.
bool parseAddress(const std::string& text, int port, sockaddr_storage& address)
{
    std::string host = text;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host == "localhost")
        host = "127.0.0.1";
    address = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(std::uint16_t(port));
        return true;
    }
    if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(std::uint16_t(port));
        return true;
    }
    return false;
}

// A client's address as a key: its bytes, whatever the family.
std::string addressKey(const sockaddr* a)
{
    if (a && a->sa_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in*>(a)->sin_addr;
        return std::string(reinterpret_cast<const char*>(&in), sizeof in);
    }
    if (a && a->sa_family == AF_INET6) {
        const auto& in = reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr;
        return std::string(reinterpret_cast<const char*>(&in), sizeof in);
    }
    return {};
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// How a request tells the length of its body: each Content-Length once, its name
// plain and its value digits only, and never beside a Transfer-Encoding. Anything else
// would let a body be read as the next request.
struct BodyLength {
    int lengths = 0;
    bool transferEncoding = false;
    bool unclear = false;
    unsigned long long length = 0;

    static MHD_Result header(void* cls, MHD_ValueKind, const char* key, const char* value)
    {
        auto& self = *static_cast<BodyLength*>(cls);
        std::string_view name(key ? key : "");
        const auto first = name.find_first_not_of(" \t");
        const auto last = name.find_last_not_of(" \t");
        const std::string_view bare = first == std::string_view::npos ? std::string_view() : name.substr(first, last - first + 1);
        if (sameName(bare, "Transfer-Encoding")) {
            self.transferEncoding = true;
            self.unclear = self.unclear || bare.size() != name.size();
        } else if (sameName(bare, "Content-Length")) {
            ++self.lengths;
            const std::string_view digits(value ? value : "");
            self.unclear = self.unclear || bare.size() != name.size() || digits.empty() || digits.size() > 18 ||
                           digits.find_first_not_of("0123456789") != std::string_view::npos;
            if (!self.unclear)
                self.length = std::stoull(std::string(digits));
        }
        return MHD_YES;
    }
    bool refused() const { return unclear || lengths > 1 || (lengths && transferEncoding); }
};

// The library's messages, but for a page that left its event stream: the next write
// finds it gone, which is how a page leaves, not a fault.
void logLibraryMessage(void*, const char* format, va_list args)
{
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    if (std::strncmp(text, "Failed to send", 14) == 0 && std::strstr(text, "/events"))
        return;
    std::fputs(text, stderr);
}

} // namespace

bool isLoopback(const std::string& host)
{
    // By the address itself: a host name that merely begins with "127." is not one.
    sockaddr_storage address{};
    if (!parseAddress(host, 0, address))
        return false;
    if (address.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(&address)->sin_addr.s_addr) >> 24) == 127;
    return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr);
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
        std::string address; // addressKey() of its client
        std::string pending; // what the page has yet to take
        bool suspended = false;
        bool dropped = false;
    };
    static constexpr std::size_t maxPending = 256 * 1024;

    // A route: its path, "{name}" standing for a station's name and "{id}" for any one
    // part; what it is given are those parts, in order.
    using Handler = MHD_Result (Impl::*)(MHD_Connection*, const std::vector<std::string>&);
    struct Route {
        const char* pattern;
        Handler handle;
    };
    static const Route routes[];
    static bool matches(std::string_view pattern, std::string_view url, std::vector<std::string>& parts);

    static MHD_Result onRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                                const char* version, const char* upload, size_t* uploadSize, void** context);
    static void onCompleted(void* cls, MHD_Connection* c, void** context, MHD_RequestTerminationCode);
    static void onConnection(void* cls, MHD_Connection* c, void** socketContext, MHD_ConnectionNotificationCode code);
    static ssize_t readStream(void* cls, uint64_t pos, char* buf, size_t max);
    static void freeStream(void* cls);

    MHD_Result head(MHD_Connection* c, Request& request);
    MHD_Result answer(MHD_Connection* c, const std::string& url, const std::string& method);
    MHD_Result reply(MHD_Connection* c, unsigned status, const std::string& body, const char* type,
                     const char* extraName = nullptr, const char* extraValue = nullptr);
    MHD_Result refuse(MHD_Connection* c, unsigned status, const std::string& body);
    bool authorized(MHD_Connection* c) const;
    static Connection* connectionOf(MHD_Connection* c);
    void broadcast();
    void watch();

    MHD_Result page(MHD_Connection* c, const std::vector<std::string>&);
    MHD_Result stations(MHD_Connection* c, const std::vector<std::string>&);
    MHD_Result alarms(MHD_Connection* c, const std::vector<std::string>&);
    MHD_Result metrics(MHD_Connection* c, const std::vector<std::string>&);
    MHD_Result events(MHD_Connection* c, const std::vector<std::string>&);
    MHD_Result latest(MHD_Connection* c, const std::vector<std::string>& parts);
    MHD_Result series(MHD_Connection* c, const std::vector<std::string>& parts);

    Store& store_;
    HttpOptions o_;
    MHD_Daemon* daemon_ = nullptr;
    std::thread broadcaster_, watchdog_;
    std::mutex streamsMutex_;
    std::set<Stream*> streams_;
    std::map<std::string, int> streamsFrom_; // event streams by client address
    bool closing_ = false;
    std::atomic<int> streamCount_{0};
    std::mutex connectionsMutex_;
    std::condition_variable connectionsChanged_; // a new deadline, or the end
    bool stopping_ = false;                      // under connectionsMutex_
    std::set<Connection*> connections_;
};

const HttpServer::Impl::Route HttpServer::Impl::routes[] = {
    {"/", &Impl::page},
    {"/api/stations", &Impl::stations},
    {"/api/alarms", &Impl::alarms},
    {"/metrics", &Impl::metrics},
    {"/events", &Impl::events},
    {"/api/stations/{name}/latest", &Impl::latest},
    {"/api/stations/{name}/series", &Impl::series},
};

bool HttpServer::Impl::matches(std::string_view pattern, std::string_view url, std::vector<std::string>& parts)
{
    parts.clear();
    while (!pattern.empty() && !url.empty()) {
        // One part of each, up to the next '/' (which both must have, or neither).
        const auto p = pattern.find('/', 1), u = url.find('/', 1);
        const std::string_view want = pattern.substr(1, p == std::string_view::npos ? p : p - 1);
        const std::string_view got = url.substr(1, u == std::string_view::npos ? u : u - 1);
        if (want == "{name}" || want == "{id}") {
            if (got.empty() || (want == "{name}" && !validStationName(std::string(got))))
                return false;
            parts.emplace_back(got);
        } else if (want != got) {
            return false;
        }
        pattern.remove_prefix(p == std::string_view::npos ? pattern.size() : p);
        url.remove_prefix(u == std::string_view::npos ? url.size() : u);
    }
    return pattern.empty() && url.empty();
}

bool HttpServer::Impl::start(int& port, std::string& error)
{
    sockaddr_storage address{};
    if (!parseAddress(o_.host, o_.port, address)) {
        error = "cannot listen on " + o_.host + ": give an address, such as 127.0.0.1 or ::1";
        return false;
    }
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    if (address.ss_family == AF_INET6)
        flags |= MHD_USE_IPv6;
    const bool tls = !o_.tlsCert.empty();
    if (tls)
        flags |= MHD_USE_TLS;
    const auto number = [](MHD_OPTION option, intptr_t value) { return MHD_OptionItem{option, value, nullptr}; };
    const auto pointer = [](MHD_OPTION option, const void* p) {
        return MHD_OptionItem{option, 0, const_cast<void*>(p)};
    };
    const auto callback = [this](MHD_OPTION option, auto* function) {
        return MHD_OptionItem{option, reinterpret_cast<intptr_t>(function), this};
    };
    std::vector<MHD_OptionItem> options{
        pointer(MHD_OPTION_SOCK_ADDR, &address),
        number(MHD_OPTION_CONNECTION_LIMIT, o_.maxConnections),
        number(MHD_OPTION_PER_IP_CONNECTION_LIMIT, o_.maxPerAddress),
        number(MHD_OPTION_CONNECTION_TIMEOUT, (o_.keepAliveMs + 999) / 1000),
        number(MHD_OPTION_CONNECTION_MEMORY_LIMIT, o_.connectionMemory),
        number(MHD_OPTION_LISTEN_BACKLOG_SIZE, o_.maxConnections),
        callback(MHD_OPTION_NOTIFY_COMPLETED, &Impl::onCompleted),
        callback(MHD_OPTION_NOTIFY_CONNECTION, &Impl::onConnection),
        number(MHD_OPTION_STRICT_FOR_CLIENT, 1),
    };
    if (tls) {
        options.push_back(pointer(MHD_OPTION_HTTPS_MEM_CERT, o_.tlsCert.c_str()));
        options.push_back(pointer(MHD_OPTION_HTTPS_MEM_KEY, o_.tlsKey.c_str()));
    }
    options.push_back(number(MHD_OPTION_END, 0));
    // The logger first, as the library wants it: its messages from the start go there.
    daemon_ = MHD_start_daemon(flags, std::uint16_t(o_.port), nullptr, nullptr, &Impl::onRequest, this,
                               MHD_OPTION_EXTERNAL_LOGGER, &logLibraryMessage, nullptr, MHD_OPTION_ARRAY,
                               options.data(), MHD_OPTION_END);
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
    {
        std::lock_guard lock(connectionsMutex_);
        stopping_ = true;
        connectionsChanged_.notify_all();
    }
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
    while (!store_.closed()) {
        std::vector<std::string> events = listener.next(std::chrono::seconds(15));
        if (store_.closed())
            break;
        const bool timedOut = events.empty();
        // Events that come close together go out in one round over the streams, not a
        // round each: a round costs each stream a wake-up and a write. With many pages
        // a round gathers what comes within 90 ms of its first event (within the
        // page's 100 ms).
        if (!timedOut && streamCount_ > 100) {
            const auto until = Clock::now() + std::chrono::milliseconds(90);
            for (auto now = Clock::now(); now < until && !store_.closed(); now = Clock::now())
                for (std::string& e : listener.next(std::chrono::duration_cast<std::chrono::milliseconds>(until - now)))
                    events.push_back(std::move(e));
        }
        std::string text;
        for (const std::string& e : events)
            text += "data: " + e + "\n\n";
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
// trickles. The library's own timeout counts only silence, and its interface reaches a
// connection only once the request's head is in: until then nothing but its socket
// can end it (README, "The monitor's HTTP server").
void HttpServer::Impl::watch()
{
    std::unique_lock lock(connectionsMutex_);
    while (!stopping_) {
        const auto now = Clock::now();
        auto next = Clock::time_point::max();
        for (Connection* c : connections_) {
            if (c->busy || c->cut)
                continue;
            if (now > c->deadline) {
                ::shutdown(c->fd, SHUT_RDWR);
                c->cut = true;
            } else {
                next = std::min(next, c->deadline);
            }
        }
        if (next == Clock::time_point::max())
            connectionsChanged_.wait(lock);
        else
            connectionsChanged_.wait_until(lock, next + std::chrono::milliseconds(1));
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
        self->connectionsChanged_.notify_all();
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
        self->connectionsChanged_.notify_all();
    }
}

MHD_Result HttpServer::Impl::onRequest(void* cls, MHD_Connection* c, const char* url, const char* method,
                                       const char*, const char*, size_t* uploadSize, void** context)
{
    auto* self = static_cast<Impl*>(cls);
    if (!*context) {
        // The head arrived whole: its time no longer runs.
        auto* request = new Request;
        *context = request;
        {
            std::lock_guard lock(self->connectionsMutex_);
            if (Connection* connection = connectionOf(c))
                connection->busy = true;
        }
        return self->head(c, *request);
    }
    auto& request = *static_cast<Request*>(*context);
    if (*uploadSize) {
        // A body (a GET's too) is read and dropped, never taken for the next request.
        // One in chunks larger than we take is read to its end and then refused (the
        // library answers only once the request is in); one that goes on far beyond
        // that ends the connection.
        request.body += long(*uploadSize);
        *uploadSize = 0;
        return request.body > 16 * self->o_.bodyBytes ? MHD_NO : MHD_YES;
    }
    if (request.answered)
        return MHD_YES;
    request.answered = true;
    if (request.body > self->o_.bodyBytes)
        return self->refuse(c, MHD_HTTP_CONTENT_TOO_LARGE, "body too large\n");
    return self->answer(c, url, method);
}

// The head alone: a body whose length is unclear, or told larger than we read, is
// refused before a byte of it is read.
MHD_Result HttpServer::Impl::head(MHD_Connection* c, Request& request)
{
    BodyLength length;
    MHD_get_connection_values(c, MHD_HEADER_KIND, &BodyLength::header, &length);
    const bool unclear = length.refused();
    if (!unclear && length.length <= static_cast<unsigned long long>(o_.bodyBytes))
        return MHD_YES;
    request.answered = true;
    return unclear ? refuse(c, MHD_HTTP_BAD_REQUEST, "the length of the body is not told once and plainly\n")
                   : refuse(c, MHD_HTTP_CONTENT_TOO_LARGE, "body too large\n");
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

// An answer after which the connection ends: what else it sent is not read as a request.
MHD_Result HttpServer::Impl::refuse(MHD_Connection* c, unsigned status, const std::string& body)
{
    return reply(c, status, body, "text/plain", MHD_HTTP_HEADER_CONNECTION, "close");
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
    // The history's runs, ranges, reports and view (--lab), before the store's routes.
    if (o_.history)
        if (const auto answered = o_.history->answer(c, url))
            return *answered;
    std::vector<std::string> parts;
    for (const Route& route : routes)
        if (matches(route.pattern, url, parts))
            return (this->*route.handle)(c, parts);
    return reply(c, MHD_HTTP_NOT_FOUND, "not found\n", "text/plain");
}

MHD_Result HttpServer::Impl::page(MHD_Connection* c, const std::vector<std::string>&)
{
    return reply(c, MHD_HTTP_OK, o_.page, "text/html; charset=utf-8", "Content-Security-Policy",
                 "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'");
}

MHD_Result HttpServer::Impl::stations(MHD_Connection* c, const std::vector<std::string>&)
{
    return reply(c, MHD_HTTP_OK, store_.stationsJson(nowMs()), "application/json");
}

MHD_Result HttpServer::Impl::alarms(MHD_Connection* c, const std::vector<std::string>&)
{
    if (!o_.alarmsJson)
        return reply(c, MHD_HTTP_NOT_FOUND, "not found\n", "text/plain");
    return reply(c, MHD_HTTP_OK, o_.alarmsJson(), "application/json");
}

MHD_Result HttpServer::Impl::metrics(MHD_Connection* c, const std::vector<std::string>&)
{
    if (!o_.metricsText)
        return reply(c, MHD_HTTP_NOT_FOUND, "not found\n", "text/plain");
    return reply(c, MHD_HTTP_OK, o_.metricsText(), "text/plain; version=0.0.4; charset=utf-8");
}

MHD_Result HttpServer::Impl::latest(MHD_Connection* c, const std::vector<std::string>& parts)
{
    const auto json = store_.latestJson(parts[0]);
    return json ? reply(c, MHD_HTTP_OK, *json, "application/json")
                : reply(c, MHD_HTTP_NOT_FOUND, "not found\n", "text/plain");
}

// ?minutes=N (default 60): the trend of the last N minutes; the store keeps a day, so
// any N above 1440 gives that whole day.
MHD_Result HttpServer::Impl::series(MHD_Connection* c, const std::vector<std::string>& parts)
{
    long minutes = 60;
    if (const char* m = MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, "minutes")) {
        char* end = nullptr;
        minutes = std::strtol(m, &end, 10);
        if (!*m || std::strlen(m) > 6 || *end || minutes <= 0)
            return reply(c, MHD_HTTP_BAD_REQUEST,
                         "minutes: a whole number from 1 to 1440 (a larger one gives the whole day kept)\n",
                         "text/plain");
    }
    minutes = std::min<long>(minutes, Store::historyMs / 60000);
    const auto csv = store_.seriesCsv(parts[0], minutes, nowMs());
    return csv ? reply(c, MHD_HTTP_OK, *csv, "text/csv; charset=utf-8")
               : reply(c, MHD_HTTP_NOT_FOUND, "not found\n", "text/plain");
}

MHD_Result HttpServer::Impl::events(MHD_Connection* c, const std::vector<std::string>&)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    std::string address = addressKey(info ? info->client_addr : nullptr);
    {
        // Of all connections some are kept for requests that are not streams, and one
        // address holds at most its share of the streams: a page that reconnects in a
        // loop never locks another address out.
        std::lock_guard lock(streamsMutex_);
        int& fromThere = streamsFrom_[address];
        if (streamCount_ >= o_.maxEventStreams || fromThere >= o_.maxStreamsPerAddress || store_.closed()) {
            if (fromThere == 0)
                streamsFrom_.erase(address);
            return refuse(c, MHD_HTTP_SERVICE_UNAVAILABLE, "too many event streams\n");
        }
        ++fromThere;
        ++streamCount_;
    }
    auto* s = new Stream;
    s->server = this;
    s->connection = c;
    s->address = std::move(address);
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
        if (const auto it = self.streamsFrom_.find(s->address); it != self.streamsFrom_.end() && --it->second <= 0)
            self.streamsFrom_.erase(it);
        --self.streamCount_;
    }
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
