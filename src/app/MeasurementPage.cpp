/*
 * Builds the measurement tab as a tree of widgets and leaves a pointer to nearly every control in
 * the shared MainControls, through which other code reads and writes them. The constructor stacks
 * a top strip, a one-pixel rule and a splitter; one builder fills the splitter's left side with
 * readouts, the other its right side with tool bar, channel table and measurement log. The image
 * list must already exist when the page is constructed, because the right side puts its pictures
 * there and takes the button icons back out. Only widgets, looks and starting texts are set up
 * here; what a press does is decided elsewhere.
 */
#include "app/MeasurementPage.h"

#include "app/FilePanel.h"
#include "app/Icons.h"
#include "app/ImageList.h"
#include "app/LineMemo.h"
#include "app/Look.h"
#include "app/MainControls.h"
#include "app/Make.h"
#include "app/PressButton.h"
#include "app/StringGrid.h"
#include "app/UpDown.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QRegularExpressionValidator>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// The label's font is copied, underlined and set back, so family and size stay those the label got
// from its parent.
QLabel* title(const QString& name, const QString& text, QWidget* parent)
{
    QLabel* l = make::label(name, text, parent);
    QFont font = l->font();
    font.setUnderline(true);
    l->setFont(font);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// Copies the two selection colours of the active window state over the inactive ones, so selected
// text looks the same when the window loses activation. The disabled state keeps its own colours.
void keepSelectionShown(QWidget* w)
{
    QPalette palette = w->palette();
    for (auto role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    w->setPalette(palette);
}

} // namespace

MeasurementPage::MeasurementPage(MainControls& controls, QWidget* parent)
    : QWidget(parent)
    , c(controls)
{
    setObjectName(QStringLiteral("TabSheet2"));
    c.TabSheet2 = this;

    // Top: the strip lies here; under it the name of the file in use.
    c.Panel1 = make::panel(QStringLiteral("Panel1"), this);
    // Stays empty here and has no layout, so by itself it asks for no height; the row with the
    // file name follows directly below it.
    slot = make::panel(QStringLiteral("measurementStripSlot"), c.Panel1);
    c.Label13 = make::label(QStringLiteral("Label13"), QStringLiteral("Nazwa pliku pomiarów.."), c.Panel1);
    // The file list's file-name box: it follows the file list, never shown.
    c.Edit8 = make::edit(QStringLiteral("Edit8"), QString::fromLatin1(FilePanel::fileMask), c.Panel1);
    c.Edit8->setToolTip(QStringLiteral("Nazwa pliku do którego zapisują się pomiary."));
    // A layout skips an explicitly hidden widget, and showing the page later does not reveal it.
    // Label13 therefore gets all the width after the 150 px indent.
    c.Edit8->hide();
    auto* name = new QHBoxLayout;
    name->setContentsMargins(0, 0, 0, 0);
    name->addSpacing(150);
    name->addWidget(c.Label13, 1);
    name->addWidget(c.Edit8);
    auto* top = new QVBoxLayout(c.Panel1);
    top->setContentsMargins(6, 0, 6, 2);
    top->setSpacing(1);
    top->addWidget(slot);
    top->addLayout(name);

    auto* rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("Panel4"));
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    rule->setFixedHeight(1);
    c.Panel4 = rule;

    // C++ leaves open which of the two builders runs first, so neither may use a control that the
    // other creates. Their panels start as children of the page and are taken over by the
    // splitter. 161 and 479 are starting widths: the left part keeps its size when the window
    // grows and the right part takes the gain.
    c.Splitter3 = make::splitter(QStringLiteral("Splitter3"), Qt::Horizontal, buildReadouts(), buildEditorSide(),
                                 161, 479, this);

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(c.Panel1);
    page->addWidget(c.Panel4);
    page->addWidget(c.Splitter3, 1);
}

