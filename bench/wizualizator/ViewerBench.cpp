// The viewer on an oven run of a million measurement lines (all switches on, one line
// a second, elapsed "Start" times wrapping every 24 h):
//  - opening it until the plot is drawn, against reading the same bytes from disk
//    (goal: under 2 s), and the peak memory meanwhile (goal: under 200 MB);
//  - 1 000 lines appended to it until they are drawn, against one plain redraw of the
//    same view (goal: under 1 s).
// Run offscreen; the file goes to a temporary folder that is removed afterwards. Each
// time is printed as measured by the clock on the wall and, in brackets, as processor
// time of this process: on a busy machine the first waits for the processor too.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>

#include "FileFollower.h"
#include "PlotView.h"
#include "ViewerWindow.h"

namespace {

constexpr int lines = 1000000;
constexpr int appended = 1000;

std::string measurementLine(long second)
{
    const long s = second % 86400; // the elapsed time as the station writes it
    const double heat = 20 + 280 * (1 - std::exp(-second / 20000.0));
    char buf[128];
    std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld   %.1f  %.1f  %.1f  %.1f    300.0  %.3f\r\n", s / 3600,
                  s / 60 % 60, s % 60, heat + (second % 7) * 0.1, heat - 1.5, heat + 0.8 - (second % 5) * 0.1,
                  heat - 3.2, 12 + second * 1e-6 + (second % 11) * 0.001);
    return buf;
}

bool writeLines(const QString& path, long from, long count, QIODevice::OpenMode mode)
{
    QFile f(path);
    if (!f.open(mode))
        return false;
    std::string chunk;
    for (long i = from; i < from + count; ++i) {
        chunk += measurementLine(i);
        if (chunk.size() > (1 << 20) || i + 1 == from + count) {
            if (f.write(chunk.data(), qint64(chunk.size())) != qint64(chunk.size()))
                return false;
            chunk.clear();
        }
    }
    return true;
}

// Reading the file's bytes from disk, as the viewer reads them: the least opening it
// can cost. The best of three.
double readFloor(const QString& path, double& cpu)
{
    double best = 1e9;
    cpu = 1e9;
    for (int round = 0; round < 3; ++round) {
        const std::clock_t c0 = std::clock();
        QElapsedTimer t;
        t.start();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        qint64 bytes = 0;
        while (!f.atEnd())
            bytes += f.read(4 << 20).size();
        best = std::min(best, t.nsecsElapsed() / 1e9);
        cpu = std::min(cpu, double(std::clock() - c0) / CLOCKS_PER_SEC);
        if (bytes != f.size())
            return -1;
    }
    return best;
}

// Resident memory of this process in MB: the peak ("VmHWM") or now ("VmRSS").
double memoryMb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith(key))
            return l.mid(int(qstrlen(key))).trimmed().split(' ').front().toDouble() / 1024;
    return -1;
}

void resetPeakMemory()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

struct Stopwatch {
    QElapsedTimer wall;
    std::clock_t cpu0 = 0;
    void start()
    {
        wall.start();
        cpu0 = std::clock();
    }
    double cpu() const { return double(std::clock() - cpu0) / CLOCKS_PER_SEC; }
};

struct Took {
    double wall = -1, cpu = -1;
};

// Runs the event loop until `done` holds after a drawing of the plot; the time taken
// since `start`, or -1 after a minute.
template <class Done>
Took untilDrawn(PlotView* plot, const Stopwatch& start, Done done)
{
    QEventLoop loop;
    Took took;
    const auto c = QObject::connect(plot, &PlotView::plotDrawn, &loop, [&] {
        if (done()) {
            took = {start.wall.nsecsElapsed() / 1e9, start.cpu()};
            loop.quit();
        }
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(c);
    return took;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pomiary.dan"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write("CzasProc.  T1     Tstr   T3     T4    Tx Odleg\xb3o\x9c\xe6\r\n") < 0)
            return 1;
    }
    if (!writeLines(path, 0, lines, QIODevice::Append))
        return 1;
    const double megabytes = QFile(path).size() / 1e6;
    double floorCpu = 0;
    const double floor = readFloor(path, floorCpu);

    ViewerWindow window;
    window.resize(1200, 800);
    window.show();
    const double before = memoryMb("VmRSS:");
    resetPeakMemory();
    PlotView* plot = window.plot();
    const std::size_t columns = 6;
    Stopwatch clock;
    clock.start();
    window.openFile(path);
    const Took open = untilDrawn(plot, clock, [&] {
        return !window.follower()->loading() && plot->pointCount() == std::size_t(lines) * columns;
    });
    const double peak = memoryMb("VmHWM:");

    // One plain redraw of the same view: what any change costs at least.
    clock.start();
    plot->viewport()->update();
    const Took redraw = untilDrawn(plot, clock, [] { return true; });

    clock.start();
    if (!writeLines(path, lines, appended, QIODevice::Append))
        return 1;
    const Took append = untilDrawn(plot, clock, [&] {
        return plot->pointCount() == std::size_t(lines + appended) * columns && plot->viewEnd() >= lines + appended - 1;
    });

    std::printf("file: %d lines, %.1f MB\n", lines, megabytes);
    std::printf("floor: reading its bytes from disk      %7.3f s (%.3f s)\n", floor, floorCpu);
    std::printf("open until the plot is drawn            %7.3f s (%.3f s)  ratio %.0f  (goal < 2 s)\n", open.wall,
                open.cpu, open.wall / floor);
    std::printf("peak memory while opening               %7.1f MB (before %.1f MB; goal < 200 MB)\n", peak, before);
    std::printf("floor: one redraw of the view           %7.3f s (%.3f s)\n", redraw.wall, redraw.cpu);
    std::printf("%d lines appended until drawn         %7.3f s (%.3f s)  ratio %.1f  (goal < 1 s)\n", appended,
                append.wall, append.cpu, append.wall / redraw.wall);
    return open.wall > 0 && append.wall > 0 ? 0 : 1;
}
