// The station against a faulty unit and a faulty sensor page, during a periodic series
// at 00:01: the real window, the real port layer and the real browser, with kx350-sim
// and ncdt-sim switched to one fault each (see FaultScenario.h for the stories). For
// every fault: the texts the operator sees, the series going on with the last values,
// the next exchange working once the fault is gone, nothing crashing or hanging. The
// longest event-loop stall is printed; only a hang fails here, the 20 ms goal is
// bench/fault's.
#include "FaultScenario.h"

#include "app/Application.h"

#include <gtest/gtest.h>

#include "support/QtTestApp.h"

#include <iostream>

namespace {

[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<Application>);

using namespace faultsuite;

const QString connected = QStringLiteral("Polączony");
const QString disconnected = QStringLiteral("Rozlączony");
const QString openError = QStringLiteral("Błąd otwarcia com..");
const QString noCommunication = QStringLiteral("Brak komunikacji z systemem!");
const QString sensorProblem = QStringLiteral("Problem z czujnikiem NCDT2300");
const QString retryQuestion = QStringLiteral("Uwaga!|Nie można nawiązać połaczenia z NCDT2300, spróbuj jeszcze raz?");

// A stall this long is a hang, whatever else runs on the machine.
constexpr double hangMs = 1000;

QString joined(const QStringList& l)
{
    return l.join(QLatin1Char('|'));
}

QString shown(const std::vector<Observation>& lines)
{
    QStringList l;
    for (const Observation& o : lines)
        l << QStringLiteral("[%1%2] %3 {%4}").arg(o.phase).arg(o.freshReply ? "*" : "").arg(o.line, o.messagePanel);
    return l.join(QLatin1Char('\n'));
}

// What holds for every story: it ran through, each measurement is one whole line of
// the editor and of the file, no error box came up, and the loop was never held long.
void expectSound(const Outcome& out, const std::string& story)
{
    EXPECT_TRUE(out.failure.isEmpty()) << out.failure.toStdString() << "\n" << shown(out.lines).toStdString();
    QStringList editorLines;
    for (const Observation& o : out.lines)
        editorLines << o.line;
    EXPECT_EQ(out.editor, editorLines);
    ASSERT_TRUE(out.file.endsWith("\r\n"));
    QStringList fileLines = text::toQt(out.file.toStdString()).split(QStringLiteral("\r\n"));
    fileLines.removeLast();
    ASSERT_FALSE(fileLines.isEmpty());
    EXPECT_TRUE(fileLines.takeFirst().startsWith(QStringLiteral("CzasProc.")));
    EXPECT_EQ(fileLines, editorLines) << "a line lost or split on its way to the file";
    for (const QString& line : fileLines)
        EXPECT_FALSE(line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n'))) << line.toStdString();
    EXPECT_EQ(out.errorBoxes, 0);

    const char* phases[] = {"healthy", "fault", "cleared"};
    for (int p = 0; p < phaseCount; ++p) {
        std::cout << "[ stall    ] " << story << ", " << phases[p] << ": " << out.longestStall[p].ms << " ms ("
                  << out.longestStall[p].busyMs << " ms of it working)\n";
        EXPECT_LT(out.longestStall[p].ms, hangMs) << phases[p];
    }
    ::testing::Test::RecordProperty("faultStallMs", static_cast<int>(out.longestStall[fault].ms));
}

// --- The unit --------------------------------------------------------------------------

struct UnitCase {
    UnitFault fault;
    int faultLines;              // measurements to see during the fault
    QStringList linkStatesSeen;  // panel 1 shows each of these during the fault
    QString linkStateNever;      // and never this one (empty: no such text)
    QStringList messagesAllowed; // every text the link puts on panel 2 during the fault
    QStringList messagesSeen;    // of which each of these at least once
    bool lastValuesRepeat;       // no reply is taken apart during the fault
    bool linesLogged;            // reply lines reach the transmission log
};

void PrintTo(const UnitCase& c, std::ostream* os)
{
    *os << name(c.fault);
}

class FaultSuiteUnit : public ::testing::TestWithParam<UnitCase> {};

TEST_P(FaultSuiteUnit, SeriesGoesOnAndTheNextExchangeWorks)
{
    const UnitCase& c = GetParam();
    const Outcome out = runUnitStory(c.fault, c.faultLines);
    expectSound(out, name(c.fault));
    const std::vector<Observation> before = out.in(healthy), during = out.in(fault), after = out.in(cleared);
    ASSERT_GE(before.size(), 2u);
    ASSERT_GE(during.size(), static_cast<size_t>(c.faultLines)) << shown(out.lines).toStdString();
    ASSERT_FALSE(after.empty());

    // What the operator sees while the unit fails.
    for (const QString& state : c.linkStatesSeen)
        EXPECT_TRUE(out.linkStates[fault].contains(state)) << joined(out.linkStates[fault]).toStdString();
    if (!c.linkStateNever.isEmpty())
        EXPECT_FALSE(out.linkStates[fault].contains(c.linkStateNever)) << joined(out.linkStates[fault]).toStdString();
    for (const QString& message : out.messages[fault])
        EXPECT_TRUE(c.messagesAllowed.contains(message)) << message.toStdString();
    for (const QString& message : c.messagesSeen)
        EXPECT_TRUE(out.messages[fault].contains(message)) << joined(out.messages[fault]).toStdString();
    // Every exchange has closed its port by the time its measurement is logged; one
    // that could not open it keeps saying so.
    for (const Observation& o : out.lines)
        EXPECT_TRUE(o.linkPanel == disconnected || (o.phase == fault && o.linkPanel == openError))
            << o.line.toStdString() << " " << o.linkPanel.toStdString();

    // Lines that are no poll reply go to the transmission log; a reply cut short or
    // without a line end leaves nothing there.
    EXPECT_EQ(!out.transmissionLog.isEmpty(), c.linesLogged) << joined(out.transmissionLog).toStdString();
    for (const QString& line : out.transmissionLog)
        EXPECT_FALSE(line.contains(QChar(0))) << "a NUL byte from the unit reached the log";

    // The series goes on with the last values the unit gave.
    if (c.lastValuesRepeat)
        for (const Observation& o : during) {
            EXPECT_FALSE(o.freshReply) << o.line.toStdString();
            EXPECT_EQ(o.line, before.back().line);
        }

    // The fault gone, the next exchange brings fresh values and clears the message.
    const Observation& next = after.front();
    EXPECT_TRUE(next.freshReply) << shown(out.lines).toStdString();
    EXPECT_NE(next.line, before.back().line);
    EXPECT_EQ(next.messagePanel, QString());
}

const QStringList dataMessages{QString()};

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultSuiteUnit,
    ::testing::Values(
        // Nothing comes: each poll waits out the silence and says so.
        UnitCase{UnitFault::silent, 2, {connected, disconnected}, openError, {noCommunication}, {noCommunication}, true, false},
        // Garbled bytes end a poll at a CR or a Ctrl-Z; lines that are no poll reply are logged.
        UnitCase{UnitFault::garbage, 3, {connected, disconnected}, openError, {QString(), noCommunication}, {}, false, true},
        // One reply without a line end: its bytes are seen, no line is taken.
        UnitCase{UnitFault::flood, 1, {connected, disconnected}, openError, dataMessages, dataMessages, true, false},
        // Half a reply, then the line goes: no line is taken, and the port cannot be
        // opened until the line is back.
        UnitCase{UnitFault::unplug, 2, {openError}, {}, {QString(), openError}, {openError}, true, false},
        // The panels say why no values come, after each exchange too.
        UnitCase{UnitFault::missingPort, 3, {openError}, connected, {openError}, {openError}, true, false}),
    [](const ::testing::TestParamInfo<UnitCase>& info) {
        switch (info.param.fault) {
        case UnitFault::silent: return "Silent";
        case UnitFault::garbage: return "Garbage";
        case UnitFault::flood: return "Flood";
        case UnitFault::unplug: return "UnplugReplug";
        case UnitFault::missingPort: return "MissingPort";
        default: return "None";
        }
    });

// --- The sensor page ---------------------------------------------------------------------

struct SensorCase {
    SensorFault fault;
    bool unitOn;
    int faultLines;
    QString lastMessage;  // panel 2 at the last measurement of the fault
    QString lastDistance; // its last column; empty: the value the page showed last
    QString lastGrid;     // the grid's distance then; empty: the same as the line's
    QStringList questions;
};

void PrintTo(const SensorCase& c, std::ostream* os)
{
    *os << name(c.fault) << (c.unitOn ? ", unit polled" : "");
}

class FaultSuiteSensor : public ::testing::TestWithParam<SensorCase> {};

TEST_P(FaultSuiteSensor, SeriesGoesOnAndTheNextReadingWorks)
{
    const SensorCase& c = GetParam();
    const Outcome out = runSensorStory(c.fault, c.unitOn, c.faultLines);
    expectSound(out, ::testing::PrintToString(c));
    const std::vector<Observation> before = out.in(healthy), during = out.in(fault), after = out.in(cleared);
    ASSERT_GE(before.size(), 2u);
    ASSERT_GE(during.size(), static_cast<size_t>(c.faultLines)) << shown(out.lines).toStdString();
    ASSERT_FALSE(after.empty());

    EXPECT_EQ(out.questions, c.questions);
    const Observation& last = during.back();
    EXPECT_EQ(last.messagePanel, c.lastMessage) << shown(out.lines).toStdString();
    if (c.lastDistance.isEmpty()) {
        // A page left without its server keeps its last value: the same reading twice.
        EXPECT_EQ(last.distance(), during[during.size() - 2].distance()) << shown(out.lines).toStdString();
        EXPECT_TRUE(isNumber(last.distance())) << last.line.toStdString();
    } else {
        EXPECT_EQ(last.distance(), c.lastDistance) << shown(out.lines).toStdString();
    }
    EXPECT_EQ(last.gridDistance, c.lastGrid.isEmpty() ? last.distance() : c.lastGrid);
    // A unit polled alongside is not held up by the page.
    if (c.unitOn)
        for (const Observation& o : out.lines) {
            EXPECT_TRUE(o.freshReply) << o.line.toStdString();
            EXPECT_EQ(o.linkPanel, disconnected);
        }

    // The page back: the next measurement has a live distance again.
    EXPECT_TRUE(isNumber(after.back().distance())) << shown(out.lines).toStdString();
    EXPECT_NE(after.back().distance(), last.distance());
    EXPECT_EQ(after.back().gridDistance, after.back().distance());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultSuiteSensor,
    ::testing::Values(
        SensorCase{SensorFault::serverStopped, false, 3, sensorProblem, {}, {}, {}},
        SensorCase{SensorFault::neverLoads, false, 4, sensorProblem, QStringLiteral("FormatError"), {}, {retryQuestion}},
        // The error display: "  00" in the line, "Zakres!" in the grid.
        SensorCase{SensorFault::errorDisplay, true, 2, sensorProblem, QStringLiteral("00"), QStringLiteral("Zakres!"), {}}),
    [](const ::testing::TestParamInfo<SensorCase>& info) {
        std::string n;
        switch (info.param.fault) {
        case SensorFault::serverStopped: n = "ServerStopped"; break;
        case SensorFault::neverLoads: n = "NeverLoads"; break;
        case SensorFault::errorDisplay: n = "ErrorDisplay"; break;
        default: n = "None"; break;
        }
        return n + (info.param.unitOn ? "_UnitPolled" : "");
    });

} // namespace
