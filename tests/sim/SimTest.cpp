// kx350-sim seen from the line, as the station sees it.
#include "SimProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

using namespace simtest;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// takeApart reads the groups by number: 1 to 3 are the clock, 4 to 7 the four temperatures, 8 the
// error, 9 Tk, 10 CTRL and 11 Tn. A group added in the middle shifts all the later ones. The
// leading blank and the double blanks are part of the format.
const std::regex kPollLine(
    R"( (\d\d):(\d\d):(\d\d) (-?\d+\.\d)  (-?\d+\.\d)  (-?\d+\.\d)  (-?\d+\.\d) < Err(\d+) Tk (-?\d+\.\d) CTRL (\d+) Tn (-?\d+\.\d) >)");
// Checks the shape only, nothing is read from it. At least one L value with two decimals is
// required, and the error has exactly six digits here, unlike in the poll line.
const std::regex kModuleLine(
    R"(WS72L4N\d{4}  \d\d:\d\d:\d\d( L\d{1,2} -?\d+\.\d\d)+ < Err\d{6} NeTx \d\d:\d\d:\d\d  T -?\d+\.\d Bat \d\.\d >)");

// from_chars ignores the locale, so "21.5" reads the same whatever decimal sign the machine uses.
// Text that is not a number leaves 0.
double num(const std::string& s)
{
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// The -1 of err and ctrl cannot come out of a parsed line, whose groups there hold digits only. A
// check for error 0 therefore fails on a reply that could not be read, even where ok is not tested
// first.
struct Poll {
    bool ok = false;
    long clock = 0;
    double t[4] = {};
    int err = -1;
    double tk = 0;
    int ctrl = -1;
    double tn = 0;
    std::vector<std::string> modules;
};

// The last line has to be the poll line; whatever came before it is handed back in modules without
// a check of its form. Any failure returns the default Poll, with ok false and no modules.
Poll takeApart(const std::string& reply)
{
    Poll p;
    // The test for an empty reply must come first, since back() on an empty string is undefined. A
    // reply without its closing CR counts as cut off, even if the text so far would match.
    if (reply.empty() || reply.back() != '\r')
        return p;
    auto ls = lines(reply);
    std::smatch m;
    if (!std::regex_match(ls.back(), m, kPollLine))
        return p;
    p.ok = true;
    // Seconds since midnight: 01:30:00 gives 1 * 3600 + 30 * 60 + 0 = 5400.
    p.clock = std::stol(m[1]) * 3600 + std::stol(m[2]) * 60 + std::stol(m[3]);
    for (int i = 0; i < 4; ++i)
        p.t[i] = num(m[4 + i]);
    p.err = std::stoi(m[8]);
    p.tk = num(m[9]);
    p.ctrl = std::stoi(m[10]);
    p.tn = num(m[11]);
    // m holds iterators into this last string, so every group has to be read before the line is
    // removed.
    ls.pop_back();
    p.modules = ls;
    return p;
}

// The limits S_d 20 and S_u 1000 enclose the set point 300, so it is taken unchanged and the poll
// can be expected to show Tn 300.0.
const std::string kRegulationBlock =
    "S_P 10\r\nS_I 0.01\r\nS_D 0.0\r\nS_d 20\r\nS_u 1000\r\nS_X 300\r\n&\r\n";

} // namespace

TEST(Kx350Sim, PollReplyHasTheUnitsShape)
{
    // Without modules the reply is the poll line alone, and without noise the temperatures can be
    // compared as literal text. The pattern below leaves only the clock open.
    SimProcess sim({"--modules", "0", "--no-noise"});
    ASSERT_TRUE(sim.started());
    const std::string reply = poll(sim.link());
    // A resting oven: everything at ambient, heater off, the stop temperature as set point.
    ASSERT_TRUE(std::regex_match(reply, std::regex(
        R"( \d\d:\d\d:\d\d 21\.0  21\.0  21\.0  21\.0 < Err0 Tk 22\.5 CTRL 255 Tn 20\.0 >\r)")))
        << reply;
}

