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
    // Adds a line; above the maximum (if set) the oldest lines go, at most a few per
    // added line, so a box fed for days keeps a bounded size.
    void addLine(const QString& line);
    // 0: no maximum.
    void setMaxLines(int maxLines) { maxLines_ = maxLines; }
    int maxLines() const { return maxLines_; }
    void deleteFirstLine();
    // Replaces everything; CR LF, LF and CR all end a line.
    void setLines(const QStringList& lines);
    void setLinesText(const QString& text);
    // The lines, each followed by CR LF, the last one too.
    QString linesText() const;

private:
    int maxLines_ = 0;
};
