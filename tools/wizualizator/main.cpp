// The viewer Wizualizator: plots a measurement or module record file, or lists a
// folder's files; with --export-png / --export-csv it writes and exits without a window.
#include <QApplication>
#include <QTextStream>

#include "Export.h"
#include "ViewerWindow.h"

int main(int argc, char** argv)
{
    // The command line is read before the application exists: an export shows no
    // window, so it runs on the offscreen platform and needs no display at all.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    CommandLine line;
    QString error;
    if (!parseCommandLine(arguments, line, error)) {
        QTextStream(stderr) << error << Qt::endl;
        return badArguments;
    }
    if (line.help) {
        QTextStream(stdout) << usageText() << Qt::endl;
        return 0;
    }
    if (line.exporting())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wizualizator"));

    if (line.exporting()) {
        QString message;
        const int status = runExport(line, message);
        if (!message.isEmpty())
            QTextStream(stderr) << message << Qt::endl;
        return status;
    }
    ViewerWindow window;
    window.show();
    if (line.path.isEmpty())
        window.askForFile();
    else
        window.openPath(line.path);
    return app.exec();
}
