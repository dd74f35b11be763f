#pragma once
// The policy of the three settings files in the start directory, without the window:
// start-up reads each and says what it could not, shutdown writes each through a
// temporary file and a rename. A file that is there but cannot be read (no permission,
// a folder of its name) is not a missing one: the run goes on with the defaults, and
// the file is left as it is at close, so the operator's settings in it are not lost.
// Texts are Windows-1250, as the panel and the boxes show them.
#include "text/TextFile.h"

#include <filesystem>
#include <string>
#include <vector>

namespace settings {

class SettingsFiles {
public:
    struct Read {
        text::ReadResult result = text::ReadResult::missing;
        std::vector<std::string> lines;
        // For the message panel, empty for none: "Nie można odczytać pliku: <name>" for
        // an unreadable file, "Nie znaleiono pliku: <name>" for a missing program or
        // regulation file (the editor's file is only there when it was kept).
        std::string message;
    };
    // One settings file (programFileName, regulationFileName, editorFileName) of the
    // start directory read.
    Read read(const std::filesystem::path& startDirectory, const char* name);

    // Writes `lines` into the file, through a temporary file and a rename; what went
    // wrong, for the closing box, or empty when it was written. A file that could not
    // be read at start-up is left alone and says so.
    std::string write(const std::filesystem::path& startDirectory, const char* name,
                      const std::vector<std::string>& lines) const;

    // The closing box's text: one line for each file not written.
    static std::string failureText(const std::vector<std::string>& failures);

private:
    std::vector<std::string> unreadable; // there but not read: kept at close
};

} // namespace settings
