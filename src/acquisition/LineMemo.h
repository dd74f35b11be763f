#pragma once
#include <QPlainTextEdit>
#include <QStringList>

// A text box used as a list of lines. Every added line ends with a line break, so the
// empty line under the last one is not a line of the list, and an empty box has none.
class LineMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LineMemo(const QString& name, QWidget* parent = nullptr);

    int lineCount() const;
    QStringList lines() const;
    void addLine(const QString& line);
    void deleteFirstLine();
    // Replaces everything; CR LF, LF and CR all end a line.
    void setLines(const QStringList& lines);
    void setLinesText(const QString& text);
    // The lines, each followed by CR LF, the last one too.
    QString linesText() const;
};
