// Cost of logging one measurement line as the station does it: into the editor at its
// 9999-line limit (the oldest line dropping out) and appended to the measurement file
// (opened, one write, closed). Measured over the first 10^3 lines and over the 10^3
// lines up to the 10^6th of one run; their ratio should stay flat (target <= 1.2). The
// ratio is taken on processor time, which other programs on the machine disturb less
// than the wall clock; both are printed. Argument: the number of lines (default 10^6).
// Prints the figures; never fails.
#include "app/EditorBound.h"
#include "app/LineMemo.h"
#include "acquisition/MeasurementFile.h"

#include <QApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int editorLimit = 9999;
constexpr long window = 1000; // lines timed up to each mark

std::string lineNo(long i)
{
    // A measurement line of the usual length, different every time.
    char b[96];
    std::snprintf(b, sizeof b, "%02ld:%02ld:%02ld 352.4  341.0  67.1  33.9    350.0  %ld.%03ld", i / 3600 % 24,
                  i / 60 % 60, i % 60, i % 100, i % 1000);
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    long total = 1000000;
    if (argc > 1)
        total = std::max(2000L, std::atol(argv[1]));

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::printf("no temporary folder\n");
        return 0;
    }
    LineMemo editor(QStringLiteral("Memo2"));
    editor.resize(480, 520);
    editor.show();
    QStringList full;
    for (int i = 0; i < editorLimit; ++i)
        full << QString::fromStdString(lineNo(i));
    editor.setLines(full);
    QApplication::processEvents();

    measurement::FileLogSettings settings;
    settings.directory = dir.path().toStdString();
    settings.fileName = "bench.dan";
    const measurement::Sources sources{true, true, true};
    int countdown = 0;

    // The lines up to each mark are timed in chunks of 100 (each with one pass of the
    // event loop, where the editor repaints); the fastest chunk of a mark is the figure
    // least disturbed by other programs on the machine.
    const std::vector<long> marks = {window, total};
    constexpr long chunk = 100;
    std::vector<std::vector<double>> cpuUs(marks.size()), wallUs(marks.size());
    Clock::time_point wallStart;
    std::clock_t cpuStart = 0;
    auto markOf = [&](long i) {
        for (size_t k = 0; k < marks.size(); ++k)
            if (i > marks[k] - window && i <= marks[k])
                return static_cast<int>(k);
        return -1;
    };
    records::RecordWriter writer;
    for (long i = 1; i <= total; ++i) {
        const int mark = markOf(i);
        if (i % chunk == 1) {
            wallStart = Clock::now();
            cpuStart = std::clock();
            QApplication::processEvents(); // the window repaints between measurements
        }
        const std::string line = lineNo(i);
        appendBounded(&editor, line, editorLimit);
        const auto r = measurement::logToFile(line, sources, settings, countdown, writer);
        if (!r.report.lineWritten) {
            std::printf("append failed at line %ld\n", i);
            return 0;
        }
        if (i % chunk == 0 && mark >= 0) {
            cpuUs[mark].push_back(1e6 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC / chunk);
            wallUs[mark].push_back(std::chrono::duration<double, std::micro>(Clock::now() - wallStart).count() / chunk);
        }
    }
    if (editor.lineCount() != editorLimit) {
        std::printf("editor holds %d lines, expected %d\n", editor.lineCount(), editorLimit);
        return 0;
    }
    auto fastest = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    auto middle = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("logged line (editor at %d lines + file append), per line over the %ld lines up to:\n", editorLimit,
                window);
    for (size_t k = 0; k < marks.size(); ++k)
        std::printf("  line %ld: fastest chunk %.1f us processor time (median %.1f), %.1f us wall clock (median %.1f)\n",
                    marks[k], fastest(cpuUs[k]), middle(cpuUs[k]), fastest(wallUs[k]), middle(wallUs[k]));
    std::printf("cost ratio line %ld / line %ld: %.3f (wall clock %.3f), target <= 1.2\n", marks[1], marks[0],
                fastest(cpuUs[1]) / fastest(cpuUs[0]), fastest(wallUs[1]) / fastest(wallUs[0]));
    return 0;
}
