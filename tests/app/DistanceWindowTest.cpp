// The main window with its real browser, offscreen, against the simulated sensor page
// (ncdt-sim on 127.0.0.1): the connection sequence, the live reading without a reload,
// the error display, a frozen value through the measurement cycle, zeroing, and the
// page that never finishes loading with its question. The browser is heavy: each test
// goes through a whole story on one window. Every wait polls the event loop.
#include "StationStart.h"
#include "StepwiseConnection.h"

#include "app/Application.h"
#include "app/IntervalTimer.h"
#include "app/LabeledEdit.h"
#include "app/MainStatusBar.h"
#include "app/PressButton.h"
#include "app/TForm1.h"
#include "support/ScriptedQuestions.h"
#include "app/TForm2.h"
#include "distance/SensorBrowser.h"
#include "sim/PageProcess.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include "support/QtTestApp.h"

#include <memory>
#include <utility>
#include "support/Controls.h"
#include "support/MeasurementWatch.h"

namespace {

[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<Application>);

constexpr int browserTab = TForm1::browserPageIndex;
const QString noReadingToZero = QStringLiteral("Brak odczytu czujnika: nie wyzerowano.");
const QString retryQuestion = QStringLiteral("Nie można nawiązać połaczenia z NCDT2300, spróbuj jeszcze raz?");

// Where a simulated sensor page logs the requests it gets.
struct RequestLog {
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("requests.log")); }
};

// One simulated sensor page, with its request log.
class Sim : private RequestLog, public simtest::PageProcess {
public:
    explicit Sim(QStringList args)
        : PageProcess(args << QStringLiteral("--log") << RequestLog::path())
    {
    }
    int requests(const QString& page) const
    {
        QFile f(RequestLog::path());
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        return QString::fromUtf8(f.readAll()).count(QStringLiteral(" GET ") + page);
    }
};

class DistanceWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startDir.valid());
        // Started in a directory of its own, where the local page lies.
        form = startDir.open();
        // These tests run the connection themselves, and write no measurement file.
        for (IntervalTimer* timer : {control<IntervalTimer>(*form, "Timer1"), control<IntervalTimer>(*form, "Timer2"), control<IntervalTimer>(*form, "Timer3")})
            timer->setEnabled(false);
        control<QCheckBox>(*form, "CheckBox1")->setChecked(false);
        control<QCheckBox>(*form, "CheckBox3")->setChecked(false);
        control<QCheckBox>(*form, "CheckBox7")->setChecked(false);
        control<QCheckBox>(*form, "CheckBox6")->setChecked(true);
        scriptQuestions(*form)->onAsk = [this](const Question& q, std::function<void(bool)> answer) {
            EXPECT_EQ(q.name, QStringLiteral("sensorRetryBox"));
            questions << q.title + QLatin1Char('|') + q.text;
            pendingAnswer = std::move(answer);
        };
        watch = std::make_unique<MeasurementWatch>(*form);
        form->show();
    }
    void TearDown() override
    {
        watch.reset();
        form.reset();
    }

    // "Start" on the browser page with `address` in the settings; true when the
    // sequence has ended, by connecting or with the question.
    bool connectTo(const QString& address)
    {
        control<LabeledEdit>(*form, "LabeledEdit3")->setText(address);
        control<QPushButton>(*form, "Button5")->click();
        return QTest::qWaitFor([this] { return !control<IntervalTimer>(*form, "Timer3")->isEnabled(); }, 15000);
    }

    // A single measurement, which reads the page as it stands: true once its line is
    // logged.
    bool read()
    {
        const int before = watch->lines;
        control<QToolButton>(*form, "ToolButton12")->click();
        return QTest::qWaitFor([&] { return watch->logged(before + 1); }, 5000);
    }

    bool pressZeroing(bool expectDown)
    {
        control<PressButton>(*form, "ToolButton21")->click();
        return QTest::qWaitFor([&] { return control<PressButton>(*form, "ToolButton21")->isChecked() == expectDown; },
                               5000);
    }

    QString message() const { return control<MainStatusBar>(*form, "StatusBar")->text(MainStatusBar::messagePanel); }

    // The connection ended well: back on "Pomiary." with the browser tab hidden.
    void expectConnected()
    {
        EXPECT_EQ(control<QTabWidget>(*form, "PageControl1")->currentIndex(), TForm1::measurementPageIndex);
        EXPECT_FALSE(control<QTabWidget>(*form, "PageControl1")->isTabVisible(browserTab));
        EXPECT_FALSE(control<TForm2>(*form, "TForm2")->isVisible());
        EXPECT_FLOAT_EQ(form->distance().quantity().zero, 0.0f);
        EXPECT_EQ(form->distance().quantity().zeroText, "0.0");
        EXPECT_TRUE(questions.isEmpty());
    }

    StationStart startDir;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<MeasurementWatch> watch;
    QStringList questions;
    std::function<void(bool)> pendingAnswer;
};

