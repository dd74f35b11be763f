#pragma once
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

class QToolButton;

// Up and down arrows bound to an edit beside them (its "associate"): the position is
// written into the edit as a plain decimal integer, and a number typed into the edit
// becomes the position. Without an associate the position lives in the control alone.
class UpDown : public QWidget {
    Q_OBJECT
public:
    enum Button { Up, Down };
    Q_ENUM(Button)

    explicit UpDown(const QString& name, QWidget* parent = nullptr);

    void setRange(int minimum, int maximum);
    int minimum() const { return min; }
    int maximum() const { return max; }
    void setIncrement(int step) { increment = step; }
    int stepSize() const { return increment; }

    void setAssociate(QLineEdit* edit);
    QLineEdit* associate() const { return buddy; }

    // The associate's number when it holds a whole number in range, else the last
    // position set or stepped to.
    int position() const;
    // Clamps into the range and writes the associate.
    void setPosition(int value);
    // One press of an arrow: steps from position(), stops at the ends, then reports.
    void step(Button button);

    QToolButton* upButton() const { return up; }
    QToolButton* downButton() const { return down; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void clicked(UpDown::Button button);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int min = 0;
    int max = 100;
    int increment = 1;
    int pos = 0;
    QPointer<QLineEdit> buddy;
    QToolButton* up;
    QToolButton* down;
};
