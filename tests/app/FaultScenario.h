#pragma once
// Fault stories of the station: the real main window runs a periodic series at 00:01
// through the real port layer and the real browser, against kx350-sim and ncdt-sim with
// one fault switched on. Each story goes healthy → fault → cleared. What the window
// showed at every logged measurement, the link's status texts, the questions it asked
// and the longest event-loop stall of each phase are recorded; the fault suite's test
// judges them and its benchmark prints the stalls. Unix only, where the simulators run.
//
// Every wait runs the event loop the way the station's own loop runs (no sleeping
// between passes, which would itself show as a stall), and ends on what it waits for,
// with a generous time-out.
#include "app/DirectoryTree.h"
#include "app/LineMemo.h"
#include "app/IntervalTimer.h"
#include "app/LabeledEdit.h"
#include "app/MainStatusBar.h"
#include "app/PressButton.h"
#include "app/StringGrid.h"
#include "app/TForm1.h"
#include "app/UpDown.h"
#include "controller/ControllerLink.h"
#include "sim/PageProcess.h"
#include "sim/SimProcess.h"
#include "support/EventLoopWait.h"
#include "support/MeasurementWatch.h"
#include "text/QtText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <time.h>
#include "support/Controls.h"

namespace faultsuite {

enum Phase { healthy, fault, cleared, phaseCount };

enum class UnitFault { none, silent, garbage, flood, unplug, missingPort };
enum class SensorFault { none, serverStopped, neverLoads, errorDisplay };

inline const char* name(UnitFault f)
{
    switch (f) {
    case UnitFault::none: return "healthy unit";
    case UnitFault::silent: return "silent unit";
    case UnitFault::garbage: return "garbage and NUL bytes";
    case UnitFault::flood: return "10000 bytes without CR";
    case UnitFault::unplug: return "unplugged mid-reply, replugged";
    case UnitFault::missingPort: return "port that does not exist";
    }
    return "";
}

inline const char* name(SensorFault f)
{
    switch (f) {
    case SensorFault::none: return "healthy page";
    case SensorFault::serverStopped: return "page server stopped";
    case SensorFault::neverLoads: return "page that never loads";
    case SensorFault::errorDisplay: return "page showing its error";
    }
    return "";
}

// A gap between two ticks of the probe, and how much of it the window's thread spent
// working (its own CPU time): a long gap with little work is the machine giving the
// thread no core, not the window holding its loop.
struct Stall {
    double ms = 0;
    double busyMs = 0;
};

// A timer ticking every 2 ms on the window's thread: the longest gap between two of its
// ticks is the longest time the event loop was held.
class StallProbe {
public:
    StallProbe()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(2);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            const double busy = threadCpuMs();
            if (!held && last >= 0 && double(now - last) / 1e6 > longest.ms)
                longest = {double(now - last) / 1e6, busy - lastBusy};
            last = now;
            lastBusy = busy;
        });
    }
    void start()
    {
        clock.start();
        last = -1;
        timer.start();
    }
    // The story's own blocking work (starting or stopping a simulator) holds the loop
    // too; it is no stall of the window.
    void hold() { held = true; }
    void resume()
    {
        held = false;
        last = -1;
    }
    Stall takeLongest()
    {
        const Stall l = longest;
        longest = {};
        return l;
    }

private:
    static double threadCpuMs()
    {
        timespec t{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }

    QTimer timer;
    QElapsedTimer clock;
    qint64 last = -1;
    double lastBusy = 0;
    Stall longest;
    bool held = false;
};

// One logged measurement and what the window showed with it.
struct Observation {
    int phase = healthy;
    QString line;
    QString linkPanel;    // status bar panel 1
    QString messagePanel; // panel 2
    QString gridDistance; // the value grid's "Odległość" row
    bool freshReply = false; // the unit's reply was taken apart for this measurement

    // The last column: the distance when the sensor is read.
    QString distance() const { return line.section(QLatin1Char(' '), -1); }
};

struct Outcome {
    QString failure; // the first wait that ran out; empty when the story ran through
    std::vector<Observation> lines;
    std::array<QStringList, phaseCount> linkStates; // panel 1 after each report of the link
    std::array<QStringList, phaseCount> messages;   // what the link put on panel 2
    std::array<Stall, phaseCount> longestStall{};
    QStringList questions; // "title|text" of every retry question shown
    QStringList editor;    // Memo2 at the end
    QStringList transmissionLog; // Memo4 at the end
    QByteArray file;       // the measurement file at the end
    int errorBoxes = 0;    // error boxes open at the end

