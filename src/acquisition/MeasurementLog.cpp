/*
 * Binds the state kept in Log to the free functions that do the work, so callers need not carry
 * it.
 */
#include "acquisition/MeasurementLog.h"

namespace measurement {

Measurement Log::compose(const MeasurementInput& in, TPomiar& distance)
{
    // The braces fill CycleMemory's references in declaration order, so composeMeasurement updates
    // these members directly.
    return composeMeasurement(in, distance, {distanceHistory, distanceHistoryIndex, decimalsTextUsed});
}

FileLogResult Log::toFile(const std::string& line, const Sources& sources, const FileLogSettings& settings,
                          records::RecordWriter& writer)
{
    return logToFile(line, sources, settings, fileCountdown, writer);
}

} // namespace measurement
