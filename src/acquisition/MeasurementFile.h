#pragma once
// The measurement file: its header, which measurements go into it (every N-th, the
// first one included) and the append itself. Windows-1250, CR LF after every line.
#include <filesystem>
#include <string>
#include <vector>

#include "acquisition/MeasurementLine.h"
#include "acquisition/RecordWriter.h"

namespace measurement {

// "CzasProc." and the column captions of the switches on when the file is made.
std::string fileHeader(const Sources& sources);

// Counts one measurement toward the next file write (records::countDownToNth): true
// when this one is due, and the count starts again at everyNth whether the write then
// works or not. Off, the count stands still.
bool fileWriteDue(int& fileCountdown, bool writeToFile, int everyNth);

// Where one measurement line goes, as the window's controls stand.
struct FileLogSettings {
    bool writeToFile = true;  // CheckBox1
    int everyNth = 1;         // UpDown1
    std::string directory;    // Label3
    std::string fileName;     // measurementFileName
};

struct FileLogResult {
    bool due = false;         // the line was meant for the file
    std::filesystem::path file;
    records::WriteReport report;
    // For the message panel, in order: "Błąd otwarcia pliku.." for a file without a
    // name, else what the record writer tells (a failure, lines waiting or written,
    // the directory gone or back).
    std::vector<std::string> messages;
};

// The file half of logging one measurement line, through the record writer: the
// N-th-line rule, the path, the header of a new file, the append or the wait.
FileLogResult logToFile(const std::string& line, const Sources& sources, const FileLogSettings& settings,
                        int& fileCountdown, records::RecordWriter& writer);

} // namespace measurement
