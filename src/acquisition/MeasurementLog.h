#pragma once
// The measurement log's memory from one measurement to the next, in one place: the
// count toward the next line of the file, the last two raw distance readings (the
// repeat check) and the decimals text the last distance used (a bad one told once).
#include <array>
#include <optional>
#include <string>

#include "acquisition/MeasurementFile.h"
#include "acquisition/MeasurementLine.h"

namespace measurement {

class Log {
public:
    // One measurement composed (composeMeasurement) with what the earlier ones left.
    Measurement compose(const MeasurementInput& in, TPomiar& distance);
    // Its line toward the file (logToFile): every N-th one, counted across the calls.
    FileLogResult toFile(const std::string& line, const Sources& sources, const FileLogSettings& settings,
                         records::RecordWriter& writer);

private:
    int fileCountdown = 0; // measurements left until the next file write
    std::array<std::string, 2> distanceHistory;
    int distanceHistoryIndex = 0; // slot receiving the next reading
    std::optional<std::string> decimalsTextUsed;
};

} // namespace measurement
