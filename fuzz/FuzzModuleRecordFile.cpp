// Feeds arbitrary bytes to the viewer's module record (.wsd) reader, at once and in pieces.
#include "ViewerReaderChecks.h"
#include "reader/ModuleRecordReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    viewerfuzz::readBothWays<viewer::ModuleRecordReader>(data, size);
    return 0;
}
