/*
 * Builds the settings page widget by widget: the constructor stacks an upper panel with three
 * group boxes and a right-hand column over a split area for the regulation files, parameters,
 * program and send buttons. Controls are created with a parent, stored in the controls structure
 * under their own names and then placed in layouts, so code elsewhere reaches them through that
 * structure. No signals are connected here, and the texts, ranges and positions set are starting
 * values. Order matters in places: a panel has to exist before the controls that take it as
 * parent.
 */
#include "app/SettingsPage.h"

#include "controller/ControllerLink.h"
#include "distance/DistancePage.h"

#include "app/FileList.h"
#include "app/LabeledEdit.h"
#include "app/MainControls.h"
#include "app/Make.h"
#include "app/StringGrid.h"
#include "app/UpDown.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Qt takes margins and spacing from the current style unless they are set, so layouts go through
// this to get fixed pixel values. On a grid the one spacing applies to rows and columns alike;
// grids that need different gaps set them directly.
void compact(QLayout* layout, int left, int top, int right, int bottom, int spacing)
{
    layout->setContentsMargins(left, top, right, bottom);
    layout->setSpacing(spacing);
}

} // namespace

SettingsPage::SettingsPage(MainControls& controls, QWidget* parent)
    : QWidget(parent)
    , c(controls)
{
    setObjectName(QStringLiteral("TabSheet1"));
    c.TabSheet1 = this;

    auto* page = new QVBoxLayout(this);
    compact(page, 0, 0, 0, 0, 0);
    page->addWidget(buildUpperPanel());
    // Only the regulation area has a stretch factor, so extra window height goes to it and the
    // upper panel keeps the height it asks for.
    page->addWidget(buildRegulation(), 1);
}