    std::vector<Observation> in(int phase) const
    {
        std::vector<Observation> r;
        for (const Observation& o : lines)
            if (o.phase == phase)
                r.push_back(o);
        return r;
    }
};

inline bool isNumber(const QString& s)
{
    bool ok = false;
    s.toDouble(&ok);
    return ok;
}

// The main window set for a series at 00:01 whose every line goes to the measurement
// file, with the format "System" (the unit's clock when it is polled), and its timers
// left to the series and the connection sequence.
class Station {
public:
    explicit Station(Outcome& out)
        : out(out)
        , form(std::make_unique<TForm1>())
    {
        for (IntervalTimer* timer : {control<IntervalTimer>(*form, "Timer1"), control<IntervalTimer>(*form, "Timer2"), control<IntervalTimer>(*form, "Timer3")})
            timer->setEnabled(false);
        control<LineMemo>(*form, "Memo2")->clear();
        control<LineMemo>(*form, "Memo4")->clear();
        control<DirectoryTree>(*form, "DirectoryListBox1")->setDirectory(dir.path());
        control<QLineEdit>(*form, "Edit2")->setText(QStringLiteral("pomiary.dan"));
        control<QCheckBox>(*form, "CheckBox1")->setChecked(true);
        control<UpDown>(*form, "UpDown1")->setPosition(1);
        control<UpDown>(*form, "UpDown2")->setPosition(1000);
        control<QComboBox>(*form, "ComboBox4")->setCurrentIndex(0);
        control<QCheckBox>(*form, "CheckBox8")->setChecked(false);
        control<LabeledEdit>(*form, "LabeledEdit11")->setText(QStringLiteral("3"));
        control<QTimeEdit>(*form, "DateTimePicker1")->setTime(QTime(0, 0, 1));
        form->show();

        ControllerLink* link = &form->link();
        QObject::connect(link, &ControllerLink::linkStatePanelChanged, form.get(),
                         [this] { this->out.linkStates[phase] << control<MainStatusBar>(*form, "StatusBar")->text(1); });
        QObject::connect(link, &ControllerLink::message, form.get(),
                         [this](const QString& text) { this->out.messages[phase] << text; });
        QObject::connect(link, &ControllerLink::pollReplyTaken, form.get(), [this] { ++replies; });
        QObject::connect(form.get(), &TForm1::measurementTaken, form.get(), [this](const QString& line) {
            Observation o;
            o.freshReply = replies > repliesAtLastLine;
            repliesAtLastLine = replies;
            if (clearedByFreshReply && phase == fault && o.freshReply)
                enter(cleared);
            o.phase = phase;
            o.line = line;
            o.linkPanel = control<MainStatusBar>(*form, "StatusBar")->text(1);
            o.messagePanel = control<MainStatusBar>(*form, "StatusBar")->text(MainStatusBar::messagePanel);
            o.gridDistance = control<StringGrid>(*form, "StringGrid1")->cell(1, 5);
            this->out.lines.push_back(o);
        });
    }
    ~Station()
    {
        control<QToolButton>(*form, "ToolButton10")->click();
        form.reset();
    }

    void useUnit(const std::string& port)
    {
        control<QCheckBox>(*form, "CheckBox3")->setChecked(!port.empty());
        if (!port.empty())
            setPort(port);
    }
    void setPort(const std::string& port) { control<QComboBox>(*form, "ComboBox1")->setEditText(QString::fromStdString(port)); }

    void startSeries()
    {
        probe.start();
        control<PressButton>(*form, "ToolButton17")->click();
    }
    void endSeries()
    {
        control<QToolButton>(*form, "ToolButton10")->click();
        wait([this] { return idle(); }, 20000, "the series to end");
        keepStall();
        out.editor = control<LineMemo>(*form, "Memo2")->lines();
        out.transmissionLog = control<LineMemo>(*form, "Memo4")->lines();
        QFile f(QDir(dir.path()).filePath(QStringLiteral("pomiary.dan")));
        if (f.open(QIODevice::ReadOnly))
            out.file = f.readAll();
        for (QWidget* w : QApplication::topLevelWidgets())
            out.errorBoxes += w->objectName() == QLatin1String("errorBox") && w->isVisible() ? 1 : 0;
    }

    void enter(Phase next)
    {
        keepStall();
        phase = next;
    }
    void keepStall()
    {
        const Stall s = probe.takeLongest();
        if (s.ms > out.longestStall[phase].ms)
            out.longestStall[phase] = s;
    }

    // No measurement runs and no exchange waits: a change made now reaches the next
    // measurement whole.
    bool idle() const { return watch.settled(); }

