// ControllerLink against the simulated controller unit (kx350-sim) on a pseudo-terminal:
// the real port layer, worker thread and reply handling end to end.
#include "support/ChildErrors.h"
#include "support/QtTestApp.h"
#include "controller/ControllerExchange.h"
#include "controller/ControllerLink.h"
#include "controller/PollReply.h"
#include "text/QtText.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>


// gtest owns the environment; the variable is there just so that the registration runs during
// static initialization, before main starts the tests.
[[maybe_unused]] static auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<QCoreApplication>);
namespace {

const QString simulator = QStringLiteral(KELVARIO_BINARY_DIR "/tools/kx350-sim/kx350-sim");

QString q(const std::string& cp)
{
    return text::toQt(cp);
}

// One simulator process for a test, stopped by its own process handle.
class Sim {
public:
    // Starts the simulator and takes the first line of its output, trimmed of its line end, as the
    // device name. If the process does not start, or prints nothing within about 5 s, device()
    // stays empty and LinkSim::start() fails on that.
    explicit Sim(QStringList args)
    {
        args << "--state" << dir_.filePath("kx350-sim.state") << "--seed" << "7";
        process_.setProgram(simulator);
        process_.setArguments(args);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
        if (!process_.waitForStarted(5000))
            return;
        QElapsedTimer clock;
        clock.start();
        // Output can arrive in pieces, so the wait goes on until a whole line is there, not just
        // some bytes.
        while (!process_.canReadLine() && clock.elapsed() < 5000)
            process_.waitForReadyRead(100);
        device_ = QString::fromLocal8Bit(process_.readLine()).trimmed().toStdString();
    }
    ~Sim()
    {
        // The unit has 3 s to end by itself before the hard kill; the wait after that collects the
        // killed process before its error output is read.
        process_.terminate();
        if (!process_.waitForFinished(3000))
            process_.kill();
        process_.waitForFinished(1000);
        testsupport::showIfFailed("kx350-sim", process_.readAllStandardError());
    }
    const std::string& device() const { return device_; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    std::string device_;
};

// Collects what a link signals, as lists a test can compare. The lambdas hold this, so a Watch has
// to stay at its address: LinkSim keeps it behind a unique_ptr.
struct Watch {
    QStringList log, messages, linkStates;
    std::vector<std::string> moduleLines;
    int finished = 0;

    explicit Watch(ControllerLink& link)
    {
        QObject::connect(&link, &ControllerLink::logLine, [this](const QString& t) { log << t; });
        QObject::connect(&link, &ControllerLink::message, [this](const QString& t) { messages << t; });
        QObject::connect(&link, &ControllerLink::linkStatePanelChanged, [this](const QString& t) { linkStates << t; });
        QObject::connect(&link, &ControllerLink::exchangeFinished, [this] { ++finished; });
        link.setModuleLineHandler([this](const std::string& line) {
            moduleLines.push_back(line);
            // The handler runs before its line is logged.
            EXPECT_FALSE(log.contains(q(line)));
        });
    }
    // Runs the event loop until n exchanges have ended in all since this Watch was made, not n
    // more: after one transaction() a poll() waits for n = 2. False once timeoutMs has passed
    // without them.
    bool waitFinished(int n, int timeoutMs = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (finished < n && clock.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return finished >= n;
    }
};

} // namespace

class LinkSim : public ::testing::Test {
protected:
    // Has to come first in a test, as it makes the link the other helpers use. Watch is connected
    // before the port is named, so it hears what the link signals from then on.
    void start(QStringList args)
    {
        sim = std::make_unique<Sim>(args << "--no-pacing" << "--no-noise");
        ASSERT_FALSE(sim->device().empty()) << "kx350-sim did not start";
        link = std::make_unique<ControllerLink>(fields);
        watch = std::make_unique<Watch>(*link);
        link->setPortName(sim->device());
    }
    // Runs one exchange and waits for its end.
    void transaction(const std::string& command)
    {
        link->runTransaction(command);
        // The target count is read after the request was made, so this relies on the end being
        // reported from the event loop, not from inside runTransaction().
        ASSERT_TRUE(watch->waitFinished(watch->finished + 1));
    }
    void poll()
    {
        link->pollController();
        ASSERT_TRUE(watch->waitFinished(watch->finished + 1));
    }
    // Needs at least one exchange before it, since last() must have a link state to return.
    void expectCleanEnd()
    {
        EXPECT_EQ(watch->linkStates.last(), q(LinkTexts::disconnected));
        EXPECT_FALSE(link->busy());
    }

    ReplyFields fields;
    std::unique_ptr<Sim> sim;
    std::unique_ptr<ControllerLink> link;
    std::unique_ptr<Watch> watch;

