/*
 * Carries requests from the UI thread to a worker on its own thread and brings the results back as
 * signals. Each request is entered in requests_ and posted to the worker as a queued call; the
 * worker's begin and end notices, matched by id, run the callbacks and remove the entry. Reply
 * lines are applied to the fields before anyone is told of them. Both directions are queued, so
 * requests_ and the fields are touched on this object's thread alone and need no lock.
 */
#include "controller/ControllerLink.h"

#include "controller/ControllerExchange.h"
#include "controller/ExchangeWorker.h"
#include "link/PortLayer.h"
#include "text/QtText.h"

#include <QSerialPortInfo>

namespace {
// Built from pointer and length, so a zero byte inside the line does not cut it short.
std::string cp(const QByteArray& b)
{
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}
QString qt(const QByteArray& b)
{
    return text::toQt(cp(b));
}
} // namespace

ControllerLink::ControllerLink(QObject* parent)
    : ControllerLink(nullptr, parent)
{
}

ControllerLink::ControllerLink(std::unique_ptr<PortLayer> port, QObject* parent)
    : QObject(parent)
    , fields_(&ownFields_)
{
    startWorker(std::move(port));
}

ControllerLink::ControllerLink(ReplyFields& fields, QObject* parent)
    : ControllerLink(fields, nullptr, parent)
{
}

ControllerLink::ControllerLink(ReplyFields& fields, std::unique_ptr<PortLayer> port, QObject* parent)
    : QObject(parent)
    , fields_(&fields)
{
    startWorker(std::move(port));
}

void ControllerLink::startWorker(std::unique_ptr<PortLayer> port)
{
    thread_.setObjectName(QStringLiteral("ExchangeWorker"));
    // Created without a parent, since Qt refuses to move an object that has one to another thread.
    // The connection to finished below is therefore what deletes it, on the worker thread as that
    // thread ends.
    worker_ = new ExchangeWorker(std::move(port));
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);

    // Queued: every signal of the worker is posted to this object's thread in the order
    // it was emitted.
    constexpr auto queued = Qt::QueuedConnection;
    // The worker cannot empty the field itself, as the fields belong to the UI thread. Being
    // queued like the reply lines, the clearing comes before any line the worker emits after it.
    connect(worker_, &ExchangeWorker::started, this, [this] {
        fields_->lastReplyLine.clear();
        emit exchangeStarted();
    }, queued);
    connect(worker_, qOverload<const QByteArray&>(&ExchangeWorker::portPanel), this,
            [this](const QByteArray& t) { emit portPanelChanged(qt(t)); }, queued);
    connect(worker_, qOverload<const QByteArray&>(&ExchangeWorker::linkStatePanel), this,
            [this](const QByteArray& t) { emit linkStatePanelChanged(qt(t)); }, queued);
    connect(worker_, qOverload<const QByteArray&>(&ExchangeWorker::messagePanel), this,
            [this](const QByteArray& t) { emit message(qt(t)); }, queued);
    connect(worker_, qOverload<const QByteArray&, int>(&ExchangeWorker::replyLine), this,
            &ControllerLink::onReplyLine, queued);
    connect(worker_, &ExchangeWorker::requestBegun, this, &ControllerLink::onRequestBegun, queued);
    connect(worker_, &ExchangeWorker::requestEnded, this, &ControllerLink::onRequestEnded, queued);
    thread_.start();
}

ControllerLink::~ControllerLink()
{
    stopping_ = true;
    // Called directly rather than queued: a queued call would wait behind the exchange it is meant
    // to cut short. It also comes before quit(), which takes effect only once the worker is back
    // in its event loop.
    worker_->stop();
    thread_.quit();
    // Bounded: the worker only finishes the command it is writing (each byte's wait has
    // its time limit); a read gives up at once.
    thread_.wait();
}

void ControllerLink::setPortName(const std::string& name)
{
    portName_ = name;
}

std::string ControllerLink::portName() const
{
    return portName_;
}

void ControllerLink::setModuleLineHandler(std::function<void(const std::string&)> handler)
{
    moduleLineHandler_ = std::move(handler);
}

bool ControllerLink::runTransaction(const std::string& commandCp1250, std::function<void()> atStart,
                                    std::function<void()> atEnd)
{
    return request(commandCp1250, false, {std::move(atStart), std::move(atEnd)});
}

bool ControllerLink::pollController(std::function<void()> atEnd)
{
    return request(LinkTexts::pollCommand, true, {{}, std::move(atEnd)});
}

QStringList ControllerLink::portChoices()
{
    QStringList choices;
    for (int n = 1; n <= 9; ++n)
        choices << QStringLiteral("com%1").arg(n);
    choices << QString();
    // A device path already in the list is not added twice.
    for (const auto& info : QSerialPortInfo::availablePorts())
        if (!choices.contains(info.systemLocation()))
            choices << info.systemLocation();
    return choices;
}

bool ControllerLink::busy() const
{
    return !requests_.empty();
}

int ControllerLink::pendingExchanges() const
{
    return static_cast<int>(requests_.size());
}

// Records the request before posting it, so busy() is true as soon as this returns. The port name
// is copied now: a later setPortName() does not affect requests already waiting.
bool ControllerLink::request(const std::string& command, bool poll, Request callbacks)
{
    if (stopping_)
        return false;
    // Ids start at 1 and grow by one, which lets the begin and end notices be checked against the
    // front of the queue.
    callbacks.id = ++lastRequestId_;
    requests_.push_back(std::move(callbacks));
    const QByteArray port(portName_.data(), static_cast<qsizetype>(portName_.size()));
    const QByteArray cmd(command.data(), static_cast<qsizetype>(command.size()));
    // Queued calls to the worker run in the order they were made, one at a time.
    QMetaObject::invokeMethod(worker_, [w = worker_, id = lastRequestId_, port, cmd, poll] { w->run(id, port, cmd, poll); },
                              Qt::QueuedConnection);
    return true;
}

void ControllerLink::onReplyLine(const QByteArray& lineBytes, int useValue)
{
    const std::string line = cp(lineBytes);
    const auto use = static_cast<ReplyLineUse>(useValue);
    // Applied first, so that slots of pollReplyTaken and the module line handler find the fields
    // already updated. A poll reply ends here and is not sent out as logLine.
    ApplyReplyLine(line, use, *fields_);
    if (use == ReplyLineUse::PollReply) {
        emit pollReplyTaken();
        return;
    }
    if (use == ReplyLineUse::ModuleLine && moduleLineHandler_)
        moduleLineHandler_(line);
    emit logLine(text::toQt(line));
}

void ControllerLink::onRequestBegun(quint64 id)
{
    // Only the oldest request can be the one running; a notice with another id is ignored rather
    // than allowed to run the wrong callback.
    if (stopping_ || requests_.empty() || requests_.front().id != id)
        return;
    // Moved out so that it runs once; the request itself stays queued and counts as pending until
    // its end notice.
    if (auto atStart = std::move(requests_.front().atStart))
        atStart();
}

void ControllerLink::onRequestEnded(quint64 id)
{
    if (stopping_ || requests_.empty() || requests_.front().id != id)
        return;
    // Out of the queue first: whoever hears of the end sees this request finished.
    std::function<void()> atEnd = std::move(requests_.front().atEnd);
    requests_.pop_front();
    // With requests 4 and 5 queued, the end of 4 leaves pendingExchanges() at 1 for the slots and
    // for atEnd, which runs last. atEnd was moved to a local because pop_front() destroys the
    // entry.
    emit exchangeFinished();
    if (atEnd)
        atEnd();
}