// Checks bounds rather than exact temperatures, because the sleeps are real time: at speed 2000
// each millisecond a loaded machine oversleeps is two simulated seconds.
TEST(Kx350Sim, OvenFollowsTheSetPoint)
{
    SimProcess sim({"--modules", "0", "--speed", "2000", "--no-noise"});
    ASSERT_TRUE(sim.started());
    EXPECT_EQ(tell(sim.link(), kRegulationBlock, 50ms), "") << "settings are not answered";

    std::this_thread::sleep_for(300ms); // about ten simulated minutes
    const Poll heating = takeApart(poll(sim.link()));
    ASSERT_TRUE(heating.ok);
    EXPECT_EQ(heating.tn, 300.0);
    EXPECT_GT(heating.t[0], 150.0);
    // Leaves room for an overshoot of up to 30 above the set point.
    EXPECT_LT(heating.t[0], 330.0);
    EXPECT_LE(heating.t[1], heating.t[0]) << "the sample follows the chamber";
    // CTRL counts downwards: 255 is the heater off, so any lower value shows that it is heating.
    EXPECT_LT(heating.ctrl, 255);

    tell(sim.link(), "S_X 20.0 &");
    const Poll stopped = takeApart(poll(sim.link()));
    ASSERT_TRUE(stopped.ok);
    EXPECT_EQ(stopped.tn, 20.0);
    EXPECT_EQ(stopped.ctrl, 255) << "heater off";
    std::this_thread::sleep_for(200ms);
    const Poll cooling = takeApart(poll(sim.link()));
    ASSERT_TRUE(cooling.ok);
    // Compared with the reading taken at the stop, not with a fixed value, since how far the oven
    // had heated varies from run to run. The 200 ms before it are about 400 simulated seconds.
    EXPECT_LT(cooling.t[0], stopped.t[0] - 20.0);
}

// A set point outside S_d to S_u is moved to the nearer limit, not refused: 300 becomes 250 and 30
// becomes 50. The second command relies on the limits sent with the first.
TEST(Kx350Sim, SetPointIsHeldWithinTheLimits)
{
    SimProcess sim({"--modules", "0", "--no-noise"});
    ASSERT_TRUE(sim.started());
    tell(sim.link(), "S_d 50 S_u 250 S_X 300 &");
    EXPECT_EQ(takeApart(poll(sim.link())).tn, 250.0);
    tell(sim.link(), " S_X 30 & ");
    EXPECT_EQ(takeApart(poll(sim.link())).tn, 50.0);
}

// The number behind CTRL is the count of steps, and each step is a time and a temperature. Both
// the multi-line and the one-line form must read back as the same text, with a CR between the
// lines and LF CR only at the end.
TEST(Kx350Sim, ProgramIsReadBackEndingWithLfCr)
{
    const char* forms[] = {
        "CTRL 2\r\n00:00:00 20\r\n00:30:00 300\r\n&\r\n",
        "CTRL 2  00:00:00 20  00:30:00 300 &",
    };
    for (const char* form : forms) {
        // A new simulator for each form: the program starts empty, and the second form cannot pass
        // on what the first one left behind.
        SimProcess sim({"--modules", "0"});
        ASSERT_TRUE(sim.started());
        EXPECT_EQ(query(sim.link(), "?CTRL &"), "CTRL 0\r\n\r");
        tell(sim.link(), form);
        EXPECT_EQ(query(sim.link(), "?CTRL &"), "CTRL 2\r00:00:00 20\r00:30:00 300\r\n\r") << form;

        // A step the unit cannot read: the program stays, the error shows in the poll.
        tell(sim.link(), "CTRL 1\r\n0:3x:00 50\r\n&\r\n");
        EXPECT_EQ(query(sim.link(), "?CTRL &"), "CTRL 2\r00:00:00 20\r00:30:00 300\r\n\r");
        EXPECT_EQ(takeApart(poll(sim.link())).err, 2);
        // A command the unit can read follows, after which the poll is expected to show error 0
        // again.
        tell(sim.link(), "S_X 20.0 &");
        EXPECT_EQ(takeApart(poll(sim.link())).err, 0);
    }
}