    // False, with the failure noted, when the time ran out (or an earlier wait did).
    bool wait(const std::function<bool()>& done, int timeoutMs, const char* what)
    {
        if (!out.failure.isEmpty())
            return false;
        if (runUntil(done, timeoutMs))
            return true;
        out.failure = QStringLiteral("timed out waiting for %1 (%2 lines logged)").arg(QLatin1String(what)).arg(out.lines.size());
        return false;
    }

    int count(int inPhase, const std::function<bool(const Observation&)>& which = {}) const
    {
        int n = 0;
        for (const Observation& o : out.lines)
            n += o.phase == inPhase && (!which || which(o)) ? 1 : 0;
        return n;
    }

    // A blocking step of the story itself, kept out of the stall figures.
    template <class F>
    auto held(F&& f)
    {
        probe.hold();
        auto r = f();
        probe.resume();
        return r;
    }

    QMessageBox* retryBox() const { return form->findChild<QMessageBox*>(QStringLiteral("sensorRetryBox")); }

    // "Start" on the browser page with `address`; true when the sequence has ended
    // without a question.
    bool connectSensor(const QString& address)
    {
        control<LabeledEdit>(*form, "LabeledEdit3")->setText(address);
        control<QPushButton>(*form, "Button5")->click();
        return wait([this] { return !control<IntervalTimer>(*form, "Timer3")->isEnabled() || retryBox(); }, 30000, "the sensor page to load")
            && !retryBox();
    }

    Outcome& out;
    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
    MeasurementWatch watch{*form};
    StallProbe probe;
    int phase = healthy;
    // A fault the unit gets over by itself: its first fresh reply begins the cleared phase.
    bool clearedByFreshReply = false;

private:
    int replies = 0;
    int repliesAtLastLine = 0;
};

// The unit polled every second: two measurements with its values, then the fault for
// `faultLines` measurements (or until the unit gets over it by itself), then cleared
// until a measurement has fresh values again.
inline Outcome runUnitStory(UnitFault fault, int faultLines)
{
    Outcome out;
    const std::vector<std::string> quiet = {"--modules", "0", "--no-noise"};
    std::vector<std::string> healthyArgs = quiet;
    std::vector<std::string> faultArgs = quiet;
    switch (fault) {
    case UnitFault::silent: faultArgs.push_back("--silent"); break;
    // Half the bytes replaced. The garbling follows the seed alone: with this one the
    // first reply holds a LF early and a NUL late before its CR, the second a LF behind
    // its CR, the third a Ctrl-Z and no CR at all.
    case UnitFault::garbage: faultArgs.insert(faultArgs.end(), {"--garbage", "0.5", "--seed", "19"}); break;
    case UnitFault::flood: faultArgs.push_back("--flood"); break;
    // The third reply stops half-way; the line is back 2.5 s after it went.
    case UnitFault::unplug: healthyArgs.insert(healthyArgs.end(), {"--unplug-after", "3", "--replug-after", "2500"}); break;
    default: break;
    }
    const bool ownSimulator = fault == UnitFault::silent || fault == UnitFault::garbage || fault == UnitFault::flood;
    simtest::SimProcess unit(healthyArgs);
    std::unique_ptr<simtest::SimProcess> faulty;
    if (ownSimulator)
        faulty = std::make_unique<simtest::SimProcess>(faultArgs);
    if (!unit.started() || (faulty && !faulty->started())) {
        out.failure = QStringLiteral("kx350-sim did not start");
        return out;
    }
    const std::string missing = QDir(QDir::tempPath()).filePath(QStringLiteral("kelvario-no-such-port-%1").arg(QCoreApplication::applicationPid())).toStdString();

    Station st(out);
    st.useUnit(unit.link());
    control<QCheckBox>(*st.form, "CheckBox6")->setChecked(false);
    st.clearedByFreshReply = fault == UnitFault::flood || fault == UnitFault::unplug;
    st.startSeries();
    st.wait([&] { return st.count(healthy, [](const Observation& o) { return o.freshReply; }) >= 2; }, 20000,
            "two measurements with the unit's values");
    st.wait([&] { return st.idle(); }, 20000, "the measurement to end");

    if (faulty)
        st.setPort(faulty->link());
    else if (fault == UnitFault::missingPort)
        st.setPort(missing);
    st.enter(Phase::fault);
    if (st.clearedByFreshReply) {
        st.wait([&] { return st.phase == cleared; }, 40000, "the unit to answer again");
    } else {
        st.wait([&] { return st.count(Phase::fault) >= faultLines; }, 10000 * faultLines, "measurements during the fault");
        st.wait([&] { return st.idle(); }, 20000, "the measurement to end");
        st.setPort(unit.link());
        st.enter(cleared);
    }
    st.wait([&] { return st.count(cleared, [](const Observation& o) { return o.freshReply; }) >= 1; }, 20000,
            "a measurement with fresh values");
    st.endSeries();
    return out;
}

