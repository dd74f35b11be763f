/*
 * A table widget addressed column first, the reverse of Qt's row-first calls, so cell and setCell
 * swap the two. Items are made when a cell is first written; until then it reads as empty text.
 */
#include "app/StringGrid.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Adds a line along the right and bottom of each cell next to the view's own grid line.
class ThickGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        // QRect's right and bottom are the last pixels inside the cell: with left 0 and width 10
        // the line is at x = 9, beside the grid line.
        const QRect r = option.rect;
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->drawLine(r.topRight(), r.bottomRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }
};

} // namespace

StringGrid::StringGrid(const QString& name, int columns, int rows, QWidget* parent)
    : QTableWidget(rows, columns, parent)
{
    setObjectName(name);
    horizontalHeader()->hide();
    verticalHeader()->hide();
}

QString StringGrid::cell(int column, int row) const
{
    const QTableWidgetItem* it = item(row, column);
    return it ? it->text() : QString();
}

void StringGrid::setCell(int column, int row, const QString& text)
{
    // With 5 columns, 0 to 4 pass. Checking first means no item is made that the table would not
    // take over.
    if (column < 0 || column >= columnCount() || row < 0 || row >= rowCount())
        return;
    if (QTableWidgetItem* it = item(row, column))
        it->setText(text);
    else
        setItem(row, column, new QTableWidgetItem(text));
}

void StringGrid::setThickGrid()
{
    // The view does not own its delegate, so the grid is made its parent. A later setItemDelegate
    // replaces it, and the thick borders with it.
    setItemDelegate(new ThickGridDelegate(this));
}