TEST(Kx350Sim, ProgramRunsFromClockZero)
{
    SimProcess sim({"--modules", "0", "--speed", "1000", "--no-noise"});
    ASSERT_TRUE(sim.started());
    // The clock is set to zero in the same command that brings the program, so the steps and the
    // clock start together.
    tell(sim.link(), "TIME 00:00:00 S_P 10\r\nS_d 20\r\nS_u 1000\r\nCTRL 2\r\n00:00:00 20\r\n00:30:00 300\r\n&\r\n");
    std::this_thread::sleep_for(250ms);
    const Poll p = takeApart(poll(sim.link()));
    ASSERT_TRUE(p.ok);
    // Guards against a pass by a unit that does nothing: at clock 0 the ramp gives 20, which is
    // also the resting set point. Past 60 s it is above 29, well outside the tolerance.
    ASSERT_GT(p.clock, 60);
    // The set point ramps between the steps, timed by the unit's clock, then holds.
    const double expected = p.clock < 1800 ? 20.0 + 280.0 * double(p.clock) / 1800.0 : 300.0;
    // The expected value comes from the reported clock, not from the sleep, so a late wake-up does
    // no harm. At clock 250 it is 20 + 280 * 250 / 1800 = 58.9. The clock shows whole seconds and
    // the ramp climbs about 0.16 a second, well within 1.0.
    EXPECT_NEAR(p.tn, expected, 1.0) << p.clock;
}

TEST(Kx350Sim, ClockIsSetAndReadBack)
{
    SimProcess sim({"--modules", "0"});
    ASSERT_TRUE(sim.started());
    // The order matters: the case that sets 00:00:00 comes last, because the check after the loop
    // expects a clock still near zero. 23:59:58 is 86398 s and leaves the one second of tolerance
    // below without passing midnight.
    struct Case {
        const char* command;
        long seconds;
    } cases[] = {{"TIME  01:30:00 &", 5400}, {"TIME 23:59:58 &", 86398}, {"TIME 00:00:00 &", 0}};
    for (const auto& c : cases) {
        tell(sim.link(), c.command);
        const Poll p = takeApart(poll(sim.link()));
        ASSERT_TRUE(p.ok) << c.command;
        EXPECT_GE(p.clock, c.seconds) << c.command;
        EXPECT_LE(p.clock, c.seconds + 1) << c.command;
    }
    // A time the unit cannot read leaves the clock running and reports the error.
    tell(sim.link(), "TIME 25:61:00 &");
    const Poll p = takeApart(poll(sim.link()));
    // A reply that could not be read would pass here with its default clock of 0, but its err of
    // -1 fails the next check.
    EXPECT_LE(p.clock, 2);
    EXPECT_EQ(p.err, 2);
}

// Even a query the unit does not know gets a reply of this form, so a reader waiting for the end
// mark is not left hanging.
TEST(Kx350Sim, MultiLineQueriesEndWithLfCr)
{
    SimProcess sim({"--modules", "0"});
    ASSERT_TRUE(sim.started());
    for (const char* q : {"?B_U &", "?MEM &", "?CTRL &", "?NOSUCH &"}) {
        const std::string reply = query(sim.link(), q);
        ASSERT_TRUE(endsMultiLine(reply)) << q << ": " << reply;
        // The reply ends in LF CR, so the first LF found must be the last byte but one.
        EXPECT_EQ(reply.find('\n'), reply.size() - 2) << q << ": only the end mark has a LF";
        auto ls = lines(reply);
        EXPECT_GE(ls.size(), 2u);
        // The last element is the end mark itself and is left out. Writing i + 1 < size() also
        // avoids the unsigned wrap that size() - 1 would give on an empty list.
        for (std::size_t i = 0; i + 1 < ls.size(); ++i) {
            const auto& l = ls[i];
            EXPECT_FALSE(l.empty()) << q;
            // No line of the body may look like the start of a poll line, such as " 12:34:56", or
            // of a module line, or a reader could not tell them apart. The size test has to come
            // before l[6].
            EXPECT_FALSE(l.size() >= 7 && l[0] == ' ' && l[3] == ':' && l[6] == ':') << q << ": " << l;
            EXPECT_NE(l.substr(0, 4), "WS72") << q;
        }
    }
    EXPECT_NE(query(sim.link(), "?B_U &").find("S_P 10  S_I 0.01  S_D 0.0"), std::string::npos);
    tell(sim.link(), "M_SP 00:00:01 MEM_ON &");
    EXPECT_NE(query(sim.link(), "?MEM &").find("MEM ON"), std::string::npos);
}

