#pragma once
// Appending to the measurement editor (Memo2) under its line limit. Both the
// measurement log and the module records go through here, so both obey one rule.
#include "acquisition/EditorLines.h"

#include <QString>
#include <string>

class LineMemo;

// The box keeps the editor's bound (measurement::editorDropsPerLine with the line limit,
// UpDown2) through LineMemo::setBound. A wrapped line counts once.
using measurement::editorDropsPerLine;

// Appends `line` under the bound with this limit.
void appendBounded(LineMemo* editor, const QString& line, int maxLines);

// The same for a Windows-1250 line from the logic.
void appendBounded(LineMemo* editor, const std::string& cp1250Line, int maxLines);
