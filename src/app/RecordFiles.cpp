/*
 * Keeps two record writers going with one timer. Each writer's turn ends in a report; take() shows
 * it and sets the timer, the timer calls retry(), and retry() hands new reports to take(), until
 * no line waits. Closing the window uses the same path for one last try.
 */
#include "app/RecordFiles.h"

#include "app/Questions.h"
#include "app/Sinks.h"
#include "text/QtText.h"

RecordFiles::RecordFiles(StatusPanels& panels, std::function<void()> refreshFileList, Questions& questions,
                         QObject* parent)
    : QObject(parent)
    , panels(panels)
    , refreshFileList(std::move(refreshFileList))
    , questions(questions)
{
    retryTimer.setObjectName(QStringLiteral("recordRetryTimer"));
    // Each turn decides anew whether and when the next one comes.
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &RecordFiles::retry);
}

void RecordFiles::useFileLayer(records::FileLayer* files)
{
    records::FileLayer& layer = files ? *files : records::systemFiles();
    measurements_.useFileLayer(layer);
    moduleRecords_.useFileLayer(layer);
}

void RecordFiles::take(const records::WriteReport& report, bool show)
{
    if (show)
        for (const std::string& message : records::reportMessages(report))
            panels.message(message);
    if (!report.created.empty())
        listNewFile();
    // A long queue that is going out goes on at once, a turn at a time, the window
    // taking its events between; one that is stuck is tried again later.
    if (report.written > 0 && waitingLines() > 0) {
        // Replaces a running three-second wait by none. Only a turn that wrote something gets
        // this: with a file that refuses its lines, a zero wait would keep the window's thread
        // busy.
        retryTimer.stop();
        retryTimer.start(0);
    } else {
        keepTrying();
    }
}

void RecordFiles::keepTrying()
{
    // A running timer is left alone. This is called after each module line, and with lines coming
    // every second a restart would push the retry back for ever.
    if (waitingLines() == 0)
        retryTimer.stop();
    else if (!retryTimer.isActive())
        retryTimer.start(retryMs);
}

void RecordFiles::listNewFile()
{
    if (refreshFileList)
        refreshFileList();
}

std::size_t RecordFiles::waitingLines() const
{
    return measurements_.waiting() + moduleRecords_.waiting();
}

void RecordFiles::retry()
{
    for (records::RecordWriter* writer : {&measurements_, &moduleRecords_})
        if (writer->waiting() > 0)
            take(writer->retry());
}

void RecordFiles::flush()
{
    // Passes the writer's whole count as the limit, since no later turn can be relied on once the
    // window closes.
    for (records::RecordWriter* writer : {&measurements_, &moduleRecords_})
        if (writer->waiting() > 0)
            take(writer->retry(writer->waiting()));
}

QString RecordFiles::closeQuestionText() const
{
    QStringList lines;
    for (const records::RecordWriter* writer : {&measurements_, &moduleRecords_})
        for (const std::string& line : records::waitingMessages(*writer))
            lines << text::toQt(line);
    lines << QStringLiteral("Zamknąć mimo to?");
    return lines.join(QLatin1Char('\n'));
}

bool RecordFiles::readyToClose(std::function<void()> closeAnyway)
{
    // The second close, after the operator's Yes: it goes through even if the last try leaves
    // lines waiting. Clearing the flag makes any later close ask again.
    if (closingAnyway) {
        closingAnyway = false;
        flush();
        return true;
    }
    if (waitingLines() == 0)
        return true;
    Question q;
    q.name = QStringLiteral("linesWaitingBox");
    q.title = QStringLiteral("Uwaga!");
    q.text = closeQuestionText();
    q.buttons = QMessageBox::Yes | QMessageBox::No;
    // The answer comes after this method has returned false, so the first close is always refused.
    questions.ask(q, [this, closeAnyway = std::move(closeAnyway)](bool yes) {
        if (!yes)
            return;
        // Must be set before the window closes again, or that close would put the same question
        // once more.
        closingAnyway = true;
        // After the close that asked has ended: a window does not close again inside
        // its own close.
        QTimer::singleShot(0, this, closeAnyway);
    });
    return false;
}
