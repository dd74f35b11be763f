// ncdt-sim: the NCDT2300's measurement page on 127.0.0.1 (see README.md). One thread,
// one poll loop: the listening socket, a pipe the signal handler writes to, and the
// open connections. Each request is answered and its connection closed, except the
// never-ending page, whose connections stay open until the simulator ends.
#include "Page.h"
#include "SimSupport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// One client from accept to close: `in` collects the request head, then `out` holds what is still
// to be sent. An fd of -1 marks it closed; run() drops such entries at the end of the pass.
struct Connection {
    int fd = -1;
    std::string in;
    std::string out;
    bool answered = false;
    bool endless = false; // held open once its bytes are out
};

// Bytes a client may send without completing the head before it is cut off.
constexpr size_t maxRequestHead = 16 * 1024;

class Server {
public:
    explicit Server(const ncdt::Options& o)
        : options(o)
    {
    }
    int run();

private:
    bool listenOnLoopback();
    void accept();
    void read(Connection& c);
    void write(Connection& c);
    void log(const std::string& requestLine);
    // The clock that valueAt's drift follows; it is steady, so setting the system time does not
    // make the reading jump.
    double seconds() const { return std::chrono::duration<double>(Clock::now() - started).count(); }

    // The server's own copy: control lines change it while running, and listenOnLoopback replaces
    // the port with the one bound.
    ncdt::Options options;
    int listener = -1;
    std::vector<Connection> connections;
    Clock::time_point started = Clock::now();
    std::FILE* logFile = nullptr;
    simsupport::ControlFifo control;
};

bool Server::listenOnLoopback()
{
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0)
        return false;
    // Lets a restarted simulator bind the same port while old connections still linger in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(options.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // this machine only
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(listener, 64) < 0)
        return false;
    // With port 0 the system has chosen one; it is read back for the address that run() prints.
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    options.port = ntohs(addr.sin_port);
    return true;
}

// Takes every waiting connection until the non-blocking listener has none left. The vector may
// move its elements here, so no reference into `connections` may be held across this call.
void Server::accept()
{
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        Connection c;
        c.fd = fd;
        connections.push_back(std::move(c));
    }
}

// Reads what has arrived and, once the blank line ending the head is there, prepares the answer in
// `out`; run() sends it by calling write next. A head may come in several pieces over several
// passes.
void Server::read(Connection& c)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            // After the answer, bytes are still read but thrown away: left in the socket they
            // would wake poll at once on each pass, and the client's leaving would go unseen.
            if (!c.answered)
                c.in.append(buf, static_cast<size_t>(n));
            continue;
        }
        // The first three errors mean only that there is nothing now, and poll reports the socket
        // again; anything else, or 0 for a peer that has closed, ends the connection.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            ::close(c.fd);
            c.fd = -1;
        }
        break;
    }
    if (c.fd < 0 || c.answered)
        return;
    const auto headEnd = c.in.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        if (c.in.size() > maxRequestHead) {
            ::close(c.fd);
            c.fd = -1;
        }
        return;
    }
    const std::string requestLine = c.in.substr(0, c.in.find("\r\n"));
    log(requestLine);
    const ncdt::Response r = ncdt::answer(options, requestLine, seconds());
    c.out = ncdt::serialise(r);
    // Copied from the answer, so "never-load off" does not release pages already held open; it
    // counts for later requests.
    c.endless = r.endless;
    c.answered = true;
    c.in.clear();
}

void Server::write(Connection& c)
{
    while (!c.out.empty()) {
        // MSG_NOSIGNAL makes a vanished client an error return here instead of a SIGPIPE that
        // would end the process.
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            c.out.erase(0, static_cast<size_t>(n));
            continue;
        }
        // The rest stays in `out`, for which run() asks poll for POLLOUT.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        ::close(c.fd);
        c.fd = -1;
        return;
    }
    if (!c.endless) {
        ::shutdown(c.fd, SHUT_WR);
        ::close(c.fd);
        c.fd = -1;
    }
}

