// Periodic measurement of the real main window against kx350-sim at 4800 baud (paced
// replies), polling the unit every second:
//  (a) the period of Timer2's measurements: p99 and worst |period - interval| / interval
//      (target p99 <= 0.5 %), ticks skipped, and whether two measurements overlapped;
//  (b) tick to line in the measurement file, as a ratio to a bare poll exchange timed
//      in the same run (target <= 1.10).
// Argument: the length of the series in seconds (default 60). Prints the figures; never
// fails.
#include "../BenchStats.h"
#include "app/DirectoryTree.h"
#include "app/LineMemo.h"
#include "app/Application.h"
#include "app/IntervalTimer.h"
#include "app/PressButton.h"
#include "app/TForm1.h"
#include "controller/ControllerLink.h"
#include "sim/SimProcess.h"
#include "support/EventLoopWait.h"
#include "support/MeasurementWatch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include "support/Controls.h"

using Clock = std::chrono::steady_clock;

using bench::ms;
using bench::percentile;

namespace {



double median(std::vector<double> v)
{
    return percentile(std::move(v), 0.5);
}

int fileLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return static_cast<int>(f.readAll().count("\r\n"));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    constexpr int intervalMs = 1000;

    simtest::SimProcess sim({"--modules", "0"}, true); // paced at 4800 baud
    QTemporaryDir dir;
    if (!sim.started() || !dir.isValid()) {
        std::printf("kx350-sim did not start\n");
        return 0;
    }

    TForm1 form;
    MeasurementWatch watch(form);
    for (IntervalTimer* timer : {control<IntervalTimer>(form, "Timer1"), control<IntervalTimer>(form, "Timer2"), control<IntervalTimer>(form, "Timer3")})
        timer->setEnabled(false);
    control<LineMemo>(form, "Memo2")->clear();
    control<QComboBox>(form, "ComboBox1")->setEditText(QString::fromStdString(sim.link()));
    control<DirectoryTree>(form, "DirectoryListBox1")->setDirectory(dir.path());
    control<QLineEdit>(form, "Edit2")->setText(QStringLiteral("bench.dan"));
    control<QCheckBox>(form, "CheckBox1")->setChecked(true);
    control<QCheckBox>(form, "CheckBox3")->setChecked(true);
    control<QCheckBox>(form, "CheckBox6")->setChecked(false);
    control<QCheckBox>(form, "CheckBox8")->setChecked(true);
    control<QComboBox>(form, "ComboBox4")->setCurrentIndex(0);
    control<QTimeEdit>(form, "DateTimePicker1")->setTime(QTime(0, 0, 1));
    form.show();

    // Measurement k (0: the one Start takes, then one per tick) starts at starts[k]
    // and is in the file at ends[k].
    std::vector<Clock::time_point> ticks, starts, ends;
    QObject::connect(control<IntervalTimer>(form, "Timer2"), &IntervalTimer::timeout, [&] { ticks.push_back(Clock::now()); });
    QObject::connect(&form, &TForm1::measurementTaken, [&] { ends.push_back(Clock::now()); });

    starts.push_back(Clock::now());
    control<PressButton>(form, "ToolButton17")->click();
    runUntil([&] { return static_cast<int>(ticks.size()) >= seconds; }, (seconds + 10) * 1000);
    control<QToolButton>(form, "ToolButton10")->click();
    runUntil([&] { return watch.settled(); }, 10000);
    starts.insert(starts.end(), ticks.begin(), ticks.end());

    const size_t measured = ends.size();
    const size_t skipped = starts.size() - std::min(starts.size(), measured);
    int overlaps = 0;
    std::vector<double> tickToLine;
    for (size_t k = 0; k < measured && k < starts.size(); ++k) {
        if (k + 1 < starts.size() && ends[k] > starts[k + 1])
            ++overlaps;
        if (k > 0)
            tickToLine.push_back(ms(ends[k] - starts[k]));
    }
    std::vector<double> deviation;
    for (size_t k = 1; k < ticks.size(); ++k)
        deviation.push_back(std::fabs(ms(ticks[k] - ticks[k - 1]) - intervalMs) / intervalMs);

    // Bare poll exchanges, the same unit and port, one at a time.
    std::vector<double> polls;
    for (int i = 0; i < 30; ++i) {
        bool done = false;
        const auto t0 = Clock::now();
        form.link().pollController([&] { done = true; });
        if (!runUntil([&] { return done; }, 10000))
            break;
        polls.push_back(ms(Clock::now() - t0));
    }

    std::printf("series of %d s at %d ms against kx350-sim at 4800 baud: %zu ticks, %zu measurements "
                "(%zu skipped ticks), %d overlapping\n",
                seconds, intervalMs, ticks.size(), measured, skipped, overlaps);
    std::printf("  file lines %d (header + measurements)\n", fileLines(dir.filePath(QStringLiteral("bench.dan"))));
    std::printf("period deviation |period - interval| / interval: p99 %.3f %%, worst %.3f %%, target p99 <= 0.5 %%\n",
                100 * percentile(deviation, 0.99), 100 * percentile(deviation, 1.0));
    const double line = median(tickToLine), poll = median(polls);
    std::printf("tick to line in the file: median %.1f ms (worst %.1f); bare poll exchange median %.1f ms\n", line,
                percentile(tickToLine, 1.0), poll);
    std::printf("tick to line / poll exchange: %.3f, target <= 1.10\n", poll > 0 ? line / poll : 0.0);
    return 0;
}
