// The main window talking to the simulated controller unit (kx350-sim) on a
// pseudo-terminal: the service console, module lines relayed during exchanges, a port
// that is not there, a silent unit, the parser test bench, and closing the window
// while an exchange runs. Every wait polls the event loop.
#include "app/LineMemo.h"
#include "app/Application.h"
#include "app/DirectoryTree.h"
#include "app/IntervalTimer.h"
#include "app/MainStatusBar.h"
#include "app/ServiceController.h"
#include "app/StringGrid.h"
#include "app/TForm1.h"
#include "support/ScriptedQuestions.h"
#include "app/UpDown.h"
#include "controller/ControllerLink.h"
#include "text/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/QtTestApp.h"

#include <algorithm>
#include <memory>
#include "support/ChildErrors.h"
#include "support/Controls.h"
#include "PtyPeer.h"

namespace {


[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<Application>);

const QString disconnected = QStringLiteral("Rozlączony");
const QString openError = QStringLiteral("Błąd otwarcia com..");

// One simulator for a test: started on a link in its own directory, with its command
// log there too, and stopped by its process id.
class Sim {
public:
    explicit Sim(QStringList extra)
    {
        QStringList args{"--no-pacing", "--no-noise", "--seed", "7",
                         "--state", dir.filePath("kx350-sim.state"),
                         "--link", linkPath(), "--log", logPath()};
        process.setProgram(QStringLiteral(KX350_SIM));
        process.setArguments(args + extra);
        process.start();
        // The device path on standard output says the link is in place.
        started = process.waitForStarted(5000)
            && QTest::qWaitFor([this] { return process.canReadLine(); }, 10000)
            && QFile::exists(linkPath());
    }
    ~Sim()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(1000);
        testsupport::showIfFailed("kx350-sim", process.readAllStandardError());
    }
    QString linkPath() const { return dir.filePath("kx350"); }
    QString logPath() const { return dir.filePath("commands.log"); }
    // The commands as the unit received them, one log line each.
    QStringList commands() const
    {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    int commandCount(const QString& command) const
    {
        const QString quoted = '"' + command + '"';
        int n = 0;
        for (const QString& line : commands())
            n += line.contains(quoted) ? 1 : 0;
        return n;
    }

    bool started = false;

private:
    QTemporaryDir dir;
    QProcess process;
};

// What panel 1 showed each time the link reported a state, read from the window's
// status bar after the window had taken the report; and the module lines handled.
struct PanelWatch {
    QStringList linkStates;
    int moduleLines = 0;
    QMap<QString, int> linesOfModule;
    QMap<QString, QString> lastLineOf;

    explicit PanelWatch(TForm1& form)
    {
        QObject::connect(&form.link(), &ControllerLink::linkStatePanelChanged, &form,
                         [this, &form] { linkStates << control<MainStatusBar>(form, "StatusBar")->text(1); });
        // The module-line handler has run for the line when it is logged.
        QObject::connect(&form.link(), &ControllerLink::logLine, &form, [this](const QString& line) {
            if (!line.startsWith(QLatin1String("WS72")))
                return;
            ++moduleLines;
            ++linesOfModule[line.section(' ', 0, 0)];
            lastLineOf[line.section(' ', 0, 0)] = line;
        });
    }
};

class WindowExchange : public ::testing::Test {
protected:
    void startSim(QStringList extra)
    {
        sim = std::make_unique<Sim>(extra);
        ASSERT_TRUE(sim->started) << "kx350-sim did not start";
    }
    // A window whose logs start empty, whatever start-up put in them, and whose
    // timers are off: these tests make every exchange themselves.
    void makeWindow()
    {
        form = std::make_unique<TForm1>();
        for (IntervalTimer* timer : {control<IntervalTimer>(*form, "Timer1"), control<IntervalTimer>(*form, "Timer2"), control<IntervalTimer>(*form, "Timer3")})
            timer->setEnabled(false);
        control<LineMemo>(*form, "Memo4")->clear();
        control<LineMemo>(*form, "Memo2")->clear();
    }
    void openWindow(const QString& port)
    {
        makeWindow();
        watch = std::make_unique<PanelWatch>(*form);
        control<QComboBox>(*form, "ComboBox1")->setEditText(port);
        ASSERT_EQ(form->link().portName(), port.toStdString());
    }
    // Every exchange asked for has ended and all it reported has reached the window.
    bool settled(int timeoutMs = 20000)
    {
        return QTest::qWaitFor([this] { return !form->link().busy(); }, timeoutMs);
    }
    // What a failed exchange went through, for a failure's message: the link's states,
    // the message panel and what the unit logged.
    std::string linkStory()
    {
        return "link: " + watch->linkStates.join('|').toStdString() + "; message: "
            + control<MainStatusBar>(*form, "StatusBar")->text(2).toStdString() + "; the unit's log: "
            + sim->commands().join('\n').toStdString();
    }
    // The buttons' own click: the service page's tab and the test bench are hidden.
    void click(QPushButton* button) { button->click(); }

    void TearDown() override
    {
        watch.reset();
        form.reset();
        sim.reset();
    }

    std::unique_ptr<Sim> sim;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<PanelWatch> watch;
};

QStringList withoutFirst(QStringList lines, int n)
{
    return lines.mid(n);
}

QWidget* openErrorBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("errorBox") && w->isVisible())
            return w;
    return nullptr;
}

int openErrorBoxes()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        n += w->objectName() == QLatin1String("errorBox") && w->isVisible() ? 1 : 0;
    return n;
}

// A line of the list in which the pattern matches somewhere (the list's own regular
// expression search wants the whole line).
bool anyMatches(const QStringList& lines, const QString& pattern)
{
    const QRegularExpression re(pattern);
    for (const QString& line : lines)
        if (re.match(line).hasMatch())
            return true;
    return false;
}

} // namespace

// --- Service console ------------------------------------------------------------------

