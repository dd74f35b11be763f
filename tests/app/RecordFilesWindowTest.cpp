// The main window when its record files fail, on a fake file layer: lines that wait are
// written by the retry after the series has stopped, the panel names the file, the
// cause and the count, closing with lines waiting asks first, and a missing
// measurement directory is named once when it goes and once when it is back.
#include "app/DirectoryTree.h"
#include "app/Application.h"
#include "app/IntervalTimer.h"
#include "app/LineMemo.h"
#include "app/MainStatusBar.h"
#include "app/RecordFiles.h"
#include "app/TForm1.h"
#include "support/Controls.h"
#include "support/FakeFileLayer.h"
#include "support/MeasurementWatch.h"
#include "support/QtTestApp.h"
#include "support/ScriptedQuestions.h"
#include "text/QtText.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<Application>);

class RecordFilesWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid() && work.isValid());
        // Settings and fallback files land in a folder of the test's own.
        startDirectory = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(work.path()));
        form = std::make_unique<TForm1>();
        for (const char* timer : {"Timer1", "Timer2", "Timer3"})
            control<IntervalTimer>(*form, timer)->setEnabled(false);
        control<LineMemo>(*form, "Memo2")->clear();
        ASSERT_TRUE(control<DirectoryTree>(*form, "DirectoryListBox1")->setDirectory(dir.path()));
        control<QLineEdit>(*form, "Edit2")->setText(QStringLiteral("pomiary.dan"));
        control<QCheckBox>(*form, "CheckBox1")->setChecked(true);
        control<QCheckBox>(*form, "CheckBox3")->setChecked(false);
        control<QCheckBox>(*form, "CheckBox6")->setChecked(true);
        form->useRecordFileLayer(&disk);
        questions = scriptQuestions(*form);
        questions->onAsk = [this](const Question&, std::function<void(bool)> answer) { answer(answerYes); };
        watch = std::make_unique<MeasurementWatch>(*form);
        form->show();
    }
    void TearDown() override
    {
        watch.reset();
        form.reset();
        QDir::setCurrent(startDirectory);
    }

    bool measure()
    {
        const int before = watch->lines;
        control<QToolButton>(*form, "ToolButton12")->click();
        return QTest::qWaitFor([this, before] { return watch->logged(before + 1); }, 10000);
    }
    QString message() const { return control<MainStatusBar>(*form, "StatusBar")->text(MainStatusBar::messagePanel); }
    std::filesystem::path file() const { return dir.filePath(QStringLiteral("pomiary.dan")).toStdString(); }
    int fileLines() const
    {
        const std::string t = disk.text(file());
        return int(std::count(t.begin(), t.end(), '\n'));
    }

    QTemporaryDir dir, work;
    QString startDirectory;
    FakeFileLayer disk;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<MeasurementWatch> watch;
    ScriptedQuestions* questions = nullptr;
    bool answerYes = false;
};

} // namespace

TEST_F(RecordFilesWindow, WaitingLinesReachTheFileByTheRetryAfterTheSeriesStopped)
{
    disk.refuse = records::Fault::noRoom;
    ASSERT_TRUE(measure());
    ASSERT_TRUE(measure());
    EXPECT_EQ(message(), QStringLiteral("Błąd zapisu pliku.. %1: brak miejsca na dysku. Czeka linii: 2.")
                             .arg(dir.filePath(QStringLiteral("pomiary.dan"))));
    EXPECT_EQ(form->recordFiles().waitingLines(), 2u);

    disk.refuse = records::Fault::none;
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->recordFiles().waitingLines() == 0; },
                                RecordFiles::retryMs + 2000));
    EXPECT_EQ(fileLines(), 3); // the header and both lines
    EXPECT_EQ(message(), QStringLiteral("Zapisano zaległe linie do pliku: %1 (2).")
                             .arg(dir.filePath(QStringLiteral("pomiary.dan"))));
    EXPECT_EQ(control<LineMemo>(*form, "Memo2")->lines().size(), 2);
}

