// The viewer's window offscreen: a file that grows is followed, a replaced or
// shortened one is read again, a folder lists its files newest first, the legend hides
// a series, zooming reduces the points anew, the value under the cursor, the saves.
#include <QAbstractAxis>
#include <QCategoryAxis>
#include <QDateTime>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>

#include "FileFollower.h"
#include "PlotView.h"
#include "ViewerWindow.h"
#include "support/QtTestApp.h"
#include "text/Cp1250.h"

namespace {

// Drives a real ViewerWindow with files written to a temporary folder and looks at the result
// through its follower, its plot and its message. Loading and drawing go on in the event loop, so
// a test first waits for the expected number of points and, where it looks at what is drawn, for
// plotDrawn as well. Signal spies are set up before the action they watch. The variable itself is
// not used: its initialiser registers the Qt application with the test framework, which then owns
// it.
[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<QApplication>);

// Six value columns follow the time, so each whole line adds six points, the factor 6 in the
// counts below. The text is UTF-8 here and becomes Cp1250 when append writes it.
const std::string header = "CzasProc.  T1     Tstr   T3     T4    Tx Odległość";

// The CSV of the view without the dates its times take from the file's (today's) date.
std::string undated(const std::string& csv)
{
    return std::regex_replace(csv, std::regex(R"(\d{4}-\d\d-\d\dT)"), "");
}

std::string line(int second, double t1)
{
    // Seconds are counted from 12:00:00 and carried over: 3725 gives 13:02:05. Only T1 changes
    // between lines; the other five values are fixed, and the CSV checks repeat them.
    char buf[96];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d   %.1f  23.1  21.0  20.5    300.0  12.345", 12 + second / 3600,
                  second / 60 % 60, second % 60, t1);
    return buf;
}

class ViewerWindowTest : public ::testing::Test {
protected:
    // Declared before the window so that it is destroyed after it: the folder is still there while
    // the window closes.
    QTemporaryDir dir;
    ViewerWindow window;

