/*
 * Turns the options, a request line and the seconds since the start into the bytes of an HTTP
 * answer. parseOptions fills an Options from the command line, and applyControl changes such a
 * struct later on. For a request, answer picks the body by path, measurementPage embeds the text
 * from elementText, which formats what valueAt computes, and serialise puts the headers in front.
 * No reading is stored: it is worked out from Options and the elapsed time at each call, so a
 * changed option shows in the next answer.
 */
#include "Page.h"

#include "SimSupport.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ncdt {

namespace {

const char kUsage[] =
    "Usage: ncdt-sim [options]\n"
    "Serves the measurement page of the laser distance sensor NCDT2300 on 127.0.0.1:\n"
    "/meas.html?idx=0, whose script refreshes the value in the element\n"
    "id=\"Data_Abstand_1\" several times a second. Prints the page's address on standard\n"
    "output, then runs until SIGTERM or SIGINT.\n"
    "\n"
    "  --port N          listen on port N of 127.0.0.1 (default 0: a free port)\n"
    "  --value MM        the value at start (12.345)\n"
    "  --drift MM_S      how fast the value moves, up and down (0.02 mm/s)\n"
    "  --span MM         how far above the start value it goes (0.5)\n"
    "  --hold MM         the value MM, held: it does not drift\n"
    "  --refresh MS      how often the page fetches the value (200)\n"
    "  --log FILE        append one line per request received\n"
    "\n"
    "Faults:\n"
    "  --frozen          the value never changes\n"
    "  --error           the sensor's error display: the value inside a <font> element\n"
    "  --never-load      the page never finishes loading (the connection stays open)\n"
    "  --control FIFO    turn the faults while running, one line each written to FIFO\n"
    "                    (made when missing): \"error on|off\", \"never-load on|off\",\n"
    "                    \"frozen on|off\"; \"value MM\" sets the value and holds it\n"
    "  --help            this text\n";

// The whole text must be one finite number: "1.5mm", "inf" and a lone "+" are refused. `out` may
// already be overwritten when this returns false, as "1.5mm" stores 1.5 before the rest is found.
bool decimal(std::string_view s, double& out)
{
    // from_chars takes a leading minus but no plus, so the plus is dropped here.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

// Like decimal, but a leading plus is refused, and so is a number too large for int. Ranges are
// left to the caller.
bool whole(std::string_view s, int& out)
{
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// to_chars ignores the locale, so the decimal separator stays a point: 12.3 gives "12.300".
std::string fixed3(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    return std::string(buf, r.ptr);
}

const char* reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    default: return "Bad Request";
    }
}

} // namespace

bool parseOptions(int argc, char** argv, Options& o, int& exitCode)
{
    simsupport::CommandLine options("ncdt-sim", argc, argv, exitCode);
    while (options.next()) {
        const std::string_view arg = options.name();
        std::string_view value;
        // Fills `value` with the option's argument, so the conditions below call it first and look
        // at `value` only when it succeeded.
        auto take = [&] { return options.take(value); };
        auto fail = [&](const std::string& message) { return options.fail(message); };
        const std::string name(arg);
        if (arg == "--help" || arg == "-h") {
            return options.help(kUsage);
        } else if (arg == "--frozen") {
            o.frozen = true;
        } else if (arg == "--error") {
            o.error = true;
        } else if (arg == "--never-load") {
            o.neverLoad = true;
        } else if (arg == "--port") {
            if (!take() || !whole(value, o.port) || o.port < 0 || o.port > 65535)
                return fail(name + " needs a port number 0 to 65535");
        } else if (arg == "--value") {
            if (!take() || !decimal(value, o.value))
                return fail(name + " needs a number");
        } else if (arg == "--hold") {
            if (!take() || !decimal(value, o.value))
                return fail(name + " needs a number");
            // Without drift valueAt returns the value itself. Options apply in the order given, so
            // a --drift after --hold sets the value moving again.
            o.drift = 0;
        } else if (arg == "--drift") {
            if (!take() || !decimal(value, o.drift) || o.drift < 0)
                return fail(name + " needs a number of at least 0");
        } else if (arg == "--span") {
            if (!take() || !decimal(value, o.span) || o.span < 0)
                return fail(name + " needs a number of at least 0");
        } else if (arg == "--refresh") {
            if (!take() || !whole(value, o.refreshMs) || o.refreshMs < 10)
                return fail(name + " needs milliseconds, at least 10");
        } else if (arg == "--log") {
            if (!take() || value.empty())
                return fail(name + " needs a file name");
            o.logFile = std::string(value);
        } else if (arg == "--control") {
            if (!take() || value.empty())
                return fail(name + " needs a path");
            o.controlFifo = std::string(value);
        } else {
            return options.unknown();
        }
    }
    return true;
}

// A triangle wave computed from the time alone, so calls may come in any order and at any rate.
double valueAt(const Options& o, double seconds)
{
    // Besides holding the value, this keeps a zero drift from dividing below and a zero span from
    // giving fmod a zero period. Frozen means the start value, not the last one shown: switched on
    // after 10 s of the default drift, it shows 12.345, not 12.545.
    if (o.frozen || o.drift <= 0 || o.span <= 0)
        return o.value;
    // Up by `drift` a second to `span` above the start, then down again, and so on.
    const double period = 2 * o.span / o.drift;
    // `phase` is the distance travelled in this period, 0 to twice the span. With the defaults the
    // period is 2 * 0.5 / 0.02 = 50 s: at 10 s the phase is 0.2 and the value 12.545; at 40 s it
    // is 0.8, folded back to 1.0 - 0.8 = 0.2, so 12.545 again on the way down.
    const double phase = std::fmod(std::max(seconds, 0.0), period) * o.drift;
    return o.value + (phase <= o.span ? phase : 2 * o.span - phase);
}

