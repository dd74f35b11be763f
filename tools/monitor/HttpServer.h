#pragma once
// The page, the API and the events, served by GNU libmicrohttpd through its public
// interface: one thread polls every connection (an event stream holds no thread: it
// is suspended until the store has something for it), the library bounds the
// connections (`maxConnections`, `maxPerAddress` from one address), the memory of
// each (`connectionMemory`: the request's head must fit) and idle time, and reads each
// request through its own buffer. What it does not bound we add beside it: a request
// must arrive whole within `requestMs`, its body may hold at most `bodyBytes`, one
// address holds at most `maxStreamsPerAddress` event streams, and a request whose
// length is not told once and plainly is refused. HTTPS with GnuTLS when a certificate
// and key are given.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Store.h"

namespace monitor {

class HistoryApi;

struct HttpOptions {
    std::string host = "127.0.0.1";
    int port = 8350;
    std::string token;         // empty: no token asked
    std::string page;          // the HTML of "/"
    std::string tlsCert, tlsKey; // PEM texts; both empty: plain HTTP
    int maxConnections = 128;  // of them at most maxEventStreams event streams
    int maxPerAddress = 64;
    int maxEventStreams = 110;
    int maxStreamsPerAddress = 16; // below maxPerAddress: one address never takes them all
    int requestMs = 5000;
    int keepAliveMs = 5000;
    long connectionMemory = 32 * 1024;
    long bodyBytes = 4096;
    // GET /api/alarms (JSON) and /metrics (Prometheus text), called on the server's
    // thread; unset: not found.
    std::function<std::string()> alarmsJson, metricsText;
    // --lab: the history's runs, ranges, reports and view; unset: not found.
    HistoryApi* history = nullptr;
};

class HttpServer {
public:
    HttpServer(Store& store, HttpOptions options);
    ~HttpServer();

    // Binds the address; false with `error` when it cannot. Then serves on the
    // library's thread.
    bool start(std::string& error);
    int port() const { return port_; }
    void stop();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

// A loopback address (127.0.0.0/8, ::1, "localhost"), read as start() reads --listen.
bool isLoopback(const std::string& host);

} // namespace monitor
