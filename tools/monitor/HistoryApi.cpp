/*
 * Answers the lab page's history requests: the view itself, a station's runs as JSON, records as
 * CSV, and one run's report. `answer` first settles from the URL whether the request belongs here,
 * then opens a database connection for it, reads and replies. Short answers are copied whole into
 * a response. A CSV is streamed instead: the connection moves into the stream and lives until the
 * HTTP library lets the response go, well after `answer` has returned. Times without a zone are
 * read in the machine's local time.
 */
#include "HistoryApi.h"

#include <QDateTime>
#include <QFile>

#include <cstring>
#include <ctime>

#include "History.h"
#include "HistoryRead.h"
#include "Records.h"
#include "Report.h"

// Stands outside the namespace because Q_INIT_RESOURCE declares a function that must be global.
static void loadHistoryResource()
{
    Q_INIT_RESOURCE(history);
}

namespace monitor {
namespace {

constexpr std::int64_t dayMs = 86400000;
// requestRange's error text spells out these 400 days, so change both together.
constexpr std::int64_t longestRangeMs = 400 * dayMs;
constexpr long mostPoints = 100000;

MHD_Result reply(MHD_Connection* c, unsigned status, const std::string& body, const char* type,
                 const char* policy = nullptr)
{
    // The bytes are copied, so `body` may be a temporary that ends with the caller's statement.
    MHD_Response* r =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    if (policy)
        MHD_add_response_header(r, "Content-Security-Policy", policy);
    // Queuing takes a reference of its own; the destroy after it gives up only ours.
    const MHD_Result result = MHD_queue_response(c, status, r);
    MHD_destroy_response(r);
    return result;
}

MHD_Result bad(MHD_Connection* c, const std::string& why)
{
    return reply(c, MHD_HTTP_BAD_REQUEST, why + "\n", "text/plain; charset=utf-8");
}

// The CSV, a piece at a time as the connection takes it.
struct CsvStream {
    std::unique_ptr<SeriesCsv> csv;
    std::string piece;
    std::size_t at = 0;
};

// Hands out what is left of the current piece, at most `max` bytes, and asks for the next piece
// once it is used up. A piece of 50000 bytes with `max` 32768 goes out as 32768, then 17232. The
// stream position is ignored, as `at` keeps the place. An empty piece means the end, so `next`
// must not give one midway.
ssize_t readCsv(void* cls, uint64_t, char* buf, size_t max)
{
    auto* s = static_cast<CsvStream*>(cls);
    if (s->at == s->piece.size()) {
        s->piece = s->csv->next();
        s->at = 0;
        if (s->piece.empty())
            return MHD_CONTENT_READER_END_OF_STREAM;
    }
    const std::size_t n = std::min(max, s->piece.size() - s->at);
    std::memcpy(buf, s->piece.data() + s->at, n);
    s->at += n;
    return ssize_t(n);
}

// Called by the library when the response is destroyed, also when the client left before the end.
void freeCsv(void* cls)
{
    delete static_cast<CsvStream*>(cls);
}

MHD_Result streamCsv(MHD_Connection* c, std::unique_ptr<SeriesCsv> csv)
{
    // From here the response owns the stream, and freeCsv deletes it; nothing else may.
    auto* s = new CsvStream{std::move(csv), {}, 0};
    MHD_Response* r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 32 * 1024, &readCsv, s, &freeCsv);
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "text/csv; charset=utf-8");
    MHD_add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
    const MHD_Result result = MHD_queue_response(c, MHD_HTTP_OK, r);
    MHD_destroy_response(r);
    return result;
}

const char* argument(MHD_Connection* c, const char* name)
{
    return MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, name);
}

std::int64_t now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// At most 9 characters, so the largest value, 999999999, fits a 32-bit long. A sign passes ("-5"
// gives -5), so callers check the range themselves. `out` may be changed even when the answer is
// false.
bool wholeNumber(const char* text, long& out)
{
    if (!text || !*text || std::strlen(text) > 9)
        return false;
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return !*end;
}

} // namespace

std::optional<std::int64_t> requestTime(std::string text)
{
    // A "+" of the zone that a query string turned into a space.
    if (text.size() > 19 && text[text.size() - 6] == ' ')
        text[text.size() - 6] = '+';
    std::int64_t ms = 0;
    int zone = 0;
    if (parseIsoTime(text, ms, zone))
        return ms;
    if (text.size() == 10)
        text += "T00:00:00";
    // 19 characters are "yyyy-mm-ddThh:mm:ss", 23 the same with ".fff".
    if (text.size() < 19 || text.size() > 23)
        return std::nullopt;
    // Without a zone: the lab's local time.
    if (!parseIsoTime(text + "Z", ms, zone))
        return std::nullopt;
    // Read as UTC only to get the calendar fields, which mktime then takes as local: at +02:00,
    // 2024-05-01T00:00:00 becomes 2024-04-30T22:00:00Z.
    const std::time_t utc = std::time_t(ms / 1000);
    std::tm tm{};
    gmtime_r(&utc, &tm);
    // gmtime_r leaves 0 here, which would put summer times an hour off; -1 lets mktime find out.
    tm.tm_isdst = -1;
    const std::time_t local = std::mktime(&tm);
    if (local == std::time_t(-1))
        return std::nullopt;
    return std::int64_t(local) * 1000 + ms % 1000;
}

