#pragma once
// The widget edge of the Windows-1250 texts (Qt side only).
#include "text/Cp1250.h"

#include <QString>
#include <string>

namespace text {

inline QString toQt(const std::string& cp)
{
    return QString::fromStdString(cp1250ToUtf8(cp));
}

inline std::string fromQt(const QString& s)
{
    return utf8ToCp1250(s.toStdString());
}

} // namespace text