TEST_F(WindowExchange, ConsoleSendsTheTypedQueryAndLogsTheReply)
{
    startSim({"--modules", "0"});
    openWindow(sim->linkPath());
    control<LineMemo>(*form, "Memo4")->addLine(QStringLiteral("kept"));

    // Switch on: the log keeps what it had, then the command, then the unit's lines.
    control<QCheckBox>(*form, "CheckBox2")->setChecked(true);
    control<QComboBox>(*form, "ComboBox2")->setEditText(QStringLiteral("?B_U &"));
    click(control<QPushButton>(*form, "Button4"));
    ASSERT_TRUE(settled());
    QStringList lines = control<LineMemo>(*form, "Memo4")->lines();
    ASSERT_GE(lines.size(), 4) << lines.join('|').toStdString();
    EXPECT_EQ(lines.mid(0, 2), (QStringList{"kept", "?B_U &"}));
    EXPECT_TRUE(lines[2].startsWith(QLatin1String("KX350"))) << lines[2].toStdString();
    EXPECT_TRUE(anyMatches(lines, "^S_P \\S+  S_I ")) << lines.join('|').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([this] { return sim->commandCount("?B_U &") == 1; }, 5000));
    EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->text(0), sim->linkPath());
    EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->text(1), disconnected);
    ASSERT_FALSE(watch->linkStates.isEmpty());
    EXPECT_TRUE(watch->linkStates.contains(QStringLiteral("Polączony"))) << watch->linkStates.join('|').toStdString();
    EXPECT_EQ(watch->linkStates.last(), disconnected);
    const QStringList firstReply = withoutFirst(lines, 2);

    // Switch off: each send starts from an empty log, which then holds the reply only.
    control<QCheckBox>(*form, "CheckBox2")->setChecked(false);
    click(control<QPushButton>(*form, "Button4"));
    ASSERT_TRUE(settled());
    lines = control<LineMemo>(*form, "Memo4")->lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("KX350"))) << lines[0].toStdString();
    EXPECT_EQ(lines.size(), firstReply.size()) << lines.join('|').toStdString();
    EXPECT_FALSE(lines.contains(QStringLiteral("?B_U &")));
}

TEST_F(WindowExchange, ConfigurationButtonSendsTheQueryAndClearButtonSendsNothing)
{
    startSim({"--modules", "0"});
    openWindow(sim->linkPath());
    control<QCheckBox>(*form, "CheckBox2")->setChecked(true);
    // Whatever the command box holds, the button sends the configuration query.
    control<QComboBox>(*form, "ComboBox2")->setEditText(QStringLiteral("?MEM &"));

    click(control<QPushButton>(*form, "Button10"));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(QTest::qWaitFor([this] { return sim->commandCount("?B_U &") == 1; }, 5000))
        << sim->commands().join('\n').toStdString();
    EXPECT_EQ(sim->commandCount("?MEM &"), 0);
    const QStringList lines = control<LineMemo>(*form, "Memo4")->lines();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("?B_U &"));
    EXPECT_TRUE(lines[1].startsWith(QLatin1String("KX350"))) << lines[1].toStdString();

    const int before = sim->commands().size();
    click(control<QPushButton>(*form, "Button11"));
    EXPECT_EQ(control<LineMemo>(*form, "Memo4")->lineCount(), 0);
    EXPECT_FALSE(form->link().busy());
    // A later command is the next one the unit sees: nothing went out in between.
    control<QComboBox>(*form, "ComboBox2")->setEditText(QStringLiteral("SAVEP &"));
    click(control<QPushButton>(*form, "Button4"));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(QTest::qWaitFor([this] { return sim->commandCount("SAVEP &") == 1; }, 5000));
    EXPECT_EQ(sim->commands().size(), before + 1);
    EXPECT_EQ(control<LineMemo>(*form, "Memo4")->lines(), QStringList{"SAVEP &"}); // not a query: nothing read
}

TEST_F(WindowExchange, TypedCommandGoesOutAsTypedInWindows1250)
{
    startSim({"--modules", "0"});
    // A device-control suffix in the port box is no part of the device's name.
    openWindow(sim->linkPath() + ":4800,n,8,1");
    control<QCheckBox>(*form, "CheckBox2")->setChecked(true);
    control<LineMemo>(*form, "Memo4")->clear();
    const QString command = QStringLiteral("  ?Łódź &");
    control<QComboBox>(*form, "ComboBox2")->setEditText(command);
    click(control<QPushButton>(*form, "Button4"));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(QTest::qWaitFor([this] { return sim->commandCount("  ?\\xA3\\xF3d\\x9F &") == 1; }, 5000))
        << sim->commands().join('\n').toStdString();
    const QStringList lines = control<LineMemo>(*form, "Memo4")->lines();
    ASSERT_GE(lines.size(), 2) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], command);
    // The unit names the query it did not know: the letters come back as they went.
    EXPECT_EQ(lines[1], QStringLiteral("Err2 unknown query ?Łódź"));
    EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->text(1), disconnected);
}

