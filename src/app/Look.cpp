/*
 * Chooses a font by asking the font database whether the wanted family is installed, and falls
 * back to a system font.
 */
#include "app/Look.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace look {

QFont sans(int pointSize)
{
    QFont font = QFontDatabase::hasFamily(QStringLiteral("Tahoma"))
        ? QFont(QStringLiteral("Tahoma"))
        : QGuiApplication::font();
    // Set after the choice, because the fallback font brings its own size.
    font.setPointSize(pointSize);
    return font;
}

QFont fixed(const QString& family, int pointSize)
{
    QFont font = QFontDatabase::hasFamily(family) ? QFont(family)
                                                  : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setFixedPitch(true);
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(pointSize);
    return font;
}

} // namespace look
