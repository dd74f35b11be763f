#pragma once
// The NCDT2300's measurement page as the simulator serves it: the options, the value
// at a moment, the page and the answers to each request. No sockets here.
#include <optional>
#include <string>
#include <string_view>

namespace ncdt {

struct Options {
    int port = 0;              // 0: a free port, chosen by the system
    double value = 12.345;     // mm, the value at start
    double drift = 0.02;       // mm/s, up and down within `span` above the start value
    double span = 0.5;         // mm
    bool frozen = false;       // the value never changes
    bool error = false;        // the sensor shows its error display
    bool neverLoad = false;    // the page never finishes loading
    int refreshMs = 200;       // how often the page's script fetches the value
    std::string logFile;       // one line per request
    std::string controlFifo;   // fault switches while running; empty: none
};

// A line of the control FIFO, "error on", "never-load off", "frozen on", or
// "value 1.1" (the value from now on, held without drifting), applied to `o`; false,
// with the reason in `error`, for anything else.
bool applyControl(Options& o, std::string_view line, std::string& error);

// Parses the command line; on --help prints the usage and sets `exitCode` to 0, on a
// bad option prints a message and sets it to 2. Returns false when the program
// should end with `exitCode`.
bool parseOptions(int argc, char** argv, Options& options, int& exitCode);

// The value `seconds` after the start.
double valueAt(const Options& o, double seconds);

// What the element Data_Abstand_1 holds: "  12.345 mm", or the error display.
std::string elementText(const Options& o, double seconds);

// The measurement page; with `complete` false only its beginning (the never-ending
// page sends that and then nothing more).
std::string measurementPage(const Options& o, double seconds, bool complete = true);

struct Response {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    bool endless = false; // headers and body go out, then the connection is held open
};

// The request line "GET /meas.html?idx=0 HTTP/1.1" (the rest of the head is ignored).
Response answer(const Options& o, std::string_view requestLine, double seconds);

// The bytes of a response: status line, headers, body. An endless response carries no
// length and no "Connection: close".
std::string serialise(const Response& r);

} // namespace ncdt