TEST(Kx350Sim, SavedParametersSurviveARestart)
{
    std::string dir;
    {
        SimProcess sim({"--modules", "0"});
        ASSERT_TRUE(sim.started());
        EXPECT_EQ(tell(sim.link(), "S_P 12.5 S_I 0.02 S_u 900 CTRL 1 00:00:00 80 &", 100ms), "");
        EXPECT_EQ(tell(sim.link(), "SAVEP &", 100ms), "");
        // Were parameters stored on every change, or again at the stop, the second start would
        // show S_P 99 instead of 12.5.
        tell(sim.link(), "S_P 99 &"); // after SAVEP: not kept
        // The folder has to outlive this block, since the second simulator is started on it.
        sim.keepDir();
        dir = sim.dir();
        ASSERT_EQ(sim.stop(SIGTERM), 0);
    }
    SimProcess again({"--modules", "0"}, false, dir);
    again.keepDir();
    ASSERT_TRUE(again.started());
    const std::string config = query(again.link(), "?B_U &");
    EXPECT_NE(config.find("S_P 12.5  S_I 0.02"), std::string::npos) << config;
    EXPECT_NE(config.find("S_u 900"), std::string::npos) << config;
    EXPECT_EQ(query(again.link(), "?CTRL &"), "CTRL 1\r00:00:00 80\r\n\r");
    again.stop(SIGTERM);
    // Both simulators were told to keep the folder, so the test removes it itself, after the
    // second one has stopped.
    std::filesystem::remove_all(dir);
}

