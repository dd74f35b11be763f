#pragma once
// The page, the API and the events: cpp-httplib parses and answers the requests, on
// connections this server accepts and bounds. One worker thread per connection up to
// `maxConnections` (a page's event stream holds one for as long as it stays); beyond
// them a connection is answered 503 at once. Each request must arrive whole within
// `requestMs` and `requestBytes`, with no pause longer than `readTimeoutMs`; an idle
// connection closes after `keepAliveMs`.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "Store.h"

namespace monitor {

struct HttpOptions {
    std::string host = "127.0.0.1";
    int port = 8350;
    std::string token;         // empty: no token asked
    std::string page;          // the HTML of "/"
    int maxConnections = 128;  // of them at most maxEventStreams event streams
    int maxEventStreams = 110;
    int readTimeoutMs = 2000;
    int requestMs = 5000;
    long requestBytes = 16 * 1024;
    int keepAliveMs = 5000;
};

class HttpServer {
public:
    HttpServer(Store& store, HttpOptions options);
    ~HttpServer();

    // Binds the address; false with `error` when it cannot. Then serves on a thread.
    bool start(std::string& error);
    int port() const { return port_; }
    void stop();

private:
    class Server;
    class Broadcaster;
    void routes();
    Store& store_;
    HttpOptions options_;
    std::unique_ptr<Server> server_;
    std::thread thread_;
    std::unique_ptr<Broadcaster> broadcaster_;
    std::thread broadcasting_; // writes each event to every page
    std::atomic<int> streams_{0};
    int port_ = 0;
};

// A loopback address (127.0.0.0/8, ::1, "localhost").
bool isLoopback(const std::string& host);

} // namespace monitor
