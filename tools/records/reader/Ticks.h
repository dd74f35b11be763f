#pragma once
// Where the axes put their marks and what they write there.
#include <string>
#include <vector>

#include "reader/PlotData.h"

namespace viewer {

struct Tick {
    double x;
    std::string label;
};

// Marks of the time axis over [x0, x1] drawn `pixels` wide, at least `spacing` pixels
// apart, on whole seconds, minutes, hours or days. Clock files write "hh:mm" (or
// "hh:mm:ss") with the hours going on past 24; dated files add the date when the range
// spans days. The labels differ from each other.
std::vector<Tick> timeTicks(TimeKind kind, double x0, double x1, int pixels, int spacing = 90);

// A round step (1, 2 or 5 times a power of ten) that cuts `span` into at most about
// `count` parts.
double niceStep(double span, int count);

} // namespace viewer
