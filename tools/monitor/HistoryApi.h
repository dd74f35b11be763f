#pragma once
// The history's routes of the lab page, answered on the HTTP server's thread:
//   GET /api/stations/NAME/runs?from=ISO&to=ISO[&limit=N]   the runs, newest first
//   GET /api/stations/NAME/series?from=ISO&to=ISO[&points=N] the records, streamed
//   GET /api/runs/ID/series[?points=N]                       one run's records
//   GET /api/runs/ID/report                                  its printable report
//   GET /history?station=NAME                                the "Historia" view
// Each request reads through a connection of its own.
#include <microhttpd.h>

#include <optional>
#include <string>
#include <vector>

#include "AlarmRules.h"

namespace monitor {

class History;

class HistoryApi {
public:
    // `page`: the view's HTML, ready to serve.
    HistoryApi(const History& history, std::vector<alarms::Rule> rules, std::string page);
    // Nothing for a URL that is not the history's (a series without from, to or
    // points is today's, the store's).
    std::optional<MHD_Result> answer(MHD_Connection* c, const std::string& url);

private:
    const History& history_;
    std::vector<alarms::Rule> rules_;
    std::string page_;
};

// A time of a request: ISO 8601 with its zone, without one (local time), or a day
// ("2024-05-01", its local midnight). Nothing for anything else.
std::optional<std::int64_t> requestTime(std::string text);
// from, to, points as a request gives them: an empty `error` when they can be used.
struct Range {
    std::int64_t fromMs = 0, toMs = 0;
    long points = 0;
    std::string error;
};
Range requestRange(const char* from, const char* to, const char* points, std::int64_t nowMs);

// The view of one station's runs (its chart library inlined from `chartDirectory`).
std::string historyPage(const std::string& chartDirectory);

} // namespace monitor
