/*
 * Each sink passes what controllers give it to its box, turning Windows-1250 text into Qt's on the
 * way. The log and the status panels keep no copy of their text. The measurement editor and the
 * summary hold their own lines, which callers read in place of the box, so each change has to
 * reach both the held lines and the box.
 */
#include "app/Sinks.h"

#include "app/EditorBound.h"
#include "app/LineMemo.h"
#include "app/MainStatusBar.h"
#include "app/UpDown.h"
#include "text/QtText.h"

#include <QCheckBox>
#include <QLabel>


TransmissionLog::TransmissionLog(LineMemo* memo, QCheckBox* echoSwitch)
    : memo(memo)
    , echoSwitch(echoSwitch)
{
}

void TransmissionLog::echoOrClear(const std::string& command)
{
    if (echoing())
        addLine(command);
    else
        clear();
}

void TransmissionLog::echo(const std::string& command)
{
    if (echoing())
        addLine(command);
}

bool TransmissionLog::echoing() const
{
    return echoSwitch->isChecked();
}

void TransmissionLog::addLine(const QString& line)
{
    memo->addLine(line);
}

void TransmissionLog::addLine(const std::string& cp1250Line)
{
    memo->addLine(text::toQt(cp1250Line));
}

void TransmissionLog::show(const std::vector<std::string>& cp1250Lines)
{
    memo->setLines(text::qtLines(cp1250Lines));
}

void TransmissionLog::clear()
{
    memo->clear();
}

MeasurementEditor::MeasurementEditor(LineMemo* memo, UpDown* lineLimit, QLabel* fileName)
    : memo(memo)
    , lineLimit(lineLimit)
    , fileName(fileName)
{
}

void MeasurementEditor::showFileName(const QString& name)
{
    fileName->setText(name);
}

void MeasurementEditor::append(const std::string& cp1250Line)
{
    // Read once per line, so that the list and the box are cut to the same bound even when the
    // operator changes the limit between lines.
    const int limit = lineLimit->position();
    // The box follows line by line, under the same bound, without being filled anew.
    appendBounded(memo, lines_.append(cp1250Line, limit), limit);
}

void MeasurementEditor::showFile(const std::vector<std::string>& cp1250Lines)
{
    // The editor's bound holds: a long file shows its last lines.
    const int limit = lineLimit->position();
    // The box gets its bound before show() fills it, and the list is cut to the same number.
    memo->setBound(limit, editorDropsPerLine);
    lines_.showNewest(cp1250Lines, limit);
    show();
}

// Unlike showFile, this passes no limit and leaves the box's bound as it is.
void MeasurementEditor::restore(const std::vector<std::string>& cp1250Lines)
{
    lines_.assign(cp1250Lines);
    show();
}

void MeasurementEditor::clear()
{
    lines_.clear();
    memo->clear();
}

void MeasurementEditor::show()
{
    memo->setLines(text::qtLines(lines_.lines()));
}

// Nothing is read from the box here: lines() stays empty until the first show() or change of the
// text.
Summary::Summary(LineMemo* memo)
    : memo(memo)
{
    // The operator's edits are the summary's as they are typed.
    QObject::connect(memo, &LineMemo::textChanged, memo, [this] { lines_ = this->memo->lines(); });
}

// The lines are stored directly, so lines() is right without waiting for the box to report a
// change.
void Summary::show(const std::vector<std::string>& cp1250Lines)
{
    lines_ = text::qtLines(cp1250Lines);
    memo->setLines(lines_);
}

StatusPanels::StatusPanels(MainStatusBar* statusBar)
    : statusBar(statusBar)
{
}

void StatusPanels::message(const QString& text)
{
    statusBar->setText(MainStatusBar::messagePanel, text);
}

void StatusPanels::message(const std::string& cp1250Text)
{
    message(text::toQt(cp1250Text));
}

void StatusPanels::port(const QString& text)
{
    statusBar->setText(MainStatusBar::portPanel, text);
}

void StatusPanels::linkState(const QString& text)
{
    statusBar->setText(MainStatusBar::linkStatePanel, text);
}
