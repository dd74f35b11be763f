#include <gtest/gtest.h>

#include "support/QtTestApp.h"

#include <memory>

#include <QApplication>
#include <QLabel>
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

} // namespace
