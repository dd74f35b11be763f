// Feeds arbitrary bytes to the viewer's measurement file reader, at once and in pieces.
#include "ViewerReaderChecks.h"
#include "reader/MeasurementReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    viewerfuzz::readBothWays<viewer::MeasurementReader>(data, size);
    return 0;
}
