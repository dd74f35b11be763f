#include "app/Application.h"
#include "app/SignalClose.h"
#include "app/TForm1.h"

#include <QDir>
#include <QtGlobal>

#include <cstdio>
#include <cstring>
#include <exception>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// "--home-folder", as the desktop menu starts the station: it works in ~/KELVARIO,
// made on the first start, instead of whatever directory the menu hands over, so the
// settings files and the measurement folder gather there and not in the home folder.
constexpr const char* homeFolderOption = "--home-folder";
// "--start-series": "Start pomiarów." pressed by itself once the station is up and the
// sensor's connection has ended (TForm1::startSeriesWhenReady), at the interval of the
// settings; the demonstration uses it.
constexpr const char* startSeriesOption = "--start-series";

bool asked(int argc, char** argv, const char* option)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], option) == 0)
            return true;
    return false;
}

// As root the browser engine (the sensor's page) does not start without its sandbox and
// ends the process with a message of its own; the station is meant for the operator's
// account. Root on purpose: QTWEBENGINE_DISABLE_SANDBOX=1 or --no-sandbox.
bool rootWithSandbox(int argc, char** argv)
{
#ifdef Q_OS_UNIX
    return ::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") &&
        !asked(argc, argv, "--no-sandbox") &&
        !qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QStringLiteral("--no-sandbox"));
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return false;
#endif
}

} // namespace

int main(int argc, char** argv)
{
    const bool homeFolder = asked(argc, argv, homeFolderOption);
    const bool startSeries = asked(argc, argv, startSeriesOption);
    if (rootWithSandbox(argc, argv)) {
        std::fputs("kelvario: the station runs as an ordinary user (the operator's account, in the group\n"
                   "dialout for the serial port), not as root: the browser engine that reads the distance\n"
                   "sensor's page refuses root. To run it as root on purpose:\n"
                   "  QTWEBENGINE_DISABLE_SANDBOX=1 kelvario\n",
                   stderr);
        return 1;
    }
    Application app(argc, argv);
    if (homeFolder) {
        const QString folder = QDir(QDir::homePath()).filePath(QStringLiteral("KELVARIO"));
        if (!QDir().mkpath(folder) || !QDir::setCurrent(folder)) {
            Application::showErrorAndWait(QStringLiteral("Nie można utworzyć folderu roboczego: ") +
                                          QDir::toNativeSeparators(folder));
            return 1;
        }
    }
    try {
        TForm1 form;
        // Errors that escape a handler are told above the window, through its questions,
        // for as long as it is there.
        struct ErrorsThrough {
            explicit ErrorsThrough(Questions& questions) { Application::showErrorsThrough(&questions); }
            ~ErrorsThrough() { Application::showErrorsThrough(nullptr); }
        } errors(form.questions());
        SignalClose signalClose([&form](const QString& signalName) { form.closeUnattended(signalName); });
        form.show();
        if (startSeries)
            form.startSeriesWhenReady();
        return app.exec();
    } catch (const std::exception& e) {
        Application::showErrorAndWait(QString::fromUtf8(e.what()));
    } catch (...) {
        Application::showErrorAndWait(QString());
    }
    return 1;
}
