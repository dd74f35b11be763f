#pragma once
#include <QFont>

// The window's fonts: the designed faces where this machine has them, else the
// system's sans serif and fixed-pitch faces at the designed sizes.
namespace look {

QFont sans(int pointSize);
QFont fixed(const QString& family, int pointSize);

} // namespace look
