// The real station for the chaos soak, driven as an operator drives it:
//
//   chaos_station START_DIRECTORY
//
// starts the main window in START_DIRECTORY (its settings files name the unit's link,
// the sensor's page and the measurement folder, the interval and the time stamps) and
// presses "Start pomiarów." once the sensor's connection has ended (its page loaded, or
// the question whether to try again answered No). It takes commands on
// standard input, one a line:
//
//   sensor        "Start" on the browser page: the sensor's page is loaded again
//   retry yes|no  answers the open question whether to try the page again (one asked
//                 before the series has started is answered Yes by the station itself)
//   stop          "Stop pomiarów."; once no measurement runs, the editor is told
//   close         "Zamknij."; a closing question is answered Yes
//
// and tells on standard output, one line each, flushed at once:
//
//   series                  the series runs
//   line FRESH TEXT         a measurement was logged; FRESH is 1 when the unit's reply
//                           was taken apart since the line before (its values are new)
//   stall MS BUSY           the longest event-loop stall of the last five seconds, and
//                           the part of it the window's thread spent on its processor
//   slow MS (working MS) event NAME to RECEIVER (MS ms) painted N: WIDGET PX px within WxH; slowest WIDGET MS ms
//                           each stall over 20 ms as it ends, with the part of it the
//                           thread spent on its processor: the longest event within it,
//                           what received it, and the widgets it painted (the largest
//                           region painted, then the slowest to paint)
//   panel TEXT              the message panel changed
//   question NAME TEXT      a yes-or-no question waits ("sensorRetryBox": the page)
//   told TEXT               a notice for the operator
//   memo TEXT               after "stop": each line of the editor
//   stopped                 after "stop": the editor is told whole
//   closed                  the window has closed
//
// The stall is measured by a 2 ms timer on the window's thread: the longest gap between
// two of its ticks is the longest time the event loop was held.
#include "app/Application.h"
#include "app/LineMemo.h"
#include "app/MainStatusBar.h"
#include "app/PressButton.h"
#include "app/TForm1.h"
#include "controller/ControllerLink.h"
#include "support/Controls.h"
#include "support/Loopback.h"
#include "support/MeasurementWatch.h"
#include "support/ScriptedQuestions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QPaintEvent>
#include <QPointer>
#include <QRegion>
#include <QPushButton>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>
#include <vector>
#include <unistd.h>

