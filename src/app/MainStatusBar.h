#pragma once
#include <QStatusBar>

class QLabel;

// The status bar: three panels, each showing one text that the next write replaces.
// Panel 0 reaches 163 px from the window's left edge, panel 1 is 140 px wide, so that
// panel 2, the latest message, starts at 303 px and runs to the right edge.
class MainStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit MainStatusBar(QWidget* parent = nullptr);

    static constexpr int panelCount = 3;
    static constexpr int portPanel = 0;
    static constexpr int linkStatePanel = 1;
    static constexpr int messagePanel = 2;
    static constexpr int portPanelEdge = 163;
    static constexpr int linkPanelWidth = 140;

    QLabel* panel(int index) const;
    QString text(int index) const;
    void setText(int index, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placePanels();

    QWidget* row;
    QLabel* panels[panelCount];
};