TEST_F(RecordFilesWindow, ClosingWithLinesWaitingAsksAndNoKeepsTheWindowOpen)
{
    disk.refuse = records::Fault::noAccess;
    ASSERT_TRUE(measure());
    ASSERT_TRUE(measure());
    ASSERT_TRUE(measure());

    answerYes = false;
    form->close();
    ASSERT_EQ(questions->asked.size(), 1u);
    const Question& q = questions->asked[0];
    EXPECT_EQ(q.name, QStringLiteral("linesWaitingBox"));
    EXPECT_EQ(q.title, QStringLiteral("Uwaga!"));
    EXPECT_EQ(q.text, QStringLiteral("Nie zapisano do pliku: %1 linii: 3.\nZamknąć mimo to?")
                          .arg(dir.filePath(QStringLiteral("pomiary.dan"))));
    EXPECT_EQ(q.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(form->isVisible());
    // Nothing of the close has happened: the settings are not written.
    EXPECT_FALSE(QFile::exists(QDir(work.path()).filePath(QStringLiteral("kelvprogconfig.txt"))));

    // Room made while the question waited: "Tak" writes the lines, then the window goes.
    disk.refuse = records::Fault::none;
    answerYes = true;
    form->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form->isVisible(); }, 5000));
    EXPECT_EQ(fileLines(), 4);
    EXPECT_TRUE(QFile::exists(QDir(work.path()).filePath(QStringLiteral("kelvprogconfig.txt"))));
}

TEST_F(RecordFilesWindow, ClosingAnywayOnAFullDiskTriesOnceMoreAndCloses)
{
    disk.refuse = records::Fault::noRoom;
    ASSERT_TRUE(measure());
    const int tries = disk.tries;
    answerYes = true;
    form->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form->isVisible(); }, 5000));
    EXPECT_EQ(questions->asked.size(), 1u);
    EXPECT_EQ(disk.tries, tries + 1); // once more at the close
}

TEST_F(RecordFilesWindow, NothingWaitingClosesWithoutAQuestion)
{
    ASSERT_TRUE(measure());
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(questions->asked.empty());
}

TEST_F(RecordFilesWindow, AMissingDirectoryNamesTheFileOnceWhenItGoesAndOnceWhenItIsBack)
{
    // The operator names a file in a folder that is not there.
    questions->onChooseFile = [this](QFileDialog*, const QString&, const QString&, std::function<void(const QString&)> answer) {
        answer(QDir(dir.filePath(QStringLiteral("gone"))).filePath(QStringLiteral("pomiary.dan")));
    };
    control<QToolButton>(*form, "ToolButton1")->click();
    ASSERT_TRUE(measure());
    // Named with its whole path, so that the operator finds it: the current directory's.
    EXPECT_EQ(message(), QStringLiteral("Brak folderu pomiarów, zapis do pliku: %1")
                             .arg(QDir::current().absoluteFilePath(QStringLiteral("pomiary.dan"))));
    control<MainStatusBar>(*form, "StatusBar")->setText(MainStatusBar::messagePanel, QString());
    ASSERT_TRUE(measure());
    EXPECT_FALSE(message().contains(QStringLiteral("folderu"))) << message().toStdString();
    const std::string fallback = disk.text("pomiary.dan");
    EXPECT_EQ(std::count(fallback.begin(), fallback.end(), '\n'), 3); // the header and both lines

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("gone")));
    ASSERT_TRUE(measure());
    EXPECT_EQ(message(), QStringLiteral("Folder pomiarów znów dostępny, zapis do pliku: %1")
                             .arg(QDir(dir.filePath(QStringLiteral("gone"))).filePath(QStringLiteral("pomiary.dan"))));
}

TEST_F(RecordFilesWindow, ASignalsCloseWithLinesWaitingTriesOnceMoreAndEndsWithoutAnOperator)
{
    disk.refuse = records::Fault::noRoom;
    ASSERT_TRUE(measure());
    const int tries = disk.tries;
    questions = nullptr;
    form->closeUnattended(QStringLiteral("SIGTERM"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form->isVisible(); }, 5000));
    // The scripted questions gave way to the unattended ones (and are gone): the close
    // went through without an answer from the operator.
    EXPECT_EQ(disk.tries, tries + 1); // once more at the close
    EXPECT_TRUE(QFile::exists(QDir(work.path()).filePath(QStringLiteral("kelvprogconfig.txt"))));
}