TEST_F(WindowExchange, KeysTypedIntoTheCommandBoxAreNotCompletedToAnItem)
{
    makeWindow();
    control<QComboBox>(*form, "ComboBox1")->setEditText(QStringLiteral("/nonexistent/kx350")); // nothing real is written to
    control<QCheckBox>(*form, "CheckBox2")->setChecked(true);
    // Completion acts on keys typed into a focused box of the active window.
    form->show();
    QApplication::setActiveWindow(form.get());
    for (const QString& typed : {QStringLiteral("k1"), QStringLiteral("CTRL"), QStringLiteral("s")}) {
        control<LineMemo>(*form, "Memo4")->clear();
        control<QComboBox>(*form, "ComboBox2")->clearEditText();
        control<QComboBox>(*form, "ComboBox2")->lineEdit()->setFocus();
        QTest::keyClicks(control<QComboBox>(*form, "ComboBox2")->lineEdit(), typed);
        EXPECT_EQ(control<QComboBox>(*form, "ComboBox2")->currentText(), typed);
        click(control<QPushButton>(*form, "Button4"));
        ASSERT_TRUE(settled());
        ASSERT_GE(control<LineMemo>(*form, "Memo4")->lineCount(), 1);
        EXPECT_EQ(control<LineMemo>(*form, "Memo4")->lines().front(), typed) << "the echo is what goes to the unit";
    }
    control<QComboBox>(*form, "ComboBox1")->clearEditText();
    control<QComboBox>(*form, "ComboBox1")->lineEdit()->setFocus();
    QTest::keyClicks(control<QComboBox>(*form, "ComboBox1")->lineEdit(), QStringLiteral("com"));
    EXPECT_EQ(control<QComboBox>(*form, "ComboBox1")->currentText(), QStringLiteral("com"));
}

TEST_F(WindowExchange, CommandDescriptionFollowsThePickedPosition)
{
    makeWindow();
    const QString dots = QStringLiteral("...");
    struct Case {
        int position;
        QString label;
    };
    const Case cases[] = {
        {0, QStringLiteral("Włączenie pomiarów przez WIFI.")},
        {12, dots},
        {1, QStringLiteral("Wyłączenie WIFI, pomiary przez USB.")},
        {11, QStringLiteral("Zerowanie czujników.")},
        {17, dots},
        {4, QStringLiteral("Przeczytaj konfigurację całego systemu.")},
    };
    for (const Case& c : cases) {
        control<QComboBox>(*form, "ComboBox2")->setCurrentIndex(c.position);
        EXPECT_EQ(control<QLabel>(*form, "Label4")->text(), c.label) << c.position;
    }
    control<QComboBox>(*form, "ComboBox2")->setCurrentIndex(3);
    EXPECT_TRUE(control<QLabel>(*form, "Label4")->text().startsWith(QStringLiteral("Wyzerowanie ustawień modemu WIFI,ustawienie adres ")));

    // Typed text is no pick, even after a position was picked, and even when it ends
    // up as another item's text: the description never comes from the text.
    control<QComboBox>(*form, "ComboBox2")->setCurrentIndex(0);
    ASSERT_NE(control<QLabel>(*form, "Label4")->text(), dots);
    QTest::keyClicks(control<QComboBox>(*form, "ComboBox2")->lineEdit(), QStringLiteral("x"));
    EXPECT_EQ(control<QLabel>(*form, "Label4")->text(), dots);
    control<QComboBox>(*form, "ComboBox2")->setCurrentIndex(4);
    control<QComboBox>(*form, "ComboBox2")->lineEdit()->selectAll();
    QTest::keyClicks(control<QComboBox>(*form, "ComboBox2")->lineEdit(), QStringLiteral("?CTRL &"));
    EXPECT_EQ(control<QLabel>(*form, "Label4")->text(), dots);
    control<QComboBox>(*form, "ComboBox2")->setEditText(QStringLiteral("  S_X 30.0 &"));
    EXPECT_EQ(control<QLabel>(*form, "Label4")->text(), dots);
    // Picking the item again after typing brings its text and its description back.
    control<QComboBox>(*form, "ComboBox2")->setCurrentIndex(4);
    EXPECT_EQ(control<QComboBox>(*form, "ComboBox2")->currentText(), QStringLiteral("S_P 10 S_I 0.01 S_D 0.0 S_X 22.0 &"));
    EXPECT_EQ(control<QLabel>(*form, "Label4")->text(), QStringLiteral("Przeczytaj konfigurację całego systemu."));
}

TEST_F(WindowExchange, PollFillsTheWindowsReplyFieldsAndEveryExchangeEmptiesTheLastLine)
{
    startSim({"--modules", "0"});
    openWindow(sim->linkPath());
    form->link().pollController();
    ASSERT_TRUE(settled());
    const ReplyFields& replies = form->link().replies();
    const std::string clock = replies.systemTime;
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(QString::fromStdString(clock)).hasMatch()) << clock;
    EXPECT_EQ(replies.replyFieldCount, 4) << replies.lastReplyLine;
    EXPECT_EQ(replies.setPointReported, "20.0");
    EXPECT_FALSE(replies.lastReplyLine.empty());
    EXPECT_EQ(control<LineMemo>(*form, "Memo4")->lineCount(), 0); // a poll's time-stamped line is not logged

    // The configuration has no time-stamped line: the last line is gone, the rest stays.
    click(control<QPushButton>(*form, "Button10"));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(replies.lastReplyLine.empty()) << replies.lastReplyLine;
    EXPECT_EQ(replies.systemTime, clock);
    EXPECT_EQ(replies.replyFieldCount, 4);
}

// --- Module lines relayed during exchanges --------------------------------------------

