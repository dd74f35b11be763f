/*
 * Couples reading and writing through one list of names: read() adds the names it found unreadable
 * and write() refuses those, so both must go through the same object, reading first.
 */
#include "app/SettingsFiles.h"

#include "app/ProgramSettings.h"
#include "text/Cp1250.h"

#include <algorithm>
#include <cstring>

namespace settings {

namespace {
std::string cp(const char* utf8)
{
    return text::utf8ToCp1250(utf8);
}
} // namespace

SettingsFiles::Read SettingsFiles::read(const std::filesystem::path& startDirectory, const char* name)
{
    Read r;
    r.result = text::readFileLines(startDirectory / name, r.lines);
    if (r.result == text::ReadResult::unreadable) {
        // Each name is kept once however often the file is read, and is not taken off again, so a
        // later successful read does not lift the refusal in write().
        if (std::find(unreadable.begin(), unreadable.end(), name) == unreadable.end())
            unreadable.push_back(name);
        r.message = cp("Nie można odczytać pliku: ") + name;
    } else if (r.result == text::ReadResult::missing && std::strcmp(name, editorFileName) != 0) {
        r.message = cp("Nie znaleiono pliku: ") + name;
    }
    return r;
}

std::string SettingsFiles::write(const std::filesystem::path& startDirectory, const char* name,
                                 const std::vector<std::string>& lines) const
{
    if (std::find(unreadable.begin(), unreadable.end(), name) != unreadable.end())
        return cp("Nie można było odczytać pliku: ") + name + ", pozostawiono go bez zmian.";
    // Through a temporary file: a failure keeps the old file whole.
    if (!text::writeLines(startDirectory / name, lines))
        return cp("Nie można zapisać pliku: ") + name;
    return {};
}

std::string SettingsFiles::failureText(const std::vector<std::string>& failures)
{
    std::string text;
    // The line break goes before each failure except the first, so two failures give two lines
    // with no break at the end.
    for (const std::string& failure : failures)
        text += (text.empty() ? "" : "\n") + failure;
    return text;
}

} // namespace settings
