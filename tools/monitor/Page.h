#pragma once
// The live page: its HTML with the charting library of the distribution (dygraphs,
// libjs-dygraphs) put inside it, so that the lab network needs no internet and the
// monitor serves no file by name.
#include <string>

namespace monitor {

// The page; `warning` says when the chart's script could not be read (the page then
// shows the values without the trend).
std::string livePage(const std::string& chartDirectory, std::string& warning);

} // namespace monitor