    void SetUp() override
    {
        // A fixed size, because the reduction of points and the mouse positions depend on the
        // width of the plot.
        window.resize(900, 600);
        window.show();
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    // Appends whole lines in one write and closes the file, as the station does.
    static void append(const QString& file, const std::vector<std::string>& lines)
    {
        // Append mode creates a missing file. A failed ASSERT here ends only this helper, and the
        // calling test runs on, marked as failed. The file is closed on return, so the bytes are
        // out before the test goes on.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        for (const auto& l : lines)
            f.write(QByteArray::fromStdString(text::utf8ToCp1250(l) + "\r\n"));
    }

    // Writes a new file beside it and renames it over the old one.
    static void replace(const QString& file, const std::vector<std::string>& lines)
    {
        // A leftover side file would be appended to, so it is removed first. The old file has to
        // go before the rename, as QFile::rename does not overwrite an existing one.
        const QString other = file + ".new";
        QFile::remove(other);
        append(other, lines);
        QFile::remove(file);
        ASSERT_TRUE(QFile::rename(other, file));
    }

    // The time the file was last written: the day its times of day fall on.
    static void setWritten(const QString& file, const QDateTime& when)
    {
        QFile f(file);
        // ReadWrite opens the file without emptying it, and setFileTime needs an open file. Call
        // this after the last append, since writing moves the time again.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    }

    // Counts the points of all series together: three lines of six values are 18.
    std::size_t points() const { return window.plot()->pointCount(); }
    bool waitForPoints(std::size_t n, int ms = 3000)
    {
        // Runs the event loop until the count is exactly n; a count that has gone past n does not
        // pass and uses up the whole time.
        return QTest::qWaitFor([&] { return points() == n; }, ms);
    }
};

TEST_F(ViewerWindowTest, AGrowingFileIsFollowedWithoutRereading)
{
    const QString file = path("pomiary.dan");
    append(file, {header, line(0, 20.0), line(10, 20.5), line(20, 21.0)});
    window.openFile(file);
    ASSERT_TRUE(waitForPoints(3 * 6));
    EXPECT_EQ(window.plot()->seriesCount(), 6);
    // Index 4 is the fifth value column, Tx, after T1, Tstr, T3 and T4.
    EXPECT_EQ(window.plot()->seriesAt(4)->pen().style(), Qt::DashLine) << "the set point";
    // Taken before the append, so the growth below can only come from the new lines.
    const qint64 before = window.follower()->bytesRead();

    QSignalSpy restarted(window.follower(), &FileFollower::restarted);
    QSignalSpy drawn(window.plot(), &PlotView::plotDrawn);
    append(file, {line(30, 21.5), line(40, 22.0)});
    // The file system watcher tells at once; the poll would within a second.
    ASSERT_TRUE(waitForPoints(5 * 6, 1500));
    EXPECT_TRUE(QTest::qWaitFor([&] { return drawn.count() > 0; }, 1000));
    EXPECT_EQ(restarted.count(), 0) << "only the appended bytes are read";
    EXPECT_GT(window.follower()->bytesRead(), before);
    // The view's times are in seconds from midnight, so the last line, 12:00:40, is at 43240.
    EXPECT_GE(window.plot()->viewEnd(), 12 * 3600 + 40) << "the view follows the data";

    // The stamp has a letter among its digits; the line must turn up in the count of skipped ones,
    // whose text is compared word for word.
    append(file, {"12:00:5x   damaged"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.skippedText() == QStringLiteral("pominięto 1 linii"); }, 3000));
}

TEST_F(ViewerWindowTest, AReplacedOrShortenedFileIsReadAgain)
{
    const QString file = path("pomiary.dan");
    append(file, {header, line(0, 20.0), line(10, 20.5), line(20, 21.0), line(30, 21.5)});
    window.openFile(file);
    ASSERT_TRUE(waitForPoints(4 * 6));

    // Fewer lines than before, so the 12 points waited for cannot be those of the old content,
    // which had 24.
    replace(file, {header, line(0, 99.5), line(10, 98.5)});
    ASSERT_TRUE(waitForPoints(2 * 6));
    EXPECT_TRUE(window.message().startsWith(QStringLiteral("Plik zmieniony"))) << window.message().toStdString();
    const std::string csv = undated(window.plot()->visibleCsv());
    // The column names are cut off after the first line end. Numbers come without needless zeros:
    // 21.0 in the file is 21 here.
    EXPECT_EQ(csv.substr(csv.find('\n') + 1), "12:00:00,99.5,23.1,21,20.5,300,12.345\r\n"
                                               "12:00:10,98.5,23.1,21,20.5,300,12.345\r\n");

    // Shortened in place: the station never does it, an editor may.
    QFile f(file);
    // Emptied and refilled with a single line, so the count falls from 12 to 6 and the wait cannot
    // be met by the old points.
    ASSERT_TRUE(f.resize(0));
    append(file, {header, line(5, 50.0)});
    EXPECT_TRUE(waitForPoints(1 * 6)) << points();
}

TEST_F(ViewerWindowTest, ALastLineWithoutItsEndIsShownOnceTheFileStandsStill)
{
    // Not the station's way (it writes whole lines), but an editor's.
    const QString file = path("reczny.txt");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The second line has no end yet, so its 2 may still be the start of a longer number.
        f.write("12:00:00   1\r\n12:00:01   2");
    }
    // Set before the file is opened; with a shorter interval the unfinished line is taken up well
    // within the wait.
    window.follower()->setPollInterval(100);
    window.openFile(file);
    ASSERT_TRUE(waitForPoints(1));
    EXPECT_TRUE(waitForPoints(2, 2000));
    // The line goes on after all: read again, as one line.
    QSignalSpy restarted(window.follower(), &FileFollower::restarted);
    // Adds "5" and a line end, which turns the last line into "12:00:01   25".
    append(file, {"5"});
    // The count was 2 before the append too, so it proves nothing alone; the restart must have
    // been signalled and the loading be over as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return restarted.count() == 1 && points() == 2 && !window.follower()->loading(); }, 3000));
    EXPECT_EQ(undated(window.plot()->visibleCsv()), "czas,T1\r\n12:00:00,1\r\n12:00:01,25\r\n");
}

