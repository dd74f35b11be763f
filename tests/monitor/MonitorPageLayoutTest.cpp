// The lab page's layout in the real browser engine, offscreen, at a phone's, a
// laptop's and a wide screen's width with one, two and six stations: each chart lies
// inside its own card, also after the cards flowed as the later ones came, and its
// time labels do not run into each other. Checked by the elements' boxes; a screenshot
// of each goes to $KELVARIO_SCREENSHOTS when set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "MonitorProcess.h"
#include "support/QtTestApp.h"

using namespace monitortest;

[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<QApplication>);

namespace {

// An hour of lines a minute apart, the last one a minute ago.
QByteArray lastHour(int seed)
{
    QByteArray lines = header;
    const QDateTime now = QDateTime::currentDateTime();
    for (int m = 60; m >= 1; --m)
        lines += now.addSecs(-60 * m).toString("yyyy-MM-dd HH:mm:ss").toLatin1() +
                 QString("   %1  23.1  21.0  20.5    300.0  12.000\r\n").arg(20.0 + (m * seed) % 17, 0, 'f', 1).toLatin1();
    return lines;
}

QString evaluate(QWebEnginePage& page, const QString& script)
{
    QString value;
    bool answered = false;
    page.runJavaScript(script, [&](const QVariant& v) {
        value = v.toString();
        answered = true;
    });
    runUntil([&] { return answered; }, 5000);
    return value;
}

// What is wrong with the cards' charts, one fault a line; "" when each chart and its
// canvases lie within their card and the time labels of each keep apart.
const QString faults = R"(
(() => {
  const out = [];
  const cards = document.querySelectorAll('.station');
  for (const card of cards) {
    const c = card.getBoundingClientRect(), name = card.dataset.station;
    const boxes = [card.querySelector('.chart'), ...card.querySelectorAll('.chart canvas')];
    for (const e of boxes) {
      const r = e.getBoundingClientRect();
      if (r.left < c.left - 1 || r.right > c.right + 1)
        out.push(name + ': ' + (e.tagName) + ' ' + Math.round(r.left) + '..' + Math.round(r.right) +
                 ' outside its card ' + Math.round(c.left) + '..' + Math.round(c.right));
    }
    const labels = [...card.querySelectorAll('.dygraph-axis-label-x')].map(l => l.getBoundingClientRect())
      .filter(r => r.width > 0).sort((a, b) => a.left - b.left);
    for (let i = 1; i < labels.length; ++i)
      if (labels[i].left < labels[i - 1].right - 1)
        out.push(name + ': time labels overlap at ' + Math.round(labels[i].left));
    // A card narrower than a phone's may have room for ticks at whole hours only, and
    // the hour shown need not hold one: labels are asked of wider cards only.
    if (labels.length === 0 && c.width >= 300) out.push(name + ': no time labels');
  }
  return out.join('\n');
})()
)";

} // namespace

TEST(MonitorPageLayout, EachChartFitsItsCardAtEveryWidth)
{
    for (const int stations : {1, 2, 6}) {
        QTemporaryDir tmp;
        QStringList args{"--listen", "127.0.0.1:0"};
        for (int s = 1; s <= stations; ++s) {
            const QString dir = tmp.path() + QString("/lab%1").arg(s);
            QDir().mkpath(dir);
            appendBytes(dir + "/pomiary.dan", lastHour(s));
            args << QString("lab%1=%2").arg(s).arg(dir);
        }
        Monitor monitor;
        ASSERT_TRUE(monitor.start(args)) << monitor.err().toStdString();
        for (const int width : {420, 1280, 1920}) {
            SCOPED_TRACE(QString("%1 stations at %2 px").arg(stations).arg(width).toStdString());
            QWebEngineView view;
            view.resize(width, 900);
            view.show();
            bool loaded = false;
            QObject::connect(view.page(), &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
            view.load(QUrl(QString("http://127.0.0.1:%1/").arg(monitor.port())));
            ASSERT_TRUE(runUntil([&] { return loaded; }, 15000));
            const QString drawn = QString("String(document.querySelectorAll('.station .chart canvas').length > 0 && "
                                          "[...document.querySelectorAll('.station')].every(c => c.querySelector('.dygraph-axis-label-x')) && "
                                          "document.querySelectorAll('.station').length === %1)")
                                      .arg(stations);
            ASSERT_TRUE(runUntil([&] { return evaluate(*view.page(), drawn) == "true"; }, 20000));
            runUntil([] { return false; }, 500); // the cards' last flow
            EXPECT_EQ(evaluate(*view.page(), faults), "");
            // The window made narrower and wider again: the charts follow.
            view.resize(width / 2, 900);
            runUntil([] { return false; }, 700);
            EXPECT_EQ(evaluate(*view.page(), faults), "") << "after the window was narrowed";
            view.resize(width, 900);
            runUntil([] { return false; }, 700);
            EXPECT_EQ(evaluate(*view.page(), faults), "") << "after it was widened again";
            if (const QByteArray dir = qgetenv("KELVARIO_SCREENSHOTS"); !dir.isEmpty())
                view.grab().save(QString("%1/page-%2-stations-%3px.png").arg(QString(dir)).arg(stations).arg(width));
        }
    }
}
