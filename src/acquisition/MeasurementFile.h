#pragma once
// The measurement file: its header, which measurements go into it (every N-th, the
// first one included) and the append itself. Windows-1250, CR LF after every line.
#include <filesystem>
#include <string>

#include "acquisition/MeasurementLine.h"

namespace measurement {

// "CzasProc." and the column captions of the switches on when the file is made.
std::string fileHeader(const Sources& sources);

// The file `name` in the measurement directory; when that directory is not there, in
// the current one, so that the line is not lost.
std::filesystem::path measurementFilePath(const std::string& directoryCp1250, const std::string& nameCp1250);

// Counts one measurement down toward the next file write: true when this one is due.
// Off, the count stands still. After a due measurement the caller resets the count
// (restartCountdown) whether the write worked or not.
bool fileWriteDue(int& fileCountdown, bool writeToFile);
inline void restartCountdown(int& fileCountdown, int everyNth)
{
    fileCountdown = everyNth;
}

struct AppendResult {
    bool ok = false;
    bool created = false; // the file was not there before: it got its header
};

// Appends `line` (and, when the file is new, `header` before it) with one write of
// whole lines, then closes the file: a station killed at any moment leaves no cut
// line. An empty name or a file that cannot be opened or written gives ok = false.
AppendResult appendLine(const std::filesystem::path& file, const std::string& header, const std::string& line);

// Where one measurement line goes, as the window's controls stand.
struct FileLogSettings {
    bool writeToFile = true;  // CheckBox1
    int everyNth = 1;         // UpDown1
    std::string directory;    // Label3
    std::string fileName;     // measurementFileName
};

struct FileLogResult {
    bool due = false;         // the line was meant for the file
    AppendResult append;
    std::filesystem::path file;
    // For the message panel when the write failed: "Błąd otwarcia pliku.. <file>".
    std::string message;
};

// The file half of logging one measurement line: the N-th-line rule, the path, the
// header of a new file, the append, the countdown reset.
FileLogResult logToFile(const std::string& line, const Sources& sources, const FileLogSettings& settings,
                        int& fileCountdown);

} // namespace measurement
