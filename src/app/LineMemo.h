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
    // The one bounding rule of the line boxes: at most maxLines lines (0: no maximum);
    // each added line takes at most dropsPerLine of the oldest lines with it. So a box
    // fed for days keeps a bounded size, a box filled beyond its maximum at once (its
    // lines set whole) shrinks step by step instead of stalling one add, and a box whose
    // maximum was lowered keeps its length while new lines come in.
    void setBound(int maxLines, int dropsPerLine);
    int maxLines() const { return maxLines_; }
    // Adds a line under the bound.
    void addLine(const QString& line);
    void deleteFirstLine();
    // Replaces everything; CR LF, LF and CR all end a line. Not cut to the bound: a
    // program file shown in the log stays whole.
    void setLines(const QStringList& lines);
    // Replaces everything with the newest lines the bound allows (a file shown in a
    // bounded editor).
    void setNewestLines(const QStringList& lines);
    void setLinesText(const QString& text);
    // The lines, each followed by CR LF, the last one too.
    QString linesText() const;

private:
    // Adds an entry already made one line, painting only what the addition uncovers;
    // false when the box is in a state where it has to be added the plain way.
    bool appendScrolling(const QString& one);
    // The cursor after the last line, in sight.
    void showNewest();

    int maxLines_ = 0;
    int dropsPerLine_ = 1;
};