void Server::log(const std::string& requestLine)
{
    if (!logFile)
        return;
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // Taken from the same `now` as the seconds, so the two parts belong together: 1234567 ms since
    // the epoch gives .567.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::fprintf(logFile, "%s.%03d %s\n", stamp, static_cast<int>(ms), requestLine.c_str());
    // Flushed line by line, so a reader following the log sees each request at once.
    std::fflush(logFile);
}

int Server::run()
{
    if (!options.logFile.empty()) {
        logFile = std::fopen(options.logFile.c_str(), "a");
        if (!logFile) {
            std::fprintf(stderr, "ncdt-sim: cannot open %s: %s\n", options.logFile.c_str(), std::strerror(errno));
            return 1;
        }
    }
    if (!listenOnLoopback()) {
        std::fprintf(stderr, "ncdt-sim: cannot listen on 127.0.0.1:%d: %s\n", options.port, std::strerror(errno));
        return 1;
    }
    if (!options.controlFifo.empty()) {
        std::string error;
        if (!control.open(options.controlFifo, error)) {
            std::fprintf(stderr, "ncdt-sim: cannot open the control FIFO %s\n", error.c_str());
            return 1;
        }
    }
    // Printed only after listening and opening the FIFO succeeded: whoever waits for this line can
    // connect at once and knows the port. The flush matters when stdout is a pipe, which is
    // buffered.
    std::printf("http://127.0.0.1:%d/meas.html?idx=0\n", options.port);
    std::fflush(stdout);

    std::vector<pollfd> fds;
    for (;;) {
        fds.clear();
        // The first three places are fixed and connection i sits at i + 3; the loops below rely on
        // that order.
        fds.push_back({simsupport::stopDescriptor(), POLLIN, 0});
        fds.push_back({listener, POLLIN, 0});
        fds.push_back({control.descriptor(), POLLIN, 0}); // ignored while -1
        for (const Connection& c : connections)
            fds.push_back({c.fd, static_cast<short>(c.out.empty() ? POLLIN : POLLIN | POLLOUT), 0});
        // A timeout, so that a parent gone without a signal is noticed.
        if (::poll(fds.data(), fds.size(), 250) < 0 && errno != EINTR) {
            std::fprintf(stderr, "ncdt-sim: poll: %s\n", std::strerror(errno));
            break;
        }
        if ((fds[0].revents & POLLIN) || simsupport::parentGone())
            break;
        if (fds[1].revents & POLLIN)
            accept();
        // Controls come before the connections, so a request read in the same pass already sees
        // the new setting.
        if (fds[2].revents & POLLIN)
            for (const std::string& line : control.takeLines()) {
                std::string error;
                if (ncdt::applyControl(options, line, error))
                    std::fprintf(stderr, "ncdt-sim: control: %s\n", line.c_str());
                else
                    std::fprintf(stderr, "ncdt-sim: control: %s\n", error.c_str());
            }
        // Connections accepted in this pass have no entry in `fds` yet. With two polled and one
        // new, `fds` has 5 entries and i = 2 stops at 2 + 3 < 5; the new one waits for the next
        // poll.
        for (size_t i = 0; i < connections.size() && i + 3 < fds.size(); ++i) {
            Connection& c = connections[i];
            const short ev = fds[i + 3].revents;
            if (ev & (POLLIN | POLLHUP | POLLERR))
                read(c);
            // An answer goes out as far as the socket takes it; POLLOUT brings the rest.
            if (c.fd >= 0 && !c.out.empty())
                write(c);
        }
        // Only after the loop: removing an entry earlier would shift the later connections away
        // from their places in `fds`.
        std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
    }
    for (Connection& c : connections)
        if (c.fd >= 0)
            ::close(c.fd);
    ::close(listener);
    if (logFile)
        std::fclose(logFile);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    ncdt::Options options;
    int exitCode = 0;
    if (!ncdt::parseOptions(argc, argv, options, exitCode))
        return exitCode;

    // Has to come before run(), whose loop polls the stop descriptor and asks whether the parent
    // is gone.
    if (!simsupport::endWithStopSignalOrParent("ncdt-sim"))
        return 1;
    return Server(options).run();
}