namespace {

struct ModuleRun {
    int everyNth;
    bool showEveryRecord; // CheckBox4
    bool writeToFile;     // CheckBox1
    bool echo;            // CheckBox2
    int editorLimit;      // UpDown2
    bool poll;            // the lines come with the measurement cycle's polls
};

class ModuleLines : public WindowExchange, public ::testing::WithParamInterface<ModuleRun> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(measurementDir.isValid());
        startSim({"--modules", "2", "--speed", "100", "--module-interval", "1"});
        openWindow(sim->linkPath());
        ASSERT_TRUE(control<DirectoryTree>(*form, "DirectoryListBox1")->setDirectory(measurementDir.path()));
        ASSERT_EQ(control<QLabel>(*form, "Label3")->text(), control<DirectoryTree>(*form, "DirectoryListBox1")->directory());
        control<QLineEdit>(*form, "Edit2")->setText(QStringLiteral("PlikPomiarow"));
        // Moving the tree made the measurement directory current; the records must
        // still go to the measurement directory when the current one is elsewhere.
        ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
        restoreDirectory = true;
        control<LineMemo>(*form, "Memo2")->clear();
        control<LineMemo>(*form, "Memo4")->clear();
    }
    // Queries the unit until each of its two modules has sent at least `lines` lines.
    bool enoughLines(int lines) const
    {
        return watch->linesOfModule.value("WS72L4N7601") >= lines && watch->linesOfModule.value("WS72L4N7602") >= lines;
    }
    void exchangeUntil(int lines)
    {
        for (int i = 0; i < 200 && !enoughLines(lines); ++i) {
            if (GetParam().poll)
                form->link().pollController();
            else
                click(control<QPushButton>(*form, "Button10"));
            ASSERT_TRUE(settled());
        }
        ASSERT_TRUE(enoughLines(lines));
    }
    QStringList wsdLines() const
    {
        QFile f(QDir(measurementDir.path()).filePath("PlikPomiarow.wsd"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QString all = QString::fromLatin1(f.readAll());
        EXPECT_TRUE(all.isEmpty() || all.endsWith(QLatin1String("\r\n")));
        return all.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    void TearDown() override
    {
        WindowExchange::TearDown();
        if (restoreDirectory)
            QDir::setCurrent(startDirectory);
    }

    const QString startDirectory = QDir::currentPath();
    bool restoreDirectory = false;
    QTemporaryDir measurementDir;
    QTemporaryDir elsewhere;
};

// A module line of the log and the value it carries for a channel tag.
double channelValue(const QString& line, const QString& tag)
{
    const QRegularExpressionMatch m = QRegularExpression(" " + tag + "\\s+(-?[0-9.]+)").match(line);
    return m.hasMatch() ? m.captured(1).toDouble() : qQNaN();
}

void PrintTo(const ModuleRun& r, std::ostream* os)
{
    *os << "N=" << r.everyNth << " every=" << r.showEveryRecord << " file=" << r.writeToFile << " echo=" << r.echo
        << " limit=" << r.editorLimit << " poll=" << r.poll;
}

} // namespace

TEST_P(ModuleLines, RecordedShownAndEchoed)
{
    const ModuleRun run = GetParam();
    control<UpDown>(*form, "UpDown1")->setPosition(run.everyNth);
    control<QCheckBox>(*form, "CheckBox4")->setChecked(run.showEveryRecord);
    control<QCheckBox>(*form, "CheckBox1")->setChecked(run.writeToFile);
    control<QCheckBox>(*form, "CheckBox2")->setChecked(run.echo);
    control<UpDown>(*form, "UpDown2")->setPosition(run.editorLimit);
    // The file list is re-read after each write; the typed name must survive it.
    control<QLineEdit>(*form, "Edit2")->setText(QStringLiteral("PlikPomiarowX"));
    control<QLineEdit>(*form, "Edit2")->setText(QStringLiteral("PlikPomiarow"));

    exchangeUntil(3);
    const int handled = watch->moduleLines;

    // Both modules registered, and their channels in the grid.
    ASSERT_GE(form->moduleLines().data().systemCount, 2);
    QStringList names;
    for (int i = 0; i < form->moduleLines().data().systemCount; ++i)
        names << QString::fromStdString(form->moduleLines().data().systems[size_t(i)].nazwaSystemu);
    EXPECT_TRUE(names.contains("WS72L4N7601")) << names.join(' ').toStdString();
    EXPECT_TRUE(names.contains("WS72L4N7602")) << names.join(' ').toStdString();

    // The log: with the switch on, it keeps every exchange, and each module line is
    // echoed by the handler, then logged by the exchange; with it off, the log holds the
    // last exchange only, each module line once.
    const QStringList log = control<LineMemo>(*form, "Memo4")->lines();
    QStringList moduleLog;
    for (const QString& line : log)
        if (line.startsWith(QLatin1String("WS72")))
            moduleLog << line;
    if (run.echo) {
        ASSERT_EQ(moduleLog.size(), 2 * handled);
        for (int i = 0; i + 1 < moduleLog.size(); i += 2)
            EXPECT_EQ(moduleLog[i], moduleLog[i + 1]);
    } else {
        ASSERT_FALSE(moduleLog.isEmpty());
        EXPECT_FALSE(log.contains(QStringLiteral("?B_U &")));
        EXPECT_FALSE(log.contains(QStringLiteral("?DAT  &")));
        QStringList names;
        for (const QString& line : moduleLog)
            names << line.section(' ', 0, 0);
        EXPECT_EQ(names.removeDuplicates(), 0) << moduleLog.join('|').toStdString();
    }

    // The grid shows the latest value of each channel the modules carry: L1..L4 from
    // the first module, L5..L8 from the second.
    for (int n = 1; n <= 8; ++n) {
        const QString tag = QStringLiteral("L%1").arg(n);
        const QString module = n <= 4 ? "WS72L4N7601" : "WS72L4N7602";
        const double latest = channelValue(watch->lastLineOf.value(module), tag);
        const int column = (n - 1) % 6;
        const int row = n <= 6 ? 1 : 3;
        const QString shown = control<StringGrid>(*form, "channelGrid")->cell(column, row);
        bool number = false;
        const double value = shown.trimmed().toDouble(&number);
        ASSERT_TRUE(number) << tag.toStdString() << " shows '" << shown.toStdString() << "'";
        EXPECT_DOUBLE_EQ(value, latest) << tag.toStdString();
        EXPECT_EQ(control<StringGrid>(*form, "channelGrid")->cell(column, row - 1), tag); // captions stay
    }
    for (int column = 2; column < 6; ++column)
        EXPECT_TRUE(control<StringGrid>(*form, "channelGrid")->cell(column, 3).isEmpty()) << "L" << 7 + column;

    // Every N-th record to the file; to the editor as well, or every record when asked.
    const QStringList file = wsdLines();
    const QStringList editor = control<LineMemo>(*form, "Memo2")->lines();
    EXPECT_EQ(file.size(), run.writeToFile ? handled / run.everyNth : 0);
    EXPECT_EQ(editor.size(), std::min(run.editorLimit, run.showEveryRecord ? handled : handled / run.everyNth));
    EXPECT_FALSE(QFile::exists(QDir(elsewhere.path()).filePath("PlikPomiarow.wsd")));
    const QRegularExpression record("^WS72L4N760[12] \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d( |$)");
    for (const QString& line : file)
        EXPECT_TRUE(record.match(line).hasMatch()) << line.toStdString();
    for (const QString& line : editor)
        EXPECT_TRUE(record.match(line).hasMatch()) << line.toStdString();
    // The editor keeps the newest records.
    if (run.writeToFile && !run.showEveryRecord)
        EXPECT_EQ(file.mid(file.size() - editor.size()), editor);
    // A registered module's record carries its channels.
    ASSERT_FALSE(editor.isEmpty());
    EXPECT_TRUE(QRegularExpression(" L[1-8] +-?[0-9.]+$").match(editor.last()).hasMatch())
        << editor.last().toStdString();
    // A poll empties the message panel after each chunk it reads.
    if (run.writeToFile && !run.poll)
        EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->text(2), QStringLiteral("Zapisano do pliku: PlikPomiarow"));
    else if (!run.writeToFile)
        EXPECT_FALSE(control<MainStatusBar>(*form, "StatusBar")->text(2).startsWith(QStringLiteral("Zapisano")));
    EXPECT_EQ(control<QLineEdit>(*form, "Edit2")->text(), QStringLiteral("PlikPomiarow"));
}

