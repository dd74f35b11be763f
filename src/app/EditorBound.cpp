/*
 * Sets the editor's line limit before each append, so the new line falls under it, and ignores a
 * null editor.
 */
#include "app/EditorBound.h"

#include "app/LineMemo.h"
#include "text/QtText.h"

void appendBounded(LineMemo* editor, const QString& line, int maxLines)
{
    if (!editor)
        return;
    editor->setBound(maxLines, editorDropsPerLine);
    editor->addLine(line);
}

void appendBounded(LineMemo* editor, const std::string& cp1250Line, int maxLines)
{
    appendBounded(editor, text::toQt(cp1250Line), maxLines);
}
