// The monitor's page in the real browser engine, offscreen: the latest values of the
// station appear, change after an append, and the trend is drawn by the chart library
// the monitor serves itself; values read as the file writes them, with their units,
// the date and the trend's legend; an alarm's banner and the count in the title; a
// station already silent at start shown stale at once.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QGuiApplication>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>

#include "MonitorProcess.h"
#include "support/QtTestApp.h"

using namespace monitortest;

// Drives the monitor as a separate process and looks at it only through a browser page that is
// never put in a window. Each test fills a temporary directory with measurement lines, starts a
// monitor on it as lab1 and only then loads the page from the port the monitor reports. What a
// test appends later has to travel from the file through the monitor to the page, so nothing is
// read at once: evaluate() repeats a script until its text satisfies a condition. It gives back
// the last text even when the time runs out, which is why the tests compare the result again.
[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<QGuiApplication>);

namespace {

// The text the script gives back, once it is not empty or the time is up.
QString evaluate(QWebEnginePage& page, const QString& script, const std::function<bool(const QString&)>& done,
                 int timeoutMs)
{
    QString value;
    runUntil([&] {
        // runJavaScript() returns before the script has run and hands its result to the callback
        // later, so this inner wait must come before done() judges the value.
        bool answered = false;
        page.runJavaScript(script, [&](const QVariant& v) {
            value = v.toString();
            answered = true;
        });
        runUntil([&] { return answered; }, 1000);
        return done(value);
    }, timeoutMs);
    return value;
}

// Loads the page; false when it did not load in time.
bool openPage(QWebEnginePage& page, const QString& url)
{
    // A failed load leaves this false just as a missing one does, so openPage() then waits out its
    // 15 s before it returns false.
    bool loaded = false;
    const auto connection = QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    page.load(QUrl(url));
    const bool done = runUntil([&] { return loaded; }, 15000);
    // The handler writes to a local of this function while the page lives on; left connected, a
    // later load would write to a variable that is gone.
    QObject::disconnect(connection);
    return done;
}

// Until the card is drawn the selector finds nothing; the empty object and the final '' turn that
// into an empty text, so polling goes on instead of the script failing. The name passes through
// fromUtf8 because columns such as "Odległość" are not ASCII.
QString column(const char* name)
{
    return QString("(document.querySelector('.station[data-station=\"lab1\"] .value[data-column=\"%1\"] .number') "
                   "|| {}).textContent || ''")
        .arg(QString::fromUtf8(name));
}

} // namespace

