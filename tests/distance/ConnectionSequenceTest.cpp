// The sensor connection sequence against a window that records what is done to it.
#include "distance/ConnectionSequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using distance::ConnectionSequence;

namespace {

// Stands in for the real window with plain fields. No clock or event loop runs: the timer is just
// a flag and an interval, and the tests call tick() themselves. Page, dialog, navigation, question
// and end calls also go into the log, so order can be checked. Progress and timer calls stay out
// of it, so they cannot displace its last entry.
class FakeWindow : public distance::ConnectionWindow {
public:
    void showWaitDialog() override { dialogShown = true, log.push_back("dialog"); }
    void hideWaitDialog() override { dialogShown = false, log.push_back("hide dialog"); }
    void setProgress(int position) override { bar = position; }
    void showBrowserPage() override { page = "browser", log.push_back("browser page"); }
    void showMeasurementPage() override { page = "measurement", log.push_back("measurement page"); }
    void navigateToSensor() override { ++navigations, log.push_back("navigate"); }
    void showLocalPage() override { ++localPages, log.push_back("local page"); }
    // The test sets this beforehand; it decides whether the check after a full bar ends the run or
    // asks the question.
    bool pageLoading() override { return loading; }
    void setTimerEnabled(bool on) override { timerOn = on; }
    void setTimerInterval(int ms) override { interval = ms; }
    void askRetry(std::function<void(bool yes)> a) override
    {
        ++questions;
        // The answer is kept, not called, so the question stays open until the test calls it, as
        // with a dialog that does not block. A later question overwrites it.
        answer = std::move(a);
        log.push_back("ask");
    }
    void ended(bool connected) override { endings.push_back(connected), log.push_back("ended"); }

    int bar = 0;
    bool dialogShown = false;
    bool timerOn = false;
    bool loading = false;
    // Starts different from the 10 the tests expect, so that value can only come from the
    // sequence.
    int interval = 1;
    int navigations = 0, localPages = 0, questions = 0;
    std::string page = "measurement";
    std::function<void(bool)> answer;
    // Holds one entry per call, so an end told twice shows in the size.
    std::vector<bool> endings; // each end told: connected or not
    std::vector<std::string> log;
};

class ConnectionSequenceTest : public ::testing::Test {
protected:
    // Ticks while the timer runs, at most `limit`; returns the ticks given.
    int runTicks(int limit = 1000)
    {
        int n = 0;
        // The limit stops a sequence that never turns its timer off from hanging the test; the
        // count returned is then 1000, which fails the expected 102.
        while (w.timerOn && n < limit) {
            seq.tick();
            ++n;
        }
        return n;
    }

