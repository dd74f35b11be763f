#pragma once
// Appending to the measurement editor (Memo2) under its line limit. Both the
// measurement log and the module records go through here, so both obey one rule.
#include <QString>
#include <string>

class LineMemo;

// Appends `line` and, when the editor then holds more than maxLines lines, deletes its
// first whole line (a wrapped line counts once). At most one line goes per line
// appended: after the limit is lowered the editor keeps its length, the oldest
// dropping out as new lines arrive.
void appendBounded(LineMemo* editor, const QString& line, int maxLines);

// The same for a Windows-1250 line from the logic.
void appendBounded(LineMemo* editor, const std::string& cp1250Line, int maxLines);
