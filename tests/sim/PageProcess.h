#pragma once
// Starts ncdt-sim (NCDT_SIM) for one test or benchmark and stops it by its process id.
// Started again on the port it had, it serves the same address, so a page left in the
// browser finds its server back.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include "support/ChildErrors.h"

namespace simtest {

class PageProcess {
public:
    explicit PageProcess(QStringList args)
        : args(std::move(args))
    {
        start(0);
    }
    ~PageProcess()
    {
        stop();
        testsupport::showIfFailed("ncdt-sim", errors += process.readAllStandardError());
    }
    PageProcess(const PageProcess&) = delete;
    PageProcess& operator=(const PageProcess&) = delete;

    // On `port`, or one the system chooses (0); true once the address is printed.
    bool start(int port)
    {
        process.setProgram(QStringLiteral(NCDT_SIM));
        QStringList all = args;
        if (port > 0)
            all << QStringLiteral("--port") << QString::number(port);
        process.setArguments(all);
        process.start();
        if (process.waitForStarted(5000) && process.waitForReadyRead(5000))
            address = QString::fromUtf8(process.readLine()).trimmed();
        return !address.isEmpty();
    }
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(1000);
        errors += process.readAllStandardError();
    }
    bool restart()
    {
        const int port = url().port();
        stop();
        address.clear();
        return start(port);
    }
    QUrl url() const { return QUrl(address); }

    QString address; // the page, as printed; empty when it did not start
    QProcess process;

private:
    QStringList args;
    QByteArray errors; // of every run, for a failing test
};

// ncdt-sim with a control FIFO (`--control`) in a folder of its own, for the switches
// turned while it serves.
class ControlledPage {
public:
    explicit ControlledPage(QStringList args)
        : fifo(dir.filePath(QStringLiteral("control")))
        , page(args << QStringLiteral("--control") << fifo)
    {
    }

    // One line on the FIFO, as `echo LINE > FIFO` writes it; false when it could not.
    bool tell(const QByteArray& line) const
    {
        QFile out(fifo);
        return out.open(QIODevice::WriteOnly) && out.write(line + '\n') == line.size() + 1;
    }

    QTemporaryDir dir;
    QString fifo;
    PageProcess page;
};

} // namespace simtest