    FakeWindow w;
    int state = 7;
    TPomiar quantity;
    // Declared last because it is built from the three members above, and members are initialised
    // in declaration order.
    ConnectionSequence seq{w, state, quantity};
};

TEST_F(ConnectionSequenceTest, LoadedPageEndsOnTheMeasurementPageWithTheZeroReset)
{
    // A partial run first: one tick navigates and 40 move the bar, so the 0 seen after the second
    // start is a real reset.
    seq.start(true);
    for (int i = 0; i < 41; ++i)
        seq.tick();
    EXPECT_EQ(w.bar, 40);
    // Values other than the reset ones, so the checks at the end can tell that the reset took
    // place.
    quantity.zero = 3.5f;
    quantity.zeroText = "3.5";
    quantity.zeroed = 1;
    seq.start(true);
    EXPECT_EQ(state, ConnectionSequence::startState);
    EXPECT_EQ(w.bar, 0);
    EXPECT_TRUE(w.timerOn);

    seq.tick();
    EXPECT_EQ(state, ConnectionSequence::waitState);
    EXPECT_TRUE(w.dialogShown);
    EXPECT_EQ(w.page, "browser");
    // One navigation from the abandoned run and one from this run.
    EXPECT_EQ(w.navigations, 2);
    EXPECT_EQ(w.interval, 10);

    // 100 ticks fill the bar, the next looks at the page.
    for (int i = 0; i < 99; ++i)
        seq.tick();
    EXPECT_EQ(state, ConnectionSequence::waitState);
    seq.tick();
    EXPECT_EQ(state, ConnectionSequence::checkState);
    EXPECT_EQ(w.bar, 100);
    EXPECT_TRUE(w.timerOn);
    seq.tick();

    EXPECT_FALSE(w.timerOn);
    EXPECT_FALSE(w.dialogShown);
    EXPECT_EQ(w.page, "measurement");
    EXPECT_FLOAT_EQ(quantity.zero, 0.0f);
    EXPECT_EQ(quantity.zeroText, "0.0");
    EXPECT_EQ(quantity.zeroed, 1) << "the zeroed mark keeps its value";
    EXPECT_EQ(w.questions, 0);
    EXPECT_EQ(w.navigations, 2);
    EXPECT_FALSE(seq.running());
    EXPECT_EQ(w.endings, std::vector<bool>{true});
    EXPECT_EQ(w.log.back(), "ended") << "told after the zero is reset and the page shown";
    // A tick more (a late timer event) tells nothing again.
    seq.tick();
    EXPECT_EQ(w.endings.size(), 1u);
}

TEST_F(ConnectionSequenceTest, StartUpKeepsTheBarWhereItIs)
{
    seq.start(true);
    for (int i = 0; i < 31; ++i)
        seq.tick();
    EXPECT_EQ(w.bar, 30);
    seq.start(false);
    EXPECT_EQ(w.bar, 30);
    // One tick to navigate, 70 to take the bar from 30 to 100, one to look at the page.
    EXPECT_EQ(runTicks(), 1 + 70 + 1);
}

TEST_F(ConnectionSequenceTest, StillLoadingAsksYesStartsOverNoShowsTheLocalPage)
{
    w.loading = true;
    seq.start(true);
    // 1 to navigate, 100 to fill the bar, 1 to find the page still loading and ask.
    EXPECT_EQ(runTicks(), 102);
    EXPECT_EQ(w.questions, 1);
    EXPECT_FALSE(w.dialogShown);
    EXPECT_FALSE(w.timerOn);
    EXPECT_TRUE(seq.running()) << "until the question is answered";
    EXPECT_TRUE(w.endings.empty());
    EXPECT_EQ(w.page, "browser");

    w.answer(true);
    EXPECT_EQ(w.bar, 0);
    EXPECT_EQ(state, ConnectionSequence::startState);
    EXPECT_TRUE(w.timerOn);
    EXPECT_EQ(w.interval, 10) << "the interval stays";
    EXPECT_EQ(runTicks(), 102) << "the full wait again, from navigation";
    EXPECT_EQ(w.navigations, 2);
    EXPECT_EQ(w.questions, 2);
    EXPECT_TRUE(seq.running());
    EXPECT_TRUE(w.endings.empty()) << "Yes tries again, it does not end";

    w.answer(false);
    EXPECT_EQ(w.localPages, 1);
    EXPECT_FALSE(w.timerOn);
    EXPECT_FALSE(w.dialogShown);
    EXPECT_EQ(w.page, "browser") << "the browser page stays the page shown";
    EXPECT_FALSE(seq.running());
    EXPECT_EQ(w.endings, std::vector<bool>{false});
    EXPECT_EQ(w.log.back(), "ended") << "told after the local page is shown";
    // A second answer to the same question changes nothing.
    w.answer(true);
    // The No has already ended the run; a Yes that still counted would have turned the timer on
    // again.
    EXPECT_FALSE(w.timerOn);
    EXPECT_EQ(w.localPages, 1);
    EXPECT_EQ(w.endings.size(), 1u);
}

TEST_F(ConnectionSequenceTest, StartDuringASequenceRestartsItAndWaitsTheFullTime)
{
    seq.start(true);
    for (int i = 0; i < 51; ++i)
        seq.tick();
    EXPECT_EQ(w.bar, 50);
    seq.start(true);
    EXPECT_EQ(state, ConnectionSequence::startState);
    EXPECT_EQ(w.bar, 0);
    // The full 102, not the 51 ticks the first run had left.
    EXPECT_EQ(runTicks(), 102);
    EXPECT_EQ(w.navigations, 2);

    // And after a connection that succeeded.
    seq.start(true);
    EXPECT_EQ(runTicks(), 102);
    EXPECT_EQ(w.navigations, 3);
}

TEST_F(ConnectionSequenceTest, AnswerToAQuestionThatStartReplacedChangesNothing)
{
    w.loading = true;
    seq.start(true);
    runTicks();
    // A copy, so the old answer stays callable whatever the window stores later.
    const std::function<void(bool)> stale = w.answer;
    seq.start(true);
    // Lets the replacing run succeed, so any local page or failed end could only come from the old
    // answer.
    w.loading = false;
    stale(false);
    EXPECT_EQ(w.localPages, 0);
    EXPECT_EQ(runTicks(), 102);
    EXPECT_EQ(w.page, "measurement");
    // The old answer is tried both ways: No while the new run is under way, Yes after it has
    // ended.
    stale(true);
    EXPECT_FALSE(w.timerOn);
    EXPECT_EQ(w.endings, std::vector<bool>{true}) << "only the run that replaced it ends";
}

} // namespace
