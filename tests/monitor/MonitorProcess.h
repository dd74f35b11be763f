#pragma once
// What the monitor's tests share: a measurement directory of their own, the monitor
// and the broker as processes of this test (stopped by their process id), and plain
// HTTP over a socket to 127.0.0.1.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <csignal>
#include <sys/types.h>
#include <signal.h>
#include <unistd.h>

#include "support/ChildErrors.h"
#include "support/EventLoopWait.h"

namespace monitortest {

// A free port of 127.0.0.1 (free when asked; the broker takes it right after).
inline int freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

inline void appendBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::Append);
    f.write(bytes);
}

// A process of the test, ended by its process id when the test ends.
class Child {
public:
    ~Child()
    {
        stop(SIGKILL);
        testsupport::showIfFailed(process_.program().toStdString(), err());
    }
    bool start(const QString& program, const QStringList& args)
    {
        process_.setProgram(program);
        process_.setArguments(args);
        process_.start();
        return process_.waitForStarted(5000);
    }
    void stop(int signal = SIGTERM)
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process_.processId()), signal);
        if (!process_.waitForFinished(5000)) {
            ::kill(pid_t(process_.processId()), SIGKILL);
            process_.waitForFinished(5000);
        }
    }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    QProcess& process() { return process_; }
    QByteArray out() { return out_ += process_.readAllStandardOutput(); }
    QByteArray err() { return err_ += process_.readAllStandardError(); }

private:
    QProcess process_;
    QByteArray out_, err_;
};

// kelvario-monitor with the given arguments; the port it serves on is read from its
// first line ("--listen 127.0.0.1:0" picks a free one). Without --state its state goes
// to a folder of this test, never to the account's own.
class Monitor : public Child {
public:
    bool start(const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("STATE_DIRECTORY");
        env.insert("XDG_STATE_HOME", stateHome_.path());
        process().setProcessEnvironment(env);
        if (!Child::start(KELVARIO_MONITOR_EXE, args))
            return false;
        runUntil([&] { return out().contains("serving http://") || !running(); }, 10000);
        const QByteArray text = out();
        const QByteArray serving = "://127.0.0.1:";
        const int at = text.indexOf(serving);
        if (at < 0 || !text.contains("serving http"))
            return false;
        port_ = text.mid(at + serving.size()).split('/').value(0).toInt();
        return port_ > 0;
    }
    int port() const { return port_; }

private:
    QTemporaryDir stateHome_;
    int port_ = 0;
};

// mosquitto on a free loopback port, with a configuration of its own.
class Broker : public Child {
public:
    explicit Broker(const QString& dir, QByteArray extraConfig = {}) : dir_(dir), extra_(std::move(extraConfig)) {}
    bool start(int port = 0)
    {
        port_ = port ? port : freePort();
        const QString conf = dir_ + "/mosquitto.conf";
        QFile f(conf);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // Persistent, so that a subscriber's session (and what waits for it) outlives
        // a restart of the broker.
        f.write(QString("listener %1 127.0.0.1\nallow_anonymous true\npersistence true\npersistence_location %2/\n")
                    .arg(port_)
                    .arg(dir_)
                    .toUtf8());
        // Started as root, it would read and write this test's files as "mosquitto".
        if (::getuid() == 0)
            f.write("user root\n");
        f.write(extra_);
        f.close();
        if (!Child::start("mosquitto", {"-c", conf}))
            return false;
        // Listening once a connection is taken.
        return runUntil([&] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(port_));
            return s.waitForConnected(100);
        }, 5000);
    }
    int port() const { return port_; }

private:
    QString dir_;
    QByteArray extra_;
    int port_ = 0;
};

struct Response {
    int status = 0; // 0: no answer (closed or timed out)
    QByteArray headers, body, raw;
};

// Sends `request` as it is and reads until the server closes or `timeoutMs` passes;
// from the loopback address `from` when one is given (127.0.0.2: another client).
inline Response rawRequest(int port, const QByteArray& request, int timeoutMs = 3000,
                           const QHostAddress& from = QHostAddress())
{
    QTcpSocket s;
    Response r;
    if (!from.isNull() && !s.bind(from))
        return r;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!s.waitForConnected(2000))
        return r;
    s.write(request);
    s.waitForBytesWritten(2000);
    QElapsedTimer t;
    t.start();
    // Until the server closes, or a whole response with its length is there.
    const auto complete = [&] {
        const int end = r.raw.indexOf("\r\n\r\n");
        const int at = r.raw.toLower().indexOf("content-length: ");
        return end > 0 && at > 0 && at < end && r.raw.size() - end - 4 >= r.raw.mid(at + 16, 12).split('\r')[0].toInt();
    };
    while (t.elapsed() < timeoutMs && s.state() == QAbstractSocket::ConnectedState && !complete()) {
        if (s.waitForReadyRead(50))
            r.raw += s.readAll();
    }
    r.raw += s.readAll();
    const int end = r.raw.indexOf("\r\n\r\n");
    if (r.raw.startsWith("HTTP/1.1 ") && end > 0) {
        r.status = r.raw.mid(9, 3).toInt();
        r.headers = r.raw.left(end);
        r.body = r.raw.mid(end + 4);
    }
    return r;
}

inline Response get(int port, const QByteArray& target, const QByteArray& headers = {},
                    const QHostAddress& from = QHostAddress())
{
    return rawRequest(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers + "\r\n",
                      3000, from);
}

inline const QByteArray header = "CzasProc.  T1     Tstr   T3     T4    Tx Odleg\xb3o\x9c\xe6\r\n";

inline QByteArray measurementLine(int i)
{
    return QString("12:%1:%2   %3  23.1  21.0  20.5    300.0  %4\r\n")
        .arg(i / 60 % 60, 2, 10, QChar('0'))
        .arg(i % 60, 2, 10, QChar('0'))
        .arg(20.0 + i * 0.1, 0, 'f', 1)
        .arg(i % 5 == 4 ? QString("00") : QString::number(12.0 + i * 0.001, 'f', 3))
        .toLatin1();
}

} // namespace monitortest