// Started without --state, as from the package: the parameters go to the user's state
// directory, its folder made at the first store; --state still wins.
TEST(Kx350Sim, DefaultStateFileLivesInTheUsersStateDirectory)
{
    namespace fs = std::filesystem;
    // In the environment, "@" stands for the case's own folder, which does not exist yet when the
    // table is written. An entry without "=" is the case where the variable is not there.
    struct Case {
        const char* name;
        std::vector<std::string> environment; // HOME is set to the case's folder below
        bool stateOption;
        const char* expected; // relative to the case's folder; empty: only --state is written
    };
    // A relative XDG_STATE_HOME is expected to be ignored: the file then goes below HOME, just as
    // without the variable.
    const std::vector<Case> cases = {
        {"XDG_STATE_HOME", {"XDG_STATE_HOME=@/xdg"}, false, "xdg/kx350-sim/kx350-sim.state"},
        {"no XDG_STATE_HOME", {"XDG_STATE_HOME"}, false, ".local/state/kx350-sim/kx350-sim.state"},
        {"relative XDG_STATE_HOME", {"XDG_STATE_HOME=xdg"}, false, ".local/state/kx350-sim/kx350-sim.state"},
        {"--state given", {"XDG_STATE_HOME=@/xdg"}, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // mkdtemp writes the final name over the X's in place, so the string must be a modifiable
        // one, and folder holds the real path afterwards.
        std::string folder = (fs::temp_directory_path() / "kx350-sim-home-XXXXXX").string();
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        std::vector<std::string> environment = {"HOME=" + folder};
        // Taken by copy because the placeholder is replaced in it: with the folder /tmp/a,
        // "XDG_STATE_HOME=@/xdg" becomes "XDG_STATE_HOME=/tmp/a/xdg".
        for (std::string e : c.environment) {
            if (const auto at = e.find('@'); at != std::string::npos)
                e.replace(at, 1, folder);
            environment.push_back(e);
        }
        for (int start = 0; start < 2; ++start) {
            SimProcess sim({"--modules", "0"}, false, {}, Launch{environment, c.stateOption});
            ASSERT_TRUE(sim.started());
            if (start == 0) {
                EXPECT_FALSE(fs::exists(folder + "/xdg")) << "nothing is made before the first store";
                EXPECT_FALSE(fs::exists(folder + "/.local"));
                tell(sim.link(), "S_P 12.5 &");
                EXPECT_EQ(tell(sim.link(), "SAVEP &", 100ms), "");
            } else {
                // The next start reads what the first one stored in the default file (a
                // --state start gets a fresh folder of its own here).
                const std::string config = query(sim.link(), "?B_U &");
                // Both sides are truth values: the stored value must show up exactly when no
                // --state was given. The blank behind 12.5 keeps a longer number such as 12.55
                // from matching.
                EXPECT_EQ(config.find("S_P 12.5 ") != std::string::npos, c.stateOption == false) << config;
            }
            if (start == 0 && c.stateOption)
                EXPECT_TRUE(fs::is_regular_file(sim.dir() + "/state"));
            ASSERT_EQ(sim.stop(SIGTERM), 0);
        }
        if (*c.expected)
            EXPECT_TRUE(fs::is_regular_file(folder + "/" + c.expected));
        else
            EXPECT_FALSE(fs::exists(folder + "/xdg") || fs::exists(folder + "/.local"));
        fs::remove_all(folder);
    }
}

TEST(Kx350Sim, ModuleLinesAreRelayedBeforeThePollLine)
{
    SimProcess sim({"--modules", "2", "--speed", "50", "--module-interval", "1"});
    ASSERT_TRUE(sim.started());
    // At speed 50 this is about 7.5 simulated seconds, in which both modules are expected to have
    // sent.
    std::this_thread::sleep_for(150ms);
    const Poll p = takeApart(poll(sim.link()));
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.modules.size(), 2u) << "one pending line per module";
    for (const auto& l : p.modules)
        EXPECT_TRUE(std::regex_match(l, kModuleLine)) << l;
    // The first 11 characters are "WS72L4N" and the four digits, so the two lines must come from
    // different modules.
    EXPECT_NE(p.modules[0].substr(0, 11), p.modules[1].substr(0, 11));

    // A relayed line is not relayed again; new ones come with the next reply of any query.
    for (const auto& l : takeApart(poll(sim.link())).modules) {
        EXPECT_NE(l, p.modules[0]);
        EXPECT_NE(l, p.modules[1]);
    }
    std::this_thread::sleep_for(150ms);
    const auto ls = lines(query(sim.link(), "?CTRL &"));
    // Two module lines, the answer "CTRL 0" and the end mark, whose LF is an element of its own.
    ASSERT_EQ(ls.size(), 4u);
    EXPECT_TRUE(std::regex_match(ls[0], kModuleLine)) << ls[0];
    EXPECT_TRUE(std::regex_match(ls[1], kModuleLine)) << ls[1];
    EXPECT_EQ(ls[2], "CTRL 0");
    EXPECT_EQ(ls[3], "\n");
}

