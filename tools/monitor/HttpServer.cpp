#include "HttpServer.h"

#include <httplib.h>

#include <QDateTime>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "Records.h"

namespace monitor {
namespace {

// Set on the thread that answers connections beyond the bound.
thread_local bool refusing = false;

// A worker per connection up to a bound; beyond it the connection goes to a thread
// of its own that only says 503, so that many slow clients cannot hold the workers of
// the others or make threads without end.
class BoundedPool : public httplib::TaskQueue {
public:
    explicit BoundedPool(int workers)
    {
        for (int i = 0; i < workers; ++i)
            threads_.emplace_back([this] { run(jobs_, false); });
        threads_.emplace_back([this] { run(refused_, true); });
    }
    void enqueue(std::function<void()> fn) override
    {
        {
            std::lock_guard lock(mutex_);
            if (busy_ + int(jobs_.size()) < int(threads_.size()) - 1)
                jobs_.push_back(std::move(fn));
            else
                refused_.push_back(std::move(fn));
        }
        wake_.notify_all();
    }
    void shutdown() override
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_)
            t.join();
    }

private:
    void run(std::deque<std::function<void()>>& queue, bool refuser)
    {
        refusing = refuser;
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || !queue.empty(); });
                if (queue.empty())
                    return;
                fn = std::move(queue.front());
                queue.pop_front();
                if (!refuser)
                    ++busy_;
            }
            fn();
            if (!refuser) {
                std::lock_guard lock(mutex_);
                --busy_;
            }
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_, refused_;
    std::vector<std::thread> threads_;
    int busy_ = 0;
    bool stopping_ = false;
};

// The library listens with a backlog of 5: a hundred pages opening at once would
// have their connections dropped and retried seconds later. The socket's backlog is
// raised once it is bound.
class Server : public httplib::Server {
public:
    void raiseBacklog(int backlog) { ::listen(svr_sock_, backlog); }
};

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
    return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

HttpServer::HttpServer(Store& store, HttpOptions options) : store_(store), options_(std::move(options)) {}

HttpServer::~HttpServer()
{
    stop();
}

bool HttpServer::start(std::string& error)
{
    server_ = std::make_unique<Server>();
    const int workers = options_.maxConnections;
    server_->new_task_queue = [workers] { return new BoundedPool(workers); };
    server_->set_read_timeout(options_.readTimeoutMs / 1000, (options_.readTimeoutMs % 1000) * 1000);
    server_->set_write_timeout(5, 0);
    server_->set_keep_alive_timeout((options_.keepAliveMs + 999) / 1000);
    server_->set_keep_alive_max_count(100);
    server_->set_payload_max_length(4096);
    server_->set_tcp_nodelay(true); // an event leaves at once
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
    static_cast<Server*>(server_.get())->raiseBacklog(options_.maxConnections);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return true;
}

void HttpServer::stop()
{
    if (!server_)
        return;
    store_.close(); // the event streams end
    server_->stop();
    if (thread_.joinable())
        thread_.join();
    server_.reset();
}

void HttpServer::routes()
{
    auto& s = *server_;
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        if (refusing) {
            res.status = 503;
            res.set_header("Connection", "close");
            res.set_content("busy\n", "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        }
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
        auto cursor = std::make_shared<std::uint64_t>(store_.eventCursor());
        auto opened = std::make_shared<bool>(false);
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, cursor, opened](size_t, httplib::DataSink& sink) {
                if (store_.closed())
                    return false;
                if (!*opened) {
                    // The page knows at once that the stream is there.
                    *opened = true;
                    static const std::string hello = ": kelvario-monitor\n\n";
                    return sink.write(hello.data(), hello.size());
                }
                // A comment now and then finds a client that went away.
                const auto events = store_.waitEvents(*cursor, 15000);
                std::string out;
                for (const auto& e : events)
                    out += "data: " + e + "\n\n";
                if (out.empty())
                    out = ": still here\n\n";
                return sink.write(out.data(), out.size()) && !store_.closed();
            },
            [this](bool) { --streams_; });
    });
}

} // namespace monitor
