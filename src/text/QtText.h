#pragma once
// The widget edge of the Windows-1250 texts (Qt side only).
#include "text/Cp1250.h"

#include <QString>
#include <QStringList>
#include <filesystem>
#include <string>
#include <vector>

namespace text {

inline QString toQt(const std::string& cp)
{
    return QString::fromStdString(cp1250ToUtf8(cp));
}

inline std::string fromQt(const QString& s)
{
    return utf8ToCp1250(s.toStdString());
}

// Lines of the logic as a box shows them, and back.
inline QStringList qtLines(const std::vector<std::string>& lines)
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines)
        list << toQt(line);
    return list;
}

inline std::vector<std::string> linesOf(const QStringList& lines)
{
    std::vector<std::string> cp;
    cp.reserve(static_cast<size_t>(lines.size()));
    for (const QString& line : lines)
        cp.push_back(fromQt(line));
    return cp;
}

// The one way from a name that a dialog, a file list or a box gives to the platform's
// path: every character kept, also those Windows-1250 has not.
inline std::filesystem::path pathOf(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

} // namespace text