TEST_F(DistanceWindow, ConnectsAndReadsTheLiveValueWithoutReloading)
{
    Sim sim({});
    ASSERT_FALSE(sim.address.isEmpty()) << "ncdt-sim did not start";
    control<TForm2>(*form, "TForm2")->ProgressBar1->setValue(60);
    ASSERT_TRUE(connectStepwise(*form, sim.address, [this] {
        // While the page loads: the wait dialog over the browser page, whose tab stays
        // hidden; "Start" has put the bar back to 0.
        EXPECT_EQ(control<IntervalTimer>(*form, "Timer3")->interval(), 10);
        EXPECT_EQ(control<TForm2>(*form, "TForm2")->ProgressBar1->value(), 0);
        EXPECT_TRUE(control<TForm2>(*form, "TForm2")->isVisible());
        EXPECT_EQ(control<QTabWidget>(*form, "PageControl1")->currentWidget(), control<QWidget>(*form, "TabSheet4"));
        EXPECT_FALSE(control<QTabWidget>(*form, "PageControl1")->isTabVisible(browserTab));
    }));
    expectConnected();
    EXPECT_EQ(control<TForm2>(*form, "TForm2")->ProgressBar1->value(), 100);

    const QRegularExpression value(QStringLiteral("^1[23]\\.\\d{3}$"));
    ASSERT_TRUE(read());
    const std::string first = form->distance().raw();
    EXPECT_TRUE(value.match(QString::fromStdString(first)).hasMatch()) << first;
    EXPECT_EQ(form->distance().text(), first);
    // The page's script changes the value in place.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return read() && form->distance().raw() != first && !form->distance().raw().empty(); }, 5000));
    EXPECT_TRUE(value.match(QString::fromStdString(form->distance().raw())).hasMatch()) << form->distance().raw();
    EXPECT_EQ(sim.requests(QStringLiteral("/meas.html")), 1) << "read without a reload";
    EXPECT_GT(sim.requests(QStringLiteral("/value")), 0);

    // "Pomiar", zeroed: the raw value, not less the zero, as the button's caption and the
    // reading in use; the raw reading of the last measurement is left alone.
    ASSERT_TRUE(pressZeroing(true));
    const std::string kept = form->distance().raw();
    QPushButton* pomiar = control<QPushButton>(*form, "Button2");
    ASSERT_TRUE(QTest::qWaitFor([&] {
        pomiar->click();
        return QTest::qWaitFor([&] { return pomiar->text() != QStringLiteral("Pomiar"); }, 1000)
            && text::fromQt(pomiar->text()) != kept;
    }, 10000)) << "the page's value moves on";
    EXPECT_TRUE(value.match(pomiar->text()).hasMatch()) << pomiar->text().toStdString();
    EXPECT_EQ(QString::fromStdString(form->distance().text()), pomiar->text());
    EXPECT_EQ(form->distance().raw(), kept);
    EXPECT_EQ(sim.requests(QStringLiteral("/meas.html")), 1);
}

