/*
 * Maps an index to an icon, so indexes may have gaps and come in any order.
 */
#pragma once
#include <QIcon>
#include <QMap>
#include <QObject>

// The pictures of a tool bar, by their index.
class ImageList : public QObject {
    Q_OBJECT
public:
    ImageList(const QString& name, QObject* parent)
        : QObject(parent)
    {
        setObjectName(name);
    }
    // Adding an index again replaces its picture.
    void add(int index, const QIcon& icon) { pictures.insert(index, icon); }
    // An unknown index gives a null icon.
    QIcon picture(int index) const { return pictures.value(index); }
    int count() const { return static_cast<int>(pictures.size()); }

private:
    QMap<int, QIcon> pictures;
};
