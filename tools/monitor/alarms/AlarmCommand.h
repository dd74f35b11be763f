#pragma once
// Runs the operator's alarm command at each change of an alarm: the program alone,
// without a shell and without arguments, the change in its environment. Never blocks
// the monitor: a few run at once, the others wait their turn in a bounded queue, in
// which each station has its share of the places; one that overruns its time is
// stopped. Every failure is told through the callback, for
// the monitor's log.
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>

class QProcess;

namespace alarms {

class AlarmCommand : public QObject {
    Q_OBJECT
public:
    using Environment = std::vector<std::pair<std::string, std::string>>;
    using Failure = std::function<void(const QString& message)>;

    static constexpr int atOnce = 4;
    static constexpr int mostWaiting = 64;

    AlarmCommand(QString program, std::chrono::milliseconds limit, Failure onFailure, QObject* parent = nullptr);
    ~AlarmCommand() override;

    void run(const Environment& environment);
    int running() const { return running_; }
    int waiting() const { return static_cast<int>(queue_.size()); }

signals:
    // Nothing runs and nothing waits.
    void idle();

private:
    void startNext();
    void ended(QProcess* process, const QString& failure);

    QString program_;
    std::chrono::milliseconds limit_;
    Failure onFailure_;
    std::deque<Environment> queue_;
    int running_ = 0;
};

} // namespace alarms
