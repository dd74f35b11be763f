#pragma once
// Which reader a file needs, and which files a folder list offers.
#include <memory>
#include <string_view>

#include "reader/FileReader.h"

namespace viewer {

enum class FileKind { measurement, moduleRecords };

// ".wsd" names module record files. Any other name is a measurement file, unless its
// first line is plainly a module record ("<module> yyyy-mm-dd hh:mm:ss ...") and not
// a measurement line or header.
FileKind kindOf(std::string_view fileName, std::string_view firstBytes);

std::unique_ptr<FileReader> makeReader(FileKind kind);

// Measurement files (.dan, .txt, no extension) and module record files (.wsd), as the
// station names them; case does not matter.
bool offeredInFolder(std::string_view fileName);

} // namespace viewer
