// The measurement file when the disk fills in the middle of a series and room comes
// back: the real main window (offscreen) measures every second, each line to the
// measurement file in a temporary directory; for a minute in the middle the file
// layer under the record writer behaves as a full disk does (an append takes what
// still fits, 10 bytes, and fails for want of room; the bytes really reach the file,
// so a cut line would stay if the writer did not undo it), then room returns.
//
// Each measurement carries its own number (as the distance column, from the simulated
// sensor page's value switch), so the file can be checked line by line. Printed at the end:
//   lines measured / in the file / cut / lost / written twice   (goal: all measured in
//                                                                the file, 0 / 0 / 0)
//   the longest stall of the window's event loop during the full disk and after it,
//   against the floor: the same window before the disk filled    (goal <= 20 ms)
//   the time from room returning to the last waiting line written (goal <= one interval)
//
// Options:
//   --minutes M   length of the series (default 10); the disk is full for 60 s in the
//                 middle, or a third of the series when that is shorter
#include "FaultScenario.h"

#include "acquisition/FileLayer.h"
#include "app/Application.h"
#include "app/RecordFiles.h"
#include "support/Loopback.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace {

using namespace faultsuite;

constexpr double stallGoalMs = 20;
constexpr int intervalMs = 1000;

// The system's files, with a disk that can be made full: then an append takes only
// the bytes that still fit and fails.
class FillableDisk : public records::SystemFiles {
public:
    bool full = false;
    std::size_t tail = 10; // what a full disk still takes of the next append
    records::Fault append(const std::filesystem::path& file, std::string_view bytes) override
    {
        if (!full)
            return SystemFiles::append(file, bytes);
        SystemFiles::append(file, bytes.substr(0, std::min(tail, bytes.size())));
        return records::Fault::noRoom;
    }
};

// The number a line ends with (its distance column, written with decimals).
long numberOf(const QByteArray& line, bool* ok = nullptr)
{
    return long(QString::fromLatin1(line.trimmed()).section(QLatin1Char(' '), -1).toDouble(ok));
}

} // namespace

