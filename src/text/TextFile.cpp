/*
 * Moves text between files and vectors of lines, in binary mode so that line ends are handled here
 * alone. Reading checks the file's type, loads the bytes and hands them to splitLines; whole
 * writes go through joinLines, a temporary file and a rename. A file read with LF or CR ends is
 * therefore written back with CR LF. Appending builds one block of bytes first and passes it on in
 * a single write.
 */
#include "text/TextFile.h"

#include "text/Cp1250.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

namespace text {

std::filesystem::path pathFromCp1250(const std::string& cp1250)
{
    const std::string utf8 = cp1250ToUtf8(cp1250);
    // The u8string type makes path take the bytes as UTF-8, not in the platform's narrow encoding.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::vector<std::string> splitLines(std::string_view data)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.emplace_back(data.substr(start, i - start));
        // CR LF counts as one end: "a\r\nb" gives "a" and "b", with no empty line between.
        if (c == '\r' && i + 1 < data.size() && data[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Only an unended tail is left here; after "a\r\n" start equals the size.
    if (start < data.size())
        lines.emplace_back(data.substr(start));
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

ReadResult readFileLines(const std::filesystem::path& file, std::vector<std::string>& lines)
{
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    // Tested before ec, which may be set for a missing file too.
    if (status.type() == std::filesystem::file_type::not_found)
        return ReadResult::missing;
    // A folder would fail half-way; a pipe or a device could keep the reader waiting.
    if (ec || status.type() != std::filesystem::file_type::regular)
        return ReadResult::unreadable;
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return ReadResult::unreadable;
        const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad())
            return ReadResult::unreadable;
        lines = splitLines(data);
        return ReadResult::read;
    } catch (const std::exception&) {
        // The stream library reports some read errors by throwing.
        return ReadResult::unreadable;
    }
}

bool readLines(const std::filesystem::path& file, std::vector<std::string>& lines)
{
    return readFileLines(file, lines) == ReadResult::read;
}

bool writeLines(const std::filesystem::path& file, const std::vector<std::string>& lines)
{
    auto tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        const std::string data = joinLines(lines);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        // Brings a failed buffered write to light while the old file is still untouched; the
        // destructor would hide it.
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

bool appendBytes(const std::filesystem::path& file, std::string_view bytes)
{
    std::ofstream out;
    // Unbuffered: the bytes reach the file in one write call, never in pieces that a
    // killed process could leave half done.
    out.rdbuf()->pubsetbuf(nullptr, 0);
    // The buffer setting above must come before open, since libstdc++ ignores it on an open file.
    out.open(file, std::ios::binary | std::ios::app);
    if (!out)
        return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failing close sets failbit, so the result below covers it as well.
    out.close();
    return !out.fail();
}

bool appendLine(const std::filesystem::path& file, std::string_view line)
{
    std::string bytes;
    bytes.reserve(line.size() + 2);
    bytes += line;
    bytes += "\r\n";
    return appendBytes(file, bytes);
}

} // namespace text
