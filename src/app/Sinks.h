#pragma once
// The boxes that more than one subsystem writes, each through one sink that owns it and
// its rule: the transmission log (Memo4) with its echo-or-clear rule, the measurement
// editor (Memo2) with its line limit and the name of the file it shows (Label13), the
// summary (Memo1) with the operator's edits, and the status bar's panels. Controllers
// are given the sinks, never these boxes.
#include "acquisition/EditorLines.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

class LineMemo;
class MainStatusBar;
class QCheckBox;
class QLabel;
class UpDown;

// Memo4: the exchanges' lines, the commands sent, the program files shown. CheckBox2 is
// its switch: on, a command sent is echoed; off, a console command clears the log.
class TransmissionLog {
public:
    TransmissionLog(LineMemo* memo, QCheckBox* echoSwitch);

    // The console's rule, for a command whose exchange starts now: echoed with the
    // switch on, else the log cleared.
    void echoOrClear(const std::string& command);
    // A regulation command's rule: echoed with the switch on, else nothing.
    void echo(const std::string& command);
    // Whether commands and module lines are echoed now.
    bool echoing() const;

    void addLine(const QString& line);
    void addLine(const std::string& cp1250Line);
    // Everything replaced with these lines (a block sent, a program file shown).
    void show(const std::vector<std::string>& cp1250Lines);
    void clear();

private:
    LineMemo* memo;
    QCheckBox* echoSwitch;
};

// The editor's lines (measurement::EditorLines) under the editor's line limit (UpDown2),
// shown in Memo2, which only shows them (the operator cannot type into it); what is
// saved is read from here, never from the box.
class MeasurementEditor {
public:
    MeasurementEditor(LineMemo* memo, UpDown* lineLimit, QLabel* fileName);

    // A line appended under the limit, as EditorLines::append keeps it.
    void append(const std::string& cp1250Line);
    // A stored file's lines: the newest the limit allows.
    void showFile(const std::vector<std::string>& cp1250Lines);
    // The editor's lines as kept across runs.
    void restore(const std::vector<std::string>& cp1250Lines);
    const std::vector<std::string>& lines() const { return lines_.lines(); }
    void clear();
    // The name of the file whose lines the editor shows (Label13).
    void showFileName(const QString& name);

private:
    // The whole list into Memo2.
    void show();

    LineMemo* memo;
    UpDown* lineLimit;
    QLabel* fileName;
    measurement::EditorLines lines_;
};

// The summary Memo1: what the last measurement summed up, with whatever the operator
// has typed into it since, kept here as the box changes; what is saved comes from here.
class Summary {
public:
    explicit Summary(LineMemo* memo);

    // A measurement's summary in place of the box's lines.
    void show(const std::vector<std::string>& cp1250Lines);
    const QStringList& lines() const { return lines_; }

private:
    LineMemo* memo;
    QStringList lines_;
};

// The status bar: the port panel, the link state panel and the message panel, each
// showing the text last given.
class StatusPanels {
public:
    explicit StatusPanels(MainStatusBar* statusBar);

    void message(const QString& text);
    void message(const std::string& cp1250Text);
    void port(const QString& text);
    void linkState(const QString& text);

private:
    MainStatusBar* statusBar;
};