// The engine's switches the station adds to what the environment asks for: none twice,
// and one list of features to turn off, since the engine reads only the last one given.
// Start-up connects to the sensor by itself once the settings are in: the page it loads
// is the one the start directory's settings file names, and the window ends on
// "Pomiary." without a question.
TEST(DistanceStartUp, ConnectsToTheAddressOfTheSettingsFile)
{
    Sim sim({});
    ASSERT_FALSE(sim.address.isEmpty()) << "ncdt-sim did not start";
    StationStart station;
    ASSERT_TRUE(station.valid());
    settings::ProgramSettings s = StationStart::quiet(station.path);
    s.readDistance = true;
    s.sensorAddress = text::fromQt(sim.address);
    ASSERT_TRUE(station.writeSettings(s));
    std::unique_ptr<TForm1> form = station.open();
    ScriptedQuestions* operatorQuestions = scriptQuestions(*form);
    ASSERT_TRUE(control<IntervalTimer>(*form, "Timer3")->isEnabled()) << "the connection starts with the window";
    // The ticks given by the test, the rest once the page has loaded, so that the
    // outcome does not hang on how busy this machine is.
    QObject::disconnect(control<IntervalTimer>(*form, "Timer3"), &IntervalTimer::timeout, form.get(), &TForm1::Timer3Timer);
    QSignalSpy loaded(control<QWebEngineView>(*form, "WebBrowser1"), &QWebEngineView::loadFinished);
    form->Timer3Timer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.count() > 0; }, 30000));
    for (int n = 0; n < 1000 && control<IntervalTimer>(*form, "Timer3")->isEnabled(); ++n)
        form->Timer3Timer();
    EXPECT_FALSE(control<IntervalTimer>(*form, "Timer3")->isEnabled());
    EXPECT_EQ(sim.requests(QStringLiteral("/meas.html")), 1);
    EXPECT_TRUE(operatorQuestions->asked.empty());
    EXPECT_EQ(control<QTabWidget>(*form, "PageControl1")->currentIndex(), TForm1::measurementPageIndex);
    EXPECT_FALSE(control<QTabWidget>(*form, "PageControl1")->isTabVisible(browserTab));
    EXPECT_FALSE(control<TForm2>(*form, "TForm2")->isVisible());
    EXPECT_TRUE(form->isVisible()) << "the sequence shows the window when it ends";
}

