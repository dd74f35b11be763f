#pragma once
// A run's printable report: one HTML page (A4 when printed, nothing fetched from
// elsewhere): the station, file, start, end and duration, a plot of every column (the
// set point Tx dashed beside T1), each column's min/mean/max, the alarms during the
// run, the time spent beyond each above/below/deviation limit of the rules, and the
// run's first and last lines as written.
#include <string>
#include <vector>

#include "AlarmRules.h"
#include "HistoryRead.h"

namespace monitor {

struct RunFigures {
    struct Column {
        std::string name;
        double min = 0, max = 0, mean = 0;
        long count = 0;
    };
    std::vector<Column> columns;
    struct Beyond {
        std::string rule, column, kind;
        double seconds = 0;
    };
    std::vector<Beyond> beyond;
};

// The figures of a run from its stored records (every one).
RunFigures runFigures(HistoryDb& db, const RunInfo& run, const std::vector<alarms::Rule>& rules);
std::string runReport(HistoryDb& db, const RunInfo& run, const std::vector<alarms::Rule>& rules);

std::string htmlEscape(std::string_view text);

} // namespace monitor
