#pragma once
// The exchange worker: lives on its own thread, owns the serial link and the open
// port, and runs the requests queued to it one at a time, in the order they came.
// What an exchange shows leaves as queued signals, so it reaches the UI thread in order.
#include "controller/ControllerExchange.h"
#include "link/QtSerialPortLayer.h"
#include "link/SerialLink.h"

#include <QByteArray>
#include <QObject>
#include <atomic>

class ExchangeWorker : public QObject, private ExchangeEvents {
    Q_OBJECT
public:
    ExchangeWorker();
    ~ExchangeWorker() override;

    // From any thread: ends a running exchange quickly and skips the queued ones.
    void stop();

public slots:
    // portName and command are Windows-1250 bytes.
    void run(const QByteArray& portName, const QByteArray& command, bool poll);

signals:
    // Every request that runs is bracketed by these two, whatever happens in between.
    void requestBegun();
    void requestEnded();
    void started();
    void portPanel(const QByteArray& text);
    void linkStatePanel(const QByteArray& text);
    void messagePanel(const QByteArray& text);
    void replyLine(const QByteArray& line, int use);
    void finished();

private:
    void exchangeStarted() override;
    void portPanel(const std::string& portName) override;
    void linkStatePanel(const std::string& state) override;
    void messagePanel(const std::string& message) override;
    void replyLine(const std::string& line, ReplyLineUse use) override;
    void exchangeFinished() override;

    QtSerialPortLayer port_;
    SerialLink link_;
    ControllerExchange exchange_;
    std::atomic<bool> stopping_{false};
};
