// The station as the desktop menu starts it, "kelvario --home-folder": the real
// executable with HOME set to a fresh folder works in HOME/KELVARIO, made on its first
// start, and writes its settings files there when its window is closed. The close
// comes as a window manager sends it (WM_DELETE_WINDOW), on a virtual X server of the
// test's own; the station's processes and the server are stopped by their ids.
#include "app/ProgramSettings.h"
#include "support/ChildErrors.h"
#include "support/Loopback.h"
#include "support/PollUntil.h"
#include "text/QtText.h"
#include "text/TextFile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

extern char** environ;

namespace {

// Xvfb on a display number it picks itself (-displayfd), local connections only.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        int fds[2];
        if (xvfb.isEmpty() || ::pipe(fds) != 0)
            return;
        const std::string path = xvfb.toStdString(), fd = std::to_string(fds[1]);
        std::vector<std::string> args = {path, "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", "1280x1024x24"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // Not the test runner's pipes: a server outliving a killed test must not hold them.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            pid_ = -1;
            ::close(fds[0]);
            return;
        }
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty())
            name_ = ":" + number;
        if (!name_.empty())
            display_ = XOpenDisplay(name_.c_str());
        // A window listed by XQueryTree may be gone by the time it is asked about (the
        // wait dialog, the browser engine's windows): Xlib's default handler would end
        // the test for that BadWindow, where the call's own result already says it.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~VirtualDisplay()
    {
        if (display_)
            XCloseDisplay(display_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    Display* display() const { return display_; }
    const std::string& name() const { return name_; }

    // A mapped top-level window whose title holds `part`, or 0.
    Window findWindow(const std::string& part) const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable &&
                title(children[i]).find(part) != std::string::npos)
                found = children[i];
        }
        if (children)
            XFree(children);
        return found;
    }

    // What a window manager's close button sends.
    void askToClose(Window w) const
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, w, False, NoEventMask, &e);
        XFlush(display_);
    }

private:
    std::string title(Window w) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string text;
        if (XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_NAME", False), 0, 1024, False,
                               XInternAtom(display_, "UTF8_STRING", False), &type, &format, &items, &after,
                               &data) == Success &&
            data) {
            text.assign(reinterpret_cast<const char*>(data), items);
            XFree(data);
        }
        return text;
    }

    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

class HomeFolder : public ::testing::Test {
protected:
    QTemporaryDir home;
    testsupport::ChildErrors stationErrors{"the station"};
    QProcess station;

    QString kelvario() const { return QDir(home.path()).filePath(QStringLiteral("KELVARIO")); }

    void start(const QProcessEnvironment& env)
    {
        station.setProcessEnvironment(env);
        station.setWorkingDirectory(home.path()); // the directory a menu hands over
        station.setProgram(QStringLiteral(KELVARIO_EXE));
        station.setArguments({QStringLiteral("--home-folder")});
        // Not the test's own output: the browser engine's helpers of a station killed by
        // TearDown may outlive it for a moment and would hold the test runner's pipe.
        station.setStandardOutputFile(QProcess::nullDevice());
        stationErrors.attach(station);
        station.start();
        ASSERT_TRUE(station.waitForStarted(10000));
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        // The browser engine's settings come from this process's test environment.
        env.insert(QStringLiteral("KELVARIO_SENSOR_ADDRESS"), QString::fromLatin1(loopbackSensorAddress));
        return env;
    }

    void TearDown() override
    {
        if (station.state() != QProcess::NotRunning) {
            station.kill();
            station.waitForFinished(10000);
        }
    }
};

TEST_F(HomeFolder, FirstStartMakesTheFolderAndWorksInIt)
{
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    start(env);
    const QString cwd = QStringLiteral("/proc/%1/cwd").arg(station.processId());
    EXPECT_TRUE(pollUntil([&] { return QFileInfo(cwd).canonicalFilePath() == QFileInfo(kelvario()).canonicalFilePath(); },
                        std::chrono::seconds(20)))
        << "working directory: " << QFileInfo(cwd).canonicalFilePath().toStdString();
    EXPECT_TRUE(QFileInfo(kelvario()).isDir());
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("KELVARIO")})
        << "nothing else lands in the home folder";
}

TEST_F(HomeFolder, SettingsAreReadAndWrittenThere)
{
    VirtualDisplay x;
    if (!x.display())
        GTEST_SKIP() << "no Xvfb to run the station's window on";
    // An earlier start left its settings: the sensor and the unit off, a user name.
    ASSERT_TRUE(QDir().mkpath(kelvario()));
    settings::ProgramSettings s;
    settings::applyDefaults(s, text::fromQt(kelvario()), loopbackSensorAddress);
    s.readDistance = false;
    s.pollController = false;
    s.userName = "menu";
    ASSERT_TRUE(text::writeLines(text::fromQt(QDir(kelvario()).filePath(QString::fromLatin1(settings::programFileName))),
                                 settings::composeProgramSettings(s)));

    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x.name()));
    env.remove(QStringLiteral("XAUTHORITY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    start(env);
    // The caption carries the user name read from the folder's settings.
    Window window = 0;
    ASSERT_TRUE(pollUntil([&] { return (window = x.findWindow("menu    KELVARIO")) != 0; }, std::chrono::seconds(30)))
        << "the station's window with the user of the folder's settings did not show";
    x.askToClose(window);
    ASSERT_TRUE(station.waitForFinished(20000)) << "the station did not close";
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(station.exitCode(), 0);

    for (const char* name : {settings::programFileName, settings::regulationFileName}) {
        EXPECT_TRUE(QFileInfo(QDir(kelvario()).filePath(QString::fromLatin1(name))).isFile()) << name;
        EXPECT_FALSE(QFileInfo::exists(QDir(home.path()).filePath(QString::fromLatin1(name)))) << name;
    }
}

} // namespace
