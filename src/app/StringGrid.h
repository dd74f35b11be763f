#pragma once
#include <QTableWidget>

// A grid of texts addressed as (column, row), without header cells: captions are cells
// of the grid like any other.
class StringGrid : public QTableWidget {
    Q_OBJECT
public:
    StringGrid(const QString& name, int columns, int rows, QWidget* parent = nullptr);

    QString cell(int column, int row) const;
    // Cells outside the grid are ignored.
    void setCell(int column, int row, const QString& text);
    // Draws the cell borders twice as thick as the view's grid alone.
    void setThickGrid();
};