TEST(MonitorPage, ShowsTheLatestValuesAndFollowsAnAppend)
{
    // Locals are destroyed in reverse order: the page first, then the monitor, and last the
    // directory holding the files it was given.
    QTemporaryDir tmp;
    const QString data = tmp.path() + "/data";
    QDir().mkpath(data);
    appendBytes(data + "/pomiary.dan", header + measurementLine(0) + measurementLine(1));
    const QString tokenFile = tmp.path() + "/token";
    appendBytes(tokenFile, "page-token-1234\n");
    QFile::setPermissions(tokenFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    Monitor monitor;
    ASSERT_TRUE(monitor.start({"--listen", "127.0.0.1:0", "--token-file", tokenFile, "lab1=" + data}))
        << monitor.err().toStdString();

    QWebEnginePage page;
    ASSERT_TRUE(openPage(page, QString("http://127.0.0.1:%1/?token=page-token-1234").arg(monitor.port())));

    const auto is = [](const char* want) { return [want](const QString& v) { return v == QString::fromUtf8(want); }; };
    EXPECT_EQ(evaluate(page, column("T1"), is("20.1"), 10000), "20.1");
    EXPECT_EQ(evaluate(page, column("Odległość"), is("12.001"), 3000), "12.001");
    EXPECT_EQ(evaluate(page, "document.querySelector('.station .time').textContent", is("12:00:01"), 3000),
              "12:00:01");
    EXPECT_EQ(evaluate(page, "String(!!document.querySelector('.station .chart canvas'))", is("true"), 5000), "true")
        << "the trend, drawn from the lines that existed at start";
    // Reads the page script's own "stations" map, not the document, so renaming that variable in
    // the page breaks this check.
    EXPECT_EQ(evaluate(page, "stations.get('lab1').columns.join(',')", is("T1,Tx,Tstr,T3,T4,Odległość"), 3000),
              "T1,Tx,Tstr,T3,T4,Odległość")
        << "the series' columns, without its times, the set point beside T1";
    // The append below waits for the live state, so that its line reaches the page as an update
    // and not with the first load.
    EXPECT_EQ(evaluate(page, "document.getElementById('state').textContent", is("na żywo"), 5000), "na żywo");

    appendBytes(data + "/pomiary.dan", measurementLine(4));
    EXPECT_EQ(evaluate(page, column("T1"), is("20.4"), 5000), "20.4");
    EXPECT_EQ(evaluate(page, column("Odległość"), is("—"), 1000), "—") << "the sensor's error: no value";
    EXPECT_EQ(evaluate(page, "document.querySelector('.station .time').textContent", is("12:00:04"), 1000),
              "12:00:04");
}

TEST(MonitorPage, ShowsValuesAsWrittenWithTheirUnitsTheDateAndALegend)
{
    QTemporaryDir tmp;
    const QString data = tmp.path() + "/data";
    QDir().mkpath(data);
    appendBytes(data + "/pomiary.dan", header + measurementLine(0)); // 20.0 23.1 21.0 20.5 300.0 12.000
    Monitor monitor;
    ASSERT_TRUE(monitor.start({"--listen", "127.0.0.1:0", "lab1=" + data})) << monitor.err().toStdString();
    QWebEnginePage page;
    ASSERT_TRUE(openPage(page, QString("http://127.0.0.1:%1/").arg(monitor.port())));

    // Any text ends the poll, and the first one seen is then compared whole.
    const auto shown = [](const QString& v) { return !v.isEmpty(); };
    // The set point beside the temperature it regulates, each with its unit, as the line writes it.
    EXPECT_EQ(evaluate(page,
                       "Array.from(document.querySelectorAll('.station .value')).map(v => v.dataset.column + ' ' +"
                       " v.querySelector('.number').textContent + ' ' + (v.querySelector('.unit') || {}).textContent)"
                       ".join(' | ')",
                       shown, 10000),
              "T1 20.0 °C | Tx 300.0 °C | Tstr 23.1 °C | T3 21.0 °C | T4 20.5 °C | Odległość 12.000 mm");
    EXPECT_EQ(evaluate(page, "document.querySelector('.station .date').textContent", shown, 3000),
              QDate::currentDate().toString(Qt::ISODate))
        << "the line has only the time: today's date beside it";
    EXPECT_EQ(evaluate(page, "(document.querySelector('.station .legend') || {}).textContent.trim()", shown, 5000),
              "T1 Tx (zadana) Tstr T3 T4 Odległość");
}

TEST(MonitorPage, ShowsABannerForAFiringAlarmAndCountsItInTheTitle)
{
    const auto is = [](const char* want) { return [want](const QString& v) { return v == QString::fromUtf8(want); }; };
    QTemporaryDir tmp;
    const QString data = tmp.path() + "/data";
    QDir().mkpath(data);
    appendBytes(data + "/pomiary.dan", header + measurementLine(0));
    const QString rules = tmp.path() + "/alarms.yaml";
    appendBytes(rules, "stations:\n  lab1:\n    - name: hot\n      above: {column: T1, value: 25}\n");
    Monitor monitor;
    ASSERT_TRUE(monitor.start({"--listen", "127.0.0.1:0", "--alarms", rules, "lab1=" + data}))
        << monitor.err().toStdString();
    QWebEnginePage page;
    ASSERT_TRUE(openPage(page, QString("http://127.0.0.1:%1/").arg(monitor.port())));
    ASSERT_EQ(evaluate(page, "document.getElementById('state').textContent", is("na żywo"), 5000), "na żywo");

    const QString banner = "(document.querySelector('.station[data-station=\"lab1\"] .alarm') || {}).textContent || ''";
    // An empty text satisfies the condition at once, so this does not watch for the full 500 ms.
    // It means something only after the live state was seen above.
    EXPECT_EQ(evaluate(page, banner, is(""), 500), "") << "no banner while the station is fine";
    appendBytes(data + "/pomiary.dan", measurementLine(60)); // T1 26.0
    // The banner goes on after the date with text that this test does not fix, so only its
    // beginning is awaited and compared.
    const QString shown = evaluate(page, banner, [](const QString& v) { return v.startsWith("ALARM"); }, 5000);
    EXPECT_TRUE(shown.startsWith("ALARM: hot (above) – 26.0 – od " + QDate::currentDate().toString(Qt::ISODate) + " "))
        << "the value as the line writes it, the date as the page writes dates: " << shown.toStdString();
    EXPECT_EQ(evaluate(page, "document.title", is("(1) KELVARIO – monitor"), 3000), "(1) KELVARIO – monitor");

    // An alarm that ended keeps its banner with a new wording, while the title drops its count;
    // waiting for an empty banner would be wrong here.
    appendBytes(data + "/pomiary.dan", measurementLine(2)); // T1 20.2
    EXPECT_TRUE(evaluate(page, banner, [](const QString& v) { return v.startsWith("ustąpił"); }, 5000)
                    .startsWith("ustąpił: hot"));
    EXPECT_EQ(evaluate(page, "document.title", is("KELVARIO – monitor"), 3000), "KELVARIO – monitor");
}

// A station whose last line is 100 s old at a 1 s interval, the monitor started after:
// its card says so at once (red, "nieaktualne"), the age counted from the line's time.
TEST(MonitorPage, AStationAlreadySilentAtStartIsShownStale)
{
    QTemporaryDir tmp;
    const QString data = tmp.path() + "/data";
    QDir().mkpath(data);
    QByteArray lines = header;
    // Five lines, 104 to 100 s old and so one second apart, each with its full date.
    for (int ago = 104; ago >= 100; --ago)
        lines += QDateTime::currentDateTime().addSecs(-ago).toString("yyyy-MM-dd HH:mm:ss").toLatin1() +
                 "   20.0  23.1  21.0  20.5    300.0  12.000\r\n";
    appendBytes(data + "/pomiary.dan", lines);
    Monitor monitor;
    ASSERT_TRUE(monitor.start({"--listen", "127.0.0.1:0", "lab1=" + data})) << monitor.err().toStdString();
    QWebEnginePage page;
    ASSERT_TRUE(openPage(page, QString("http://127.0.0.1:%1/").arg(monitor.port())));
    // The selector asks for the stale class on the card itself, so an age shown on a card not yet
    // marked stale gives '' and the poll continues.
    const QString age = evaluate(page, "document.querySelector('.station.stale .age') ? "
                                       "document.querySelector('.station.stale .age').textContent : ''",
                                 [](const QString& v) { return !v.isEmpty(); }, 10000);
    EXPECT_TRUE(age.endsWith("s temu – nieaktualne")) << age.toStdString();
    // The third word of the text is the number of seconds; anything else there converts to 0 and
    // fails. One second is left for rounding, and there is no upper bound because starting the
    // monitor and loading the page add to the age.
    EXPECT_GE(age.section(' ', 2, 2).toInt(), 99) << age.toStdString();
}
