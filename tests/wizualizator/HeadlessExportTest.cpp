// The viewer run as scripts run it: --export-png and --export-csv write their file and
// the program exits, without a window; a file it cannot read gives a message and a
// non-zero status.
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace {

const QString data = QStringLiteral(WIZUALIZATOR_DATA);

// What one run of the viewer left behind. A status of -1 means there was no regular exit: the
// program did not start, crashed or ran out of time.
struct Outcome {
    int status = -1;
    QString err;
    QString out;
};

Outcome viewer(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral(WIZUALIZATOR_EXE), arguments);
    Outcome run;
    // Also false when the program could not be started. A run that hangs is killed and waited for,
    // so that no process is still running when the QProcess object goes.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return run;
    }
    // The exit code means something only after a normal exit, so a crash is kept apart from the
    // statuses 1 and 2 that the tests expect.
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.err = QString::fromUtf8(p.readAllStandardError());
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    return run;
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives empty contents, which then fail the comparison with the
    // expected text.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Pixels of a strong colour (the series) in the middle of the picture, where the plot
// area lies, away from the axes' labels and the legend.
int seriesPixels(const QImage& image)
{
    int n = 0;
    for (int y = image.height() / 5; y < image.height() * 3 / 5; ++y)
        for (int x = image.width() / 5; x < image.width() * 3 / 5; ++x) {
            const QColor c = image.pixelColor(x, y);
            // Greys, black and white have no saturation, so grid, text and background do not count
            // as long as they are colourless; the limit on the value drops colours that are nearly
            // black. The comparison yields 0 or 1 and is added as such. For a picture of 640x480
            // the loops cover columns 128 to 383 and rows 96 to 287.
            n += c.hsvSaturation() > 120 && c.value() > 60;
        }
    return n;
}

// Googletest makes a new fixture for each test, so each has an empty folder of its own, removed
// with the fixture. out() only joins the path and creates nothing.
class HeadlessExport : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString out(const QString& name) const { return dir.filePath(name); }
};

