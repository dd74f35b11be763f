#pragma once
// Icons and type names for the file views, from a file's name and kind alone. Qt's own
// provider reads the first bytes of every listed file to guess its type, on the window's
// thread too: a file of /proc that never answers freezes the window for good, and on a
// slow network share every file costs a round trip.
#include <QAbstractFileIconProvider>

class NameIconProvider : public QAbstractFileIconProvider {
public:
    using QAbstractFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

    // One for every view of the process; made on the window's thread, kept to the end
    // (the models' reader threads ask it until they are gone).
    static NameIconProvider* shared();

private:
    NameIconProvider();
    QIcon folder;
    QIcon file;
};