TEST(Kx350Sim, SilentUnitAnswersNothingButHearsEverything)
{
    SimProcess sim({"--silent"});
    ASSERT_TRUE(sim.started());
    for (const char* q : {"?DAT  &", "?B_U &"}) {
        Line line(sim.link());
        line.send(q);
        EXPECT_EQ(line.readFor(250ms), "") << q;
    }
    tell(sim.link(), " S_X 350 & ");
    sim.stop(SIGTERM);
    const std::string log = sim.logText();
    // The log has the command between quotes with its blanks kept, so the two blanks in "?DAT  &"
    // and those around S_X must match exactly.
    EXPECT_NE(log.find("\"?DAT  &\""), std::string::npos) << log;
    EXPECT_NE(log.find("\" S_X 350 & \""), std::string::npos) << log;
}

TEST(Kx350Sim, FloodSendsTenThousandBytesWithoutACr)
{
    SimProcess sim({"--flood", "--modules", "0"});
    ASSERT_TRUE(sim.started());
    // The flood has no CR, so the usual end of a poll reply would never be seen; the wait goes by
    // the byte count instead.
    const std::string flood =
        exchange(sim.link(), "?DAT  &", [](const std::string& s) { return s.size() >= 10000; });
    EXPECT_EQ(flood.size(), 10000u);
    EXPECT_EQ(flood.find('\r'), std::string::npos);
    EXPECT_EQ(flood.find('\n'), std::string::npos);
    EXPECT_TRUE(takeApart(poll(sim.link())).ok) << "back to normal after the flood";
}

TEST(Kx350Sim, GarbageReplacesReplyBytesNulsIncluded)
{
    // The flood serves as a long carrier: among 10000 replaced bytes a NUL and a CR are to be
    // expected, which a short poll reply could not promise.
    SimProcess sim({"--flood", "--garbage", "1", "--seed", "7", "--modules", "0"});
    ASSERT_TRUE(sim.started());
    const std::string noise =
        exchange(sim.link(), "?DAT  &", [](const std::string& s) { return s.size() >= 10000; });
    ASSERT_EQ(noise.size(), 10000u) << "bytes are replaced, never dropped";
    EXPECT_NE(noise.find('\0'), std::string::npos);
    // The plain flood holds no CR, as the test above checks, so one found here must come from the
    // replacement.
    EXPECT_NE(noise.find('\r'), std::string::npos);
    Line line(sim.link());
    line.send("?DAT  &");
    // Read for a fixed time, because a garbled reply may lack its CR or show one too early.
    EXPECT_FALSE(takeApart(line.readFor(200ms)).ok);
}

TEST(Kx350Sim, UnplugClosesTheLineInTheMiddleOfAReply)
{
    SimProcess sim({"--unplug-after", "2", "--modules", "0"});
    ASSERT_TRUE(sim.started());
    // The line is closed in the second reply. The first arrives whole and gives the length that
    // the cut one must stay below.
    const std::string whole = poll(sim.link());
    ASSERT_TRUE(takeApart(whole).ok);

    Line line(sim.link());
    ASSERT_TRUE(line.isOpen());
    line.send("?DAT  &");
    const std::string part = line.readUntil(endsPoll, 2s);
    EXPECT_TRUE(line.hungUp());
    EXPECT_GT(part.size(), 0u);
    EXPECT_LT(part.size(), whole.size());
    EXPECT_EQ(part.find('\r'), std::string::npos);

    struct stat st{};
    // lstat looks at the link itself; stat would also fail on a link left behind that points
    // nowhere.
    EXPECT_NE(::lstat(sim.link().c_str(), &st), 0) << "the link goes with the line";
}

TEST(Kx350Sim, ReplugOpensTheLineAgain)
{
    SimProcess sim({"--unplug-after", "1", "--replug-after", "100", "--modules", "0"});
    ASSERT_TRUE(sim.started());
    EXPECT_FALSE(takeApart(poll(sim.link())).ok);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(takeApart(poll(sim.link())).ok);
}

