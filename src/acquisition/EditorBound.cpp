#include "acquisition/EditorBound.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "text/QtText.h"

void appendBounded(QPlainTextEdit* editor, const QString& line, int maxLines)
{
    if (!editor)
        return;
    editor->appendPlainText(line);
    QTextDocument* doc = editor->document();
    if (doc->blockCount() <= maxLines || doc->blockCount() < 2)
        return;
    // The first block with the separator after it: the whole line, however it wraps.
    QTextCursor cursor(doc->firstBlock());
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

void appendBounded(QPlainTextEdit* editor, const std::string& cp1250Line, int maxLines)
{
    appendBounded(editor, text::toQt(cp1250Line), maxLines);
}
