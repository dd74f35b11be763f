#include <gtest/gtest.h>

#include <QStringList>

#include "app/LineMemo.h"

namespace {

QStringList numbered(int from, int to)
{
    QStringList list;
    for (int i = from; i <= to; ++i)
        list << QString::number(i);
    return list;
}

// The application comes from the other test file of this program (one per program).

TEST(LineMemoBound, AddingBeyondTheMaximumDropsTheOldestLines)
{
    LineMemo memo(QStringLiteral("Memo4"));
    memo.setBound(5, 3);
    for (int i = 1; i <= 12; ++i)
        memo.addLine(QString::number(i));
    EXPECT_EQ(memo.lines(), numbered(8, 12));
    EXPECT_EQ(memo.linesText(), QStringLiteral("8\r\n9\r\n10\r\n11\r\n12\r\n"));
}

TEST(LineMemoBound, LinesSetWholeShrinkAFewPerAddedLineAndSetLinesIsNotCut)
{
    LineMemo memo(QStringLiteral("Memo4"));
    memo.setBound(5, 3);
    memo.setLines(numbered(1, 10)); // a program file stays whole
    EXPECT_EQ(memo.lineCount(), 10);
    memo.addLine(QStringLiteral("11"));
    EXPECT_EQ(memo.lines(), numbered(4, 11)); // three dropped, not all six at once
    memo.addLine(QStringLiteral("12"));
    memo.addLine(QStringLiteral("13"));
    EXPECT_EQ(memo.lines(), numbered(9, 13));
}

TEST(LineMemoBound, NoMaximumKeepsEverything)
{
    LineMemo memo(QStringLiteral("Memo2"));
    for (int i = 1; i <= 50; ++i)
        memo.addLine(QString::number(i));
    EXPECT_EQ(memo.lineCount(), 50);
}

} // namespace
