// The sensor page behind its hidden tab over a long series: the station connects to
// ncdt-sim at start-up (the browser tab then hides), measures the distance every second
// into its file, and leaves the page alone for --minutes (default 10). The browser
// engine slows a hidden page's timers: to one wake-up a second at once, to one a minute
// after five minutes. Printed: the page's own script rate (its value requests per
// minute, from the simulator's log) in the first and in the last minute, their ratio
// (goal: within 5 %), and how often the file repeats the distance of the line before
// (the value drifts, so every repeat is a stale reading), in all and in the last minute.
// Runs offscreen; checks nothing.
#include "app/Application.h"
#include "app/IntervalTimer.h"
#include "app/PressButton.h"
#include "app/StationStart.h"
#include "app/TForm1.h"
#include "sim/PageProcess.h"
#include "support/EventLoopWait.h"
#include "support/MeasurementWatch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWebEngineView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/Controls.h"

namespace {

int countLines(const QString& path, const QByteArray& holding)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    int n = 0;
    while (!f.atEnd())
        n += f.readLine().contains(holding) ? 1 : 0;
    return n;
}

// The distance of each measurement line: its last field.
std::vector<QByteArray> distances(const QString& path)
{
    std::vector<QByteArray> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty() || line.startsWith("CzasProc."))
            continue;
        out.push_back(line.mid(line.lastIndexOf(' ') + 1));
    }
    return out;
}

int repeatsIn(const std::vector<QByteArray>& values, std::size_t from)
{
    int n = 0;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < values.size(); ++i)
        n += values[i] == values[i - 1] ? 1 : 0;
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    useLoopbackEnvironment();
    int minutes = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) >= 2) {
            minutes = std::atoi(argv[++i]);
        } else {
            std::printf("usage: bench_hidden_page [--minutes N]   (N >= 2, default 10)\n");
            return 2;
        }
    }

    Application app(argc, argv);
    QTemporaryDir work;
    const QString requestLog = QDir(work.path()).filePath(QStringLiteral("requests.log"));
    simtest::PageProcess sim({QStringLiteral("--refresh"), QStringLiteral("200"), QStringLiteral("--log"), requestLog});
    StationStart start;
    if (sim.address.isEmpty() || !start.valid() || !work.isValid()) {
        std::fprintf(stderr, "bench_hidden_page: ncdt-sim or the folders did not start\n");
        return 1;
    }
    settings::ProgramSettings s = StationStart::quiet(work.path());
    s.readDistance = true;
    s.sensorAddress = sim.address.toStdString();
    s.intervalSeconds = 1;
    s.timeFormat = 2;
    s.measurementFileName = "hidden.dan";
    if (!start.writeSettings(s)) {
        std::fprintf(stderr, "bench_hidden_page: the settings file could not be written\n");
        return 1;
    }
    const std::unique_ptr<TForm1> form = start.open();
    MeasurementWatch watch(*form);
    form->show();
    // Start-up connects to the page and hides the browser's tab.
    if (!runUntil([&] { return !control<IntervalTimer>(*form, "Timer3")->isEnabled(); }, 30000) ||
        control<QWebEngineView>(*form, "WebBrowser1")->isVisible()) {
        std::fprintf(stderr, "bench_hidden_page: the sensor page did not load behind its hidden tab\n");
        return 1;
    }
    const QString dataFile = QDir(work.path()).filePath(QStringLiteral("hidden.dan"));
    control<PressButton>(*form, "ToolButton17")->click();

    std::printf("bench_hidden_page: %d minutes, a measurement every second, the page's script asking every "
                "200 ms behind the hidden tab\n", minutes);
    std::fflush(stdout);
    const auto began = std::chrono::steady_clock::now();
    std::vector<int> requestsAt{countLines(requestLog, " GET /value")};
    std::size_t linesBeforeLastMinute = 0;
    for (int m = 1; m <= minutes; ++m) {
        runUntil([&] { return std::chrono::steady_clock::now() - began >= std::chrono::minutes(m); },
                 70 * 1000);
        requestsAt.push_back(countLines(requestLog, " GET /value"));
        const auto values = distances(dataFile);
        if (m == minutes - 1)
            linesBeforeLastMinute = values.size();
        std::printf("  minute %2d: %4d page requests, %zu lines in the file, %d repeated distances\n", m,
                    requestsAt[std::size_t(m)] - requestsAt[std::size_t(m) - 1], values.size(), repeatsIn(values, 0));
        std::fflush(stdout);
    }
    control<QToolButton>(*form, "ToolButton10")->click();
    runUntil([&] { return watch.settled(); }, 10000);

    const int first = requestsAt[1] - requestsAt[0];
    const int last = requestsAt.back() - requestsAt[requestsAt.size() - 2];
    const auto values = distances(dataFile);
    const double ratio = first > 0 ? double(last) / first : 0.0;
    std::printf("page script rate: first minute %d/min (floor), last minute %d/min, ratio %.3f (goal 0.95 to 1.05): %s\n",
                first, last, ratio, ratio >= 0.95 && ratio <= 1.05 ? "met" : "NOT met");
    std::printf("distance repeated from the line before: %d of %zu lines in all, %d of %zu in the last minute\n",
                repeatsIn(values, 0), values.size(), repeatsIn(values, linesBeforeLastMinute),
                values.size() - linesBeforeLastMinute);
    return 0;
}
