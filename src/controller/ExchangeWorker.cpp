#include "controller/ExchangeWorker.h"

#include "link/QtSerialPortLayer.h"

namespace {
QByteArray bytes(const std::string& s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}
} // namespace

ExchangeWorker::ExchangeWorker(std::unique_ptr<PortLayer> port)
    : port_(port ? std::move(port) : std::make_unique<QtSerialPortLayer>())
    , link_(*port_)
    , exchange_(link_, *this)
{
}

ExchangeWorker::~ExchangeWorker() = default;

void ExchangeWorker::stop()
{
    stopping_ = true;
    // Half a command would stay in the unit and garble the next one after a restart:
    // only the reading is cut short.
    port_->cancelReads();
}

void ExchangeWorker::run(quint64 id, const QByteArray& portName, const QByteArray& command, bool poll)
{
    if (stopping_)
        return;
    emit requestBegun(id);
    link_.setPortName(portName.toStdString());
    link_.mode = poll ? SerialLink::singleReplyMode : SerialLink::singleCommandMode;
    link_.commandText = command.toStdString();
    try {
        if (poll)
            exchange_.PollController();
        else
            exchange_.RunTransaction();
    } catch (...) {
        // Nothing may escape on this thread. The exchange has closed the port and told
        // the operator on its way out; the request ends, so the ones queued behind it
        // still run.
    }
    emit requestEnded(id);
}

void ExchangeWorker::exchangeStarted()
{
    emit started();
}

void ExchangeWorker::portPanel(const std::string& portName)
{
    emit portPanel(bytes(portName));
}

void ExchangeWorker::linkStatePanel(const std::string& state)
{
    emit linkStatePanel(bytes(state));
}

void ExchangeWorker::messagePanel(const std::string& message)
{
    emit messagePanel(bytes(message));
}

void ExchangeWorker::replyLine(const std::string& line, ReplyLineUse use)
{
    emit replyLine(bytes(line), static_cast<int>(use));
}

void ExchangeWorker::exchangeFinished()
{
    // requestEnded follows at once and tells the end.
}
