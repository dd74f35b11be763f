// The station's long run: does a day of periodic measurement keep memory flat?
//
// The real main window (offscreen) starts in a temporary start directory whose settings
// file names kx350-sim as the port, a temporary measurement directory and the measurement
// file, with the unit polled and the distance sensor off. kx350-sim runs unpaced and fast
// (--speed 1000) with three WS72 modules sending every 5 simulated seconds, so nearly
// every poll reply carries module lines: they go to the transmission log Memo4, as
// records to the editor Memo2 and to the .wsd file. Start is pressed as the operator
// does; the bench then shortens Timer2's interval to a millisecond, so the series runs
// as fast as the link allows (ticks that fall during a measurement are skipped, as at
// any interval). 86 400 measurements stand for 24 h of measuring every second.
//
// Printed every --report-every measurements and at the end: measurements done, elapsed
// time, resident memory (VmRSS) now and at the floor, their ratio (at the end also the
// highest ratio of the reports), its anonymous part, the heap in use and held by the
// allocator (a leak grows the first, fragmentation only the second), open descriptors,
// the lines and characters of Memo1, Memo2 and Memo4, the sizes of the measurement file
// and the .wsd file. The floor is taken once the warm-up is over: at least --warmup
// measurements and Memo2 and Memo4 filled to their line limits, since filling them is
// growth by design. Goal: flat, ratio <= 1.10 from the floor to the end. The editors'
// text buffers of some MB are reallocated as they turn over; with glibc's moving mmap
// threshold they stayed in its pools and resident memory crept up while the heap in use
// stayed put, which is why Application fixes that threshold.
//
// Options:
//   --cycles N        measurements in all (default 86400)
//   --report-every N  measurements between two reports (default 5000)
//   --warmup N        measurements before the floor may be taken (default 500)
//   --every N         every N-th measurement (and module line) to the files (default 1)
//   --editor-lines N  Memo2's line limit, 1 to 9999 (default 9999, the largest)
// Prints the figures; never fails. Unix only (the simulator is a pseudo-terminal).
#include "app/LineMemo.h"
#include "app/Application.h"
#include "app/IntervalTimer.h"
#include "app/PressButton.h"
#include "app/StationStart.h"
#include "app/TForm1.h"
#include "app/UpDown.h"
#include "controller/ControllerLink.h"
#include "sim/SimProcess.h"
#include "support/EventLoopWait.h"
#include "support/MeasurementWatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#ifdef __GLIBC__
#include <malloc.h>
#include "support/Controls.h"
#endif

using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    long cycles = 86400;
    long reportEvery = 5000;
    long warmup = 500;
    int every = 1;
    int editorLines = 9999;
};

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const char* name = argv[i];
        if (i + 1 >= argc)
            return false;
        const long value = std::strtol(argv[++i], nullptr, 10);
        if (value < 1)
            return false;
        if (!std::strcmp(name, "--cycles"))
            o.cycles = value;
        else if (!std::strcmp(name, "--report-every"))
            o.reportEvery = value;
        else if (!std::strcmp(name, "--warmup"))
            o.warmup = value;
        else if (!std::strcmp(name, "--every"))
            o.every = static_cast<int>(std::min(value, 100L));
        else if (!std::strcmp(name, "--editor-lines"))
            o.editorLines = static_cast<int>(std::min(value, 9999L));
        else
            return false;
    }
    return true;
}

// A field of /proc/self/status in kB ("VmRSS"), 0 when unreadable.
long statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return 0;
}

// The allocator's figures in kB: what the program's allocations hold now, and what the
// allocator holds from the system (in use and free); resident memory also counts pages
// freed into its pools. -1 where they cannot be asked.
struct HeapKb {
    long inUse = -1;
    long held = -1;
};

HeapKb heapKb()
{
    HeapKb kb;
#ifdef __GLIBC__
    const struct mallinfo2 m = mallinfo2();
    kb.inUse = static_cast<long>((m.uordblks + m.hblkhd) / 1024);
    kb.held = static_cast<long>((m.arena + m.hblkhd) / 1024);
#endif
    return kb;
}