Range requestRange(const char* from, const char* to, const char* points, std::int64_t nowMs)
{
    Range r;
    const char* example = " (ISO 8601, e.g. 2024-05-01T12:00:00+02:00 or 2024-05-01)";
    // `to` comes first because a missing `from` is counted back from it: the day before `to`, not
    // the day before now.
    const auto to_ = to ? requestTime(to) : std::optional<std::int64_t>(nowMs);
    if (!to_) {
        r.error = std::string("to: \"") + to + "\" is no date and time" + example;
        return r;
    }
    const auto from_ = from ? requestTime(from) : std::optional<std::int64_t>(*to_ - dayMs);
    if (!from_) {
        r.error = std::string("from: \"") + from + "\" is no date and time" + example;
        return r;
    }
    r.fromMs = *from_;
    r.toMs = *to_;
    if (r.toMs <= r.fromMs) {
        r.error = "to must come after from";
        return r;
    }
    if (r.toMs - r.fromMs > longestRangeMs) {
        r.error = "the range may span at most 400 days; ask for a shorter one";
        return r;
    }
    // Without `points` the 0 stays. A refused value may remain in `r.points`, so `error` has to be
    // looked at first.
    if (points && (!wholeNumber(points, r.points) || r.points < 2 || r.points > mostPoints))
        r.error = "points: a whole number from 2 to " + std::to_string(mostPoints);
    return r;
}

// Only a reference to the history is kept, so it must outlive this object.
HistoryApi::HistoryApi(const History& history, std::vector<alarms::Rule> rules, std::string page)
    : history_(history), rules_(std::move(rules)), page_(std::move(page))
{
}

// An empty result leaves the URL to the caller; anything else, errors included, is already queued
// on the connection.
std::optional<MHD_Result> HistoryApi::answer(MHD_Connection* c, const std::string& url)
{
    if (url == "/history")
        return reply(c, MHD_HTTP_OK, page_, "text/html; charset=utf-8",
                     "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'");
    std::string station, what;
    std::int64_t run = -1;
    if (url.rfind("/api/stations/", 0) == 0) {
        const std::string rest = url.substr(14);
        const auto slash = rest.find('/');
        if (slash == std::string::npos)
            return std::nullopt;
        station = rest.substr(0, slash);
        what = rest.substr(slash + 1);
        if (!validStationName(station) || (what != "runs" && what != "series"))
            return std::nullopt;
        // Today's series (minutes=) is the store's.
        if (what == "series" && !argument(c, "from") && !argument(c, "to") && !argument(c, "points"))
            return std::nullopt;
    } else if (url.rfind("/api/runs/", 0) == 0) {
        // "/api/runs/42/report" leaves "42/report": id 42, `what` "report". A bad id or ending is
        // answered with 404 here, not handed back as under /api/stations/.
        const std::string rest = url.substr(10);
        const auto slash = rest.find('/');
        long id = 0;
        what = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
        if (!wholeNumber(rest.substr(0, slash).c_str(), id) || id <= 0 || (what != "report" && what != "series"))
            return reply(c, MHD_HTTP_NOT_FOUND, "not found\n", "text/plain");
        run = id;
    } else {
        return std::nullopt;
    }

    std::string error;
    auto db = history_.reader(error);
    if (!db)
        return reply(c, MHD_HTTP_SERVICE_UNAVAILABLE, "the history cannot be read: " + error + "\n", "text/plain");
    // `run` is still -1 for a station's routes, and ids are above 0, so this tells the two kinds
    // apart.
    if (run > 0) {
        const auto info = readRun(*db, run, now());
        if (!info)
            return reply(c, MHD_HTTP_NOT_FOUND, "no run " + std::to_string(run) + "\n", "text/plain");
        if (what == "report")
            return reply(c, MHD_HTTP_OK, runReport(*db, *info, rules_), "text/html; charset=utf-8",
                         "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'");
        long points = 0;
        if (const char* p = argument(c, "points"); p && (!wholeNumber(p, points) || points < 2 || points > mostPoints))
            return bad(c, "points: a whole number from 2 to " + std::to_string(mostPoints));
        // The end passed is one ms past the run's, so a record at `endMs` itself lies before it.
        auto csv = SeriesCsv::open(std::move(db), info->station, info->startMs, info->endMs + 1, points, error);
        return csv ? streamCsv(c, std::move(csv)) : reply(c, MHD_HTTP_NOT_FOUND, error + "\n", "text/plain");
    }
    const Range range = requestRange(argument(c, "from"), argument(c, "to"), argument(c, "points"), now());
    if (!range.error.empty())
        return bad(c, range.error);
    if (what == "runs") {
        long limit = 100;
        if (const char* l = argument(c, "limit"); l && (!wholeNumber(l, limit) || limit < 1 || limit > 1000))
            return bad(c, "limit: a whole number from 1 to 1000");
        return reply(c, MHD_HTTP_OK, runsJson(readRuns(*db, station, range.fromMs, range.toMs, limit, now())),
                     "application/json");
    }
    auto csv = SeriesCsv::open(std::move(db), station, range.fromMs, range.toMs, range.points, error);
    return csv ? streamCsv(c, std::move(csv)) : reply(c, MHD_HTTP_NOT_FOUND, error + "\n", "text/plain");
}

std::string historyPage(const std::string& chartDirectory)
{
    loadHistoryResource();
    // A file that cannot be read counts as empty: its placeholder goes and the page is still
    // served.
    const auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QByteArray page = read(QStringLiteral(":/monitor/history.html"));
    const QString dir = QString::fromStdString(chartDirectory);
    QByteArray js = read(dir + "/dygraph.min.js");
    // A "</script" within the library would end the page's script element early; in a JavaScript
    // string "<\/script" means the same.
    js.replace("</script", "<\\/script");
    page.replace("/*CHART_JS*/", js);
    page.replace("/*CHART_CSS*/", read(dir + "/dygraph.min.css"));
    return page.toStdString();
}

} // namespace monitor