INSTANTIATE_TEST_SUITE_P(EveryNth, ModuleLines,
                         ::testing::Values(ModuleRun{1, false, true, true, 9999, false},
                                           ModuleRun{3, false, true, true, 9999, false},
                                           ModuleRun{3, true, true, false, 9999, false},
                                           ModuleRun{2, false, false, false, 9999, false},
                                           ModuleRun{1, false, true, false, 3, false},
                                           ModuleRun{1, true, true, true, 9999, true}),
                         [](const ::testing::TestParamInfo<ModuleRun>& info) {
                             const ModuleRun& r = info.param;
                             return "N" + std::to_string(r.everyNth) + (r.showEveryRecord ? "_EveryRecordShown" : "")
                                 + (r.writeToFile ? "_ToFile" : "_NoFile") + (r.echo ? "_Echoed" : "")
                                 + (r.editorLimit < 9999 ? "_EditorOf" + std::to_string(r.editorLimit) : "")
                                 + (r.poll ? "_Polled" : "");
                         });


// --- Bad ports and a silent unit ------------------------------------------------------

TEST_F(WindowExchange, PortThatDoesNotExist)
{
    const QString missing = QDir::temp().filePath(QStringLiteral("kelvario-no-such-port-%1").arg(QCoreApplication::applicationPid()));
    ASSERT_FALSE(QFile::exists(missing));
    openWindow(missing);
    control<QCheckBox>(*form, "CheckBox2")->setChecked(true);
    control<LineMemo>(*form, "Memo4")->clear();

    click(control<QPushButton>(*form, "Button10"));
    ASSERT_TRUE(settled());
    const int error = watch->linkStates.indexOf(openError);
    ASSERT_GE(error, 0) << watch->linkStates.join('|').toStdString();
    // Once the exchange is over the panel still says why nothing came: not the idle text.
    EXPECT_EQ(watch->linkStates.last(), openError);
    EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->text(1), openError);
    EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->text(0), missing);
    EXPECT_EQ(control<LineMemo>(*form, "Memo4")->lines(), QStringList{"?B_U &"}); // nothing read

    // The next exchange goes the same way: nothing was left half open.
    watch->linkStates.clear();
    click(control<QPushButton>(*form, "Button10"));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(watch->linkStates.contains(openError)) << watch->linkStates.join('|').toStdString();
    EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->text(1), openError);
}

TEST_F(WindowExchange, WindowAnswersWhileTheUnitIsSilent)
{
    startSim({"--silent"});
    openWindow(sim->linkPath());
    control<QCheckBox>(*form, "CheckBox2")->setChecked(true);
    control<LineMemo>(*form, "Memo4")->clear();
    const QString messageBefore = control<MainStatusBar>(*form, "StatusBar")->text(2);

    int ticksWhileBusy = 0;
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] { ticksWhileBusy += form->link().busy() ? 1 : 0; });
    probe.start();

    click(control<QPushButton>(*form, "Button10"));
    // The echo comes when the exchange starts on the worker.
    EXPECT_TRUE(QTest::qWaitFor([&] { return control<LineMemo>(*form, "Memo4")->lines() == QStringList{"?B_U &"}; }, 5000));
    // The unit got the command and says nothing; the window goes on ticking and takes
    // the operator's click in the meantime.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim->commandCount("?B_U &") == 1; }, 10000)) << linkStory();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticksWhileBusy >= 20; }, 20000));
    ASSERT_TRUE(form->link().busy()) << "the silence ended before the window was tried";
    click(control<QPushButton>(*form, "Button11"));
    EXPECT_EQ(control<LineMemo>(*form, "Memo4")->lineCount(), 0);
    EXPECT_TRUE(form->link().busy());

    ASSERT_TRUE(settled());
    probe.stop();
    // A transaction that hears nothing ends without a message and logs nothing.
    EXPECT_EQ(control<LineMemo>(*form, "Memo4")->lineCount(), 0);
    EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->text(2), messageBefore);
    EXPECT_EQ(watch->linkStates.last(), disconnected);
}

