// Compiled into every test program: the windows of the tests run offscreen, and the
// browser engine, started as root on a machine without a GPU, runs without its sandbox
// and without background traffic. Set before main(), so before any QApplication.
#include <QByteArray>
#include <QtGlobal>

namespace {
struct TestEnvironment {
    TestEnvironment()
    {
        const auto byDefault = [](const char* name, const char* value) {
            if (!qEnvironmentVariableIsSet(name))
                qputenv(name, QByteArray(value));
        };
        byDefault("QT_QPA_PLATFORM", "offscreen");
        byDefault("QTWEBENGINE_DISABLE_SANDBOX", "1");
        byDefault("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking");
    }
} const testEnvironment;
} // namespace