// The fault switches turned while the simulator runs, through its control FIFO, in
// the order a long run turns them; each takes effect at the next reply and ends
// when switched off. A line it does not know changes nothing.
TEST(Kx350Sim, ControlFifoTurnsTheFaultsWhileItRuns)
{
    std::string dir = (std::filesystem::temp_directory_path() / "kx350-control-XXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    // Removes the folder on every way out, a failed ASSERT included. It is declared before the
    // simulator and so destroyed after it, when nothing uses the FIFO any more.
    struct Remove {
        std::string dir;
        ~Remove() { std::filesystem::remove_all(dir); }
    } remove{dir};
    const std::string fifo = dir + "/control";
    int said = 0;
    SimProcess sim({"--modules", "0", "--control", fifo}, false, dir);
    ASSERT_TRUE(sim.started());
    // Written as a script would (`echo ... > FIFO`), then waited for until the
    // simulator has told it on its standard error.
    const auto turn = [&](const std::string& line) {
        {
            // The inner block closes the stream, which flushes the line to the FIFO before the
            // wait begins.
            std::ofstream out(fifo);
            out << line << "\n";
        }
        ++said;
        const auto until = steady_clock::now() + 3s;
        for (;;) {
            const std::string text = sim.errorText();
            int n = 0;
            // Counts afresh from the start on each pass, as errorText gives the whole text so far.
            // The ++at moves past the start of the last match, or find would return the same place
            // for ever.
            for (size_t at = 0; (at = text.find("kx350-sim: control: ", at)) != std::string::npos; ++at)
                ++n;
            // Lines the simulator refuses are reported with the same prefix, so they count too.
            // After 3 s this returns without failing, and the checks that follow show whether the
            // change took effect.
            if (n >= said || steady_clock::now() > until)
                return;
            std::this_thread::sleep_for(10ms);
        }
    };
    ASSERT_TRUE(takeApart(poll(sim.link())).ok);

    turn("silent on");
    {
        Line line(sim.link());
        line.send("?DAT  &");
        EXPECT_EQ(line.readFor(250ms), "");
    }
    turn("silent off");
    EXPECT_TRUE(takeApart(poll(sim.link())).ok);

    turn("garbage 1");
    EXPECT_FALSE(takeApart(poll(sim.link())).ok);
    turn("garbage 0");
    EXPECT_TRUE(takeApart(poll(sim.link())).ok);

    turn("flood");
    const std::string flood = exchange(sim.link(), "?DAT  &", [](const std::string& s) { return s.size() >= 10000; });
    EXPECT_EQ(flood.size(), 10000u);
    EXPECT_EQ(flood.find('\r'), std::string::npos);
    EXPECT_TRUE(takeApart(poll(sim.link())).ok) << "one flood, then normal replies";

    turn("unplug 100");
    {
        Line line(sim.link());
        line.send("?DAT  &");
        const std::string part = line.readUntil(endsPoll, 2s);
        EXPECT_TRUE(line.hungUp());
        EXPECT_EQ(part.find('\r'), std::string::npos);
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(takeApart(poll(sim.link())).ok) << "the line is back";

    // The fraction cannot be read, so garbage stays at 0 and the poll below must still be whole.
    turn("garbage lots");
    turn("bogus");
    EXPECT_TRUE(takeApart(poll(sim.link())).ok);
    sim.stop(SIGTERM);
    const std::string text = sim.errorText();
    EXPECT_NE(text.find("flood over after 10000 bytes"), std::string::npos) << text;
    EXPECT_NE(text.find("control: garbage needs a fraction 0 to 1"), std::string::npos) << text;
    EXPECT_NE(text.find("control: unknown control: bogus"), std::string::npos) << text;
}

TEST(Kx350Sim, UnreadReplyDoesNotReachTheNextExchange)
{
    SimProcess sim({"--modules", "0"});
    ASSERT_TRUE(sim.started());
    {
        Line line(sim.link());
        line.send("?B_U &");
        // Five bytes show that the reply has begun, so the line is closed while the rest is still
        // on its way.
        EXPECT_EQ(line.readUntil([](const std::string& s) { return s.size() >= 5; }, 1s).size() >= 5, true);
    } // closed with most of the reply unread
    // Opening and closing without a command changes nothing either.
    { Line idle(sim.link()); }
    const std::string reply = poll(sim.link());
    EXPECT_TRUE(takeApart(reply).ok) << reply;
    // Needed besides ok: takeApart would accept leftovers of ?B_U in front of the poll line and
    // file them under modules.
    EXPECT_EQ(lines(reply).size(), 1u) << reply;
}

TEST(Kx350Sim, LogRecordsEachCommandWithItsTimeAndBytes)
{
    SimProcess sim({"--modules", "0"});
    ASSERT_TRUE(sim.started());
    // Each command in one write: the blanks behind "&" then reach the simulator with it,
    // however late a loaded machine lets either side run.
    const auto tellAtOnce = [&sim](const std::string& command) {
        Line line(sim.link());
        // ASSERT leaves only the lambda, not the test, and needs it to return void. The missing
        // entry then shows in the comparison at the end.
        ASSERT_TRUE(line.isOpen());
        line.sendAtOnce(command);
    };
    tellAtOnce(" S_X 350 & ");
    poll(sim.link());
    tellAtOnce("S_P 10\r\nS_I 0.01\r\n&\r\n");
    // The last command is logged once the simulator has read it; a loaded machine may
    // take a moment.
    const auto logged = [&sim] {
        const std::string text = sim.logText();
        return std::count(text.begin(), text.end(), '\n');
    };
    // Each entry ends in a LF, so the count of LFs is the count of complete entries. The wait
    // gives up after about 5 s and leaves the failure to the comparison.
    for (int i = 0; i < 500 && logged() < 3; ++i)
        std::this_thread::sleep_for(10ms);
    sim.stop(SIGTERM);
    const std::string log = sim.logText();
    // The delimiter re is needed because the pattern itself contains a closing bracket followed by
    // a quote, which would end a plain raw string.
    const std::regex entry(R"re(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \+\d+\.\dms (\d+) "(.*)")re");
    std::vector<std::pair<int, std::string>> got;
    std::size_t start = 0;
    for (std::size_t nl; (nl = log.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::smatch m;
        const std::string l = log.substr(start, nl - start);
        ASSERT_TRUE(std::regex_match(l, m, entry)) << l;
        got.emplace_back(std::stoi(m[1]), m[2]);
    }
    // The number is the bytes received, while the text shows CR and LF as escapes. The last
    // command is 6 + 2 + 8 + 2 + 1 + 2 = 21 bytes, although its logged text is longer.
    const std::vector<std::pair<int, std::string>> want = {
        {11, " S_X 350 & "}, {7, "?DAT  &"}, {21, R"(S_P 10\r\nS_I 0.01\r\n&\r\n)"}};
    EXPECT_EQ(got, want) << log;
}

TEST(Kx350Sim, RepliesArePacedAt4800Baud)
{
    SimProcess sim({"--modules", "0"}, /*pacing=*/true);
    ASSERT_TRUE(sim.started());
    Line line(sim.link());
    line.send("?MEM &");
    const auto sent = steady_clock::now();
    const std::string reply = line.readUntil(endsMultiLine, 3s);
    const double took = duration<double>(steady_clock::now() - sent).count();
    ASSERT_TRUE(endsMultiLine(reply));
    // Ten bits a byte: the reply cannot arrive sooner than the line carries it.
    EXPECT_GE(took, double(reply.size() - 1) * 10.0 / 4800.0);
}

TEST(Kx350Sim, StopSignalsEndCleanlyAndRemoveTheLink)
{
    for (int sig : {SIGTERM, SIGINT}) {
        SimProcess sim({});
        ASSERT_TRUE(sim.started());
        poll(sim.link());
        const int status = sim.stop(sig);
        // stop gives a wait status. The exit code in it means something only after a normal exit,
        // so a process killed by the signal itself has to fail here first.
        ASSERT_TRUE(WIFEXITED(status)) << sig;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        struct stat st{};
        EXPECT_NE(::lstat(sim.link().c_str(), &st), 0);
    }
}
