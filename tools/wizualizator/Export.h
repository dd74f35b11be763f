#pragma once
// The viewer's command line, and the headless exports for scripts:
//   Wizualizator [FILE|FOLDER]
//   Wizualizator FILE --export-png OUT.png [--size WxH]
//   Wizualizator FILE --export-csv OUT.csv
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

#include "reader/TimeStamp.h"

struct CommandLine {
    QString path;       // file or folder; empty: the Open dialog
    QString png, csv;   // exports asked for
    QSize size{1200, 800};
    bool help = false;  // --help or -h: the usage, nothing else
    bool exporting() const { return !png.isEmpty() || !csv.isEmpty(); }
};

// Exit statuses of an export.
enum ExportStatus { exportDone = 0, inputUnreadable = 1, badArguments = 2, outputUnwritable = 3 };

// What --help prints.
QString usageText();

// False, with the message, when the arguments make no sense. Words that are no option
// are the path: a path cut at its blanks by a launcher is joined again.
bool parseCommandLine(const QStringList& arguments, CommandLine& line, QString& error);

// Reads the file whole and writes what the command line asks for. The message says
// what went wrong, or how many lines were skipped.
int runExport(const CommandLine& line, QString& message);

// When the file at `path` was last written, in local time; empty when that cannot be read.
std::optional<viewer::FileDate> fileDateOf(const QString& path);