int main(int argc, char** argv)
{
    double minutes = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc)
            minutes = std::atof(argv[++i]);
        else {
            std::fprintf(stderr, "usage: bench_disk_full [--minutes M]\n");
            return 2;
        }
    }
    const qint64 totalMs = qint64(minutes * 60000);
    const qint64 fullMs = std::min<qint64>(60000, totalMs / 3);
    const qint64 fullFrom = (totalMs - fullMs) / 2;

    useLoopbackEnvironment();
    Application app(argc, argv);
    QTemporaryDir home;
    if (!home.isValid() || !QDir::setCurrent(home.path())) {
        std::fprintf(stderr, "bench_disk_full: no temporary directory\n");
        return 1;
    }

    Outcome out;
    faultsuite::Station st(out);
    FillableDisk disk;
    st.form->useRecordFileLayer(&disk);
    st.useUnit({});
    control<QCheckBox>(*st.form, "CheckBox6")->setChecked(true);
    // Each line ends with its number: the simulated sensor holds it as its distance,
    // and after each measurement its value switch moves it on to the next.
    QTemporaryDir controlDir;
    const QString controlFifo = controlDir.filePath(QStringLiteral("control"));
    simtest::PageProcess sensor({QStringLiteral("--hold"), QStringLiteral("1"), QStringLiteral("--refresh"),
                                 QStringLiteral("100"), QStringLiteral("--control"), controlFifo});
    if (sensor.address.isEmpty() || !st.connectSensor(sensor.address)) {
        std::fprintf(stderr, "bench_disk_full: the simulated sensor page did not load\n");
        return 1;
    }
    QFile valueSwitch(controlFifo);
    if (!valueSwitch.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "bench_disk_full: cannot open the sensor's control FIFO\n");
        return 1;
    }
    int number = 1;
    QObject::connect(st.form.get(), &TForm1::measurementTaken, st.form.get(), [&] {
        ++number;
        valueSwitch.write("value " + QByteArray::number(number) + '\n');
        valueSwitch.flush();
    });

    std::printf("series at 00:01 for %.1f min, the disk full from %.0f s for %.0f s\n", minutes, fullFrom / 1000.0,
                fullMs / 1000.0);
    std::fflush(stdout);

    QElapsedTimer clock;
    std::optional<qint64> roomBack, caughtUp;
    std::size_t mostWaiting = 0;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        mostWaiting = std::max(mostWaiting, st.form->recordFiles().waitingLines());
        if (st.phase == healthy && now >= fullFrom) {
            disk.full = true;
            st.enter(fault);
        } else if (st.phase == fault && now >= fullFrom + fullMs) {
            disk.full = false;
            roomBack = now;
            st.enter(cleared);
        }
        if (roomBack && !caughtUp && st.form->recordFiles().waitingLines() == 0)
            caughtUp = now;
    });
    clock.start();
    watch.start();
    st.startSeries();
    st.wait([&] { return clock.elapsed() >= totalMs && caughtUp; }, int(totalMs + 120000), "the end of the series");
    watch.stop();
    st.endSeries();

    // The file, line by line, against the numbers measured.
    const QList<QByteArray> raw = out.file.split('\n');
    int cut = 0;
    std::map<long, int> seen;
    for (qsizetype i = 1; i < raw.size(); ++i) { // the header first
        const QByteArray& l = raw[i];
        if (i + 1 == raw.size()) {
            cut += l.isEmpty() ? 0 : 1; // text after the last line end
            break;
        }
        if (!l.endsWith('\r') || l.count('\r') != 1) {
            ++cut;
            continue;
        }
        bool ok = false;
        const long n = numberOf(l, &ok);
        if (ok)
            ++seen[n];
        else
            ++cut;
    }
    // Against the numbers the measurements carried: should the page have been late with
    // a new number, two lines carry the same one, and the file must hold it twice.
    std::map<long, int> taken;
    for (const Observation& o : out.lines)
        ++taken[numberOf(o.line.toLatin1())];
    const long measured = long(out.lines.size());
    long inFile = 0, lost = 0, twice = 0;
    for (const auto& [n, count] : taken) {
        const auto it = seen.find(n);
        const int written = it == seen.end() ? 0 : it->second;
        lost += std::max(0, count - written);
        twice += std::max(0, written - count);
    }
    for (const auto& [n, count] : seen) {
        inFile += count;
        twice += taken.count(n) ? 0 : count;
    }
    bool inOrder = true;
    long last = 0;
    for (qsizetype i = 1; i + 1 < raw.size(); ++i) {
        const long n = numberOf(raw[i]);
        inOrder = inOrder && n >= last;
        last = n;
    }

    std::printf("lines measured %ld / in the file %ld / cut %d / lost %ld / written twice %ld  (%s, %zu numbers, most "
                "waiting %zu)\n",
                measured, inFile, cut, lost, twice, inOrder ? "in order" : "NOT in order", taken.size(), mostWaiting);
    const Stall floor = out.longestStall[healthy];
    for (const auto& [phase, what] : {std::pair{fault, "disk full"}, std::pair{cleared, "room back"}}) {
        const Stall s = out.longestStall[phase];
        std::printf("longest stall, %-10s %7.1f ms (working %.1f), floor %.1f ms, ratio %.2f  %s\n", what, s.ms,
                    s.busyMs, floor.ms, floor.ms > 0 ? s.ms / floor.ms : 0.0, s.ms <= stallGoalMs ? "met" : "NOT met");
    }
    if (roomBack && caughtUp)
        std::printf("room back to the last waiting line written: %lld ms against an interval of %d ms  %s\n",
                    caughtUp.value() - roomBack.value(), intervalMs,
                    caughtUp.value() - roomBack.value() <= intervalMs ? "met" : "NOT met");
    if (!out.failure.isEmpty())
        std::printf("story: %s\n", out.failure.toLocal8Bit().constData());
    return 0;
}
