#pragma once
// The measurement line of second `i` that the monitor's benchmarks append.
#include <QByteArray>
#include <QString>

namespace monitorbench {

inline QByteArray lineFor(int i, int shift = 0)
{
    const int t = i + shift;
    return QString("%1:%2:%3   %4  23.1  21.0  20.5    300.0  12.345\r\n")
        .arg(t / 3600 % 24, 2, 10, QChar('0'))
        .arg(t / 60 % 60, 2, 10, QChar('0'))
        .arg(t % 60, 2, 10, QChar('0'))
        .arg(20.0 + (i % 100) * 0.1, 0, 'f', 1)
        .toLatin1();
}

} // namespace monitorbench