TEST_F(ViewerWindowTest, AFolderListsItsFilesNewestFirstAndOpensTheNewest)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Sets the time after the lines are written, as writing would make the file new again; all
    // ages are taken from one reading of the clock.
    const auto make = [&](const QString& name, int minutesAgo, const std::vector<std::string>& lines) {
        append(path(name), lines);
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(now.addSecs(-60 * minutesAgo), QFileDevice::FileModificationTime));
    };
    make("stary.dan", 30, {header, line(0, 1)});
    make("moduly.wsd", 5, {"WS72L4N7608 2024-05-01 12:01:10 L1 -29.89 L2 -30.57"});
    make("bez rozszerzenia", 10, {header, line(0, 1)});
    make("notatki.txt", 20, {header, line(0, 1)});
    // The newest of all, yet not a file to plot: it must be missing from the list and must not be
    // the one opened.
    make("obraz.png", 1, {"x"});
    window.openFolder(dir.path());
    QStringList shown;
    for (int i = 0; i < window.fileList()->count(); ++i)
        shown << window.fileList()->item(i)->text();
    // By age this is 5, 10, 20 and 30 minutes; a file without an extension is listed too.
    EXPECT_EQ(shown, (QStringList{"moduly.wsd", "bez rozszerzenia", "notatki.txt", "stary.dan"}));
    EXPECT_EQ(window.follower()->path(), QFileInfo(path("moduly.wsd")).absoluteFilePath());
    // One record with two channels gives two points, and the series name below shows it was read
    // as a module record.
    ASSERT_TRUE(waitForPoints(2));
    EXPECT_EQ(window.plot()->seriesAt(0)->name(), QStringLiteral("WS72L4N7608 L1"));

    window.fileList()->setCurrentRow(3);
    // Selecting a row does not activate it, so the signal a user's activation would send is sent
    // by hand.
    emit window.fileList()->itemActivated(window.fileList()->item(3));
    EXPECT_EQ(window.follower()->path(), QFileInfo(path("stary.dan")).absoluteFilePath());
}

TEST_F(ViewerWindowTest, ALegendEntryHidesItsSeriesFromThePlotAndTheCsv)
{
    const QString file = path("pomiary.dan");
    append(file, {header, line(0, 20.0), line(10, 20.5)});
    window.openFile(file);
    ASSERT_TRUE(waitForPoints(2 * 6));
    QLineSeries* t1 = window.plot()->seriesAt(0);
    const auto markers = window.plot()->chart()->legend()->markers(t1);
    ASSERT_EQ(markers.size(), 1);
    // Stands in for a click on the legend entry; the second one below must undo the first.
    emit markers.front()->clicked();
    EXPECT_FALSE(t1->isVisible());
    EXPECT_LT(markers.front()->labelBrush().color().alphaF(), 1.0) << "the entry stays, dimmed, to be clicked again";
    // With T1 hidden the names go straight from the time to Tstr; 14 characters are enough to see
    // it.
    EXPECT_EQ(window.plot()->visibleCsv().substr(0, 14), "czas,Tstr,T3,T");
    emit markers.front()->clicked();
    EXPECT_TRUE(t1->isVisible());
    EXPECT_EQ(markers.front()->labelBrush().color().alphaF(), 1.0);
}