    void TearDown() override
    {
        watch.reset();
        link.reset();
        sim.reset();
    }
};

TEST_F(LinkSim, PollFieldsMatchTheUnitsState)
{
    start({"--modules", "0"});
    transaction("S_X 150.0 &");
    poll();
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(QString::fromStdString(fields.systemTime)).hasMatch())
        << fields.systemTime;
    EXPECT_EQ(fields.replyFieldCount, 4) << fields.lastReplyLine;
    for (int i = 0; i < fields.replyFieldCount; ++i)
        EXPECT_TRUE(QRegularExpression("^-?\\d+\\.\\d$").match(QString::fromStdString(fields.replyFields[size_t(i)])).hasMatch())
            << fields.replyFields[size_t(i)];
    EXPECT_EQ(fields.setPointReported, "150.0");
    EXPECT_EQ(fields.systemError, "0");
    EXPECT_FALSE(fields.compensationTemp.empty());
    EXPECT_FALSE(fields.ctrlOutput.empty());
    // Taking the kept line apart again gives the same fields.
    ReplyFields again;
    TakeApartPollReply(fields.lastReplyLine, again);
    EXPECT_EQ(again.replyFields, fields.replyFields);
    EXPECT_EQ(again.ctrlOutput, fields.ctrlOutput);
    EXPECT_EQ(watch->messages.last(), "");
    EXPECT_TRUE(watch->log.isEmpty());
    expectCleanEnd();
}

TEST_F(LinkSim, ProgramBlockSentAndReadBack)
{
    start({"--modules", "0"});
    transaction("S_P 2.5\r\nS_I 120\r\nCTRL 2\r\n00:10:00 100.0\r\n00:30:00 250.0\r\n&");
    EXPECT_TRUE(watch->log.isEmpty()); // not a query: nothing read
    transaction("?CTRL &");
    // Only the first three lines are compared; the reply may go on after the steps.
    ASSERT_GE(watch->log.size(), 3);
    EXPECT_EQ(watch->log.mid(0, 3), (QStringList{"CTRL 2", "00:10:00 100.0", "00:30:00 250.0"}));
    expectCleanEnd();
}

TEST_F(LinkSim, ClockSetAndReadBackInTheNextPoll)
{
    start({"--modules", "0"});
    transaction("TIME  12:34:56 &");
    poll();
    const QString t = QString::fromStdString(fields.systemTime);
    ASSERT_TRUE(t.startsWith("12:34:") || t.startsWith("12:35:")) << fields.systemTime;
    // Seconds since 12:00:00: the clock was set to 34 * 60 + 56 = 2096, and up to 2101, that is
    // 12:35:01, is accepted. That is why the minute may already read 35 above.
    const int seconds = t.mid(3, 2).toInt() * 60 + t.mid(6, 2).toInt();
    EXPECT_GE(seconds, 34 * 60 + 56);
    EXPECT_LE(seconds, 34 * 60 + 56 + 5);
}

TEST_F(LinkSim, ModuleLinesReachTheHandlerBeforeTheLog)
{
    start({"--modules", "2", "--speed", "100", "--module-interval", "1"});
    QElapsedTimer wait;
    // No exchange runs meanwhile; the time is for the unit to put module lines on the line for the
    // next exchange to find.
    const auto pause = [&] {
        wait.restart();
        while (wait.elapsed() < 100)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };
    // On a loaded machine the simulator may not have relayed a line within the first
    // pause: the next polls take what it sends meanwhile.
    for (int i = 0; i < 30 && watch->moduleLines.empty(); ++i) {
        pause();
        poll();
    }
    ASSERT_FALSE(watch->moduleLines.empty());
    for (const auto& line : watch->moduleLines) {
        EXPECT_TRUE(IsModuleLine(line)) << line;
        EXPECT_TRUE(watch->log.contains(q(line)));
    }
    // The time-stamped reply after the module lines is taken apart too.
    EXPECT_EQ(fields.replyFieldCount, 4) << fields.lastReplyLine;

    // The same through a query: the list is emptied first, so that what is found below came with
    // the ?B_U exchanges.
    watch->moduleLines.clear();
    for (int i = 0; i < 30 && watch->moduleLines.empty(); ++i) {
        pause();
        transaction("?B_U &");
    }
    EXPECT_FALSE(watch->moduleLines.empty());
    expectCleanEnd();
}

TEST_F(LinkSim, SilentUnit)
{
    start({"--silent"});
    fields.systemTime = "before";
    poll();
    // The whole list is compared: one message and no other, not even the empty one an answered
    // poll leaves last.
    EXPECT_EQ(watch->messages, QStringList{q(LinkTexts::noCommunication)});
    EXPECT_EQ(fields.systemTime, "before");
    expectCleanEnd();
}

TEST_F(LinkSim, GarbageEndsCleanly)
{
    start({"--garbage", "0.2", "--modules", "2", "--speed", "100", "--module-interval", "1"});
    for (int i = 0; i < 3; ++i)
        poll();
    expectCleanEnd();
    // poll() returns once it has seen one more end, so a surplus one would show up here as a count
    // over 3.
    EXPECT_EQ(watch->finished, 3);
}

TEST_F(LinkSim, UnplugMidReplyEndsCleanlyAndLaterExchangesReportIt)
{
    // The first poll is answered, the second loses the port, the third finds none to open.
    start({"--unplug-after", "2", "--modules", "0"});
    poll();
    EXPECT_FALSE(fields.systemTime.empty());
    QElapsedTimer clock;
    clock.start();
    fields.systemTime = "before";
    poll();
    // Well under the 20 s limit of waitFinished(): the loss of the port must end the exchange
    // soon.
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_EQ(fields.systemTime, "before");
    expectCleanEnd();
    watch->linkStates.clear();
    poll();
    EXPECT_TRUE(watch->linkStates.contains(q(LinkTexts::openError))) << watch->linkStates.join("|").toStdString();
    // The port that would not open is still named once the exchange is over.
    EXPECT_EQ(watch->linkStates.last(), q(LinkTexts::openError));
    EXPECT_FALSE(link->busy());
}

TEST_F(LinkSim, FloodOfTenThousandBytesWithoutCarriageReturn)
{
    start({"--flood", "--modules", "0"});
    transaction("?B_U &");
    EXPECT_TRUE(watch->log.isEmpty()); // an unfinished line is no line
    expectCleanEnd();
    // The next query is answered normally.
    poll();
    // Four values again: the flood's bytes were not taken for the start of this reply.
    EXPECT_EQ(fields.replyFieldCount, 4) << fields.lastReplyLine;
}
