// The real station on a real small disk: a tmpfs this test mounts (as root; skipped
// with a message otherwise). A series at one second runs while the disk fills and is
// freed again: the measurement file holds no cut line and every measured line once,
// in order. Then the window closes on the full disk: its settings files keep their
// old content.
#include "app/DirectoryTree.h"
#include "app/Application.h"
#include "app/IntervalTimer.h"
#include "app/LabeledEdit.h"
#include "app/LineMemo.h"
#include "app/PressButton.h"
#include "app/RecordFiles.h"
#include "app/TForm1.h"
#include "app/UpDown.h"
#include "support/Controls.h"
#include "support/MeasurementWatch.h"
#include "support/QtTestApp.h"
#include "support/ScriptedQuestions.h"
#include "text/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

namespace {

[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<Application>);

// A tmpfs of `size` mounted on a fresh folder for the life of this object.
class SmallDisk {
public:
    explicit SmallDisk(const char* size)
    {
        if (::geteuid() != 0) {
            why = "not root: no small disk can be mounted";
            return;
        }
        const std::string options = std::string("size=") + size;
        if (::mount("tmpfs", folder.path().toLocal8Bit().constData(), "tmpfs", 0, options.c_str()) != 0) {
            why = std::string("mount: ") + std::strerror(errno);
            return;
        }
        mounted = true;
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(folder.path().toLocal8Bit().constData(), MNT_DETACH);
    }
    QString path(const QString& name = {}) const { return name.isEmpty() ? folder.path() : QDir(folder.path()).filePath(name); }