namespace {

void tell(const QString& what)
{
    QString oneLine = what;
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray bytes = oneLine.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// A widget as the report names it: its class and objectName, under the nearest named
// ancestor when it has no name of its own (a viewport, a header).
QString nameOf(const QObject* o)
{
    // Qt's own parts (a scroll area's viewport or scroll-bar container) are named
    // "qt_…"; the control they belong to is the one to name.
    const auto named = [](const QObject* x) {
        return !x->objectName().isEmpty() && !x->objectName().startsWith(QLatin1String("qt_"));
    };
    QString name = QStringLiteral("%1:%2").arg(QString::fromLatin1(o->metaObject()->className()), o->objectName());
    if (!named(o))
        for (const QObject* up = o->parent(); up; up = up->parent())
            if (named(up))
                return up->objectName() + QLatin1Char('/') + name;
    return name;
}

QString eventName(int type)
{
    const char* key = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    return key ? QString::fromLatin1(key) : QString::number(type);
}

// One event delivered at the outermost level, and the paints it led to.
struct Delivered {
    double ms = 0;
    int type = 0;
    QString receiver;
    struct Paint {
        double ms;
        QString widget;
        QRect bounds;   // of the region painted
        qint64 pixels;  // of the region itself (its rectangles need not touch)
    };
    std::vector<Paint> paints;

    QString describe() const
    {
        if (receiver.isEmpty())
            return QStringLiteral("no event: the thread was held outside the events it delivers");
        QString text = QStringLiteral("event %1 to %2 (%3 ms)").arg(eventName(type), receiver).arg(ms, 0, 'f', 1);
        if (paints.empty())
            return text;
        const Paint& largest = *std::max_element(paints.begin(), paints.end(),
                                                 [](const Paint& a, const Paint& b) { return a.pixels < b.pixels; });
        const Paint& slowest = *std::max_element(paints.begin(), paints.end(),
                                                 [](const Paint& a, const Paint& b) { return a.ms < b.ms; });
        return text + QStringLiteral(" painted %1: %2 %3 px within %4x%5; slowest %6 %7 ms")
                          .arg(paints.size())
                          .arg(largest.widget)
                          .arg(largest.pixels)
                          .arg(largest.bounds.width())
                          .arg(largest.bounds.height())
                          .arg(slowest.widget)
                          .arg(slowest.ms, 0, 'f', 1);
    }
};

// The station's own application, timing each event it delivers at the outermost level
// and each paint inside it, so that a stall of the window's thread can be told with
// the event that held it, what received it and what it painted.
class TimedApplication : public Application {
public:
    using Application::Application;
    bool notify(QObject* receiver, QEvent* event) override
    {
        // The exchange worker's events are its own thread's, not the window's.
        if (QThread::currentThread() != thread())
            return Application::notify(receiver, event);
        const int type = event->type();
        QElapsedTimer t;
        t.start();
        if (depth_++ > 0) {
            if (type != QEvent::Paint || !receiver->isWidgetType()) {
                const bool r = Application::notify(receiver, event);
                --depth_;
                return r;
            }
            // Named before the paint: what it paints, and where.
            const QRegion& region = static_cast<QPaintEvent*>(event)->region();
            qint64 pixels = 0;
            for (const QRect& r : region)
                pixels += qint64(r.width()) * r.height();
            Delivered::Paint paint{0, nameOf(receiver), region.boundingRect(), pixels};
            const bool r = Application::notify(receiver, event);
            --depth_;
            paint.ms = double(t.nsecsElapsed()) / 1e6;
            current_.paints.push_back(std::move(paint));
            return r;
        }
        current_ = Delivered{};
        // The receiver may be gone once its event is delivered (a deferred delete): its
        // class is kept, and its name only while it lives.
        const QMetaObject* kind = receiver->metaObject();
        const QPointer<QObject> alive(receiver);
        const bool r = Application::notify(receiver, event);
        --depth_;
        current_.ms = double(t.nsecsElapsed()) / 1e6;
        if (current_.ms > longest.ms) {
            current_.type = type;
            current_.receiver = alive ? nameOf(receiver) : QString::fromLatin1(kind->className()) + QStringLiteral(" (deleted)");
            longest = std::move(current_);
        }
        return r;
    }
    // The longest event since it was last taken.
    Delivered takeLongest() { return std::exchange(longest, Delivered{}); }

private:
    int depth_ = 0;
    Delivered current_;
    Delivered longest;
};

double threadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: chaos_station START_DIRECTORY\n");
        return 2;
    }
    useLoopbackEnvironment();
    TimedApplication app(argc, argv);
    if (!QDir::setCurrent(QString::fromLocal8Bit(argv[1]))) {
        tell(QStringLiteral("error no start directory"));
        return 2;
    }
    TForm1 form;
    MeasurementWatch watch(form);
    ScriptedQuestions* operatorAnswers = scriptQuestions(form);
    std::function<void(bool)> retryAnswer;
    bool closing = false, seriesStarted = false;
    operatorAnswers->onAsk = [&](const Question& q, std::function<void(bool)> answer) {
        tell(QStringLiteral("question %1 %2").arg(q.name, q.text));
        // Before the series runs it waits for the sensor: the operator starting the
        // station tries the page again.
        if (closing || q.name != QLatin1String("sensorRetryBox"))
            answer(true);
        else if (!seriesStarted)
            QTimer::singleShot(0, &form, [answer = std::move(answer)] { answer(true); });
        else
            retryAnswer = std::move(answer);
    };
    operatorAnswers->onTell = [](const Question& q) { tell(QStringLiteral("told ") + q.text); };
    form.show();

