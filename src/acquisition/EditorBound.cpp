/*
 * Adds a line to the editor and trims afterwards; Windows-1250 text is converted and takes the
 * same path.
 */
#include "acquisition/EditorBound.h"

#include "acquisition/LineMemo.h"
#include "text/QtText.h"

void appendBounded(LineMemo* editor, const QString& line, int maxLines)
{
    if (!editor)
        return;
    editor->addLine(line);
    // Zero does not mean unlimited here.
    if (editor->lineCount() > maxLines)
        editor->deleteFirstLine();
}

void appendBounded(LineMemo* editor, const std::string& cp1250Line, int maxLines)
{
    appendBounded(editor, text::toQt(cp1250Line), maxLines);
}