// Creates Panel5 before anything else because the three group builders called below use it as the
// parent of their boxes. The groups and the right column are first arranged in a grid, the grid is
// put in a row that holds it to the left, and the row goes under the strip slot.
QWidget* SettingsPage::buildUpperPanel()
{
    c.Panel5 = make::panel(QStringLiteral("Panel5"), this);
    QWidget* p = c.Panel5;
    // Left empty here; it is the first item of the panel's layout, so whatever is put in it
    // appears above the groups.
    slot = make::panel(QStringLiteral("settingsStripSlot"), p);

    // Holds the measurement directory; never shown.
    c.Label3 = make::label(QStringLiteral("Label3"), QString(), p);
    // An explicit hide outlasts the showing of the parent, and a hidden widget takes no room, so
    // Label3 can sit in the layout below without adding height.
    c.Label3->hide();

    // Right column: user, page toggles, defaults.
    c.LabeledEdit2 = new LabeledEdit(QStringLiteral("LabeledEdit2"), QStringLiteral("Użytkownik."), p);
    c.LabeledEdit2->setAlignment(Qt::AlignRight);
    c.LabeledEdit2->setFixedWidth(96);
    c.Button6 = make::button(QStringLiteral("Button6"), QStringLiteral("Przeglądarka."), p);
    c.Button3 = make::button(QStringLiteral("Button3"), QStringLiteral("Serwis.."), p);
    c.Button7 = make::button(QStringLiteral("Button7"), QStringLiteral("Domyślne parametry."), p);
    c.Button7->setToolTip(QStringLiteral("Ustawienia domyślne."));
    for (QPushButton* b : {c.Button6, c.Button3})
        b->setMinimumWidth(96);
    auto* right = new QVBoxLayout;
    // The caption of a LabeledEdit is a widget of its own and has to be placed separately. The
    // stretches divide spare height 2:2:3, so 70 spare pixels become 20 above Button6, 20 above
    // Button3 and 30 above Button7.
    compact(right, 0, 8, 0, 0, 2);
    right->addWidget(c.LabeledEdit2->EditLabel, 0, Qt::AlignRight);
    right->addWidget(c.LabeledEdit2, 0, Qt::AlignRight);
    right->addStretch(2);
    right->addWidget(c.Button6, 0, Qt::AlignRight);
    right->addStretch(2);
    right->addWidget(c.Button3, 0, Qt::AlignRight);
    right->addStretch(3);
    right->addWidget(c.Button7, 0, Qt::AlignRight);

    auto* grid = new QGridLayout;
    compact(grid, 0, 0, 0, 0, 4);
    grid->addWidget(buildSensorGroup(), 0, 0);
    grid->addWidget(buildRegulatorGroup(), 0, 1);
    grid->addLayout(right, 0, 2);
    // Spans columns 0 and 1 of the second row, so the log group lies under both upper groups,
    // while the right column stays beside the first row only.
    grid->addWidget(buildLogGroup(), 1, 0, 1, 2);

    // The spacer asks for 40 pixels at the left but its policy lets it shrink to nothing in a
    // narrow window; the stretch after the grid takes the surplus in a wide one.
    auto* row = new QHBoxLayout;
    compact(row, 0, 0, 0, 0, 0);
    // Like the designed panel, the groups keep to the left and extra width stays right.
    row->addSpacerItem(new QSpacerItem(40, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
    row->addLayout(grid);
    row->addStretch(1);

    auto* box = new QVBoxLayout(p);
    compact(box, 4, 0, 4, 4, 2);
    box->addWidget(slot);
    box->addWidget(c.Label3);
    box->addLayout(row);
    return p;
}

// Fills the sensor group from top to bottom, with the captions of the address and the markers
// placed under their edits and those of the two short fields placed before them. The starting
// values stand until something else sets the controls.
QWidget* SettingsPage::buildSensorGroup()
{
    c.GroupBox2 = new QGroupBox(QStringLiteral("   Czujnik NCDT2300: "), c.Panel5);
    c.GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    QGroupBox* g = c.GroupBox2;

    c.LabeledEdit3 = new LabeledEdit(QStringLiteral("LabeledEdit3"), QStringLiteral("Adres IP czujnika."), g);
    // Taken from the distance code instead of being repeated here, so the first address shown
    // follows a change of that default.
    c.LabeledEdit3->setText(QString::fromStdString(distance::defaultSensorAddress()));
    c.LabeledEdit3->setMinimumWidth(233);
    c.LabeledEdit4 = new LabeledEdit(QStringLiteral("LabeledEdit4"),
                                     QStringLiteral("Znacznik główny/szczególny pomiaru:"), g);
    c.LabeledEdit4->setText(QStringLiteral("id=\"Data_Abstand_1\""));
    c.Edit6 = make::edit(QStringLiteral("Edit6"), QStringLiteral(">"), g);
    c.Edit6->setFixedWidth(41);
    c.LabeledEdit11 = new LabeledEdit(QStringLiteral("LabeledEdit11"), QStringLiteral("Przecinek:"), g);
    c.LabeledEdit11->setText(QStringLiteral("3"));
    make::fitWidth(c.LabeledEdit11, QStringLiteral("00"), 26);
    c.LabeledEdit10 = new LabeledEdit(QStringLiteral("LabeledEdit10"), QStringLiteral("Znacznik błędu:   "), g);
    c.LabeledEdit10->setText(QStringLiteral("<font"));
    make::fitWidth(c.LabeledEdit10, QStringLiteral("<font"), 42);
    c.CheckBox6 = make::leftCheckBox(QStringLiteral("CheckBox6"), QStringLiteral("Włącz po uruchomieniu:"), false, g);
    c.CheckBox4 = make::leftCheckBox(QStringLiteral("CheckBox4"),
                                     QStringLiteral("Sprawdzaj podłączenie czujnika: "), false, g);
    // Disabling stops only the user: code can still set the tick, and the box stays grey until
    // something enables it.
    c.CheckBox4->setEnabled(false);

    auto* markers = new QHBoxLayout;
    // The caption under this row names two markers: LabeledEdit4 holds the first and takes the
    // spare width, Edit6 holds the second at its fixed 41 pixels.
    compact(markers, 0, 0, 0, 0, 6);
    markers->addWidget(c.LabeledEdit4, 1);
    markers->addWidget(c.Edit6);

    auto* numbers = new QHBoxLayout;
    compact(numbers, 0, 0, 0, 0, 4);
    numbers->addWidget(c.LabeledEdit11->EditLabel);
    numbers->addWidget(c.LabeledEdit11);
    // Pushes the two caption and edit pairs to opposite edges of the group.
    numbers->addStretch(1);
    numbers->addWidget(c.LabeledEdit10->EditLabel);
    numbers->addWidget(c.LabeledEdit10);

    auto* box = new QVBoxLayout(g);
    compact(box, 6, 6, 6, 6, 1);
    box->addWidget(c.LabeledEdit3);
    box->addWidget(c.LabeledEdit3->EditLabel);
    box->addSpacing(6);
    box->addLayout(markers);
    box->addWidget(c.LabeledEdit4->EditLabel);
    box->addSpacing(8);
    box->addLayout(numbers);
    box->addSpacing(6);
    box->addWidget(c.CheckBox6, 0, Qt::AlignRight);
    box->addWidget(c.CheckBox4, 0, Qt::AlignRight);
    // Gathers spare height at the bottom, so the fixed gaps above keep their size when the
    // neighbouring group makes the row taller.
    box->addStretch(1);
    return g;
}

// Fills the regulator group with the port box, the TCP/IP port field and the start-up tick, each
// caption under its control. ComboBox1 starts with the text "com3", which is replaced when another
// port name is set.
QWidget* SettingsPage::buildRegulatorGroup()
{
    c.GroupBox1 = new QGroupBox(QStringLiteral(" Regulator: "), c.Panel5);
    c.GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    QGroupBox* g = c.GroupBox1;

    // "com1" … "com9", an empty item, then the serial ports this machine has.
    c.ComboBox1 = make::textBox(QStringLiteral("ComboBox1"), ControllerLink::portChoices(), QStringLiteral("com3"), g);
    c.ComboBox1->setMinimumWidth(80);
    c.Label2 = make::label(QStringLiteral("Label2"), QStringLiteral("Port szeregowy USB/COM"), g);

    c.LabeledEdit1 = new LabeledEdit(QStringLiteral("LabeledEdit1"),
                                     QStringLiteral("       Numer port TCP/IP"), g);
    c.LabeledEdit1->setText(QStringLiteral("1224"));
    c.LabeledEdit1->setAlignment(Qt::AlignCenter);
    c.LabeledEdit1->setFixedWidth(68);
    // The field shows its number but cannot be edited by the user while disabled; its text can
    // still be set from code.
    c.LabeledEdit1->setEnabled(false);

    c.CheckBox3 = make::checkBox(QStringLiteral("CheckBox3"), QStringLiteral("Włącz po uruchomieniu."), false, g);

    auto* box = new QVBoxLayout(g);
    compact(box, 6, 6, 6, 6, 1);
    // With an alignment the box keeps its own width; without one the layout would stretch it
    // across the group.
    box->addWidget(c.ComboBox1, 0, Qt::AlignLeft);
    box->addWidget(c.Label2);
    box->addSpacing(8);
    box->addWidget(c.LabeledEdit1, 0, Qt::AlignLeft);
    box->addWidget(c.LabeledEdit1->EditLabel);
    // This stretch and the equal one after CheckBox3 share the spare height, so 40 spare pixels
    // leave 20 above the tick and 20 below it.
    box->addStretch(1);
    box->addWidget(c.CheckBox3);
    box->addStretch(1);
    return g;
}

// Fills the group for the measurement lines: the line limit with its spinner, the choice of date
// and time format, and three ticks, laid out on a grid of four columns.
QWidget* SettingsPage::buildLogGroup()
{
    c.GroupBox3 = new QGroupBox(QStringLiteral(" Pomiary "), c.Panel5);
    c.GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    QGroupBox* g = c.GroupBox3;

    c.Label6 = make::label(QStringLiteral("Label6"), QStringLiteral("Maksymalna ilość lini:"), g);
    c.Edit5 = make::edit(QStringLiteral("Edit5"), QStringLiteral("100"), g);
    make::fitWidth(c.Edit5, QStringLiteral("9999"), 37);
    c.UpDown2 = new UpDown(QStringLiteral("UpDown2"), g);
    c.UpDown2->setRange(1, 9999);
    c.UpDown2->setIncrement(10);
    c.UpDown2->setAssociate(c.Edit5);
    // Repeats the number given to Edit5 as its text, so the spinner and its edit start out equal;
    // a new default has to be changed in both places. It must also lie within the range of 1 to
    // 9999.
    c.UpDown2->setPosition(100);

    c.ComboBox4 = new QComboBox(g);
    c.ComboBox4->setObjectName(QStringLiteral("ComboBox4"));
    c.ComboBox4->addItems({QStringLiteral("System"), QStringLiteral("hh:mm"), QStringLiteral("hh:mm:ss"),
                           QStringLiteral("yyyy-mm-dd hh:mm"), QStringLiteral("yyyy-mm-dd hh:mm:ss"),
                           QStringLiteral("Start hh:mm"), QStringLiteral("Start hh:mm:ss")});
    // No item is chosen at first: the box then shows its own text.
    c.ComboBox4->setPlaceholderText(QStringLiteral("Format Data Godzina"));
    // Has to come after addItems: Qt selects item 0 when items are added to an empty box, and the
    // placeholder shows only while the index is -1.
    c.ComboBox4->setCurrentIndex(-1);
    c.ComboBox4->setMinimumWidth(120);

    c.Label1 = make::label(QStringLiteral("Label1"), QStringLiteral("Pierwsza kolumna."), g);
    c.CheckBox5 = make::leftCheckBox(QStringLiteral("CheckBox5"), QStringLiteral("Pamiętaj treść edytora:"), false, g);
    c.CheckBox7 = make::checkBox(QStringLiteral("CheckBox7"), QStringLiteral("Blokuj zerowanie czujników."), false, g);
    c.CheckBox8 = make::checkBox(QStringLiteral("CheckBox8"), QStringLiteral("Dąłączaj wartość zadaną."), false, g);
    c.CheckBox8->setToolTip(QStringLiteral("Dąłączaj do pomiarów bieżącą wartość zadaną."));

    auto* lines = new QHBoxLayout;
    // Zero spacing sets the spinner directly against its edit, so the pair reads as one control.
    compact(lines, 0, 0, 0, 0, 0);
    lines->addWidget(c.Edit5);
    lines->addWidget(c.UpDown2);

    auto* grid = new QGridLayout(g);
    grid->setContentsMargins(6, 4, 6, 4);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(1);
    grid->addWidget(c.Label6, 0, 0);
    grid->addLayout(lines, 0, 1);
    grid->addWidget(c.ComboBox4, 0, 2);
    grid->addWidget(c.Label1, 0, 3);
    // Each tick spans two columns: CheckBox5 lies under the line limit, CheckBox7 and CheckBox8
    // under the format box and its label. Long captions therefore do not widen a single column.
    grid->addWidget(c.CheckBox5, 1, 0, 1, 2, Qt::AlignRight);
    grid->addWidget(c.CheckBox7, 1, 2, 1, 2);
    grid->addWidget(c.CheckBox8, 2, 2, 1, 2);
    // Column 3 alone stretches, so extra width goes behind Label1 and the line limit and format
    // box stay together.
    grid->setColumnStretch(3, 1);
    return g;
}

// Builds three panels and joins them with two nested splitters: Splitter4 holds the parameters and
// the send buttons, and Splitter5 holds the file list and Splitter4. The outer splitter is
// returned for the constructor to place.
QWidget* SettingsPage::buildRegulation()
{
    // Program files.
    c.Panel9 = make::panel(QStringLiteral("Panel9"), this);
    c.Panel25 = make::panel(QStringLiteral("Panel25"), c.Panel9);
    c.Panel25Caption = make::label(QStringLiteral("Panel25Caption"), QStringLiteral("   Regulacja:"), c.Panel25);
    c.Button1 = make::button(QStringLiteral("Button1"), QStringLiteral("Zapisz do pliku."), c.Panel25);
    auto* header = new QHBoxLayout(c.Panel25);
    compact(header, 0, 2, 2, 2, 4);
    header->addWidget(c.Panel25Caption);
    // Keeps the caption at the left edge and Button1 at the right one, whatever the width of the
    // panel.
    header->addStretch(1);
    header->addWidget(c.Button1);
    c.FileListBox2 = new FileList(QStringLiteral("FileListBox2"), c.Panel9);
    auto* files = new QVBoxLayout(c.Panel9);
    compact(files, 2, 2, 0, 2, 2);
    files->addWidget(c.Panel25);
    files->addWidget(c.FileListBox2, 1);

    // Parameters and program.
    c.Panel11 = make::panel(QStringLiteral("Panel11"), this);
    c.PageControl2 = new QTabWidget(c.Panel11);
    c.PageControl2->setObjectName(QStringLiteral("PageControl2"));

    c.TabSheet5 = make::panel(QStringLiteral("TabSheet5"), c.PageControl2);
    // Makes one parameter field on TabSheet5, which must already exist since it is the parent. The
    // caption is decoded as UTF-8 because it holds Polish letters; the object name is plain ASCII,
    // for which Latin-1 is enough.
    auto edit = [this](const char* name, const char* caption) {
        auto* e = new LabeledEdit(QString::fromLatin1(name), QString::fromUtf8(caption), c.TabSheet5);
        e->setMinimumWidth(44);
        return e;
    };
    c.LabeledEdit5 = edit("LabeledEdit5", "Stała proporcjonalności: ");
    c.LabeledEdit6 = edit("LabeledEdit6", "Stała całkowania: ");
    c.LabeledEdit7 = edit("LabeledEdit7", "Stała różniczkowania: ");
    c.LabeledEdit9 = edit("LabeledEdit9", "Dolne ograniczenie temperatury:");
    c.LabeledEdit8 = edit("LabeledEdit8", "Górne ograniczenie temperatury:");
    c.Label12 = make::label(QStringLiteral("Label12"),
                            QStringLiteral("Przy wysyłaniu programu regulacji wysyłaj:"), c.TabSheet5);
    c.Label12->setWordWrap(true);
    // Qt makes radio buttons with the same parent exclusive, so sharing TabSheet5 is what allows
    // only one of the two to be chosen; moving one to another parent would break that.
    c.RadioButton1 = make::radio(QStringLiteral("RadioButton1"), QStringLiteral("Temperaturę regulacji."), c.TabSheet5);
    c.RadioButton2 = make::radio(QStringLiteral("RadioButton2"), QStringLiteral("Program."), c.TabSheet5);
    auto* params = new QGridLayout(c.TabSheet5);
    params->setContentsMargins(4, 4, 4, 2);
    params->setHorizontalSpacing(4);
    params->setVerticalSpacing(1);
    int row = 0;
    // The order of this list is the order on the screen, with the lower temperature limit
    // (LabeledEdit9) above the upper one (LabeledEdit8). The five fields take rows 0 to 4, which
    // leaves row at 5 for Label12.
    for (LabeledEdit* e : {c.LabeledEdit5, c.LabeledEdit6, c.LabeledEdit7, c.LabeledEdit9, c.LabeledEdit8}) {
        params->addWidget(e->EditLabel, row, 0);
        params->addWidget(e, row, 1);
        ++row;
    }
    params->addWidget(c.Label12, row++, 0, 1, 2);
    auto* radios = new QHBoxLayout;
    compact(radios, 0, 0, 0, 0, 8);
    radios->addWidget(c.RadioButton1);
    radios->addWidget(c.RadioButton2);
    radios->addStretch(1);
    params->addLayout(radios, row++, 0, 1, 2);
    // After Label12 in row 5 and the radio buttons in row 6, row is 7: an empty row that takes all
    // spare height and keeps the fields packed at the top.
    params->setRowStretch(row, 1);
    params->setColumnStretch(1, 1);

    c.TabSheet6 = make::panel(QStringLiteral("TabSheet6"), c.PageControl2);
    c.UpDown4 = new UpDown(QStringLiteral("UpDown4"), c.TabSheet6);
    c.UpDown4->setRange(1, 11);
    c.UpDown4->setPosition(2);
    c.Label5 = make::label(QStringLiteral("Label5"), QStringLiteral("Źródło:"), c.TabSheet6);
    c.Label7 = make::label(QStringLiteral("Label7"), QStringLiteral("Ostanio ustawione.."), c.TabSheet6);
    c.StringGrid2 = new StringGrid(QStringLiteral("StringGrid2"), 3, 2, c.TabSheet6);
    c.StringGrid2->horizontalHeader()->setDefaultSectionSize(75);
    c.StringGrid2->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    c.StringGrid2->verticalHeader()->setDefaultSectionSize(17);
    // A header's minimum section size otherwise comes from the style and may be larger than 17, so
    // it is set to match the row height wanted above.
    c.StringGrid2->verticalHeader()->setMinimumSectionSize(17);
    // A cell opens for editing on a double click, the platform's edit key or typing; a single
    // click only selects it.
    c.StringGrid2->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                   | QAbstractItemView::AnyKeyPressed);
    auto* source = new QHBoxLayout;
    compact(source, 0, 0, 0, 0, 6);
    source->addWidget(c.UpDown4);
    source->addWidget(c.Label5);
    source->addWidget(c.Label7, 1);
    auto* program = new QVBoxLayout(c.TabSheet6);
    compact(program, 4, 4, 4, 4, 3);
    program->addLayout(source);
    program->addWidget(c.StringGrid2, 1);

    c.PageControl2->addTab(c.TabSheet5, QStringLiteral("Parametry regulacji:"));
    c.PageControl2->addTab(c.TabSheet6, QStringLiteral("Program regulacji:"));
    // Has to follow both addTab calls: the first tab added becomes current by itself, and index 1,
    // the program tab, does not exist until the second is there.
    c.PageControl2->setCurrentIndex(1);
    auto* tabs = new QVBoxLayout(c.Panel11);
    compact(tabs, 2, 2, 2, 2, 0);
    tabs->addWidget(c.PageControl2);

    // Send buttons.
    c.Panel13 = make::panel(QStringLiteral("Panel13"), this);
    c.Label14 = make::label(QStringLiteral("Label14"), QStringLiteral("Wyślij do systemu:"), c.Panel13);
    c.Button12 = make::button(QStringLiteral("Button12"), QStringLiteral("Parametry i prog./temp."), c.Panel13);
    c.Button13 = make::button(QStringLiteral("Button13"), QStringLiteral("Parametry."), c.Panel13);
    c.Button14 = make::button(QStringLiteral("Button14"), QStringLiteral("Program/Temperaturę."), c.Panel13);
    c.Button16 = make::button(QStringLiteral("Button16"), QStringLiteral("SPRAWDŹ  PROGRAM."), c.Panel13);
    c.Button15 = make::button(QStringLiteral("Button15"), QStringLiteral("Zapamiętaj parametry."), c.Panel13);
    c.Edit9 = make::edit(QStringLiteral("Edit9"), QStringLiteral("00:00:00"), c.Panel13);
    c.Edit9->setAlignment(Qt::AlignCenter);
    make::fitWidth(c.Edit9, QStringLiteral("00:00:00"), 60);
    c.Button17 = make::button(QStringLiteral("Button17"), QStringLiteral("Czas.."), c.Panel13);
    auto* clock = new QHBoxLayout;
    compact(clock, 0, 0, 0, 0, 4);
    clock->addWidget(c.Edit9);
    clock->addWidget(c.Button17, 1);
    // One column of equally wide buttons, at the left of whatever width the panel gets.
    auto* send = new QVBoxLayout;
    compact(send, 0, 0, 0, 0, 2);
    send->addWidget(c.Label14);
    // Added without an alignment, the buttons fill the column, whose width is that of its widest
    // entry; this makes them equal. The list gives their order from top to bottom.
    for (QPushButton* b : {c.Button12, c.Button13, c.Button14, c.Button16, c.Button15})
        send->addWidget(b);
    send->addLayout(clock);
    send->addStretch(1);
    auto* column = new QHBoxLayout(c.Panel13);
    compact(column, 4, 4, 4, 4, 0);
    column->addLayout(send);
    // Takes the width left over beside the column, so widening the panel with the splitter does
    // not widen the buttons.
    column->addStretch(1);

    // The inner splitter is made first because the outer one takes it as its second pane.
    c.Splitter4 = make::splitter(QStringLiteral("Splitter4"), Qt::Horizontal, c.Panel11, c.Panel13, 270, 160, this);
    c.Splitter5 = make::splitter(QStringLiteral("Splitter5"), Qt::Horizontal, c.Panel9, c.Splitter4, 210, 433, this);
    return c.Splitter5;
}
