#include "app/LineMemo.h"

#include <QRegularExpression>
#include <QSignalBlocker>
#include <QAbstractTextDocumentLayout>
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
    // One entry stays one line, whatever line-break bytes came with it: those at its
    // start (a LF the unit sent after the previous line's CR) are dropped, those
    // inside become blanks.
    QString one = line;
    while (one.startsWith(QLatin1Char('\n')) || one.startsWith(QLatin1Char('\r')))
        one.remove(0, 1);
    one.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (appendScrolling(one))
        return;
    {
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        if (document()->lastBlock().length() > 1) // text typed after the last line break
            cursor.insertText(QStringLiteral("\n"));
        cursor.insertText(one + QStringLiteral("\n"));
        for (int i = 0; maxLines_ > 0 && i < dropsPerLine_ && lineCount() > maxLines_; ++i)
            deleteFirstLine();
    }
    showNewest();
}

void LineMemo::showNewest()
{
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    // Like the list it stands for, the box shows its newest line.
    setTextCursor(end);
    ensureCursorVisible();
}

bool LineMemo::appendScrolling(const QString& one)
{
    // Any change of the number of lines makes the box's layout ask for the whole visible
    // area to be painted again, each line drawn anew for every line added. The box's own
    // append instead drops the oldest line without painting and moves what is shown by a
    // scroll, so that only the uncovered strip is painted. It holds for the common case:
    // a line there already and ended, the box within its bound, one line dropped per
    // line added.
    QTextDocument* doc = document();
    if (doc->isEmpty() || doc->lastBlock().length() > 1 || (maxLines_ > 0 && (dropsPerLine_ != 1 || lineCount() > maxLines_)))
        return false;
    const bool topShown = firstVisibleBlock().blockNumber() == 0;
    const int blocksBefore = doc->blockCount();
    {
        const QSignalBlocker quiet(doc->documentLayout());
        // The line goes into the empty last block; the box's append ends it with a new
        // empty block and drops the oldest line when the bound is passed.
        QTextCursor cursor(doc);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(one);
        doc->setMaximumBlockCount(maxLines_ > 0 ? maxLines_ + 1 : 0);
        appendPlainText(QString());
        doc->setMaximumBlockCount(0);
    }
    showNewest();
    if (topShown && doc->blockCount() <= blocksBefore) {
        // The dropped line was in sight: everything shown moved.
        viewport()->update();
        return true;
    }
    // What a scroll does not bring: the new line and the empty one under it.
    const QTextBlock added = doc->lastBlock().previous();
    const QRectF rect =
        blockBoundingGeometry(added).united(blockBoundingGeometry(doc->lastBlock())).translated(contentOffset());
    viewport()->update(QRect(0, int(rect.top()), viewport()->width(), int(rect.height()) + 2));
    return true;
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
