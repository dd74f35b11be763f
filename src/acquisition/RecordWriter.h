#pragma once
// The one writer of the station's record files: the measurement file and the module
// records (.wsd). Both go where the measurement directory says, or to the current
// directory when it is not there; both keep every N-th record; both append a line with
// one unbuffered write and close the file, so a station killed at any moment leaves no
// cut line. The texts shown about them belong to their callers.
#include <filesystem>
#include <string>

namespace records {

// The file `name` in `directory`; when that directory is not there, in the current
// one, so that the record is not lost.
std::filesystem::path recordFilePath(const std::string& directoryCp1250, const std::string& nameCp1250);

// A path as the message panel shows it (Windows-1250).
std::string shownPath(const std::filesystem::path& file);

// Which records are kept: every N-th. The two files count as their rules say, and
// only here: the measurement file counts down (`left` starts at 0, so the first record
// is kept; after a kept one `left` := n, the n of that moment), the module records
// count up (`since` records since the last kept one; kept when it reaches the n of
// this record, and `since` := 0).
bool countDownToNth(int& left, int n);
bool countUpToNth(int& since, int n);

struct AppendResult {
    bool ok = false;
    bool created = false; // the file was not there before: it got the header, if any
};

// Appends `line` (and, when the file is new and `header` is not empty, `header` before
// it), each followed by CR LF, with one write of whole lines, then closes the file.
// A path without a file name or a file that cannot be opened or written gives
// ok = false.
AppendResult appendRecord(const std::filesystem::path& file, const std::string& header, const std::string& line);

} // namespace records
