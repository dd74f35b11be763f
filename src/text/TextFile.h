#pragma once
// Text files of the station: Windows-1250 bytes, CR LF after every line written (the
// last one too); reading accepts CR LF, LF or CR.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// A Windows-1250 file or directory name as the platform's path.
std::filesystem::path pathFromCp1250(const std::string& cp1250);

// Splits file content into lines at CR LF, LF or CR. A final line end does not
// start another (empty) line.
std::vector<std::string> splitLines(std::string_view data);

// Joins lines, each followed by CR LF.
std::string joinLines(const std::vector<std::string>& lines);

// What became of reading a file: read, not there, or there but unreadable (no
// permission, a folder or a device of that name, an I/O error).
enum class ReadResult { read, missing, unreadable };

// Reads a whole regular file into lines; `lines` is left alone unless it was read.
// Never throws and never waits on anything but a regular file.
ReadResult readFileLines(const std::filesystem::path& file, std::vector<std::string>& lines);

// Reads a whole file into lines; false when it is missing or unreadable.
bool readLines(const std::filesystem::path& file, std::vector<std::string>& lines);

// Writes the file whole: a temporary file beside it, then renamed over the old one,
// so that a failure half-way never leaves a cut file. False on any failure.
bool writeLines(const std::filesystem::path& file, const std::vector<std::string>& lines);

// Opens the file for appending (created when missing), writes the bytes with one
// unbuffered write, closes it. False when it cannot be opened or the write fails.
bool appendBytes(const std::filesystem::path& file, std::string_view bytes);

// Appends one line and CR LF as one write (see appendBytes), so a killed process
// leaves either the whole line or none of it. False on the same failures.
bool appendLine(const std::filesystem::path& file, std::string_view line);

} // namespace text
