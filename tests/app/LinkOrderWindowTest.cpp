// The service console against the simulated unit (kx350-sim): each exchange's echo or
// clearing of the log comes right before its own reply, however quickly the sends
// follow one another; and a command being written when the window closes reaches the
// unit whole. Every wait polls the event loop.
#include "app/LineMemo.h"
#include "app/Application.h"
#include "app/IntervalTimer.h"
#include "app/MainStatusBar.h"
#include "app/TForm1.h"
#include "controller/ControllerLink.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "support/QtTestApp.h"

#include <memory>

#ifdef KX350_SIM
#include "sim/SimProcess.h"
#include "support/Controls.h"

namespace {

[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<Application>);

class LinkOrderWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim = std::make_unique<simtest::SimProcess>(std::vector<std::string>{"--modules", "0", "--no-noise"});
        ASSERT_TRUE(sim->started()) << "kx350-sim did not start";
        form = std::make_unique<TForm1>();
        for (IntervalTimer* timer : {control<IntervalTimer>(*form, "Timer1"), control<IntervalTimer>(*form, "Timer2"), control<IntervalTimer>(*form, "Timer3")})
            timer->setEnabled(false);
        control<LineMemo>(*form, "Memo4")->clear();
        control<QComboBox>(*form, "ComboBox1")->setEditText(QString::fromStdString(sim->link()));
    }
    void TearDown() override
    {
        form.reset();
        sim.reset();
    }
    bool settled() { return QTest::qWaitFor([this] { return !form->link().busy(); }, 20000); }
    // One press of the console's send button with this command in the box.
    void send(const QString& command)
    {
        control<QComboBox>(*form, "ComboBox2")->setEditText(command);
        control<QPushButton>(*form, "Button4")->click();
    }
    // The reply lines of one query sent alone, the switch off.
    QStringList replyTo(const QString& query)
    {
        control<QCheckBox>(*form, "CheckBox2")->setChecked(false);
        send(query);
        EXPECT_TRUE(settled());
        return control<LineMemo>(*form, "Memo4")->lines();
    }
    // How often the unit has received this command whole.
    int received(const std::string& command) const
    {
        const std::string log = sim->logText();
        const std::string quoted = '"' + command + '"';
        int n = 0;
        for (auto at = log.find(quoted); at != std::string::npos; at = log.find(quoted, at + 1))
            ++n;
        return n;
    }

    std::unique_ptr<simtest::SimProcess> sim;
    std::unique_ptr<TForm1> form;
};

} // namespace

TEST_F(LinkOrderWindow, TwoQuickSendsShowEachCommandBeforeItsOwnReply)
{
    const QString first = QStringLiteral("?MEM &");
    const QString second = QStringLiteral("?CTRL &");
    const QStringList firstReply = replyTo(first);
    const QStringList secondReply = replyTo(second);
    ASSERT_FALSE(firstReply.isEmpty());
    ASSERT_FALSE(secondReply.isEmpty());
    ASSERT_NE(firstReply, secondReply);

    // Switch on: echo 1, reply 1, echo 2, reply 2; the second press comes before the
    // first exchange has even started.
    control<QCheckBox>(*form, "CheckBox2")->setChecked(true);
    control<LineMemo>(*form, "Memo4")->clear();
    send(first);
    send(second);
    EXPECT_EQ(form->link().pendingExchanges(), 2);
    ASSERT_TRUE(settled());
    EXPECT_EQ(control<LineMemo>(*form, "Memo4")->lines(), QStringList{first} + firstReply + QStringList{second} + secondReply)
        << control<LineMemo>(*form, "Memo4")->lines().join('|').toStdString();

    // Switch off: the second exchange clears the log after the first reply has come, so
    // only its own reply remains.
    control<QCheckBox>(*form, "CheckBox2")->setChecked(false);
    send(first);
    send(second);
    ASSERT_TRUE(settled());
    EXPECT_EQ(control<LineMemo>(*form, "Memo4")->lines(), secondReply) << control<LineMemo>(*form, "Memo4")->lines().join('|').toStdString();
}

TEST_F(LinkOrderWindow, ClosingTheWindowDuringALongCommandSendsItWhole)
{
    std::string command;
    for (int i = 0; i < 30; ++i)
        command += "S_P 10 S_I 0.01 S_D 0 ";
    command += "&"; // 661 bytes: most of a second to write, even on a pseudo-terminal
    send(QString::fromLatin1(command));
    // The port is open and the write under way.
    ASSERT_TRUE(QTest::qWaitFor([this] { return control<MainStatusBar>(*form, "StatusBar")->text(1) == QStringLiteral("Polączony"); }, 5000));
    form->close();
    EXPECT_FALSE(form->isVisible());
    QElapsedTimer clock;
    clock.start();
    form.reset(); // waits for the worker, which finishes the command first
    RecordProperty("destroyMs", static_cast<int>(clock.elapsed()));

    EXPECT_TRUE(QTest::qWaitFor([&] { return received(command) == 1; }, 5000)) << sim->logText();
    EXPECT_EQ(received("SAVEP &"), 0);
}

#endif
