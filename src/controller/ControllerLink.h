#pragma once
// The UI thread's side of the controller link. Requests go to the exchange worker and
// run one at a time in request order; what they show comes back, in order, as the
// signals below, and the reply fields given at construction are written here, on the
// UI thread. The link keeps the unit's last replies (ReplyFields) itself; tests and
// benchmarks may hand it fields of their own to watch. Nothing here waits for the port.
#include "controller/ReplyFields.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class ExchangeWorker;
class PortLayer;

class ControllerLink : public QObject {
    Q_OBJECT
public:
    // Over the system's serial ports, the replies kept here.
    explicit ControllerLink(QObject* parent = nullptr);
    // The same over another port layer (tests and benchmarks); it is used and destroyed
    // on the worker thread.
    explicit ControllerLink(std::unique_ptr<PortLayer> port, QObject* parent = nullptr);
    // The replies written into `fields` instead, which must outlive this object; they
    // are written only on the UI thread.
    explicit ControllerLink(ReplyFields& fields, QObject* parent = nullptr);
    ControllerLink(ReplyFields& fields, std::unique_ptr<PortLayer> port, QObject* parent = nullptr);
    // Stops the worker thread and waits for it: queued exchanges are dropped, a command
    // being written is finished (no more than its own write time), a running read ends
    // at once; no signal is emitted any more.
    ~ControllerLink() override;

    // The operator's port choice (ComboBox1Change); used from the next request on.
    // Windows-1250: "com3", "com3:4800,n,8,1", a device path.
    void setPortName(const std::string& name);
    std::string portName() const;

    // Called with each "WS72" module line (the line itself), on the UI thread, before
    // the line goes out as logLine. Empty: such lines are only logged.
    void setModuleLineHandler(std::function<void(const std::string& line)> handler);

    // Queues an operator's exchange (mode 5) with a Windows-1250 command. A command
    // of 5000 characters or more is refused in its turn with a message. Returns false
    // only when the link is shutting down.
    //
    // atStart runs on the UI thread when this request starts on the worker (after the
    // ones asked before it have ended, before any of its reply lines); atEnd when it has
    // ended. Neither runs for a request dropped at shutdown.
    bool runTransaction(const std::string& commandCp1250, std::function<void()> atStart = {},
                        std::function<void()> atEnd = {});
    // Queues the measurement cycle's poll "?DAT  &" (mode 7); its time-stamped reply
    // is taken apart into the reply fields, then pollReplyTaken is emitted. atEnd as
    // above.
    bool pollController(std::function<void()> atEnd = {});

    // What the port box offers: "com1" to "com9", an empty item, then the device path
    // of every serial port the system reports.
    static QStringList portChoices();

    // What the unit's last replies said; a poll's reply is taken apart into these.
    const ReplyFields& replies() const { return *fields_; }

    // True while an exchange runs or waits in the queue.
    bool busy() const;
    // Requests not finished yet (the running one included).
    int pendingExchanges() const;

signals:
    void portPanelChanged(const QString& text);      // status bar panel 0
    void linkStatePanelChanged(const QString& text); // status bar panel 1
    void message(const QString& text);               // panel 2, the message panel
    void logLine(const QString& line);               // a line for the transmission log Memo4
    void exchangeStarted();                          // lastReplyLine has been emptied
    void pollReplyTaken();                           // the reply fields hold a new poll reply
    void exchangeFinished();                         // the port is closed again

private:
    struct Request {
        std::function<void()> atStart;
        std::function<void()> atEnd;
        quint64 id = 0;
    };

    bool request(const std::string& command, bool poll, Request callbacks);
    void onRequestBegun(quint64 id);
    void onRequestEnded(quint64 id);
    void onReplyLine(const QByteArray& line, int use);
    // What every constructor does once the fields are chosen: the worker and its thread.
    void startWorker(std::unique_ptr<PortLayer> port);

    ReplyFields ownFields_;
    // ownFields_ or the caller's; chosen in each constructor's initializer list, after
    // the base is made (a delegating constructor would name the member before that).
    ReplyFields* fields_;
    std::string portName_;
    std::function<void(const std::string&)> moduleLineHandler_;
    // Requests asked and not ended, oldest first: the worker runs them in this order.
    // What is pending is what is here.
    std::deque<Request> requests_;
    quint64 lastRequestId_ = 0;
    bool stopping_ = false;
    QThread thread_;
    ExchangeWorker* worker_ = nullptr;
};