// "--start-series": the series starts once the sensor's connection at start-up has
// ended, and never while its question waits: when the page has loaded, or when the
// operator says not to try again; a Yes tries again first. The ticks are the test's.
TEST(StartSeriesWhenReady, WaitsForTheConnectionAndItsQuestion)
{
    Sim good({});
    Sim never({QStringLiteral("--never-load")});
    ASSERT_FALSE(good.address.isEmpty());
    ASSERT_FALSE(never.address.isEmpty());
    const struct {
        const char* what;
        bool sensor;
        QString address;
        int answers;         // questions answered before the end: Yes to each but the last
        bool lastAnswer;     // the last: No gives up; Yes (with the good page) connects
    } cases[] = {
        {"sensor off: at once", false, good.address, 0, false},
        {"page loads", true, good.address, 0, false},
        {"page never loads, No", true, never.address, 1, false},
        {"page never loads, Yes, No", true, never.address, 2, false},
        {"page never loads, Yes with the page back", true, never.address, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StationStart station;
        ASSERT_TRUE(station.valid());
        settings::ProgramSettings s = StationStart::quiet(station.path);
        s.readDistance = c.sensor;
        s.sensorAddress = text::fromQt(c.address);
        ASSERT_TRUE(station.writeSettings(s));
        std::unique_ptr<TForm1> form = station.open();
        auto* timer = control<IntervalTimer>(*form, "Timer3");
        QObject::disconnect(timer, &IntervalTimer::timeout, form.get(), &TForm1::Timer3Timer);
        ScriptedQuestions* operatorQuestions = scriptQuestions(*form);
        std::function<void(bool)> open;
        operatorQuestions->onAsk = [&](const Question& q, std::function<void(bool)> answer) {
            EXPECT_EQ(q.name, QStringLiteral("sensorRetryBox"));
            open = std::move(answer);
        };
        auto* series = control<PressButton>(*form, "ToolButton17");
        // What held when the series started.
        bool started = false, sequenceRan = false, questionWaited = false;
        QObject::connect(series, &QAbstractButton::toggled, form.get(), [&](bool on) {
            if (!on || started)
                return;
            started = true;
            sequenceRan = timer->isEnabled();
            questionWaited = bool(open);
        });
        form->show();
        form->startSeriesWhenReady();
        if (!c.sensor) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return started; }, 5000));
            continue;
        }
        // One run of the sequence, to its end or its question.
        auto runSequence = [&](Sim& sim) {
            QSignalSpy loaded(control<QWebEngineView>(*form, "WebBrowser1"), &QWebEngineView::loadFinished);
            form->Timer3Timer();
            if (&sim == &good)
                EXPECT_TRUE(QTest::qWaitFor([&] { return loaded.count() > 0; }, 30000));
            for (int n = 0; n < 1000 && timer->isEnabled(); ++n)
                form->Timer3Timer();
            ASSERT_FALSE(timer->isEnabled());
        };
        runSequence(c.address == good.address ? good : never);
        for (int i = 1; i <= c.answers; ++i) {
            ASSERT_TRUE(open) << "the question " << i << " is asked";
            // The question waits: nothing starts meanwhile.
            QTest::qWait(300);
            EXPECT_FALSE(series->isChecked());
            const bool yes = i < c.answers || c.lastAnswer;
            if (yes && i == c.answers)
                control<LabeledEdit>(*form, "LabeledEdit3")->setText(good.address);
            std::exchange(open, nullptr)(yes);
            if (yes)
                runSequence(i == c.answers ? good : never);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return started; }, 5000));
        EXPECT_FALSE(sequenceRan);
        EXPECT_FALSE(questionWaited);
        EXPECT_TRUE(control<IntervalTimer>(*form, "Timer2")->isEnabled());
        const bool connected = c.answers == 0 || c.lastAnswer;
        EXPECT_EQ(control<QTabWidget>(*form, "PageControl1")->currentIndex(),
                  connected ? TForm1::measurementPageIndex : browserTab);
    }
}

TEST(EngineSwitches, AddedToTheEnvironmentsWithoutReplacingIt)
{
    const QByteArray ours = "--disable-background-timer-throttling --disable-renderer-backgrounding "
                            "--disable-backgrounding-occluded-windows";
    const struct {
        QByteArray given, expected;
    } cases[] = {
        {"", ours + " --disable-features=IntensiveWakeUpThrottling"},
        {"--disable-gpu  --disable-background-networking",
         "--disable-gpu --disable-background-networking " + ours + " --disable-features=IntensiveWakeUpThrottling"},
        {"--disable-features=WebUSB --disable-renderer-backgrounding",
         "--disable-features=WebUSB,IntensiveWakeUpThrottling --disable-renderer-backgrounding "
         "--disable-background-timer-throttling --disable-backgrounding-occluded-windows"},
        {ours + " --disable-features=IntensiveWakeUpThrottling", ours + " --disable-features=IntensiveWakeUpThrottling"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SensorBrowser::withFullSpeedSwitches(c.given), c.expected) << c.given.toStdString();
        EXPECT_EQ(SensorBrowser::withFullSpeedSwitches(c.expected), c.expected) << "twice is once";
    }
}