// Stacks the white heading, the grid, a caption and Memo1. Only Memo1 has a stretch factor, so it
// absorbs all spare height while the grid stays fixed.
QWidget* MeasurementPage::buildReadouts()
{
    c.Panel2 = make::panel(QStringLiteral("Panel2"), this);
    QWidget* p = c.Panel2;

    c.Panel3 = make::panel(QStringLiteral("Panel3"), p);
    // A plain child widget does not paint its Window colour unless this is on; without it the
    // white palette below would have no effect.
    c.Panel3->setAutoFillBackground(true);
    QPalette white = c.Panel3->palette();
    white.setColor(QPalette::Window, Qt::white);
    c.Panel3->setPalette(white);
    c.Label11 = title(QStringLiteral("Label11"), QStringLiteral("Pomiary regulatora:"), c.Panel3);
    auto* head = new QVBoxLayout(c.Panel3);
    head->setContentsMargins(2, 3, 2, 3);
    head->addWidget(c.Label11);

    // Two columns by six rows, columns given first. A finished measurement writes its values into
    // column 1.
    c.StringGrid1 = new StringGrid(QStringLiteral("StringGrid1"), 2, 6, p);
    c.StringGrid1->setFont(look::sans(10));
    c.StringGrid1->horizontalHeader()->setDefaultSectionSize(75);
    c.StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    c.StringGrid1->horizontalHeader()->setStretchLastSection(true);
    c.StringGrid1->verticalHeader()->setDefaultSectionSize(28);
    c.StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    c.StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    c.StringGrid1->setThickGrid();
    c.StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    c.StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Repeats the six rows and the 28 px section size from above: with a frame width of 1 this
    // gives 168 + 2 + 1 = 171. Change them together, since with both scroll bars off a cut row
    // would give no hint that it exists.
    c.StringGrid1->setFixedHeight(6 * 28 + 2 * c.StringGrid1->frameWidth() + 1);

    c.Label10 = title(QStringLiteral("Label10"), QStringLiteral("Parametry systemu:"), p);

    c.Memo1 = new LineMemo(QStringLiteral("Memo1"), p);
    c.Memo1->setFrameShape(QFrame::NoFrame);
    c.Memo1->setFont(look::sans(9));
    c.Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto* box = new QVBoxLayout(p);
    box->setContentsMargins(2, 2, 0, 2);
    box->setSpacing(3);
    box->addWidget(c.Panel3);
    box->addWidget(c.StringGrid1);
    box->addWidget(c.Label10);
    box->addWidget(c.Memo1, 1);
    // The splitter lets neither side collapse, so this is the narrowest the operator can drag the
    // readouts.
    p->setMinimumWidth(120);
    return p;
}

