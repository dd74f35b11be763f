// Feeds arbitrary bytes to the program settings file reader, as the station reads
// "kelvprogconfig.txt" at start-up: split into lines, read over the controls' values.
// Checks the reader's promises (the TCP port, the least window height, an interval
// within a day, texts taken as they stand) and that writing what was read and reading
// it back gives the same settings.
#include "FuzzCheck.h"
#include "app/ProgramSettings.h"
#include "text/TextFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using fuzzcheck::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = text::splitLines(input);

    settings::ProgramSettings s;
    settings::applyDefaults(s, "/start", "http://127.0.0.1:8080/meas.html?idx=0");
    s.height = 600; // the window's own height: at least the least height already
    const settings::ProgramSettings before = s;
    settings::readProgramSettings(lines, s);

    check(s.tcpPort == settings::defaultTcpPort);
    check(s.intervalSeconds >= 0 && s.intervalSeconds < 24 * 3600);
    check(lines.size() < 23 || s.height >= settings::minimumWindowHeight);
    auto textLine = [&](std::size_t n, const std::string& value, const std::string& old) {
        check(value == (n <= lines.size() ? lines[n - 1] : old));
    };
    textLine(1, s.portName, before.portName);
    textLine(2, s.measurementDirectory, before.measurementDirectory);
    textLine(4, s.measurementFileName, before.measurementFileName);
    textLine(10, s.userName, before.userName);
    textLine(16, s.sensorAddress, before.sensorAddress);
    textLine(17, s.mainMarker, before.mainMarker);
    textLine(18, s.detailMarker, before.detailMarker);
    textLine(19, s.decimals, before.decimals);
    textLine(20, s.errorMarker, before.errorMarker);

    // Saved and read again over other values, the settings come back as they were.
    const std::vector<std::string> written = settings::composeProgramSettings(s);
    check(written.size() == static_cast<std::size_t>(settings::programLineCount));
    settings::ProgramSettings back;
    settings::readProgramSettings(text::splitLines(text::joinLines(written)), back);
    check(back == s);
    return 0;
}