// Behind "Pomiary." the browser is hidden; the page's own timer (and with it the value
// it fetches) keeps its pace there, and the page is never frozen. The engine on its own
// stretches a hidden page's timers to a second at once, and to a minute later on.
TEST_F(DistanceWindow, HiddenPageRunsItsTimersAtFullSpeed)
{
    Sim sim({QStringLiteral("--refresh"), QStringLiteral("100")});
    ASSERT_FALSE(sim.address.isEmpty()) << "ncdt-sim did not start";
    ASSERT_TRUE(connectStepwise(*form, sim.address));
    expectConnected();
    auto* view = control<QWebEngineView>(*form, "WebBrowser1");
    ASSERT_FALSE(view->isVisible()) << "the browser tab is behind";

    // A probe beside the page's script: the longest gap between its 100 ms ticks.
    const auto probe = [view](const QString& script) {
        QVariant result;
        bool done = false;
        view->page()->runJavaScript(script, [&](const QVariant& v) { result = v; done = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
        return result;
    };
    probe(QStringLiteral("window.probe = {ticks: 0, last: performance.now(), gap: 0};"
                         "setInterval(function () { var now = performance.now();"
                         "  probe.gap = Math.max(probe.gap, now - probe.last); probe.last = now; probe.ticks++; }, 100);"));
    const int requestsBefore = sim.requests(QStringLiteral("/value"));
    QTest::qWait(4000);
    const QVariantMap seen = probe(QStringLiteral("({ticks: probe.ticks, gap: probe.gap, hidden: document.hidden})")).toMap();
    const int requests = sim.requests(QStringLiteral("/value")) - requestsBefore;
    EXPECT_GE(seen.value(QStringLiteral("ticks")).toInt(), 25) << "of 40 ticks in 4 s";
    EXPECT_LT(seen.value(QStringLiteral("gap")).toDouble(), 700.0) << "ms between two 100 ms ticks";
    EXPECT_GE(requests, 25) << "of 40 requests of the page's own script in 4 s";
    EXPECT_EQ(view->page()->lifecycleState(), QWebEnginePage::LifecycleState::Active);
}

TEST_F(DistanceWindow, FrozenAndErrorPagesZeroingAndTheRepeatCheck)
{
    Sim frozen({QStringLiteral("--frozen"), QStringLiteral("--value"), QStringLiteral("12.5")});
    Sim error({QStringLiteral("--error")});
    ASSERT_FALSE(frozen.address.isEmpty());
    ASSERT_FALSE(error.address.isEmpty());
    ASSERT_TRUE(connectStepwise(*form, frozen.address));
    expectConnected();
    ASSERT_TRUE(control<PressButton>(*form, "ToolButton21")->isEnabled());

    // Zeroing twice on a still target gives the raw readings back.
    ASSERT_TRUE(pressZeroing(true));
    EXPECT_EQ(form->distance().quantity().zeroed, 1);
    EXPECT_FLOAT_EQ(form->distance().quantity().zero, 12.5f);
    ASSERT_TRUE(read());
    EXPECT_EQ(form->distance().raw(), "12.500");
    EXPECT_EQ(form->distance().text(), "0");
    ASSERT_TRUE(pressZeroing(false));
    EXPECT_FLOAT_EQ(form->distance().quantity().zero, 0.0f);
    ASSERT_TRUE(read());
    EXPECT_EQ(form->distance().text(), "12.5");
    EXPECT_EQ(form->distance().raw(), "12.500");

    // The same value twice through the measurement cycle: the sensor is reported.
    QSignalSpy taken(form.get(), &TForm1::measurementTaken);
    for (int i = 1; i <= 2; ++i) {
        control<QToolButton>(*form, "ToolButton12")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return taken.count() == i; }, 10000));
    }
    EXPECT_EQ(message(), QStringLiteral("Problem z czujnikiem NCDT2300"));
    EXPECT_TRUE(taken.last().at(0).toString().contains(QStringLiteral("12.500")))
        << taken.last().at(0).toString().toStdString();

    // The error display: its marker is the value, zeroed or not, and zeroing on it
    // changes nothing.
    ASSERT_TRUE(connectStepwise(*form, error.address));
    expectConnected();
    ASSERT_TRUE(read());
    EXPECT_EQ(form->distance().raw(), "<font");
    EXPECT_EQ(form->distance().text(), "<font");
    control<MainStatusBar>(*form, "StatusBar")->setText(MainStatusBar::messagePanel, QString());
    control<PressButton>(*form, "ToolButton21")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return message() == noReadingToZero; }, 5000));
    EXPECT_FALSE(control<PressButton>(*form, "ToolButton21")->isChecked());
    EXPECT_FLOAT_EQ(form->distance().quantity().zero, 0.0f) << "as the connection left it";
    EXPECT_EQ(form->distance().quantity().zeroText, "0.0");
    EXPECT_EQ(form->distance().text(), "<font");
}

