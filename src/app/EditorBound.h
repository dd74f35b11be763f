#pragma once
// Appending to the measurement editor (Memo2) under its line limit. Both the
// measurement log and the module records go through here, so both obey one rule.
#include <QString>
#include <string>

class LineMemo;

// The editor's bound is its line limit (UpDown2) with one line dropped per line added
// (LineMemo::setBound): after the limit is lowered the editor keeps its length, the
// oldest dropping out as new lines arrive. A wrapped line counts once.
constexpr int editorDropsPerLine = 1;

// Appends `line` under the bound with this limit.
void appendBounded(LineMemo* editor, const QString& line, int maxLines);

// The same for a Windows-1250 line from the logic.
void appendBounded(LineMemo* editor, const std::string& cp1250Line, int maxLines);