    int replies = 0, repliesAtLastLine = 0;
    QObject::connect(&form.link(), &ControllerLink::pollReplyTaken, &form, [&] { ++replies; });
    QObject::connect(&form, &TForm1::measurementTaken, &form, [&](const QString& line) {
        tell(QStringLiteral("line %1 %2").arg(replies > repliesAtLastLine ? 1 : 0).arg(line));
        repliesAtLastLine = replies;
    });

    // The stall probe: the longest gap between two of its ticks every five seconds, and
    // each gap over 20 ms at once, with the longest event that fell in it. The probe's
    // own tick is the event being delivered, so what it takes happened in the gap.
    constexpr double namedStallMs = 20;
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    double lastBusy = 0, longest = 0, longestBusy = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double busy = threadCpuMs();
        const Delivered held = app.takeLongest();
        if (last >= 0) {
            const double gap = double(now - last) / 1e6;
            if (gap > longest) {
                longest = gap;
                longestBusy = busy - lastBusy;
            }
            // How much of the gap the thread worked tells a stall of its own work from
            // one of a machine too busy to run it.
            if (gap > namedStallMs)
                tell(QStringLiteral("slow %1 ms (working %2 ms) %3")
                         .arg(gap, 0, 'f', 1)
                         .arg(busy - lastBusy, 0, 'f', 1)
                         .arg(held.describe()));
        }
        last = now;
        lastBusy = busy;
    });
    probe.start(2);
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&] {
        tell(QStringLiteral("stall %1 %2").arg(longest, 0, 'f', 1).arg(longestBusy, 0, 'f', 1));
        longest = longestBusy = 0;
    });
    report.start(5000);

    // The message panel, as the operator reads it.
    QString panelText;
    QTimer panel;
    QObject::connect(&panel, &QTimer::timeout, [&] {
        const QString now = control<MainStatusBar>(form, "StatusBar")->text(MainStatusBar::messagePanel);
        if (now != panelText)
            tell(QStringLiteral("panel ") + (panelText = now));
    });
    panel.start(100);

    form.startSeriesWhenReady();
    QTimer seriesWatch;
    QObject::connect(&seriesWatch, &QTimer::timeout, [&] {
        if (control<PressButton>(form, "ToolButton17")->isChecked()) {
            seriesWatch.stop();
            seriesStarted = true;
            tell(QStringLiteral("series"));
        }
    });
    seriesWatch.start(50);

    // The commands.
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    auto whenIdle = [&form, &watch](std::function<void()> then) {
        auto* wait = new QTimer(&form);
        QObject::connect(wait, &QTimer::timeout, &form, [&watch, wait, then] {
            if (!watch.settled())
                return;
            wait->deleteLater();
            then();
        });
        wait->start(20);
    };
    auto command = [&](const QByteArray& line) {
        if (line == "sensor") {
            control<QPushButton>(form, "Button5")->click();
        } else if (line == "retry yes" || line == "retry no") {
            if (auto answer = std::exchange(retryAnswer, nullptr))
                answer(line == "retry yes");
            else
                tell(QStringLiteral("error no question to answer"));
        } else if (line == "stop") {
            control<QToolButton>(form, "ToolButton10")->click();
            whenIdle([&form] {
                for (const QString& l : control<LineMemo>(form, "Memo2")->lines())
                    tell(QStringLiteral("memo ") + l);
                tell(QStringLiteral("stopped"));
            });
        } else if (line == "close") {
            closing = true;
            if (auto answer = std::exchange(retryAnswer, nullptr))
                answer(false);
            control<QPushButton>(form, "BitBtn1")->click();
            // A question answered Yes closes the window a moment later.
            auto* wait = new QTimer(&app);
            QObject::connect(wait, &QTimer::timeout, &app, [&form] {
                if (form.isVisible())
                    return;
                tell(QStringLiteral("closed"));
                QCoreApplication::quit();
            });
            wait->start(20);
        } else {
            tell(QStringLiteral("error unknown command ") + QString::fromUtf8(line));
        }
    };
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[1024];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            // The harness is gone: close as the operator would.
            input.setEnabled(false);
            command("close");
            return;
        }
        pending.append(buf, n);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (!line.isEmpty())
                command(line);
        }
    });
    return app.exec();
}