    // Writes a filler file until the disk takes no more.
    void fill()
    {
        QFile f(path(QStringLiteral("filler")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return;
        const QByteArray block(4096, 'x');
        while (f.write(block) > 0) {
        }
        // The last page's rest, byte by byte.
        while (f.write("x", 1) == 1) {
        }
    }
    void free() { QFile::remove(path(QStringLiteral("filler"))); }

    bool mounted = false;
    std::string why;

private:
    QTemporaryDir folder;
};

QByteArray bytesOf(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Empty when the bytes are whole CR LF lines; else what is wrong.
std::string wholeLinesFault(const QByteArray& data)
{
    if (!data.isEmpty() && !data.endsWith("\r\n"))
        return "a cut last line";
    for (qsizetype i = 0; i < data.size(); ++i) {
        if (data[i] == '\r' && (i + 1 == data.size() || data[i + 1] != '\n'))
            return "a CR without LF at byte " + std::to_string(i);
        if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r'))
            return "an LF without CR at byte " + std::to_string(i);
    }
    return {};
}

class DiskFull : public ::testing::Test {
protected:
    void SetUp() override { startDirectory = QDir::currentPath(); }
    void TearDown() override { QDir::setCurrent(startDirectory); }

    // A window started in `start`, writing every measurement (time stamps only) to
    // pomiary.dan in `measurements`.
    std::unique_ptr<TForm1> station(const QString& start, const QString& measurements)
    {
        QDir::setCurrent(start);
        auto form = std::make_unique<TForm1>();
        for (const char* timer : {"Timer1", "Timer2", "Timer3"})
            control<IntervalTimer>(*form, timer)->setEnabled(false);
        EXPECT_TRUE(control<DirectoryTree>(*form, "DirectoryListBox1")->setDirectory(measurements));
        control<QLineEdit>(*form, "Edit2")->setText(QStringLiteral("pomiary.dan"));
        control<QCheckBox>(*form, "CheckBox1")->setChecked(true);
        control<QCheckBox>(*form, "CheckBox3")->setChecked(false);
        control<QCheckBox>(*form, "CheckBox6")->setChecked(false);
        control<UpDown>(*form, "UpDown1")->setPosition(1);
        control<UpDown>(*form, "UpDown2")->setPosition(9999);
        control<QComboBox>(*form, "ComboBox4")->setCurrentIndex(4); // date and seconds
        control<QTimeEdit>(*form, "DateTimePicker1")->setTime(QTime(0, 0, 1));
        questions = scriptQuestions(*form);
        questions->onAsk = [](const Question&, std::function<void(bool)> answer) { answer(true); };
        form->show();
        return form;
    }

    QString startDirectory;
    ScriptedQuestions* questions = nullptr;
};

} // namespace

TEST_F(DiskFull, ASeriesOnADiskThatFillsAndEmptiesLosesNoLineAndCutsNone)
{
    SmallDisk disk("256k");
    if (!disk.mounted)
        GTEST_SKIP() << "no small disk for this test (" << disk.why << ")";
    ASSERT_TRUE(QDir().mkpath(disk.path(QStringLiteral("start"))));
    ASSERT_TRUE(QDir().mkpath(disk.path(QStringLiteral("pomiary"))));
    const QString file = QDir(disk.path(QStringLiteral("pomiary"))).filePath(QStringLiteral("pomiary.dan"));

    // The file as an earlier run left it, 10 bytes short of a full page: the disk, full
    // to its last byte, still takes the first 10 bytes of the next line, then no more.
    QStringList earlier{QStringLiteral("CzasProc.")};
    for (int i = 0; i < 84; ++i)
        earlier << QStringLiteral("2026-01-01 00:00:%1 ").arg(i % 60, 2, 10, QLatin1Char('0')) + QString(26, QLatin1Char('0'));
    earlier << QString(41, QLatin1Char('1'));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(earlier.join(QStringLiteral("\r\n")).toLatin1() + "\r\n");
        ASSERT_EQ(f.size(), 4096 - 10);
    }
    disk.fill();

    auto form = station(disk.path(QStringLiteral("start")), disk.path(QStringLiteral("pomiary")));
    QStringList logged;
    QObject::connect(form.get(), &TForm1::measurementTaken, form.get(), [&](const QString& line) { logged << line; });
    MeasurementWatch watch(*form);
    control<PressButton>(*form, "ToolButton17")->click();
    // Lines wait while the disk is full; the series goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->recordFiles().waitingLines() >= 4; }, 15000))
        << logged.size() << " lines measured";
    EXPECT_EQ(bytesOf(file).size(), 4096 - 10) << "a line went in in part";

    disk.free();
    const qsizetype atFree = logged.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->recordFiles().waitingLines() == 0; }, 5000));
    EXPECT_LE(logged.size() - atFree, 1) << "the waiting lines took more than one interval";
    ASSERT_TRUE(QTest::qWaitFor([&] { return logged.size() >= atFree + 2; }, 5000));
    control<QToolButton>(*form, "ToolButton10")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.settled(); }, 5000));

    const QByteArray data = bytesOf(file);
    EXPECT_EQ(wholeLinesFault(data), "");
    QStringList lines = text::toQt(data.toStdString()).split(QStringLiteral("\r\n"));
    lines.removeLast();
    EXPECT_EQ(lines.mid(0, earlier.size()), earlier);
    lines = lines.mid(earlier.size());
    EXPECT_EQ(lines, logged) << "measured " << logged.size() << ", in the file " << lines.size();

    // The close on a free disk writes the settings; on a full one they keep that content.
    form->close();
    form.reset();
    const QString settingsFile = QDir(disk.path(QStringLiteral("start"))).filePath(QStringLiteral("kelvprogconfig.txt"));
    const QByteArray settings = bytesOf(settingsFile);
    ASSERT_FALSE(settings.isEmpty());
    form = station(disk.path(QStringLiteral("start")), disk.path(QStringLiteral("pomiary")));
    control<LabeledEdit>(*form, "LabeledEdit2")->setText(QStringLiteral("Ktoś inny ") + QString(3000, QLatin1Char('x')));
    disk.fill();
    form->close();
    EXPECT_EQ(bytesOf(settingsFile), settings);
    ASSERT_FALSE(questions->told.empty());
    EXPECT_EQ(questions->told.back().name, QStringLiteral("saveFailureBox"));
    EXPECT_TRUE(questions->told.back().text.contains(QStringLiteral("kelvprogconfig.txt")));
    form.reset();
    disk.free();
}
