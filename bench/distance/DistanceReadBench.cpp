// How long the station takes to read the distance from the live sensor page: from a
// single measurement's press to its line logged, with the distance as the only source
// (the page ncdt-sim serves, its script refreshing the value), set against a floor
// measured in the same run: a bare script call on the same page that returns a constant. The two
// are interleaved, so both meet the same load. Goal: p99 of a reading under one 10 ms
// tick of the connection timer. Runs offscreen; prints figures, checks nothing.
#include "../BenchStats.h"
#include "app/Application.h"
#include "app/IntervalTimer.h"
#include "app/LabeledEdit.h"
#include "app/TForm1.h"
#include "support/ScriptedQuestions.h"
#include "sim/PageProcess.h"
#include "support/Loopback.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>
#include "support/Controls.h"

using bench::percentile;

namespace {


// Waits in a local loop (this is a driver, not the station) until `done` or `ms`.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

} // namespace

int main(int argc, char** argv)
{
    useLoopbackEnvironment();
    const int readings = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    const int warmUp = 20;

    Application app(argc, argv);
    QTemporaryDir dir;
    simtest::PageProcess sim({QStringLiteral("--refresh"), QStringLiteral("100")});
    if (sim.address.isEmpty()) {
        std::fprintf(stderr, "bench_distance: ncdt-sim did not start\n");
        return 1;
    }
    const QString address = sim.address;

    // Started in the temporary directory: its settings files and local page are there.
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    TForm1 form;
    QDir::setCurrent(before);
    for (IntervalTimer* timer : {control<IntervalTimer>(form, "Timer1"), control<IntervalTimer>(form, "Timer2"), control<IntervalTimer>(form, "Timer3")})
        timer->setEnabled(false);
    control<QCheckBox>(form, "CheckBox1")->setChecked(false);
    bool asked = false;
    auto scripted = std::make_unique<ScriptedQuestions>();
    scripted->onAsk = [&asked](const Question&, std::function<void(bool)>) { asked = true; };
    form.setQuestions(std::move(scripted));
    control<QCheckBox>(form, "CheckBox3")->setChecked(false); // the distance alone
    control<QCheckBox>(form, "CheckBox6")->setChecked(true);
    control<LabeledEdit>(form, "LabeledEdit3")->setText(address);
    control<QPushButton>(form, "Button5")->click();
    if (!waitFor([&] { return !control<IntervalTimer>(form, "Timer3")->isEnabled(); }, 20000) || asked) {
        std::fprintf(stderr, "bench_distance: the sensor page did not load\n");
        return 1;
    }

    std::vector<double> bare, page; // ms
    bool failed = false;
    QEventLoop loop;
    QElapsedTimer t;
    int round = 0;
    std::function<void()> next = [&] {
        if (round == warmUp + readings) {
            loop.quit();
            return;
        }
        const bool kept = round >= warmUp;
        ++round;
        t.start();
        control<QWebEngineView>(form, "WebBrowser1")->page()->runJavaScript(QStringLiteral("1"), [&, kept](const QVariant&) {
            if (kept)
                bare.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
            t.start();
            // A single measurement of the distance alone: its line is logged once the
            // reading is in.
            auto taken = std::make_shared<QMetaObject::Connection>();
            *taken = QObject::connect(&form, &TForm1::measurementTaken, &form, [&, kept, taken](const QString& line) {
                QObject::disconnect(*taken);
                if (kept)
                    page.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
                bool number = false;
                line.section(QLatin1Char(' '), -1).toDouble(&number);
                failed = failed || !number;
                QTimer::singleShot(0, next);
            });
            control<QToolButton>(form, "ToolButton12")->click();
        });
    };
    QTimer::singleShot(0, next);
    loop.exec();
    sim.stop();

    const double bareMedian = percentile(bare, 0.5), bareP99 = percentile(bare, 0.99);
    const double pageMedian = percentile(page, 0.5), pageP99 = percentile(page, 0.99);
    std::printf("Distance reading from the live page (ncdt-sim, offscreen), %d readings after %d warm-up:\n",
                readings, warmUp);
    std::printf("  bare script call (floor):  median %7.3f ms   p99 %7.3f ms   max %7.3f ms\n", bareMedian, bareP99,
                percentile(bare, 1.0));
    std::printf("  measurement of the page:   median %7.3f ms   p99 %7.3f ms   max %7.3f ms\n", pageMedian, pageP99,
                percentile(page, 1.0));
    std::printf("  ratio to the floor:        median %7.2f x    p99 %7.2f x\n", pageMedian / bareMedian,
                pageP99 / bareP99);
    std::printf("  goal p99 < 10 ms (one tick): %s\n", pageP99 < 10.0 ? "met" : "NOT met");
    if (failed)
        std::printf("  some readings found no value on the page\n");
    return failed ? 1 : 0;
}