TEST_F(DistanceWindow, PageThatNeverLoadsAsksYesStartsOverNoShowsTheLocalPage)
{
    Sim never({QStringLiteral("--never-load")});
    ASSERT_FALSE(never.address.isEmpty());
    QSignalSpy navigations(control<QWebEngineView>(*form, "WebBrowser1"), &QWebEngineView::loadStarted);
    ASSERT_TRUE(connectTo(never.address));
    ASSERT_EQ(questions, QStringList{QStringLiteral("Uwaga!|") + retryQuestion});
    EXPECT_FALSE(control<TForm2>(*form, "TForm2")->isVisible());

    // Yes: from navigation again, with the bar at 0.
    pendingAnswer(true);
    EXPECT_EQ(control<TForm2>(*form, "TForm2")->ProgressBar1->value(), 0);
    EXPECT_TRUE(control<IntervalTimer>(*form, "Timer3")->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !control<IntervalTimer>(*form, "Timer3")->isEnabled(); }, 15000));
    ASSERT_EQ(questions.size(), 2);
    EXPECT_EQ(navigations.count(), 2) << "sent to the page again";

    // No, without KELVARIO.html in the start directory: our own page says so.
    pendingAnswer(false);
    EXPECT_EQ(control<QTabWidget>(*form, "PageControl1")->currentIndex(), browserTab);
    QWebEnginePage* page = control<QWebEngineView>(*form, "WebBrowser1")->page();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->title().startsWith(QStringLiteral("KELVARIO")); }, 10000));
    ASSERT_TRUE(read());

    // And with the file there, answered in the real box.
    QFile local(startDir.file(QStringLiteral("KELVARIO.html")));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write("<html><head><title>Strona lokalna</title></head><body><p>KELVARIO</p></body></html>");
    local.close();
    form->setQuestions(nullptr); // the real box
    ASSERT_TRUE(connectTo(never.address));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = form->findChild<QMessageBox*>(QStringLiteral("sensorRetryBox"))); },
                                5000));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Uwaga!"));
    EXPECT_EQ(box->text(), retryQuestion);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    box->button(QMessageBox::No)->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->title() == QStringLiteral("Strona lokalna"); }, 10000));
    EXPECT_EQ(control<QWebEngineView>(*form, "WebBrowser1")->url(), QUrl::fromLocalFile(local.fileName()));
    EXPECT_FALSE(control<IntervalTimer>(*form, "Timer3")->isEnabled());
    EXPECT_EQ(control<QTabWidget>(*form, "PageControl1")->currentIndex(), browserTab);
}

