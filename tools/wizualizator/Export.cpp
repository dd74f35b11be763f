/*
 * Turns the program's arguments into a CommandLine and carries out the exports that it asks for.
 * runExport() chooses a reader by the input's name and first bytes, feeds it the whole file, and
 * passes the resulting PlotData to the CSV writer, to a PlotView that is never shown, or to both.
 * A failure comes back as a text for the user together with a false result or an exit status. The
 * PNG goes through the same drawing code as the window, so it needs a running QApplication.
 */
#include "Export.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QSaveFile>

#include <limits>

#include "PlotView.h"
#include "reader/Csv.h"
#include "reader/FileKind.h"
#include "text/Cp1250.h"

namespace {

// Takes "1200x800" or "1200X800"; each side must lie from 100 to 10000, both included. `size` is
// left alone when the text is refused.
bool readSize(const QString& text, QSize& size)
{
    const QStringList parts = text.toLower().split(QLatin1Char('x'));
    if (parts.size() != 2)
        return false;
    bool okW = false, okH = false;
    const int w = parts[0].toInt(&okW), h = parts[1].toInt(&okH);
    if (!okW || !okH || w < 100 || h < 100 || w > 10000 || h > 10000)
        return false;
    size = QSize(w, h);
    return true;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file and puts it in place only at commit(), so a failed or
    // short write leaves an earlier file at `path` as it was.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

// The exit codes told here must stay in step with ExportStatus.
QString usageText()
{
    return QObject::tr("Użycie:\n"
                       "  Wizualizator [PLIK|FOLDER]          wykres pliku pomiarów (.dan, .txt, bez rozszerzenia)\n"
                       "                                      lub rekordów modułów (.wsd); folder: wybór pliku\n"
                       "  Wizualizator PLIK --export-png WYNIK.png [--size SZEROKOŚĆxWYSOKOŚĆ]\n"
                       "  Wizualizator PLIK --export-csv WYNIK.csv   (UTF-8)\n"
                       "  Wizualizator --help | -h            ten opis\n"
                       "\n"
                       "Eksport kończy się kodem 0 po zapisaniu, 1 gdy pliku nie można odczytać,\n"
                       "2 przy złych argumentach, 3 gdy wyniku nie można zapisać.");
}

// `arguments` must come without the program's name, since a word that is no option becomes part of
// the path.
bool parseCommandLine(const QStringList& arguments, CommandLine& line, QString& error)
{
    QStringList words;
    bool sizeGiven = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const bool takesValue = a == QLatin1String("--export-png") || a == QLatin1String("--export-csv") ||
                                a == QLatin1String("--size");
        if (takesValue) {
            if (i + 1 >= arguments.size()) {
                error = QObject::tr("Brak wartości po %1.").arg(a);
                return false;
            }
            // The next argument is the value whatever it looks like, even if it starts with "--".
            // An option given twice keeps its last value.
            const QString& value = arguments[++i];
            if (a == QLatin1String("--export-png"))
                line.png = value;
            else if (a == QLatin1String("--export-csv"))
                line.csv = value;
            else if (!readSize(value, line.size)) {
                error = QObject::tr("Zły rozmiar „%1”: oczekiwano SZEROKOŚĆxWYSOKOŚĆ, od 100 do 10000.").arg(value);
                return false;
            } else
                sizeGiven = true;
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            // Help ends the reading at once: the path is not filled in and the checks further down
            // are not made.
            line.help = true;
            return true;
        } else if (a.startsWith(QLatin1String("--"))) {
            error = QObject::tr("Nieznana opcja: %1").arg(a);
            return false;
        } else {
            words << a;
        }
    }
    // The words are joined by one blank each: "My", "data", "a.dan" give "My data a.dan".
    line.path = words.join(QLatin1Char(' '));
    // A path handed over in quotes, as a shell would have it.
    if (line.path.size() >= 2 && line.path.startsWith(QLatin1Char('"')) && line.path.endsWith(QLatin1Char('"')))
        line.path = line.path.mid(1, line.path.size() - 2);
    // The size has a default, so only `sizeGiven` can tell that the user asked for one.
    if (sizeGiven && line.png.isEmpty()) {
        error = QObject::tr("--size dotyczy tylko --export-png.");
        return false;
    }
    if (line.exporting() && line.path.isEmpty()) {
        error = QObject::tr("Eksport wymaga pliku: Wizualizator PLIK --export-png WYNIK.png [--size SZEROKOŚĆxWYSOKOŚĆ] | "
                            "--export-csv WYNIK.csv");
        return false;
    }
    return true;
}

std::optional<viewer::FileDate> fileDateOf(const QString& path)
{
    // The day is counted from 30 December 1899, so 1 January 1900 is day 2; the time is in whole
    // seconds since midnight, 14:03:31 being 50611.
    const QDateTime written = QFileInfo(path).lastModified();
    if (!written.isValid())
        return std::nullopt;
    return viewer::FileDate{long(QDate(1899, 12, 30).daysTo(written.date())),
                            long(written.time().msecsSinceStartOfDay() / 1000)};
}

int runExport(const CommandLine& line, QString& message)
{
    const QFileInfo info(line.path);
    QFile file(line.path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        message = QObject::tr("Nie można odczytać pliku: %1").arg(line.path);
        return inputUnreadable;
    }
    // peek() leaves the file's position at the start, so the reader still gets these bytes in the
    // loop below.
    const QByteArray first = file.peek(4096);
    const viewer::FileKind kind =
        viewer::kindOf(info.fileName().toStdString(), std::string_view(first.constData(), std::size_t(first.size())));
    const auto reader = viewer::makeReader(kind);
    reader->expectSize(std::uint64_t(file.size()));
    while (!file.atEnd()) {
        // Pieces of 4 MiB end anywhere, also in the middle of a line; the reader has to join them,
        // and finish() tells it that no more will come.
        const QByteArray piece = file.read(4 << 20);
        // Nothing read before the end of the file is an error; without this check the loop would
        // never end.
        if (piece.isEmpty()) {
            message = QObject::tr("Błąd odczytu pliku: %1").arg(line.path);
            return inputUnreadable;
        }
        reader->feed(std::string_view(piece.constData(), std::size_t(piece.size())));
    }
    reader->finish();
    const viewer::PlotData& data = reader->data();
    // Only a file whose lines were all skipped is refused. An empty one has no skipped lines
    // either and is still exported.
    if (data.readLines == 0 && data.skippedLines > 0) {
        message = QObject::tr("Plik %1 nie zawiera żadnej linii do odczytania (pominięto %2 linii).")
                      .arg(line.path)
                      .arg(data.skippedLines);
        return inputUnreadable;
    }
    // This text can stand beside exportDone, so a message alone does not mean failure.
    if (data.skippedLines > 0)
        message = QObject::tr("pominięto %1 linii").arg(data.skippedLines);

    if (!line.csv.isEmpty()) {
        const double all = std::numeric_limits<double>::infinity();
        // UTF-8, as spreadsheets and scripts read CSV (the station's files stay Windows-1250).
        const std::string csv = text::cp1250ToUtf8(viewer::toCsv(data, viewer::allSeries(data), -all, all, fileDateOf(line.path)));
        if (!writeFile(line.csv, QByteArray(csv.data(), qsizetype(csv.size())))) {
            message = QObject::tr("Nie można zapisać pliku: %1").arg(line.csv);
            return outputUnwritable;
        }
    }
    // The CSV is written first and stays in place if the picture then fails.
    if (!line.png.isEmpty()) {
        // The view keeps a pointer to `data`, which belongs to the reader; being declared later,
        // the view is destroyed first.
        PlotView view;
        view.resize(line.size);
        view.setData(&data, kind);
        view.setFileDate(fileDateOf(line.path));
        // Must follow the size, the data and the date, as the time marks are laid out from all
        // three.
        view.settle();
        const QPixmap picture = view.grab();
        if (!picture.save(line.png, "PNG")) {
            message = QObject::tr("Nie można zapisać pliku: %1").arg(line.png);
            return outputUnwritable;
        }
    }
    return exportDone;
}