long openDescriptors()
{
    return static_cast<long>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

QString memoFigures(const LineMemo* memo)
{
    const QString limit = memo->maxLines() > 0 ? QStringLiteral("/%1").arg(memo->maxLines()) : QString();
    return QStringLiteral("%1 %2%3 lines %4 chars")
        .arg(memo->objectName())
        .arg(memo->lineCount())
        .arg(limit)
        .arg(memo->document()->characterCount());
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    Options o;
    if (!parse(argc, argv, o)) {
        std::printf("usage: bench_soak [--cycles N] [--report-every N] [--warmup N] [--every N] "
                    "[--editor-lines N]\n");
        return 2;
    }

    simtest::SimProcess sim({"--speed", "1000", "--modules", "3", "--module-interval", "5", "--turnaround", "1"});
    StationStart start;
    QTemporaryDir measurements;
    if (!sim.started() || !start.valid() || !measurements.isValid()) {
        std::printf("kx350-sim or the temporary folders did not start\n");
        return 0;
    }
    const QString fileName = QStringLiteral("soak.dan");
    settings::ProgramSettings s = StationStart::quiet(measurements.path());
    s.portName = sim.link();
    s.measurementFileName = text::fromQt(fileName);
    s.pollController = true;
    s.intervalSeconds = 1;
    s.everyNth = o.every;
    s.editorLineLimit = o.editorLines;
    s.timeFormat = 0; // the unit's clock
    if (!start.writeSettings(s)) {
        std::printf("the settings file could not be written\n");
        return 0;
    }
    const std::unique_ptr<TForm1> form = start.open();
    MeasurementWatch watch(*form);
    form->show();
    const QString dataFile = QDir(measurements.path()).filePath(fileName);
    const QString wsdFile = dataFile + QStringLiteral(".wsd");

    long done = 0, moduleLines = 0, floorKb = 0, heapFloorKb = 0, floorAt = 0, highestKb = 0;
    const auto began = Clock::now();
    auto lastTaken = began;
    QObject::connect(&form->link(), &ControllerLink::logLine, [&](const QString& line) {
        if (line.startsWith(QStringLiteral("WS72")))
            ++moduleLines;
    });

    auto report = [&](const char* what) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
        const long rss = statusKb("VmRSS");
        std::printf("%s %ld measurements (%ld module lines) in %.0f s (%.0f/s): VmRSS %ld kB", what, done,
                    moduleLines, elapsed, elapsed > 0 ? static_cast<double>(done) / elapsed : 0.0, rss);
        if (floorKb > 0) {
            highestKb = std::max(highestKb, rss);
            std::printf(", floor %ld kB at %ld, ratio %.3f", floorKb, floorAt, static_cast<double>(rss) / floorKb);
        }
        else
            std::printf(", floor not taken yet");
        const HeapKb heap = heapKb();
        std::printf(", anonymous %ld kB, heap in use %ld kB of %ld kB held, %ld descriptors\n"
                    "  %s; %s; %s; %s %lld B; .wsd %lld B\n",
                    statusKb("RssAnon"), heap.inUse, heap.held, openDescriptors(),
                    qPrintable(memoFigures(control<LineMemo>(*form, "Memo1"))), qPrintable(memoFigures(control<LineMemo>(*form, "Memo2"))),
                    qPrintable(memoFigures(control<LineMemo>(*form, "Memo4"))), qPrintable(fileName), QFileInfo(dataFile).size(),
                    QFileInfo(wsdFile).size());
        std::fflush(stdout);
    };
    auto full = [](const LineMemo* memo, int limit) { return memo->lineCount() >= limit; };

    bool stalled = false;
    QObject::connect(form.get(), &TForm1::measurementTaken, [&] {
        ++done;
        lastTaken = Clock::now();
        if (floorKb == 0 && done >= o.warmup && full(control<LineMemo>(*form, "Memo2"), control<UpDown>(*form, "UpDown2")->position()) &&
            full(control<LineMemo>(*form, "Memo4"), control<LineMemo>(*form, "Memo4")->maxLines())) {
            floorKb = statusKb("VmRSS");
            heapFloorKb = heapKb().inUse;
            floorAt = done;
            report("floor:");
        }
        if (done >= o.cycles)
            control<QToolButton>(*form, "ToolButton10")->click();
        else if (done % o.reportEvery == 0)
            report("at");
    });

    std::printf("soak: %ld measurements against kx350-sim (3 modules, unpaced, speed 1000), files every %d "
                "measurement(s), editor limit %d\n",
                o.cycles, o.every, control<UpDown>(*form, "UpDown2")->position());
    std::fflush(stdout);
    control<PressButton>(*form, "ToolButton17")->click();
    control<IntervalTimer>(*form, "Timer2")->setInterval(1);
    // Only a hang ends the run early: no measurement for 30 s.
    runUntil([&] {
        stalled = Clock::now() - lastTaken > std::chrono::seconds(30);
        return done >= o.cycles || stalled;
    }, std::numeric_limits<int>::max());
    if (stalled) {
        std::printf("no measurement for 30 s: stopped\n");
        control<QToolButton>(*form, "ToolButton10")->click();
    }
    runUntil([&] { return watch.settled(); }, 10000);

    report("end:");
    const long rss = statusKb("VmRSS");
    if (floorKb == 0) {
        std::printf("resident memory: no floor, the run ended before the warm-up did (%ld measurements)\n", done);
        return 0;
    }
    std::printf("resident memory end / floor: %.3f (the highest of the reports %.3f), target <= 1.10 (floor after "
                "%ld measurements)\n",
                static_cast<double>(rss) / floorKb, static_cast<double>(highestKb) / floorKb, floorAt);
    if (heapFloorKb > 0)
        std::printf("heap in use end / floor: %.3f\n", static_cast<double>(heapKb().inUse) / heapFloorKb);
    return 0;
}
