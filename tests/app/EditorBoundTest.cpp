#include <gtest/gtest.h>

#include "support/QtTestApp.h"

#include <memory>

#include <QApplication>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextBlock>
#include <QTextLayout>

#include "app/EditorBound.h"
#include "app/LineMemo.h"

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

} // namespace
