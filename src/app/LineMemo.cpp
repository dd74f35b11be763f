#include "app/LineMemo.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

LineMemo::LineMemo(const QString& name, QWidget* parent)
    : QPlainTextEdit(parent)
{
    setObjectName(name);
    // A log that grows for hours must not keep an undo history of every line.
    setUndoRedoEnabled(false);
}

int LineMemo::lineCount() const
{
    const QTextDocument* doc = document();
    int count = doc->blockCount();
    if (doc->lastBlock().length() <= 1) // only its end mark: the empty line after the last
        --count;
    return count;
}

QStringList LineMemo::lines() const
{
    QStringList result;
    const int count = lineCount();
    QTextBlock block = document()->firstBlock();
    for (int i = 0; i < count && block.isValid(); ++i, block = block.next())
        result << block.text();
    return result;
}

void LineMemo::addLine(const QString& line)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (document()->lastBlock().length() > 1) // text typed after the last line break
        cursor.insertText(QStringLiteral("\n"));
    // One entry stays one line, whatever line-break bytes came with it: those at its
    // start (a LF the unit sent after the previous line's CR) are dropped, those
    // inside become blanks.
    QString one = line;
    while (one.startsWith(QLatin1Char('\n')) || one.startsWith(QLatin1Char('\r')))
        one.remove(0, 1);
    one.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    cursor.insertText(one + QStringLiteral("\n"));
    for (int i = 0; maxLines_ > 0 && i < dropsPerLine_ && lineCount() > maxLines_; ++i)
        deleteFirstLine();
    cursor.movePosition(QTextCursor::End);
    // Like the list it stands for, the box shows its newest line.
    setTextCursor(cursor);
    ensureCursorVisible();
}

void LineMemo::setBound(int maxLines, int dropsPerLine)
{
    maxLines_ = maxLines;
    dropsPerLine_ = dropsPerLine;
}

void LineMemo::deleteFirstLine()
{
    if (lineCount() == 0)
        return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::Start);
    if (!cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor))
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void LineMemo::setLines(const QStringList& list)
{
    setPlainText(list.isEmpty() ? QString() : list.join(QChar('\n')) + QChar('\n'));
}

void LineMemo::setNewestLines(const QStringList& list)
{
    setLines(maxLines_ > 0 && list.size() > maxLines_ ? list.mid(list.size() - maxLines_) : list);
}

void LineMemo::setLinesText(const QString& text)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList list = text.split(lineEnd);
    if (!list.isEmpty() && list.last().isEmpty())
        list.removeLast();
    setLines(list);
}

QString LineMemo::linesText() const
{
    QString text;
    for (const QString& line : lines())
        text += line + QStringLiteral("\r\n");
    return text;
}