TEST_F(HeadlessExport, PngHasTheSizeAskedAndThePlotDrawn)
{
    // An oven heating up: the line crosses the middle of the plot.
    QFile file(out("rampa.dan"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("CzasProc.  T1\r\n");
    // One line a minute from 10:00:00 with 20 to 14:59:00 with 319, a steady rise.
    for (int i = 0; i < 300; ++i)
        file.write(QStringLiteral("%1:%2:00   %3\r\n")
                       .arg(10 + i / 60, 2, 10, QLatin1Char('0'))
                       .arg(i % 60, 2, 10, QLatin1Char('0'))
                       .arg(20 + i)
                       .toLatin1());
    // Closing writes out what is still buffered; the viewer is another process and reads only what
    // has reached the file.
    file.close();
    const Outcome run = viewer({out("rampa.dan"), "--export-png", out("w.png"), "--size", "640x480"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QImage image(out("w.png"));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(640, 480));
    EXPECT_GT(seriesPixels(image), 50) << "the line of the series across the plot area";
}

TEST_F(HeadlessExport, CsvHoldsTheValuesOfTheFileDatedAcrossMidnight)
{
    // The file as last written on 2 May 2026 in the morning: its times of day carry
    // their dates, counted back from its last line (no "24:00:00" that no spreadsheet reads).
    ASSERT_TRUE(QFile::copy(data + "/pomiary.dan", out("pomiary.dan")));
    // The copy gets the date, so the shared test data stay as they are. setFileTime needs the file
    // open.
    QFile copy(out("pomiary.dan"));
    ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
    // 09:30 is later than the last line's 00:02:00, so that line belongs to 2 May itself, and the
    // midnight before it puts the 23:58 and 23:59 lines on 1 May.
    ASSERT_TRUE(copy.setFileTime(QDateTime(QDate(2026, 5, 2), QTime(9, 30)), QFileDevice::FileModificationTime));
    copy.close();
    const Outcome run = viewer({out("pomiary.dan"), "--export-csv", out("w.csv")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // A damaged line is reported on the error output, yet the export goes through with status 0.
    EXPECT_TRUE(run.err.contains(QStringLiteral("pominięto 1 linii"))) << run.err.toStdString();
    // UTF-8, as spreadsheets and scripts expect, though the file read is Windows-1250.
    EXPECT_EQ(contents(out("w.csv")).toStdString(),
              "czas,T1,Tstr,T3,T4,Tx,Odległość,T1 (2),Tstr (2),T3 (2),T4 (2),Odległość (2)\r\n"
              "2026-05-01T23:58:00,22.4,23.1,21,20.5,300,12.345,,,,,\r\n"
              "2026-05-01T23:59:00,22.6,23.3,21.2,20.7,300,,,,,,\r\n"
              "2026-05-02T00:00:00,22.8,23.5,21.4,20.9,300,12.35,,,,,\r\n"
              "2026-05-02T00:01:00,,,,,,,23,23.7,21.6,21.1,12.355\r\n"
              "2026-05-02T00:02:00,23.2,23.9,21.8,21.3,300,12.36,,,,,\r\n");
}

TEST_F(HeadlessExport, ModuleRecordsBothWaysFromAPathWithBlanks)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("katalog z odstępami")));
    // Blanks and Polish letters in the folder and the file name must survive the command line.
    // Both exports are asked for in one run, and both files must come out of it.
    const QString file = out(QStringLiteral("katalog z odstępami/moduły 1.wsd"));
    ASSERT_TRUE(QFile::copy(data + "/moduly.wsd", file));
    const Outcome run = viewer({file, "--export-csv", out("m.csv"), "--export-png", out("m.png")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // The modules have different channels, so each row leaves the other module's columns empty
    // rather than 0.
    EXPECT_EQ(contents(out("m.csv")).toStdString(),
              "czas,WS72L4N7609 L1,WS72L4N7609 L2,WS72L4N7609 L7,WS72L4N7609 L10,"
              "WS72L4N7608 L1,WS72L4N7608 L2,WS72L4N7608 L3,WS72L4N7608 L4\r\n"
              "2024-05-01T12:01:00,-2.34,-12.5,-9.21,-0.5,,,,\r\n"
              "2024-05-01T12:01:10,,,,,-29.89,-30.57,-30.61,-30.3\r\n"
              "2024-05-01T12:02:00,-2.3,-12.4,-9.2,-0.6,,,,\r\n");
    // No --size was given, so this is the default size.
    EXPECT_EQ(QImage(out("m.png")).size(), QSize(1200, 800));
}

TEST_F(HeadlessExport, AFileItCannotReadGivesAMessageAndNonZeroStatus)
{
    QFile junk(out("junk.dan"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // A long line of control bytes and a short one, neither of which can be a measurement.
    junk.write(QByteArray(20000, '\x01'));
    junk.write("\r\n\x02\x03\r\n");
    junk.close();
    // Three ways to fail: no such file, a folder in place of a file, and a file without one
    // readable line. Each message must name the input, and no picture may be left behind.
    for (const QString& input : {out("missing.dan"), dir.path(), out("junk.dan")}) {
        const Outcome run = viewer({input, "--export-png", out("x.png")});
        EXPECT_EQ(run.status, 1) << input.toStdString();
        EXPECT_TRUE(run.err.contains(input)) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(out("x.png")));
    }
}

TEST_F(HeadlessExport, HelpPrintsTheUsageAndEndsWell)
{
    // The last case is a complete export with -h at its end: help wins wherever it stands, and
    // nothing is exported.
    for (const QStringList& args : {QStringList{"--help"}, QStringList{"-h"},
                                    QStringList{data + "/pomiary.dan", "--export-png", out("x.png"), "-h"}}) {
        const Outcome run = viewer(args);
        EXPECT_EQ(run.status, 0) << args.join(' ').toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("Użycie:"))) << run.out.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("--export-csv"))) << run.out.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(out("x.png"))) << "the usage only";
    }
}

TEST_F(HeadlessExport, BadArgumentsAreRefused)
{
    // In turn a size that is too small, an option without its value, no file to read and an
    // unknown option. Status 2 tells a wrong call from a file that cannot be read, which gives 1.
    for (const QStringList& args : {QStringList{data + "/pomiary.dan", "--export-png", out("x.png"), "--size", "10x10"},
                                    QStringList{data + "/pomiary.dan", "--export-png"},
                                    QStringList{"--export-csv", out("x.csv")},
                                    QStringList{data + "/pomiary.dan", "--export-svg", out("x.svg")}}) {
        const Outcome run = viewer(args);
        EXPECT_EQ(run.status, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(run.err.isEmpty());
    }
}

} // namespace
