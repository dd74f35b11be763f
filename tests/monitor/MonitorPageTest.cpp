// The monitor's page in the real browser engine, offscreen: the latest values of the
// station appear, change after an append, and the trend is drawn by the chart library
// the monitor serves itself.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>

#include "MonitorProcess.h"
#include "support/QtTestApp.h"

using namespace monitortest;

[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<QGuiApplication>);

namespace {

// The text the script gives back, once it is not empty or the time is up.
QString evaluate(QWebEnginePage& page, const QString& script, const std::function<bool(const QString&)>& done,
                 int timeoutMs)
{
    QString value;
    runUntil([&] {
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

QString column(const char* name)
{
    return QString("(document.querySelector('.station[data-station=\"lab1\"] .value[data-column=\"%1\"] .number') "
                   "|| {}).textContent || ''")
        .arg(QString::fromUtf8(name));
}

} // namespace

TEST(MonitorPage, ShowsTheLatestValuesAndFollowsAnAppend)
{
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
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    page.load(QUrl(QString("http://127.0.0.1:%1/?token=page-token-1234").arg(monitor.port())));
    ASSERT_TRUE(runUntil([&] { return loaded; }, 15000));

    const auto is = [](const char* want) { return [want](const QString& v) { return v == QString::fromUtf8(want); }; };
    EXPECT_EQ(evaluate(page, column("T1"), is("20.1"), 10000), "20.1");
    EXPECT_EQ(evaluate(page, column("Odległość"), is("12.001"), 3000), "12.001");
    EXPECT_EQ(evaluate(page, "document.querySelector('.station .time').textContent", is("12:00:01"), 3000),
              "12:00:01");
    EXPECT_EQ(evaluate(page, "String(!!document.querySelector('.station .chart canvas'))", is("true"), 5000), "true")
        << "the trend, drawn from the lines that existed at start";
    EXPECT_EQ(evaluate(page, "stations.get('lab1').columns.join(',')", is("T1,Tstr,T3,T4,Tx,Odległość"), 3000),
              "T1,Tstr,T3,T4,Tx,Odległość")
        << "the series' columns, without its times";
    EXPECT_EQ(evaluate(page, "document.getElementById('state').textContent", is("na żywo"), 5000), "na żywo");

    appendBytes(data + "/pomiary.dan", measurementLine(4));
    EXPECT_EQ(evaluate(page, column("T1"), is("20.4"), 5000), "20.4");
    EXPECT_EQ(evaluate(page, column("Odległość"), is("—"), 1000), "—") << "the sensor's error: no value";
    EXPECT_EQ(evaluate(page, "document.querySelector('.station .time').textContent", is("12:00:04"), 1000),
              "12:00:04");
}