TEST_F(ViewerWindowTest, ZoomingReducesThePointsAgainAndHomeShowsAll)
{
    const QString file = path("duzy.dan");
    std::vector<std::string> lines{header};
    // One line a second, from 12:00:00 to 17:33:19. T1 climbs from 20.0 to 29.9 and drops back
    // every 100 lines, so it swings many times within the view.
    for (int i = 0; i < 20000; ++i)
        lines.push_back(line(i, 20 + (i % 100) * 0.1));
    append(file, lines);
    window.openFile(file);
    ASSERT_TRUE(waitForPoints(20000 * 6, 10000));
    QSignalSpy drawn(window.plot(), &PlotView::plotDrawn);
    // points() counts what has been loaded, which may be ahead of the screen; the drawn points are
    // only worth checking after a drawing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn.count() > 0; }, 2000));
    const int width = int(window.plot()->chart()->plotArea().width());
    // At most four points per pixel column and series, with two columns to spare: a plot 800 wide
    // may draw 6 * 4 * 802 = 19248 of the 120000 points. The lower limit, more than one per pixel,
    // shows the curve is not thinned too far.
    EXPECT_LE(window.plot()->drawnPoints(), 6L * (4 * (width + 2)));
    EXPECT_GT(window.plot()->drawnPoints(), 6L * width);

    // Ten lines in view: each drawn, and one beyond each end.
    drawn.clear();
    // From 12:16:40 to 12:16:49, both ends included, so ten lines and two neighbours make 12
    // points in each of the six series. The spy was cleared so that only a new drawing ends the
    // wait.
    window.plot()->setTimeRange(12 * 3600 + 1000, 12 * 3600 + 1009);
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn.count() > 0; }, 2000));
    EXPECT_EQ(window.plot()->drawnPoints(), 6 * 12);
    EXPECT_FALSE(window.plot()->followsData());

    // The wheel zooms out around the cursor.
    const QPoint centre = window.plot()->viewport()->rect().center();
    // Two wheel steps of 120 towards the user; the view was 9 seconds wide, so any wider one shows
    // that it zoomed out.
    QWheelEvent wheel(centre, window.plot()->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, -240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window.plot()->viewport(), &wheel);
    EXPECT_GT(window.plot()->viewEnd() - window.plot()->viewStart(), 9.0);

    // A rectangle drawn with the left button: the times under it.
    const QRect area = window.plot()->mapFromScene(window.plot()->chart()->mapToScene(
                                                       window.plot()->chart()->plotArea())).boundingRect();
    // Back to the whole file first, so that span measures the full width and not what the wheel
    // left.
    window.plot()->resetView();
    const double span = window.plot()->viewEnd() - window.plot()->viewStart();
    const QPoint from = area.topLeft() + QPoint(area.width() / 4, 10);
    const QPoint to = area.topLeft() + QPoint(area.width() / 2, area.height() - 10);
    QTest::mousePress(window.plot()->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(window.plot()->viewport(), to);
    QTest::mouseRelease(window.plot()->viewport(), Qt::LeftButton, Qt::NoModifier, to);
    // The rectangle runs from a quarter of the width to a half, so a quarter of the span remains;
    // a fiftieth of the span is allowed for whole pixels.
    EXPECT_NEAR(window.plot()->viewEnd() - window.plot()->viewStart(), span / 4, span / 50);
    EXPECT_FALSE(window.plot()->followsData());

    QTest::keyClick(window.plot(), Qt::Key_Home);
    EXPECT_TRUE(window.plot()->followsData());
    EXPECT_LE(window.plot()->viewStart(), 12 * 3600);
}

