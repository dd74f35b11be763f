#pragma once
// The exchange worker: lives on its own thread, owns the serial link and the open
// port, and runs the requests queued to it one at a time, in the order they came.
// What an exchange shows leaves as queued signals, so it reaches the UI thread in order.
#include "controller/ControllerExchange.h"
#include "link/PortLayer.h"
#include "link/SerialLink.h"

#include <QByteArray>
#include <QObject>
#include <atomic>
#include <memory>

class ExchangeWorker : public QObject, private ExchangeEvents {
    Q_OBJECT
public:
    // port: the station's QSerialPort layer when empty.
    explicit ExchangeWorker(std::unique_ptr<PortLayer> port = {});
    ~ExchangeWorker() override;

    // From any thread: the queued requests are skipped; the running one finishes the
    // command it is writing, then its reading ends at once and the port is closed.
    void stop();

public slots:
    // id: the requester's name for this request; portName and command are Windows-1250
    // bytes.
    void run(quint64 id, const QByteArray& portName, const QByteArray& command, bool poll);

signals:
    // Every request that runs is bracketed by these two, whatever happens in between;
    // requestEnded comes once its port is closed again.
    void requestBegun(quint64 id);
    void requestEnded(quint64 id);
    void started();
    void portPanel(const QByteArray& text);
    void linkStatePanel(const QByteArray& text);
    void messagePanel(const QByteArray& text);
    void replyLine(const QByteArray& line, int use);

private:
    void exchangeStarted() override;
    void portPanel(const std::string& portName) override;
    void linkStatePanel(const std::string& state) override;
    void messagePanel(const std::string& message) override;
    void replyLine(const std::string& line, ReplyLineUse use) override;
    void exchangeFinished() override;

    std::unique_ptr<PortLayer> port_;
    SerialLink link_;
    ControllerExchange exchange_;
    std::atomic<bool> stopping_{false};
};