QWidget* MeasurementPage::buildEditorSide()
{
    c.Panel6 = make::panel(QStringLiteral("Panel6"), this);
    QWidget* p = c.Panel6;

    // The numbers are the keys by which the buttons below fetch their pictures, gaps included, so
    // this block has to come before the first picture() call.
    c.ImageList2->add(2, icons::stop(style()));
    c.ImageList2->add(3, icons::singleMeasurement());
    c.ImageList2->add(4, icons::start(style()));
    c.ImageList2->add(7, icons::sendTemperature());
    c.ImageList2->add(8, icons::zero());
    c.ImageList2->add(11, icons::clearEditor(style()));
    c.ImageList2->add(12, icons::sendProgram());
    c.ImageList2->add(13, icons::stopRegulation());

    c.ToolBar2 = new QToolBar(p);
    c.ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    c.ToolBar2->setMovable(false);
    c.ToolBar2->setIconSize(QSize(20, 20));

    // Returns the button it was given, so that it can be applied inside the row list below to both
    // button types.
    auto sized = [](QToolButton* b) {
        b->setFixedSize(37, 26);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        return b;
    };
    c.ToolButton21 = new PressButton(QStringLiteral("ToolButton21"), c.ToolBar2);
    c.ToolButton21->setIcon(c.ImageList2->picture(8));
    c.ToolButton21->setToolTip(QStringLiteral("Zeruj czujnik odległości."));
    c.ToolButton14 = make::toolButton(QStringLiteral("ToolButton14"), c.ImageList2->picture(11),
                                      QStringLiteral("Czyść edytor."), c.ToolBar2);
    c.ToolButton10 = make::toolButton(QStringLiteral("ToolButton10"), c.ImageList2->picture(2),
                                      QStringLiteral("Stop pomiarów."), c.ToolBar2);
    c.ToolButton17 = new PressButton(QStringLiteral("ToolButton17"), c.ToolBar2);
    c.ToolButton17->setIcon(c.ImageList2->picture(4));
    c.ToolButton17->setToolTip(QStringLiteral("Start pomiarów."));
    c.ToolButton12 = make::toolButton(QStringLiteral("ToolButton12"), c.ImageList2->picture(3),
                                      QStringLiteral("Pomiar."), c.ToolBar2);

    // The set point: digits only, 20 to 1000 through the arrows.
    c.Edit3 = make::edit(QStringLiteral("Edit3"), QStringLiteral("20"), c.ToolBar2);
    c.Edit3->setFont(look::sans(11));
    c.Edit3->setAlignment(Qt::AlignCenter);
    // The pattern bounds neither length nor value: it accepts an empty text, 5 or 5000, so code
    // reading the field must not count on 20 to 1000. The edit is the validator's parent because
    // setValidator takes no ownership.
    c.Edit3->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), c.Edit3));
    c.Edit3->setToolTip(QStringLiteral("Temperatura regulacji."));
    // 44 is the floor: if "1000" measures 28 px, 28 + 14 = 42 and the edit gets 44; at 32 px it
    // gets 46.
    make::fitWidth(c.Edit3, QStringLiteral("1000"), 44);
    c.UpDown3 = new UpDown(QStringLiteral("UpDown3"), c.ToolBar2);
    c.UpDown3->setRange(20, 1000);
    c.UpDown3->setAssociate(c.Edit3);
    c.UpDown3->setPosition(20);
    c.UpDown3->setToolTip(QStringLiteral("Ustaw temperaturę regulacji."));

    c.ToolButton8 = make::toolButton(QStringLiteral("ToolButton8"), c.ImageList2->picture(7),
                                     QStringLiteral("Wyślij temperaturę regulacji."), c.ToolBar2);
    c.ToolButton7 = make::toolButton(QStringLiteral("ToolButton7"), c.ImageList2->picture(12),
                                     QStringLiteral("Wyślij program regulacji."), c.ToolBar2);
    c.ToolButton24 = make::toolButton(QStringLiteral("ToolButton24"), c.ImageList2->picture(13),
                                      QStringLiteral("Stop regulacji."), c.ToolBar2);
    // Not drawn while the button has its picture, because sized() below asks for the icon only.
    c.ToolButton24->setText(QStringLiteral("STOP"));

    // Edit and arrows share one box so that the tool bar treats them as a single item, with no
    // separator or gap between them.
    QWidget* setPoint = make::panel(QStringLiteral("setPointBox"), c.ToolBar2);
    setPoint->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* pair = new QHBoxLayout(setPoint);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(0);
    pair->addWidget(c.Edit3);
    pair->addWidget(c.UpDown3);

    // The order here is the order on screen, from left to right.
    const QList<QWidget*> row = {sized(c.ToolButton21), sized(c.ToolButton14), sized(c.ToolButton10),
                                 sized(c.ToolButton17), sized(c.ToolButton12), setPoint,
                                 sized(c.ToolButton8), sized(c.ToolButton7), sized(c.ToolButton24)};
    for (QWidget* w : row) {
        // A separator goes before each item but the first, so nine items get eight.
        if (w != row.first())
            c.ToolBar2->addSeparator();
        c.ToolBar2->addWidget(w);
    }

    // Channel values of the sensor modules: captions above values, L1..L6 then L7..L12.
    c.channelGrid = new StringGrid(QStringLiteral("channelGrid"), 6, 4, p);
    c.channelGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    c.channelGrid->setSelectionMode(QAbstractItemView::NoSelection);
    c.channelGrid->setFocusPolicy(Qt::NoFocus);
    c.channelGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    c.channelGrid->horizontalHeader()->setMinimumSectionSize(20);
    c.channelGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    c.channelGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows follow the font: a height of 15 gives rows of 19 and, with a frame width of 1, a table
    // of 4 * 19 + 2 = 78 px.
    const int rowHeight = c.channelGrid->fontMetrics().height() + 4;
    c.channelGrid->verticalHeader()->setMinimumSectionSize(rowHeight);
    c.channelGrid->verticalHeader()->setDefaultSectionSize(rowHeight);
    c.channelGrid->setFixedHeight(4 * rowHeight + 2 * c.channelGrid->frameWidth());
    const QBrush captionBack = c.channelGrid->palette().brush(QPalette::Button);
    // Each band takes two table rows, captions on the even one and values on the odd one. Band 1,
    // column 2 gives 1 * 6 + 2 + 1, so "L9" stands in row 2 and its value below it in row 3. Note
    // that setItem takes the row first.
    for (int band = 0; band < 2; ++band) {
        for (int column = 0; column < 6; ++column) {
            auto* caption = new QTableWidgetItem(QStringLiteral("L%1").arg(band * 6 + column + 1));
            caption->setTextAlignment(Qt::AlignCenter);
            caption->setBackground(captionBack);
            c.channelGrid->setItem(band * 2, column, caption);
            // The empty item exists from the start to carry the centring; putting a new item in
            // its place would lose it. The table owns both items.
            auto* value = new QTableWidgetItem;
            value->setTextAlignment(Qt::AlignCenter);
            c.channelGrid->setItem(band * 2 + 1, column, value);
        }
    }

    c.Memo2 = new LineMemo(QStringLiteral("Memo2"), p);
    c.Memo2->setFont(look::fixed(QStringLiteral("Courier New"), 10));
    c.Memo2->setReadOnly(true);
    c.Memo2->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A bar that is always there keeps the text width constant, so the wrapped lines do not break
    // anew when the log outgrows the view.
    c.Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    keepSelectionShown(c.Memo2);

    auto* box = new QVBoxLayout(p);
    box->setContentsMargins(0, 0, 2, 2);
    box->setSpacing(2);
    box->addWidget(c.ToolBar2);
    box->addWidget(c.channelGrid);
    box->addWidget(c.Memo2, 1);
    return p;
}
