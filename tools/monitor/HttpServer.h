#pragma once
// The page, the API and the events, served by cpp-httplib on threads of its own.
// Bounded: one worker thread per connection up to `maxConnections` (a page's event
// stream holds one for as long as it stays), connections beyond it are answered 503
// at once by a thread of their own; a request must come in whole within the read
// timeout, its body is limited, and a header line too long is refused by the library.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "Store.h"

namespace httplib {
class Server;
}

namespace monitor {

struct HttpOptions {
    std::string host = "127.0.0.1";
    int port = 8350;
    std::string token;         // empty: no token asked
    std::string page;          // the HTML of "/"
    int maxConnections = 128;  // of them at most maxEventStreams event streams
    int maxEventStreams = 110;
    int readTimeoutMs = 2000;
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
    void routes();
    Store& store_;
    HttpOptions options_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<int> streams_{0};
    int port_ = 0;
};

// A loopback address (127.0.0.0/8, ::1, "localhost").
bool isLoopback(const std::string& host);

} // namespace monitor