TEST_F(WindowExchange, ClosingTheWindowDuringAnExchangeDropsWhatIsQueued)
{
    startSim({"--silent"});
    openWindow(sim->linkPath());
    click(control<QPushButton>(*form, "Button10"));
    click(control<QPushButton>(*form, "Button10"));
    // The first exchange is waiting for a reply that will not come.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim->commandCount("?B_U &") == 1; }, 5000));
    ASSERT_EQ(form->link().pendingExchanges(), 2);

    QElapsedTimer clock;
    clock.start();
    watch.reset();
    form.reset(); // a hang here ends in the test's time-out
    RecordProperty("destroyMs", static_cast<int>(clock.elapsed()));

    // A new window's command is the next the unit sees: the queued query never went out.
    openWindow(sim->linkPath());
    control<QComboBox>(*form, "ComboBox2")->setEditText(QStringLiteral("SAVEP &"));
    click(control<QPushButton>(*form, "Button4"));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim->commandCount("SAVEP &") == 1; }, 5000));
    EXPECT_EQ(sim->commandCount("?B_U &"), 1) << sim->commands().join('\n').toStdString();
}

// --- Parser test bench ----------------------------------------------------------------


TEST_F(WindowExchange, ParserBenchListsTheTableBeforeAndAfterAdding)
{
    makeWindow();
    // The box's initial text is too short to be a module line.
    control<LineMemo>(*form, "Memo4")->clear();
    click(control<QPushButton>(*form, "Button9"));
    EXPECT_EQ(control<LineMemo>(*form, "Memo4")->lines(), QStringList{"Nie ma co testować"});

    control<QComboBox>(*form, "ComboBox3")->setCurrentIndex(0);
    control<LineMemo>(*form, "Memo4")->clear();
    click(control<QPushButton>(*form, "Button9"));
    QStringList lines = control<LineMemo>(*form, "Memo4")->lines();
    ASSERT_FALSE(lines.isEmpty());
    for (const char* expected : {"Bat= 3.9", "L10= -00", "L1= -2.34", "Zwracaj nazwe= WS72L4N7609",
                                 "nazwaSystemu= WS72L4N7609", "czasSystemu= 00:01:12", "Error= 777707"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(expected))) << expected << "\n" << lines.join('\n').toStdString();
    EXPECT_TRUE(anyMatches(lines, "^2\\*L10= "));
    EXPECT_EQ(lines.last(), QStringLiteral("Brak systemów"));
    EXPECT_EQ(form->moduleLines().data().systemCount, 0);

    click(control<QPushButton>(*form, "Button8"));
    control<LineMemo>(*form, "Memo4")->clear();
    click(control<QPushButton>(*form, "Button9"));
    lines = control<LineMemo>(*form, "Memo4")->lines();
    EXPECT_FALSE(lines.contains(QStringLiteral("Brak systemów")));
    const int heading = lines.indexOf(QStringLiteral("----- Lista systemów. Ilosc= 1-----------"));
    ASSERT_GE(heading, 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.mid(heading + 1, 3),
              (QStringList{"--->System nr. 0", "nrSystemu= 0", "nazwaSystemu= WS72L4N7609"}));
    EXPECT_TRUE(lines.contains(QStringLiteral("Ilość pomiarów= 1")));
    EXPECT_TRUE(lines.contains(QStringLiteral("K: Przecine: Etykieta: strWart.: Wartosc: Zero:    Min:   Max: ")));

    // The same line added again counts as the module's second transmission.
    click(control<QPushButton>(*form, "Button8"));
    control<LineMemo>(*form, "Memo4")->clear();
    click(control<QPushButton>(*form, "Button9"));
    lines = control<LineMemo>(*form, "Memo4")->lines();
    EXPECT_TRUE(lines.contains(QStringLiteral("----- Lista systemów. Ilosc= 1-----------")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Ilość pomiarów= 2"))) << lines.join('\n').toStdString();
    EXPECT_EQ(openErrorBoxes(), 0);
}

TEST_F(WindowExchange, ParserBenchStopsAtAValueItCannotReadAndShowsOneBox)
{
    makeWindow();
    struct Case {
        QString line;
        QString lastLinePrefix;
    };
    const Case cases[] = {
        {"WS72L4N7609  00:01:12 L1 -2.34 L10 abc L7  -9.21  < Err777707 NeTx 00:00:59  T  22.5 Bat  3.9 >", "L10= abc"},
        {"WS72L4N7609  00:01:12 L1 -2.34 L7  -9.21  < Err777707 NeTx 0:3x:00  T  22.5 Bat  3.9 >", "Teraz= "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        control<QComboBox>(*form, "ComboBox3")->setEditText(c.line);
        control<LineMemo>(*form, "Memo4")->clear();
        click(control<QPushButton>(*form, "Button9"));
        const QStringList lines = control<LineMemo>(*form, "Memo4")->lines();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.last().startsWith(c.lastLinePrefix)) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("Bat= 3.9")));
        ASSERT_TRUE(QTest::qWaitFor([] { return openErrorBox() != nullptr; }, 5000));
        EXPECT_EQ(openErrorBoxes(), 1);

        // Again while the box is open: the listing stops the same way, no second box.
        click(control<QPushButton>(*form, "Button9"));
        EXPECT_EQ(control<LineMemo>(*form, "Memo4")->lineCount(), 2 * lines.size());
        QApplication::processEvents();
        EXPECT_EQ(openErrorBoxes(), 1);

        // Closed, the box goes away, and the next error may show its own.
        QPointer<QWidget> box = openErrorBox();
        box->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }, 5000));
        EXPECT_EQ(openErrorBoxes(), 0);
    }
}

// --- A unit that garbles its replies or loses its line --------------------------------