// The sensor page read every second, with the unit polled too or not: two
// measurements with fresh distances, then the fault for `faultLines` measurements,
// then cleared until a measurement has a fresh distance again.
inline Outcome runSensorStory(SensorFault fault, bool unitOn, int faultLines)
{
    Outcome out;
    std::unique_ptr<simtest::SimProcess> unit;
    if (unitOn) {
        unit = std::make_unique<simtest::SimProcess>(std::vector<std::string>{"--modules", "0", "--no-noise"});
        if (!unit->started()) {
            out.failure = QStringLiteral("kx350-sim did not start");
            return out;
        }
    }
    simtest::PageProcess page({});
    std::unique_ptr<simtest::PageProcess> faulty;
    if (fault == SensorFault::neverLoads)
        faulty = std::make_unique<simtest::PageProcess>(QStringList{QStringLiteral("--never-load")});
    else if (fault == SensorFault::errorDisplay)
        faulty = std::make_unique<simtest::PageProcess>(QStringList{QStringLiteral("--error")});
    if (page.address.isEmpty() || (faulty && faulty->address.isEmpty())) {
        out.failure = QStringLiteral("ncdt-sim did not start");
        return out;
    }

    Station st(out);
    st.useUnit(unit ? unit->link() : std::string());
    control<QCheckBox>(*st.form, "CheckBox6")->setChecked(true);
    if (!st.connectSensor(page.address)) {
        if (out.failure.isEmpty())
            out.failure = QStringLiteral("the healthy page asked to retry");
        return out;
    }
    // A distance that moved since the measurement before: the page is live.
    const auto freshDistance = [&out](int phase) {
        return [&out, phase] {
            int n = 0;
            for (std::size_t i = 1; i < out.lines.size(); ++i)
                n += out.lines[i].phase == phase && isNumber(out.lines[i].distance())
                        && out.lines[i].distance() != out.lines[i - 1].distance()
                    ? 1
                    : 0;
            return n;
        };
    };
    st.startSeries();
    st.wait([&] { return freshDistance(healthy)() >= 2; }, 20000, "two measurements with a live distance");

    st.enter(Phase::fault);
    switch (fault) {
    case SensorFault::none:
    case SensorFault::serverStopped:
        if (fault == SensorFault::serverStopped)
            st.held([&] {
                page.stop();
                return true;
            });
        st.wait([&] { return st.count(Phase::fault) >= faultLines; }, 5000 * faultLines, "measurements during the fault");
        st.enter(cleared);
        if (fault == SensorFault::serverStopped && !st.held([&] { return page.restart(); }))
            out.failure = QStringLiteral("ncdt-sim did not start again");
        break;
    case SensorFault::neverLoads: {
        control<LabeledEdit>(*st.form, "LabeledEdit3")->setText(faulty->address);
        control<QPushButton>(*st.form, "Button5")->click();
        st.wait([&] { return st.retryBox() && st.retryBox()->isVisible(); }, 30000, "the retry question");
        if (QPointer<QMessageBox> box = st.retryBox()) {
            out.questions << box->windowTitle() + QLatin1Char('|') + box->text();
            // The question waits while the series goes on.
            const int before = st.count(Phase::fault);
            st.wait([&] { return st.count(Phase::fault) >= std::max(faultLines - 1, before + 1); }, 5000 * faultLines,
                    "measurements while the question waits");
            if (box)
                box->button(QMessageBox::No)->click();
            const int answered = st.count(Phase::fault);
            st.wait([&] { return st.count(Phase::fault) > answered; }, 10000, "a measurement on the local page");
        }
        st.enter(cleared);
        st.connectSensor(page.address);
        break;
    }
    case SensorFault::errorDisplay:
        if (st.connectSensor(faulty->address)) {
            const int connected = st.count(Phase::fault);
            st.wait([&] { return st.count(Phase::fault) >= connected + faultLines; }, 5000 * faultLines,
                    "measurements of the error display");
        }
        st.enter(cleared);
        st.connectSensor(page.address);
        break;
    }
    st.wait([&] { return freshDistance(cleared)() >= 1; }, 20000, "a measurement with a live distance");
    st.endSeries();
    return out;
}

} // namespace faultsuite