// The question waits without holding the window: the operator can still stop a
// running series, and asking again brings up the box that is there.
TEST_F(DistanceWindow, RetryQuestionLeavesTheWindowWorking)
{
    Sim never({QStringLiteral("--never-load")});
    ASSERT_FALSE(never.address.isEmpty());
    form->setQuestions(nullptr); // the real box
    control<QTimeEdit>(*form, "DateTimePicker1")->setTime(QTime(0, 0, 1));
    QTest::mouseClick(control<PressButton>(*form, "ToolButton17"), Qt::LeftButton);
    ASSERT_TRUE(control<IntervalTimer>(*form, "Timer2")->isEnabled()) << "the series runs";

    ASSERT_TRUE(connectTo(never.address));
    QPointer<QMessageBox> box;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = form->findChild<QMessageBox*>(QStringLiteral("sensorRetryBox"))); },
                                5000));
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::NonModal);

    QTest::mouseClick(control<QToolButton>(*form, "ToolButton10"), Qt::LeftButton);
    EXPECT_FALSE(control<IntervalTimer>(*form, "Timer2")->isEnabled()) << "Stop works while the question waits";
    EXPECT_FALSE(control<PressButton>(*form, "ToolButton17")->isChecked());
    EXPECT_TRUE(box->isVisible());

    // "Start" again while the question is open: the old question goes with its run, and
    // never two boxes wait.
    ASSERT_TRUE(connectTo(never.address));
    QList<QMessageBox*> open;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        open.clear();
        for (QMessageBox* b : form->findChildren<QMessageBox*>(QStringLiteral("sensorRetryBox")))
            if (b->isVisible())
                open << b;
        return !open.isEmpty();
    }, 5000));
    EXPECT_EQ(open.size(), 1);
    open.front()->button(QMessageBox::Cancel)->click();
}

TEST_F(DistanceWindow, ControlsWithoutTheSensorPage)
{
    // Nothing loaded yet: the reader finds no value, leaves the readings empty and still
    // goes on.
    ASSERT_TRUE(read());
    EXPECT_EQ(form->distance().raw(), "");
    EXPECT_EQ(form->distance().text(), "");
    control<QPushButton>(*form, "Button2")->click();
    control<PressButton>(*form, "ToolButton21")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return message() == noReadingToZero; }, 5000));
    EXPECT_FALSE(control<PressButton>(*form, "ToolButton21")->isChecked());
    EXPECT_EQ(form->distance().quantity().zeroed, 0);
    EXPECT_EQ(control<QPushButton>(*form, "Button2")->text(), QStringLiteral("Pomiar"));

    // The zeroing button: enabled exactly with the sensor on and zeroing not locked.
    struct Case {
        bool sensor, locked, enabled;
    };
    for (const Case c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false},
                         Case{false, true, false}}) {
        control<QCheckBox>(*form, "CheckBox6")->setChecked(c.sensor);
        control<QCheckBox>(*form, "CheckBox7")->setChecked(c.locked);
        EXPECT_EQ(control<PressButton>(*form, "ToolButton21")->isEnabled(), c.enabled) << c.sensor << c.locked;
    }

    // "Przeglądarka.": showing the tab does not switch to it; hiding it while shown
    // brings up the page whose tab takes its place.
    QTabWidget* pages = control<QTabWidget>(*form, "PageControl1");
    pages->setCurrentIndex(TForm1::measurementPageIndex);
    control<QPushButton>(*form, "Button6")->click();
    EXPECT_TRUE(pages->isTabVisible(browserTab));
    EXPECT_EQ(pages->currentIndex(), TForm1::measurementPageIndex);
    pages->setCurrentIndex(browserTab);
    control<QPushButton>(*form, "Button6")->click();
    EXPECT_FALSE(pages->isTabVisible(browserTab));
    EXPECT_EQ(pages->currentIndex(), TForm1::measurementPageIndex);
    pages->setTabVisible(TForm1::servicePageIndex, true);
    control<QPushButton>(*form, "Button6")->click();
    pages->setCurrentIndex(browserTab);
    control<QPushButton>(*form, "Button6")->click();
    EXPECT_EQ(pages->currentIndex(), TForm1::servicePageIndex);
    EXPECT_EQ(pages->currentWidget(), control<QWidget>(*form, "TabSheet3"));

    // A port where nothing listens ends at once with an error page: that counts as
    // loaded, and nothing is asked.
    ASSERT_TRUE(connectStepwise(*form, QString::fromStdString(DistanceController::defaultSensorAddress())));
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit3")->text(), QStringLiteral("http://127.0.0.1:9/meas.html?idx=0"));
    expectConnected();
}

} // namespace