TEST_F(WindowExchange, GarbledRepliesWithModuleLinesAreSurvived)
{
    QTemporaryDir measurementDir;
    startSim({"--garbage", "0.05", "--modules", "4", "--speed", "100", "--module-interval", "1"});
    openWindow(sim->linkPath());
    ASSERT_TRUE(control<DirectoryTree>(*form, "DirectoryListBox1")->setDirectory(measurementDir.path()));
    control<QLineEdit>(*form, "Edit2")->setText(QStringLiteral("Zaklocenia"));
    control<QCheckBox>(*form, "CheckBox1")->setChecked(true);
    control<QCheckBox>(*form, "CheckBox2")->setChecked(true);
    control<QCheckBox>(*form, "CheckBox4")->setChecked(true);
    control<UpDown>(*form, "UpDown2")->setPosition(9999);

    // Polls: a poll ends at the first line end, so a garbled end of reply costs no
    // silence wait here.
    const int polls = qEnvironmentVariableIntValue("KELVARIO_GARBLED_POLLS");
    for (int i = 0; i < (polls > 0 ? polls : 30); ++i) {
        form->link().pollController();
        ASSERT_TRUE(settled()) << "exchange " << i;
        EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->text(1), disconnected) << "exchange " << i;
    }
    ASSERT_GT(watch->moduleLines, 0);
    EXPECT_LE(form->moduleLines().data().systemCount, 10);
    EXPECT_EQ(openErrorBoxes(), 0);
    // Every handled line left its record (a garbled name may split one: see
    // ModuleRecordStaysOneLineWhateverTheName).
    EXPECT_GE(control<LineMemo>(*form, "Memo2")->lineCount(), watch->moduleLines);
    EXPECT_TRUE(QFile::exists(QDir(measurementDir.path()).filePath("Zaklocenia.wsd")));
}

TEST_F(WindowExchange, PulledPlugEndsTheExchangeAndTheWindowCarriesOnWhenItIsBack)
{
    startSim({"--unplug-after", "2", "--replug-after", "300", "--modules", "0"});
    openWindow(sim->linkPath());
    const auto fullReply = [this] {
        const QStringList lines = control<LineMemo>(*form, "Memo4")->lines();
        return !lines.isEmpty() && lines.first().startsWith(QLatin1String("KX350"))
            && anyMatches(lines, "^M_SP ");
    };

    click(control<QPushButton>(*form, "Button10"));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(fullReply()) << control<LineMemo>(*form, "Memo4")->lines().join('|').toStdString() << "; "
                             << linkStory();

    // The second reply stops half-way and the line goes.
    click(control<QPushButton>(*form, "Button10"));
    ASSERT_TRUE(settled());
    EXPECT_FALSE(fullReply());
    EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->text(1), disconnected);

    // Asked again once the line is there again, the unit answers in full.
    bool answered = false;
    for (int i = 0; i < 20 && !answered; ++i) {
        ASSERT_TRUE(QTest::qWaitFor([this] { return QFile::exists(sim->linkPath()); }, 10000));
        click(control<QPushButton>(*form, "Button10"));
        ASSERT_TRUE(settled());
        EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->text(1), disconnected);
        answered = fullReply();
    }
    EXPECT_TRUE(answered) << linkStory();
}

// --- The module record file, through the window's handler ----------------------------

namespace {

const QString sampleLine2 = QStringLiteral(
    "WS72L4N7608  00:09:13  L1  -29.89 L2  -30.57 L3  -30.61 L4  -30.30 < Err000077 NeTx 00:00:59  T 22.2 Bat  4.0 >");

std::string cp1250(const QString& s)
{
    return text::fromQt(s);
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The unit (a scripted peer on a pseudo-terminal) relays `cp1250Line` twice at the front
// of its reply to a console query, as it sends the module lines that waited; true once
// that exchange has ended and what it reported has reached the window.
bool relayedTwice(TForm1& form, const std::string& cp1250Line)
{
    ptypeer::PtyPeer peer;
    peer.run([cp1250Line](ptypeer::PtyPeer& p) {
        if (!p.readUntil('&', 5000).empty())
            p.write(cp1250Line + "\r" + cp1250Line + "\r" + "KX350\n\r");
    });
    control<QComboBox>(form, "ComboBox1")->setEditText(QString::fromStdString(peer.devicePath()));
    control<QComboBox>(form, "ComboBox2")->setEditText(QStringLiteral("?B_U &"));
    control<QPushButton>(form, "Button4")->click();
    const bool ended = QTest::qWaitFor([&] { return !form.link().busy(); }, 20000);
    peer.join();
    return ended;
}

} // namespace

TEST_F(WindowExchange, ModuleRecordFileNamedAndPlacedByTheWindow)
{
    QTemporaryDir measurementDir, elsewhere;
    const QString startDirectory = QDir::currentPath();
    struct Case {
        QString edit2;
        bool directoryThere;
        QString expectedFile; // relative to the measurement directory, or to `elsewhere`
        QString message;
    };
    const Case cases[] = {
        {"Pomiar łódź", true, "Pomiar łódź.wsd", "Zapisano do pliku: Pomiar łódź"},
        {"wyniki.wsd.txt", true, "wyniki.wsd.txt", "Zapisano do pliku: wyniki.wsd.txt"},
        // A name through a folder that is not there: the records wait for it.
        {"brak/Plik", true, "", "Błąd zapisu pliku.. %1: brak folderu. Czeka linii: 2."},
        // No measurement directory: the record goes to the current one, not lost.
        {"Zgubiony", false, "Zgubiony.wsd", "Zapisano do pliku: Zgubiony"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit2.toStdString());
        makeWindow();
        ASSERT_TRUE(control<DirectoryTree>(*form, "DirectoryListBox1")->setDirectory(measurementDir.path()));
        ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
        if (!c.directoryThere) {
            // The operator names a file in a folder that is not there.
            auto scripted = std::make_unique<ScriptedQuestions>();
            scripted->onChooseFile = [&](QFileDialog*, const QString&, const QString&, std::function<void(const QString&)> answer) {
                answer(QDir(measurementDir.path()).filePath("nie-ma/Plik"));
            };
            form->setQuestions(std::move(scripted));
            control<QToolButton>(*form, "ToolButton1")->click();
            form->setQuestions(nullptr);
        }
        control<QLineEdit>(*form, "Edit2")->setText(c.edit2);
        control<QCheckBox>(*form, "CheckBox1")->setChecked(true);
        control<LineMemo>(*form, "Memo2")->clear();

        ASSERT_TRUE(relayedTwice(*form, cp1250(sampleLine2)));
        EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->text(2),
                  c.message.contains(QStringLiteral("%1")) ? c.message.arg(QDir(measurementDir.path()).filePath("brak/Plik.wsd"))
                                                          : c.message);
        // The editor has the records whatever became of the file.
        ASSERT_EQ(control<LineMemo>(*form, "Memo2")->lineCount(), 2);
        EXPECT_TRUE(control<LineMemo>(*form, "Memo2")->lines().last().endsWith(" L1 -29.89 L2 -30.57 L3 -30.61 L4 -30.30"))
            << control<LineMemo>(*form, "Memo2")->lines().last().toStdString();
        // The grid has the second line's values.
        EXPECT_EQ(control<StringGrid>(*form, "channelGrid")->cell(0, 1).trimmed(), QStringLiteral("-29.89"));
        EXPECT_EQ(control<StringGrid>(*form, "channelGrid")->cell(3, 1).trimmed(), QStringLiteral("-30.30"));
        if (!c.expectedFile.isEmpty()) {
            const QDir where(c.directoryThere ? measurementDir.path() : elsewhere.path());
            const QByteArray bytes = fileBytes(where.filePath(c.expectedFile));
            EXPECT_EQ(bytes.count("\r\n"), 2) << where.filePath(c.expectedFile).toStdString();
            EXPECT_TRUE(bytes.endsWith("\r\n"));
            EXPECT_EQ(QString::fromLatin1(bytes).split("\r\n", Qt::SkipEmptyParts), control<LineMemo>(*form, "Memo2")->lines());
        }
        form.reset();
        QDir(measurementDir.path()).removeRecursively();
        QDir().mkpath(measurementDir.path());
        QDir(elsewhere.path()).removeRecursively();
        QDir().mkpath(elsewhere.path());
    }
    QDir::setCurrent(startDirectory);
}

