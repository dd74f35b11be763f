/*
 * Each change passed to run() joins a queue, and startNext() moves entries from its front into
 * child processes while a slot is free. Whether a process finishes or fails to start, it reaches
 * ended(), which reports a failure, gives the slot back and queues another startNext() on the
 * event loop, so the chain keeps itself going until nothing is left. The count in running_ ties
 * these steps together: one increment per start, one decrement per end.
 */
#include "AlarmCommand.h"

#include <algorithm>
#include <map>
#include <memory>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <QVariant>

namespace alarms {
namespace {

constexpr qsizetype errorTail = 400; // bytes of the command's standard error kept for the log

std::string stationOf(const AlarmCommand::Environment& env)
{
    for (const auto& [name, value] : env)
        if (name == "KELVARIO_STATION")
            return value;
    // Changes that carry no station all fall under the empty name and are counted as one station.
    return {};
}

QString describe(const AlarmCommand::Environment& env)
{
    QString station, rule, state;
    for (const auto& [name, value] : env) {
        if (name == "KELVARIO_STATION")
            station = QString::fromStdString(value);
        else if (name == "KELVARIO_RULE")
            rule = QString::fromStdString(value);
        else if (name == "KELVARIO_STATE")
            state = QString::fromStdString(value);
    }
    return station + "/" + rule + " " + state;
}

} // namespace

AlarmCommand::AlarmCommand(QString program, std::chrono::milliseconds limit, Failure onFailure, QObject* parent)
    : QObject(parent), program_(std::move(program)), limit_(limit), onFailure_(std::move(onFailure))
{
}

AlarmCommand::~AlarmCommand()
{
    // Commands still running are stopped with the monitor rather than left behind.
    for (QProcess* p : findChildren<QProcess*>()) {
        // Waiting below can emit finished, which would otherwise call ended() on an object being
        // destroyed.
        p->disconnect(this);
        p->kill();
        p->waitForFinished(1000);
    }
}

void AlarmCommand::run(const Environment& environment)
{
    if (static_cast<int>(queue_.size()) >= mostWaiting) {
        // Full: each station with changes waiting (this one too) has its share of the
        // places. A station below its share takes the newest place of the one that
        // holds the most; one at its share loses its own change, never another's.
        std::map<std::string, int> waiting;
        for (const Environment& e : queue_)
            ++waiting[stationOf(e)];
        const std::string station = stationOf(environment);
        // With A holding 60 places and B 4, a newcomer C makes three stations, so the share is 64
        // / 3 = 21; C holds none and takes A's newest place. With 64 stations holding one each, a
        // 65th gets 64 / 65 = 0 and its own change is refused.
        const int share = mostWaiting / static_cast<int>(waiting.size() + (waiting.count(station) ? 0 : 1));
        const auto most = std::max_element(waiting.begin(), waiting.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        Environment refused = environment;
        if (waiting[station] < share && most->first != station) {
            const std::string hog = most->first;
            const auto last = std::find_if(queue_.rbegin(), queue_.rend(),
                                           [&](const Environment& e) { return stationOf(e) == hog; });
            refused = std::move(*last);
            // A reverse iterator's base() lies one element further on, so the step with next()
            // makes it point at the very entry just moved from.
            queue_.erase(std::next(last).base());
            queue_.push_back(environment);
        }
        onFailure_("alarm command: " + QString::number(mostWaiting) + " changes already wait; not run for " +
                   describe(refused));
        startNext();
        return;
    }
    queue_.push_back(environment);
    startNext();
}

void AlarmCommand::startNext()
{
    while (running_ < atOnce && !queue_.empty()) {
        const Environment env = std::move(queue_.front());
        queue_.pop_front();
        auto* process = new QProcess(this);
        QProcessEnvironment vars = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : env)
            vars.insert(QString::fromStdString(name), QString::fromStdString(value));
        process->setProcessEnvironment(vars);
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        // Kept on the process because ended() needs it for the log after env is gone.
        process->setProperty("change", describe(env));
        auto errors = std::make_shared<QByteArray>();
        connect(process, &QProcess::readyReadStandardError, process, [process, errors] {
            errors->append(process->readAllStandardError());
            // Trimmed at every read, so a command that writes errors without end costs little
            // memory.
            if (errors->size() > errorTail)
                errors->remove(0, errors->size() - errorTail);
        });
        auto* timer = new QTimer(process);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, process, [process] {
            // Set before the kill, which also ends the process as a crash; the finished handler
            // tests this mark first to tell the two apart.
            process->setProperty("overran", true);
            process->kill();
        });
        connect(process, &QProcess::finished, this, [this, process, errors](int code, QProcess::ExitStatus status) {
            errors->append(process->readAllStandardError());
            const QString said = QString::fromUtf8(errors->right(errorTail)).trimmed();
            QString failure;
            if (process->property("overran").toBool())
                failure = "did not end within " + QString::number(limit_.count() / 1000.0) + " s and was stopped";
            else if (status == QProcess::CrashExit)
                failure = "ended abnormally";
            else if (code != 0)
                failure = "ended with code " + QString::number(code);
            if (!failure.isEmpty() && !said.isEmpty())
                failure += ": " + said;
            ended(process, failure);
        });
        connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
            // Only a failed start is handled here, since no finished signal follows it; a crash
            // emits both, and would give its slot back twice.
            if (error == QProcess::FailedToStart)
                ended(process, "cannot be started: " + process->errorString());
        });
        // Counted before start(), which may fail at once and reach ended() before it returns.
        ++running_;
        process->start(program_, {});
        timer->start(limit_);
    }
    // Can be emitted more than once in a row: two processes ending together queue two calls, and
    // both may find nothing left.
    if (running_ == 0 && queue_.empty())
        emit idle();
}

void AlarmCommand::ended(QProcess* process, const QString& failure)
{
    if (!failure.isEmpty())
        onFailure_("alarm command " + program_ + " (" + process->property("change").toString() + ") " + failure);
    process->disconnect(this);
    process->deleteLater();
    --running_;
    // Later, not from inside a QProcess signal (a failed start reports from within start()).
    QMetaObject::invokeMethod(this, &AlarmCommand::startNext, Qt::QueuedConnection);
}

} // namespace alarms
