/*
 * Picks a reader by the file's name or, where the name does not settle it, by its first line, and
 * builds that reader. A first line that fits neither form goes to the measurement reader. The
 * folder list judges by the extension alone and looks at no bytes.
 */
#include "reader/FileKind.h"

#include "reader/MeasurementReader.h"
#include "reader/ModuleRecordReader.h"
#include "reader/TimeStamp.h"

namespace viewer {
namespace {

std::string_view extension(std::string_view fileName)
{
    const auto slash = fileName.find_last_of("/\\");
    if (slash != std::string_view::npos)
        fileName.remove_prefix(slash + 1);
    const auto dot = fileName.rfind('.');
    // A name whose only dot comes first, such as ".dan", has no extension. Neither has "a.b/data",
    // since the folder was cut off before the dot was sought.
    return dot == std::string_view::npos || dot == 0 ? std::string_view() : fileName.substr(dot);
}

bool sameLetters(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

} // namespace

FileKind kindOf(std::string_view fileName, std::string_view firstBytes)
{
    if (sameLetters(extension(fileName), ".wsd"))
        return FileKind::moduleRecords;
    const auto end = firstBytes.find_first_of("\r\n");
    const std::string_view line = firstBytes.substr(0, end);
    Stamp stamp;
    // Asked before the module test, so a line that begins with a stamp stays a measurement
    // whatever follows its first blank.
    if (line.empty() || isHeader(line) || readStamp(line, stamp))
        return FileKind::measurement;
    const auto blank = line.find(' ');
    if (blank != std::string_view::npos && readStamp(line.substr(blank + 1), stamp) && stamp.kind == TimeKind::dated)
        return FileKind::moduleRecords;
    return FileKind::measurement;
}

std::unique_ptr<FileReader> makeReader(FileKind kind)
{
    if (kind == FileKind::moduleRecords)
        return std::make_unique<ModuleRecordReader>();
    return std::make_unique<MeasurementReader>();
}

bool offeredInFolder(std::string_view fileName)
{
    const std::string_view ext = extension(fileName);
    return ext.empty() || sameLetters(ext, ".dan") || sameLetters(ext, ".txt") || sameLetters(ext, ".wsd");
}

} // namespace viewer