// A ten-second file fills the time axis, with a little room at each end, when it is
// opened and again after Home; the distance axis names its unit.
TEST_F(ViewerWindowTest, TheTimeAxisFitsTheFilesOwnSpan)
{
    const QString file = path("pomiary.dan");
    std::vector<std::string> lines = {header};
    for (int s = 0; s <= 10; ++s)
        lines.push_back(line(s, 20.0 + s));
    append(file, lines);
    window.openFile(file);
    ASSERT_TRUE(waitForPoints(11 * 6));
    const double first = 12 * 3600, last = first + 10;
    // Both ends of the data must be in view with no more than one second to spare on either side,
    // a tenth of this file's span.
    auto fits = [&] {
        const double x0 = window.plot()->viewStart(), x1 = window.plot()->viewEnd();
        return x0 <= first && x1 >= last && first - x0 <= 1.0 && x1 - last <= 1.0;
    };
    EXPECT_TRUE(fits()) << window.plot()->viewStart() - first << " .. " << window.plot()->viewEnd() - last;

    // Narrowed to two seconds so that Home has something to undo.
    window.plot()->setTimeRange(first + 2, first + 4);
    QTest::keyClick(window.plot(), Qt::Key_Home);
    EXPECT_TRUE(fits()) << window.plot()->viewStart() - first << " .. " << window.plot()->viewEnd() - last;

    QStringList titles;
    // There may be several vertical axes; it is enough that one of them carries the distance
    // title.
    for (QAbstractAxis* axis : window.plot()->chart()->axes(Qt::Vertical))
        titles << axis->titleText();
    EXPECT_TRUE(titles.contains(QStringLiteral("Odległość [mm]"))) << titles.join('|').toStdString();
}

TEST_F(ViewerWindowTest, WithoutAFileTheOpenDialogAsksAndTheWindowGoesOn)
{
    const QString file = path("pomiary.dan");
    append(file, {header, line(0, 20.0)});
    // Returns while the dialog is still open, which lets the test find it by its object name and
    // answer it.
    window.askForFile();
    auto* dialog = window.findChild<QFileDialog*>(QStringLiteral("openDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // The signal is sent by hand in place of a choice in the dialog and does not close it, so
    // close follows.
    emit dialog->fileSelected(file);
    dialog->close();
    EXPECT_TRUE(waitForPoints(6));

    window.askForFile();
    auto* second = window.findChild<QFileDialog*>(QStringLiteral("openDialog"));
    ASSERT_NE(second, nullptr);
    second->reject();
    EXPECT_EQ(window.follower()->path(), QFileInfo(file).absoluteFilePath()) << "cancelling keeps the file shown";
}

TEST_F(ViewerWindowTest, TheValueUnderTheCursorIsShown)
{
    const QString file = path("p.dan");
    append(file, {"12:00:00   5.0", "12:00:10   5.0", "12:00:20   5.0"});
    // A fixed day makes the text below predictable, and 13:00 is later than the last line, so the
    // lines fall on that same day.
    setWritten(file, QDateTime(QDate(2026, 5, 2), QTime(13, 0)));
    window.openFile(file);
    ASSERT_TRUE(waitForPoints(3));
    QSignalSpy drawn(window.plot(), &PlotView::plotDrawn);
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn.count() > 0; }, 2000));
    // The middle point lies in the middle of the plot area.
    const QRectF area = window.plot()->chart()->plotArea();
    // Evenly spaced times put 12:00:10 halfway across and equal values put the points at
    // mid-height, so the centre can be aimed at without converting data to pixels.
    const QPoint at = window.plot()->mapFromScene(window.plot()->chart()->mapToScene(area.center()));
    QTest::mouseMove(window.plot()->viewport(), at);
    EXPECT_EQ(window.plot()->valueText(), QStringLiteral("T1: 5   2026-05-02 12:00:10")) << "dated by the file";
}

