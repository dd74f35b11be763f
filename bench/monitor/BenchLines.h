#pragma once
// What the monitor's benchmarks set up alike: the broker, a station's measurement file
// and the line of second `i` they append to it.
#include <QByteArray>
#include <QDir>
#include <QString>

#include <cstdio>

#include "MonitorProcess.h"

namespace monitorbench {

// Starts the broker: its address for --mqtt, or empty (said on the output) when it did not start.
inline QString startBroker(monitortest::Broker& broker)
{
    if (!broker.start()) {
        std::printf("mosquitto did not start\n");
        return {};
    }
    return QString("127.0.0.1:%1").arg(broker.port());
}

// A station's directory with its measurement file begun (the header line): the file's path.
inline QString beginStationFile(const QString& dir)
{
    QDir().mkpath(dir);
    const QString file = dir + "/pomiary.dan";
    monitortest::appendBytes(file, monitortest::header);
    return file;
}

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
