#pragma once
#include <QFrame>

struct MainControls;

// The file panel on the left (`Panel7`): tool bar, drive list, directory tree and the
// list of measurement files. The drive list, the tree and the file list are linked as
// one browser: a drive moves the tree, the tree moves the file list.
class FilePanel : public QFrame {
    Q_OBJECT
public:
    FilePanel(MainControls& controls, QWidget* parent);

    static constexpr int maximumPanelWidth = 260;
    static constexpr int minimumPanelWidth = 50;
    static constexpr const char* fileMask = "*.dan;*.txt;*.;";

private:
    void showDriveOf(const QString& path);

    MainControls& c;
};