// A night's series stopped for an hour and started again: two pieces of line, not one
// across the pause; the axis and the CSV carry the dates, counted back from the file's.
TEST_F(ViewerWindowTest, ANightWithAPauseIsDatedAndBroken)
{
    const QString file = path("noc.dan");
    std::vector<std::string> lines;
    for (int m = 0; m < 60; ++m)       // 22:00 to 22:59, a line a minute
        lines.push_back(QStringLiteral("22:%1:00   %2").arg(m, 2, 10, QLatin1Char('0')).arg(20 + m).toStdString());
    // The division is in whole numbers: the value falls by one every four minutes, and the last
    // line, 01:59 with m = 119, has 80 - 29 = 51.
    for (int m = 0; m < 120; ++m)      // 00:00 to 01:59, after the pause
        lines.push_back(QStringLiteral("%1:%2:00   %3").arg(m / 60, 2, 10, QLatin1Char('0')).arg(m % 60, 2, 10, QLatin1Char('0')).arg(80 - m / 4).toStdString());
    append(file, lines);
    // Half a minute after 02:00, so the lines after midnight belong to 2 May and those from 22:00
    // on to 1 May.
    setWritten(file, QDateTime(QDate(2026, 5, 2), QTime(2, 0, 30)));
    window.openFile(file);
    ASSERT_TRUE(waitForPoints(180));
    QSignalSpy drawn(window.plot(), &PlotView::plotDrawn);
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn.count() > 0; }, 2000));
    // The lines are a minute apart except between 22:59 and 00:00, where 61 minutes pass; that is
    // where the line must break.
    EXPECT_EQ(window.plot()->pieces(0), 2) << "no line across the pause";

    QStringList labels;
    // Only a category axis has text labels to collect; the cast gives null for the other kinds,
    // and they are passed over.
    for (QAbstractAxis* axis : window.plot()->chart()->axes(Qt::Horizontal))
        if (auto* category = qobject_cast<QCategoryAxis*>(axis))
            labels << category->categoriesLabels();
    EXPECT_TRUE(labels.filter(QStringLiteral("05-01 ")).size() > 0 && labels.filter(QStringLiteral("05-02 ")).size() > 0)
        << labels.join('|').toStdString();
    // Hours after midnight must start again from 00 under the new date and not run on as 24.
    EXPECT_TRUE(labels.filter(QStringLiteral("24:")).isEmpty()) << labels.join('|').toStdString();
    const std::string csv = window.plot()->visibleCsv();
    // The line ends on both sides make this match a whole row, not part of a longer one.
    EXPECT_NE(csv.find("\r\n2026-05-01T22:00:00,20\r\n"), std::string::npos) << csv.substr(0, 80);
    EXPECT_NE(csv.find("\r\n2026-05-02T01:59:00,51\r\n"), std::string::npos);
}

TEST_F(ViewerWindowTest, ThePictureAndTheDataAreSaved)
{
    const QString file = path("pomiary.dan");
    append(file, {header, line(0, 20.0), line(10, 20.5)});
    window.openFile(file);
    ASSERT_TRUE(waitForPoints(2 * 6));
    QString proposed;
    // Answers in place of a save dialog: it gets the proposed path and returns the one to write
    // to. It holds proposed by reference, so that variable must live as long as the answer is in
    // use.
    window.setSaveAnswer([&](const QString& p) {
        proposed = p;
        return p;
    });
    window.savePng();
    // The proposal is the data file's own path with the ending changed to that of the picture.
    EXPECT_EQ(proposed, QFileInfo(path("pomiary.png")).absoluteFilePath());
    EXPECT_EQ(QImage(proposed).size(), window.plot()->size());
    window.saveCsv();
    QFile csv(path("pomiary.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    // readLine keeps the line end, so this also checks that rows end in CR LF.
    EXPECT_EQ(csv.readLine().toStdString(), "czas,T1,Tstr,T3,T4,Tx,Odległość\r\n") << "UTF-8";
    window.copyCsv();
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(QStringLiteral("czas,T1,Tstr,T3,T4,Tx,Odległość\r\n")));
    const QString copied = window.message();
    window.setSaveAnswer([](const QString&) { return QString(); }); // cancelled
    window.savePng();
    // An empty answer means cancelled: the message left by the copying must still stand, with no
    // word of a saved picture.
    EXPECT_EQ(window.message(), copied);
}

} // namespace
