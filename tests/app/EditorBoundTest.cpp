#include <gtest/gtest.h>

#include "support/QtTestApp.h"

#include <memory>
#include <utility>

#include <QApplication>
#include <QLabel>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextBlock>
#include <QTextLayout>

#include "app/EditorBound.h"
#include "app/LineMemo.h"
#include "app/Sinks.h"
#include "app/UpDown.h"
#include "text/QtText.h"

namespace {

// One application for the whole program, gone before the program exits, so that no
// Qt object outlives it.

[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<QApplication>);

// What a widget paints, in its own coordinates, since last taken.
class PaintedArea : public QObject {
public:
    explicit PaintedArea(QWidget* widget)
        : widget(widget)
    {
        widget->installEventFilter(this);
    }
    QRegion take() { return std::exchange(painted, QRegion()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget && event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }

private:
    QWidget* widget;
    QRegion painted;
};

class EditorBound : public testing::Test {
protected:
    void SetUp() override
    {
        editor.resize(120, 200); // narrow, so long lines wrap into several displayed lines
        editor.setLineWrapMode(QPlainTextEdit::WidgetWidth);
        editor.show();
    }

    QStringList lines() const { return editor.lines(); }

    LineMemo editor{QStringLiteral("Memo2")};
};

TEST_F(EditorBound, KeepsTheNewestLinesUpToTheLimit)
{
    for (int i = 1; i <= 5; ++i)
        appendBounded(&editor, QString::number(i), 3);
    EXPECT_EQ(lines(), (QStringList{"3", "4", "5"}));
}

TEST_F(EditorBound, LimitOneShowsTheLatestLineOnly)
{
    appendBounded(&editor, QStringLiteral("a"), 1);
    appendBounded(&editor, QStringLiteral("b"), 1);
    EXPECT_EQ(lines(), QStringList{"b"});
}

TEST_F(EditorBound, AWrappedLineIsDeletedWhole)
{
    const QString longLine = QString(300, QLatin1Char('x')) + QStringLiteral(" end of the record");
    appendBounded(&editor, longLine, 2);
    appendBounded(&editor, QStringLiteral("b"), 2);
    QApplication::processEvents();
    ASSERT_GT(editor.document()->firstBlock().layout()->lineCount(), 1); // it does wrap
    appendBounded(&editor, QStringLiteral("c"), 2);
    EXPECT_EQ(lines(), (QStringList{"b", "c"}));
}

TEST_F(EditorBound, AfterTheLimitIsLoweredOneLineGoesPerLineAppended)
{
    for (int i = 1; i <= 10; ++i)
        appendBounded(&editor, QString::number(i), 100);
    appendBounded(&editor, QStringLiteral("11"), 3);
    EXPECT_EQ(lines().size(), 10);
    EXPECT_EQ(lines().front(), "2");
    editor.clear();
    for (int i = 1; i <= 5; ++i)
        appendBounded(&editor, QString::number(i), 3);
    EXPECT_EQ(lines(), (QStringList{"3", "4", "5"}));
}

TEST_F(EditorBound, TakesWindows1250Lines)
{
    appendBounded(&editor, std::string("B\xB3\xB9" "d"), 5);
    EXPECT_EQ(lines(), QStringList{QStringLiteral(u"Błąd")});
}

// The editor's lines are kept as data beside the box: what is saved must be what the
// box shows, through the bound, a lowered limit, line breaks inside a record, a file
// shown and a clear.
TEST_F(EditorBound, TheEditorsLinesAreWhatItsBoxShows)
{
    UpDown limit(QStringLiteral("UpDown2"));
    limit.setRange(1, 1000);
    limit.setPosition(3);
    QLabel fileName;
    MeasurementEditor sink(&editor, &limit, &fileName);
    const auto same = [&](const char* step) {
        EXPECT_EQ(text::qtLines(sink.lines()), lines()) << step;
    };
    for (int i = 1; i <= 5; ++i)
        sink.append(std::to_string(i));
    same("over the limit");
    EXPECT_EQ(lines(), (QStringList{"3", "4", "5"}));
    sink.append("\r\nWS72 a\rb\nc");
    same("breaks in a record");
    EXPECT_EQ(lines().last(), QStringLiteral("WS72 a b c"));
    limit.setPosition(1000);
    for (int i = 0; i < 4; ++i)
        sink.append("x");
    limit.setPosition(2);
    sink.append("y");
    same("the limit lowered");
    EXPECT_EQ(lines().size(), 7) << "one line went for the one added";
    sink.showFile({"f1", "f2", "f3"});
    same("a file shown");
    EXPECT_EQ(lines(), (QStringList{"f2", "f3"}));
    sink.restore({"r1", "B\xB3\xB9" "d"});
    same("restored");
    sink.clear();
    same("cleared");
    EXPECT_TRUE(sink.lines().empty());
}

// A line added to a full editor that shows its newest lines paints the strip it
// uncovers, not the whole box, and what the screen then shows is what the box would
// paint anew: the old lines moved, none left behind. Short lines and wrapped ones, under
// the bound and at it.
TEST(EditorRepaint, AnAddedLinePaintsOnlyWhatItUncovers)
{
    LineMemo memo(QStringLiteral("Memo2"));
    memo.setReadOnly(true);
    memo.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo.resize(465, 480);
    memo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&memo));
    PaintedArea painted(memo.viewport());
    const QRect whole = memo.viewport()->rect();
    const auto screenShows = [&] {
        return memo.screen()->grabWindow(memo.winId()).toImage().copy(memo.viewport()->geometry());
    };
    struct Case {
        const char* name;
        int bound;
        QString line;
    };
    for (const Case& c : {Case{"under the bound", 0, QStringLiteral("12.5 C 3.14 mm")},
                          Case{"at the bound", 60, QStringLiteral("WS72 21.7 C")},
                          Case{"wrapped lines at the bound", 60, QString(90, QLatin1Char('w'))}}) {
        memo.clear();
        memo.setBound(c.bound, editorDropsPerLine);
        for (int i = 0; i < 80; ++i)
            memo.addLine(c.line + QString::number(i));
        QTest::qWait(50);
        painted.take();
        for (int i = 0; i < 5; ++i) {
            memo.addLine(c.line + QStringLiteral(" new ") + QString::number(i));
            QTest::qWait(50);
            const QRegion region = painted.take();
            int area = 0;
            for (const QRect& r : region)
                area += r.width() * r.height();
            EXPECT_LT(area, whole.width() * whole.height() / 4) << c.name << ": " << region.boundingRect().height()
                                                              << " px high";
        }
        EXPECT_EQ(memo.lines().last(), c.line + QStringLiteral(" new 4")) << c.name;
        if (c.bound)
            EXPECT_EQ(memo.lineCount(), c.bound) << c.name;
        EXPECT_TRUE(memo.viewport()->rect().contains(memo.cursorRect())) << c.name << ": the newest line out of sight";
        EXPECT_EQ(screenShows(), memo.viewport()->grab().toImage().convertToFormat(screenShows().format()))
            << c.name << ": the screen kept lines the box no longer shows there";
    }
}

} // namespace
