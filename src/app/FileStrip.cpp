/*
 * Builds the row of controls for the output file name, the every-N-th count and the reading
 * interval, then sets them on a two-row grid. The constructor does all the work: it puts each
 * control's pointer into the shared set passed in, and gives the control this widget as parent,
 * which owns it. No signals are connected here.
 */
#include "app/FileStrip.h"

#include "app/MainControls.h"
#include "app/Make.h"
#include "app/Station.h"
#include "app/UpDown.h"

#include <QGridLayout>
#include <QStyle>
#include <QTimeEdit>

FileStrip::FileStrip(MainControls& c, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("fileStrip"));

    c.CheckBox1 = make::checkBox(QStringLiteral("CheckBox1"), QStringLiteral("Zapisuj do pliku:"), true, this);
    c.CheckBox1->setToolTip(QStringLiteral("Wyświetlaj każdy pomiar i zapisz do pliku co ustawiony pomiar."));

    c.Edit2 = make::edit(QStringLiteral("Edit2"), QString::fromLatin1(designFileName), this);
    c.Edit2->setToolTip(QStringLiteral("Nazwa pliku do którego zapisują się pomiary."));
    c.Edit2->setMinimumWidth(90);
    c.Edit2->setMaximumWidth(240);

    c.Edit4 = make::labelEdit(QStringLiteral("Edit4"), QStringLiteral("co"), this);
    c.Edit7 = make::labelEdit(QStringLiteral("Edit7"),
                              QStringLiteral("pomiar.           Częstość pomiaru:"), this);

    // Written only through its arrows.
    c.Edit1 = make::edit(QStringLiteral("Edit1"), QStringLiteral("1"), this);
    c.Edit1->setReadOnly(true);
    // The widest value of the range below, 100, decides the width.
    make::fitWidth(c.Edit1, QStringLiteral("100"), 29);
    c.UpDown1 = new UpDown(QStringLiteral("UpDown1"), this);
    // The count starts at 1, so N is not zero when the strip first appears.
    c.UpDown1->setRange(1, 100);
    c.UpDown1->setAssociate(c.Edit1);
    c.UpDown1->setPosition(1);

    c.DateTimePicker1 = new QTimeEdit(QTime(0, 0, 1), this);
    c.DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    // With hours left out of the format, the longest interval that can be entered is 59:59.
    c.DateTimePicker1->setDisplayFormat(QStringLiteral("mm:ss"));
    c.DateTimePicker1->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    c.DateTimePicker1->setToolTip(QStringLiteral("Częstość odczytu pomiarów.."));
    c.DateTimePicker1->setMinimumWidth(82);

    // Made last, so it also comes last in the default tab order, which follows creation.
    c.BitBtn1 = make::button(QStringLiteral("BitBtn1"), QStringLiteral("&Zamknij."), this);
    c.BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    c.BitBtn1->setToolTip(QStringLiteral("Zamknij program"));
    c.BitBtn1->setMinimumWidth(76);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(0);
    grid->addWidget(c.CheckBox1, 0, 0);
    grid->addWidget(c.Edit2, 0, 1);
    grid->addWidget(c.Edit4, 0, 2);
    grid->addWidget(c.Edit1, 0, 3);
    grid->addWidget(c.UpDown1, 0, 4);
    grid->addWidget(c.DateTimePicker1, 0, 5);
    grid->addWidget(c.BitBtn1, 0, 7);
    // "pomiar." comes under "co 1", "Częstość pomiaru:" under the interval
    grid->addWidget(c.Edit7, 1, 2, 1, 4, Qt::AlignLeft);
    // Column 6 holds no widget. Its stretch takes up spare width once the file name reaches its
    // 240 pixel limit, which keeps the close button at the right edge.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(6, 1);
    grid->setColumnMinimumWidth(6, 4);
}