// The channel values of a relayed line go to the grid's two value rows, L1..L6 in the
// first, L7..L12 in the second; the captions are left alone.
TEST_F(WindowExchange, ChannelValuesGoToTheValueRows)
{
    makeWindow();
    ASSERT_TRUE(relayedTwice(*form, "WS72L4N7601  00:09:13  L1    1.50 L2    2.00 L3    3.00 L4    4.00 "
                                    "< Err000000 NeTx 00:00:59  T 22.2 Bat  4.0 >"));
    ASSERT_TRUE(relayedTwice(*form, "WS72L4N7603  00:09:13  L9    9.00 L10  10.00 L11  11.00 L12 -30.30 "
                                    "< Err000000 NeTx 00:00:59  T 22.2 Bat  4.0 >"));
    const auto* grid = control<StringGrid>(*form, "channelGrid");
    EXPECT_EQ(grid->cell(0, 1).trimmed(), QStringLiteral("1.50"));
    EXPECT_EQ(grid->cell(3, 1).trimmed(), QStringLiteral("4.00"));
    EXPECT_EQ(grid->cell(2, 3).trimmed(), QStringLiteral("9.00"));
    EXPECT_EQ(grid->cell(5, 3).trimmed(), QStringLiteral("-30.30"));
    EXPECT_EQ(grid->cell(0, 0), QStringLiteral("L1"));
    EXPECT_EQ(grid->cell(2, 2), QStringLiteral("L9"));
}

TEST_F(WindowExchange, ModuleRecordStaysOneLineWhateverTheName)
{
    QTemporaryDir measurementDir;
    makeWindow();
    ASSERT_TRUE(control<DirectoryTree>(*form, "DirectoryListBox1")->setDirectory(measurementDir.path()));
    control<QLineEdit>(*form, "Edit2")->setText(QStringLiteral("Zaklocony"));
    control<QCheckBox>(*form, "CheckBox1")->setChecked(true);
    control<LineMemo>(*form, "Memo2")->clear();
    QString garbled = sampleLine2;
    garbled.replace(QStringLiteral("WS72L4N7608"), QStringLiteral("WS72L4\nN7608"));

    ASSERT_TRUE(relayedTwice(*form, cp1250(garbled)));
    EXPECT_EQ(control<LineMemo>(*form, "Memo2")->lineCount(), 2) << control<LineMemo>(*form, "Memo2")->lines().join('|').toStdString();
    const QByteArray bytes = fileBytes(QDir(measurementDir.path()).filePath("Zaklocony.wsd"));
    EXPECT_EQ(bytes.count('\n'), 2) << bytes.toStdString();
    EXPECT_EQ(bytes.count('\r'), 2) << bytes.toStdString();
}

TEST_F(WindowExchange, ErrorRightAfterTheBoxWasClosedGetsABoxOfItsOwn)
{
    makeWindow();
    control<QComboBox>(*form, "ComboBox3")->setEditText(
        "WS72L4N7609  00:01:12 L1 -2.34 L10 abc L7  -9.21  < Err777707 NeTx 00:00:59  T  22.5 Bat  3.9 >");
    click(control<QPushButton>(*form, "Button9"));
    ASSERT_EQ(openErrorBoxes(), 1);
    openErrorBox()->close();
    ASSERT_EQ(openErrorBoxes(), 0);
    // The operator's next click comes before the closed box is gone.
    click(control<QPushButton>(*form, "Button9"));
    EXPECT_EQ(openErrorBoxes(), 1);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("errorBox"))
            w->close();
    ASSERT_TRUE(QTest::qWaitFor([] { return openErrorBoxes() == 0; }, 5000));
}