std::string elementText(const Options& o, double seconds)
{
    // The error display only hides the value; the drift goes on with the clock behind it.
    if (o.error)
        return "<font color=\"#d00000\">Error  ---.--- mm</font>";
    return "  " + fixed3(valueAt(o, seconds)) + " mm";
}

std::string measurementPage(const Options& o, double seconds, bool complete)
{
    // The body's start tag stays plain: the station cuts the body by "<body>".
    std::string page =
        "<!DOCTYPE html>\n"
        "<html>\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>NCDT2300 &mdash; pomiar</title>\n"
        "<style>body{font-family:sans-serif;margin:24px}"
        "td{padding:4px 12px}#Data_Abstand_1{font:bold 20px monospace;white-space:pre}</style>\n"
        "</head>\n<body>\n"
        "<h3>NCDT2300 &mdash; pomiar</h3>\n"
        "<table>\n"
        "<tr><td>Distance</td><td><span id=\"Data_Abstand_1\">" + elementText(o, seconds) + "</span></td></tr>\n";
    // The cut comes after the value's row, so the element is there to read, but the table and body
    // stay open and the script that would refresh it is missing.
    if (!complete)
        return page;
    page +=
        "<tr><td>Measuring rate</td><td>20 kHz</td></tr>\n"
        "</table>\n"
        "<script>\n"
        "(function () {\n"
        "  var shown = document.getElementById('Data_Abstand_1');\n"
        "  function refresh() {\n"
        "    var r = new XMLHttpRequest();\n"
        "    r.open('GET', '/value?idx=0&t=' + Date.now());\n"
        "    r.onload = function () { if (r.status === 200) shown.innerHTML = r.responseText; };\n"
        "    r.send();\n"
        "  }\n"
        "  setInterval(refresh, " + std::to_string(o.refreshMs) + ");\n"
        "})();\n"
        "</script>\n"
        "</body>\n</html>\n";
    return page;
}

// Only the method and the path decide the answer; the protocol version is not looked at, but the
// space before it must be there.
Response answer(const Options& o, std::string_view line, double seconds)
{
    Response r;
    const auto sp1 = line.find(' ');
    // For "GET /value?idx=0&t=1 HTTP/1.1" the spaces are at 3 and 20, so the target is the 16
    // characters from 4 and the path "/value". Without a first space there is no second to look
    // for, and the line is answered with 400.
    const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos) {
        r.status = 400;
        r.body = "bad request\n";
        r.contentType = "text/plain; charset=utf-8";
        return r;
    }
    const std::string_view method = line.substr(0, sp1);
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view path = target.substr(0, target.find('?'));
    if (method != "GET") {
        r.status = 405;
        r.body = "only GET\n";
        r.contentType = "text/plain; charset=utf-8";
    } else if (path == "/" || path == "/meas.html") {
        // Both lines follow the same switch: a page sent whole is closed, a page cut short is held
        // open.
        r.endless = o.neverLoad;
        r.body = measurementPage(o, seconds, !o.neverLoad);
    } else if (path == "/value") {
        // The bare content of the element, not a page: the script puts it in as innerHTML, so the
        // <font> of the error display works here too.
        r.body = elementText(o, seconds);
    } else {
        r.status = 404;
        r.body = "not found\n";
        r.contentType = "text/plain; charset=utf-8";
    }
    return r;
}

std::string serialise(const Response& r)
{
    std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
    out += "Content-Type: " + r.contentType + "\r\n";
    out += "Cache-Control: no-store\r\n";
    // With neither a length nor a close announced, an HTTP/1.1 client takes the body to last until
    // the connection ends, and so goes on waiting for the rest.
    if (!r.endless) {
        out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
        out += "Connection: close\r\n";
    }
    out += "\r\n";
    return out + r.body;
}

bool applyControl(Options& o, std::string_view line, std::string& error)
{
    const auto blank = line.find(' ');
    const std::string_view word = line.substr(0, blank);
    const std::string_view arg = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    if (word == "value") {
        // Parsed into a local first, so a refused line leaves the held value as it was.
        double v = 0;
        if (!decimal(arg, v)) {
            error = "value needs a number: " + std::string(line);
            return false;
        }
        // From now on, without drifting: a test sets each reading it wants to see.
        o.value = v;
        // No control line brings the drift back: after "value 1.1" the reading stays 1.1 until
        // another "value" line.
        o.drift = 0;
        return true;
    }
    // Points at the switch the word names, or is null for an unknown word; the check below must
    // come before the pointer is used.
    bool* fault = word == "error" ? &o.error : word == "never-load" ? &o.neverLoad : word == "frozen" ? &o.frozen : nullptr;
    if (!fault || (arg != "on" && arg != "off")) {
        error = "unknown control: " + std::string(line);
        return false;
    }
    *fault = arg == "on";
    return true;
}

} // namespace ncdt
