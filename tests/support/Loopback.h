#pragma once
// What every test, benchmark and driver program of the station sets before its
// QApplication: windows offscreen, the browser engine (started as root on a machine
// without a GPU) without its sandbox and background traffic, and the sensor page of the
// defaults on a closed port of this machine, whatever the shell says, so that nothing
// is ever sent beyond it.
#include <QByteArray>
#include <QtGlobal>

// Nothing listens there: a page asked for fails at once, on this machine.
inline constexpr const char* loopbackSensorAddress = "http://127.0.0.1:9/meas.html?idx=0";

inline void useLoopbackEnvironment()
{
    const auto byDefault = [](const char* name, const char* value) {
        if (!qEnvironmentVariableIsSet(name))
            qputenv(name, QByteArray(value));
    };
    byDefault("QT_QPA_PLATFORM", "offscreen");
    byDefault("QTWEBENGINE_DISABLE_SANDBOX", "1");
    byDefault("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking");
    qputenv("KELVARIO_SENSOR_ADDRESS", QByteArray(loopbackSensorAddress));
}
