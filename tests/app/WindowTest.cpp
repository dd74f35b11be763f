// The main window as built: every control under its name with its designed text and
// state, the page toggle, the file panel's width limits, the strip over every page, the
// status bar panels, the timers and the wait dialog.
#include "StationStart.h"

#include "app/BalloonHint.h"
#include "app/DirectoryTree.h"
#include "app/FileList.h"
#include "app/FilePanel.h"
#include "app/FileStrip.h"
#include "app/ImageList.h"
#include "app/IntervalTimer.h"
#include "app/LabeledEdit.h"
#include "app/LineMemo.h"
#include "app/PressButton.h"
#include "app/MainStatusBar.h"
#include "app/StringGrid.h"
#include "app/TForm1.h"
#include "app/TForm2.h"
#include "app/UpDown.h"
#include "controller/ControllerLink.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include "support/QtTestApp.h"

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <utility>
#include "support/Controls.h"

namespace {


// Opens the main window from a settings file of known values and checks it against its design:
// texts, states, geometry, painting, timers and the links between controls. The fixture makes a
// fresh window for a test, and the test reaches the controls by object name. Tests of visibility,
// sizes and painting show the window and run events first, because those things settle only then.
// Some tests build a single control by itself to pin down its own rules. The application object
// environment is registered here during static initialisation, and gtest sets it up before the
// first test.
[[maybe_unused]] auto* const qtApp = ::testing::AddGlobalTestEnvironment(new QtTestApp<QApplication>);

// Holds the start directory with its settings file and the window opened from it. Members are
// destroyed in reverse order of declaration, so the window goes before the station it was opened
// from. Keep form declared after station.
class WindowTest : public ::testing::Test {
protected:
    // Every start reads the settings file of its start directory; this one holds the
    // designed values, so that the window shows itself as built.
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so a test does not run with an
        // empty form pointer.
        ASSERT_TRUE(station.valid());
        settings::ProgramSettings s = StationStart::quiet(station.path);
        s.portName = "com3";
        s.measurementFileName = "PlikPomiarow";
        s.intervalSeconds = 1; // "00:01" in minutes and seconds
        s.checkSensorConnection = s.rememberEditor = s.blockZeroing = false;
        // No format is chosen. ComboBox4 is expected at index -1 in
        // ListsAndGridsHoldTheirDesignedItems, and shownText() then reads its placeholder instead
        // of an entry.
        s.timeFormat = -1;
        // The file has to be written before open(), because the window takes its values from it
        // while it starts. Written later, it would leave the controls unchanged.
        ASSERT_TRUE(station.writeSettings(s));
        form = station.open();
    }

    StationStart station;

    // Needed before looking at visibility, final sizes or painting. The platform may expose the
    // window some time after show(), so this waits for that first, and then runs the events which
    // the exposure has posted.
    void showAndSettle()
    {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QApplication::processEvents();
    }

    // Objects of that name under the window, leaving out the wait dialog's own.
    QList<QObject*> named(const QString& name) const
    {
        // The search goes through all descendants, and by QObject rather than QWidget, so that
        // timers, image lists and other objects without a surface are found as well.
        QList<QObject*> found;
        for (QObject* o : form->findChildren<QObject*>(name)) {
            // The wait dialog is a child of the window, so the search reaches into it, and it has
            // a Label1 of its own just as the window has. Without this filter that name would be
            // found twice. The second condition leaves out the dialog itself.
            if (!inWaitDialog(o, *form) && o->objectName() != QStringLiteral("TForm2"))
                found << o;
        }
        return found;
    }

    // Gives null in three cases: the name is missing, it occurs more than once, or the object is
    // no widget. One check for null in the caller covers them all. The window keeps ownership of
    // what is returned.
    QWidget* widget(const char* name) const
    {
        const QList<QObject*> found = named(QString::fromLatin1(name));
        return found.size() == 1 ? qobject_cast<QWidget*>(found.first()) : nullptr;
    }

    // Filled by SetUp() and owned by the fixture. Closing the window only hides it, so a test may
    // still ask it questions afterwards.
    std::unique_ptr<TForm1> form;
};

// The text a control shows: caption, text, title, or a combo box's own text.
QString shownText(const QWidget* w)
{
    // The first kind that matches decides. Check boxes, radio buttons, push buttons and tool
    // buttons are all QAbstractButton and end here.
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    // A LabeledEdit is a line edit too and gives its typed text here; its caption sits in a
    // separate label, EditLabel, which LabeledEditsCarryTheirCaptions checks.
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    // A combo box that cannot be edited and has no entry chosen paints its placeholder, while
    // currentText() would be empty. ComboBox4 at index -1 therefore counts as showing "Format Data
    // Godzina".
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return !c->isEditable() && c->currentIndex() < 0 ? c->placeholderText() : c->currentText();
    if (auto* t = qobject_cast<const QTimeEdit*>(w))
        return t->text();
    // Any other kind has no text of its own here, which agrees with the empty string the table
    // gives for UpDown3.
    return {};
}

// Each control is found by its name, once under the window (the wait dialog's own
// controls aside), and is of its kind (control() throws otherwise).
TEST_F(WindowTest, EveryControlCarriesItsNameOnceAndIsOfItsKind)
{
    // The lookups run while this table is being built, so a missing control or one of the wrong
    // kind ends the test before the loop starts. The pointers are kept as QObject so that widgets,
    // timers, image lists and file dialogs fit into one table.
    const std::pair<const char*, QObject*> controls[] = {
        {"Panel7", control<QWidget>(*form, "Panel7")}, {"Splitter1", control<QSplitter>(*form, "Splitter1")}, {"PageControl1", control<QTabWidget>(*form, "PageControl1")},
        {"StatusBar", control<MainStatusBar>(*form, "StatusBar")},
        {"ToolBar1", control<QToolBar>(*form, "ToolBar1")}, {"ToolButton1", control<QToolButton>(*form, "ToolButton1")}, {"ToolButton3", control<QToolButton>(*form, "ToolButton3")},
        {"ToolButton6", control<QToolButton>(*form, "ToolButton6")}, {"ToolButton18", control<QWidget>(*form, "ToolButton18")}, {"ToolButton2", control<QWidget>(*form, "ToolButton2")},
        {"ToolButton4", control<QWidget>(*form, "ToolButton4")}, {"ToolButton23", control<QWidget>(*form, "ToolButton23")},
        {"DriveComboBox1", control<QComboBox>(*form, "DriveComboBox1")}, {"DirectoryListBox1", control<DirectoryTree>(*form, "DirectoryListBox1")},
        {"Splitter2", control<QSplitter>(*form, "Splitter2")}, {"FileListBox1", control<FileList>(*form, "FileListBox1")},
        {"CheckBox1", control<QCheckBox>(*form, "CheckBox1")}, {"Edit2", control<QLineEdit>(*form, "Edit2")}, {"Edit4", control<QLineEdit>(*form, "Edit4")}, {"Edit7", control<QLineEdit>(*form, "Edit7")},
        {"Edit1", control<QLineEdit>(*form, "Edit1")}, {"UpDown1", control<UpDown>(*form, "UpDown1")}, {"DateTimePicker1", control<QTimeEdit>(*form, "DateTimePicker1")},
        {"BitBtn1", control<QPushButton>(*form, "BitBtn1")},
        {"TabSheet1", control<QWidget>(*form, "TabSheet1")}, {"Panel5", control<QWidget>(*form, "Panel5")}, {"Label3", control<QLabel>(*form, "Label3")},
        {"GroupBox1", control<QGroupBox>(*form, "GroupBox1")}, {"ComboBox1", control<QComboBox>(*form, "ComboBox1")}, {"Label2", control<QLabel>(*form, "Label2")},
        {"LabeledEdit1", control<LabeledEdit>(*form, "LabeledEdit1")}, {"CheckBox3", control<QCheckBox>(*form, "CheckBox3")}, {"GroupBox2", control<QGroupBox>(*form, "GroupBox2")},
        {"LabeledEdit3", control<LabeledEdit>(*form, "LabeledEdit3")}, {"LabeledEdit4", control<LabeledEdit>(*form, "LabeledEdit4")}, {"Edit6", control<QLineEdit>(*form, "Edit6")},
        {"LabeledEdit11", control<LabeledEdit>(*form, "LabeledEdit11")}, {"LabeledEdit10", control<LabeledEdit>(*form, "LabeledEdit10")},
        {"CheckBox6", control<QCheckBox>(*form, "CheckBox6")}, {"CheckBox4", control<QCheckBox>(*form, "CheckBox4")}, {"GroupBox3", control<QGroupBox>(*form, "GroupBox3")},
        {"Label6", control<QLabel>(*form, "Label6")}, {"Edit5", control<QLineEdit>(*form, "Edit5")}, {"UpDown2", control<UpDown>(*form, "UpDown2")},
        {"ComboBox4", control<QComboBox>(*form, "ComboBox4")}, {"Label1", control<QLabel>(*form, "Label1")}, {"CheckBox5", control<QCheckBox>(*form, "CheckBox5")},
        {"CheckBox7", control<QCheckBox>(*form, "CheckBox7")}, {"CheckBox8", control<QCheckBox>(*form, "CheckBox8")}, {"LabeledEdit2", control<LabeledEdit>(*form, "LabeledEdit2")},
        {"Button6", control<QPushButton>(*form, "Button6")}, {"Button3", control<QPushButton>(*form, "Button3")}, {"Button7", control<QPushButton>(*form, "Button7")},
        {"Splitter5", control<QSplitter>(*form, "Splitter5")}, {"Splitter4", control<QSplitter>(*form, "Splitter4")}, {"Panel9", control<QWidget>(*form, "Panel9")},
        {"Panel25", control<QWidget>(*form, "Panel25")}, {"Button1", control<QPushButton>(*form, "Button1")}, {"FileListBox2", control<FileList>(*form, "FileListBox2")},
        {"Panel11", control<QWidget>(*form, "Panel11")}, {"PageControl2", control<QTabWidget>(*form, "PageControl2")}, {"TabSheet5", control<QWidget>(*form, "TabSheet5")},
        {"TabSheet6", control<QWidget>(*form, "TabSheet6")}, {"LabeledEdit5", control<LabeledEdit>(*form, "LabeledEdit5")}, {"LabeledEdit6", control<LabeledEdit>(*form, "LabeledEdit6")},
        {"LabeledEdit7", control<LabeledEdit>(*form, "LabeledEdit7")}, {"LabeledEdit9", control<LabeledEdit>(*form, "LabeledEdit9")},
        {"LabeledEdit8", control<LabeledEdit>(*form, "LabeledEdit8")}, {"Label12", control<QLabel>(*form, "Label12")}, {"RadioButton1", control<QRadioButton>(*form, "RadioButton1")},
        {"RadioButton2", control<QRadioButton>(*form, "RadioButton2")}, {"UpDown4", control<UpDown>(*form, "UpDown4")}, {"Label5", control<QLabel>(*form, "Label5")},
        {"Label7", control<QLabel>(*form, "Label7")}, {"StringGrid2", control<StringGrid>(*form, "StringGrid2")}, {"Panel13", control<QWidget>(*form, "Panel13")},
        {"Label14", control<QLabel>(*form, "Label14")}, {"Button12", control<QPushButton>(*form, "Button12")}, {"Button13", control<QPushButton>(*form, "Button13")},
        {"Button14", control<QPushButton>(*form, "Button14")}, {"Button16", control<QPushButton>(*form, "Button16")}, {"Button15", control<QPushButton>(*form, "Button15")},
        {"Edit9", control<QLineEdit>(*form, "Edit9")}, {"Button17", control<QPushButton>(*form, "Button17")},
        {"TabSheet2", control<QWidget>(*form, "TabSheet2")}, {"Panel1", control<QWidget>(*form, "Panel1")}, {"Panel4", control<QWidget>(*form, "Panel4")},
        {"Label13", control<QLabel>(*form, "Label13")}, {"Edit8", control<QLineEdit>(*form, "Edit8")}, {"Splitter3", control<QSplitter>(*form, "Splitter3")},
        {"Panel2", control<QWidget>(*form, "Panel2")}, {"Panel3", control<QWidget>(*form, "Panel3")}, {"Label11", control<QLabel>(*form, "Label11")},
        {"StringGrid1", control<StringGrid>(*form, "StringGrid1")}, {"Label10", control<QLabel>(*form, "Label10")}, {"Memo1", control<LineMemo>(*form, "Memo1")},
        {"Panel6", control<QWidget>(*form, "Panel6")}, {"ToolBar2", control<QToolBar>(*form, "ToolBar2")}, {"ToolButton21", control<PressButton>(*form, "ToolButton21")},
        {"ToolButton14", control<QToolButton>(*form, "ToolButton14")}, {"ToolButton10", control<QToolButton>(*form, "ToolButton10")},
        {"ToolButton17", control<PressButton>(*form, "ToolButton17")}, {"ToolButton12", control<QToolButton>(*form, "ToolButton12")}, {"Edit3", control<QLineEdit>(*form, "Edit3")},
        {"UpDown3", control<UpDown>(*form, "UpDown3")}, {"ToolButton8", control<QToolButton>(*form, "ToolButton8")}, {"ToolButton7", control<QToolButton>(*form, "ToolButton7")},
        {"ToolButton24", control<QToolButton>(*form, "ToolButton24")}, {"channelGrid", control<StringGrid>(*form, "channelGrid")}, {"Memo2", control<LineMemo>(*form, "Memo2")},
        {"TabSheet3", control<QWidget>(*form, "TabSheet3")}, {"Panel8", control<QWidget>(*form, "Panel8")}, {"ComboBox3", control<QComboBox>(*form, "ComboBox3")},
        {"Button8", control<QPushButton>(*form, "Button8")}, {"Button9", control<QPushButton>(*form, "Button9")}, {"Label4", control<QLabel>(*form, "Label4")},
        {"ComboBox2", control<QComboBox>(*form, "ComboBox2")}, {"Button4", control<QPushButton>(*form, "Button4")}, {"Button11", control<QPushButton>(*form, "Button11")},
        {"Button10", control<QPushButton>(*form, "Button10")}, {"CheckBox2", control<QCheckBox>(*form, "CheckBox2")}, {"Label8", control<QLabel>(*form, "Label8")},
        {"Label9", control<QLabel>(*form, "Label9")}, {"Memo4", control<LineMemo>(*form, "Memo4")},
        {"TabSheet4", control<QWidget>(*form, "TabSheet4")}, {"Panel10", control<QWidget>(*form, "Panel10")}, {"Button5", control<QPushButton>(*form, "Button5")},
        {"Button2", control<QPushButton>(*form, "Button2")}, {"WebBrowser1", control<QWebEngineView>(*form, "WebBrowser1")},
        {"BalloonHint1", control<BalloonHint>(*form, "BalloonHint1")}, {"Timer1", control<IntervalTimer>(*form, "Timer1")}, {"Timer2", control<IntervalTimer>(*form, "Timer2")},
        {"Timer3", control<IntervalTimer>(*form, "Timer3")}, {"ImageList1", control<ImageList>(*form, "ImageList1")}, {"ImageList2", control<ImageList>(*form, "ImageList2")},
        {"OpenDialog1", control<QFileDialog>(*form, "OpenDialog1")}, {"SaveDialog1", control<QFileDialog>(*form, "SaveDialog1")},
    };
    // Inside this loop the name control means the pointer from the table and hides the function
    // template control(), so no lookup by that function can be written here.
    for (const auto& [name, control] : controls) {
        SCOPED_TRACE(name);
        const QList<QObject*> found = named(QString::fromLatin1(name));
        // A fatal check, because first() on an empty list is not allowed. The next line then makes
        // sure that both ways of looking up a name end at the same object.
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.first(), control);
    }
    EXPECT_EQ(form->objectName(), QStringLiteral("TForm1"));
    // As a child the dialog is deleted together with the window. It is also the reason why named()
    // has to leave the dialog's controls out.
    EXPECT_EQ(control<TForm2>(*form, "TForm2")->parent(), form.get());
}

TEST_F(WindowTest, ControlsShowTheirDesignedTextsHintsAndStates)
{
    // The values are bits and can be combined. On and Off are separate so that Plain says nothing
    // about a check mark. CheckBox4 has Off | Disabled, 2 + 4 = 6: it must be unchecked and
    // greyed, and since the bit 8 is missing, it must not be hidden.
    enum State { Plain = 0, On = 1, Off = 2, Disabled = 4, Hidden = 8, ReadOnly = 16 };
    struct Case {
        const char* name;
        const char* text;
        int state = Plain;
        const char* hint = nullptr;
    };
    // Texts are compared character by character, with their blanks, dots, ampersands and spelling,
    // so a correction in the window needs the same change here. The strings are read as UTF-8.
    const Case cases[] = {
        {"CheckBox1", "Zapisuj do pliku:", On, "Wyświetlaj każdy pomiar i zapisz do pliku co ustawiony pomiar."},
        {"Edit2", "PlikPomiarow", Plain, "Nazwa pliku do którego zapisują się pomiary."},
        {"Edit4", "co", ReadOnly},
        {"Edit7", "pomiar.           Częstość pomiaru:", ReadOnly},
        {"Edit1", "1", ReadOnly},
        {"DateTimePicker1", "00:01", Plain, "Częstość odczytu pomiarów.."},
        {"BitBtn1", "&Zamknij.", Plain, "Zamknij program"},
        {"GroupBox1", " Regulator: "},
        {"ComboBox1", "com3"},
        {"Label2", "Port szeregowy USB/COM"},
        {"LabeledEdit1", "1224", Disabled},
        {"CheckBox3", "Włącz po uruchomieniu.", Off},
        {"GroupBox2", "   Czujnik NCDT2300: "},
        {"LabeledEdit4", "id=\"Data_Abstand_1\""},
        {"Edit6", ">"},
        {"LabeledEdit11", "3"},
        {"LabeledEdit10", "<font"},
        {"CheckBox6", "Włącz po uruchomieniu:", Off},
        {"CheckBox4", "Sprawdzaj podłączenie czujnika: ", Off | Disabled},
        {"GroupBox3", " Pomiary "},
        {"Label6", "Maksymalna ilość lini:"},
        {"Edit5", "100"},
        {"ComboBox4", "Format Data Godzina"},
        {"Label1", "Pierwsza kolumna."},
        {"CheckBox5", "Pamiętaj treść edytora:", Off},
        {"CheckBox7", "Blokuj zerowanie czujników.", Off},
        {"CheckBox8", "Dąłączaj wartość zadaną.", Off, "Dąłączaj do pomiarów bieżącą wartość zadaną."},
        {"LabeledEdit2", ""},
        {"Button6", "Przeglądarka."},
        {"Button3", "Serwis.."},
        {"Button7", "Domyślne parametry.", Plain, "Ustawienia domyślne."},
        {"Panel25Caption", "   Regulacja:"},
        {"Button1", "Zapisz do pliku."},
        {"Label12", "Przy wysyłaniu programu regulacji wysyłaj:"},
        {"RadioButton1", "Temperaturę regulacji."},
        {"RadioButton2", "Program."},
        {"Label5", "Źródło:"},
        {"Label7", "Ostanio ustawione.."},
        {"Label14", "Wyślij do systemu:"},
        {"Button12", "Parametry i prog./temp."},
        {"Button13", "Parametry."},
        {"Button14", "Program/Temperaturę."},
        {"Button16", "SPRAWDŹ  PROGRAM."},
        {"Button15", "Zapamiętaj parametry."},
        {"Edit9", "00:00:00"},
        {"Button17", "Czas.."},
        {"Label13", "Nazwa pliku pomiarów.."},
        {"Edit8", "*.dan;*.txt;*.;", Hidden, "Nazwa pliku do którego zapisują się pomiary."},
        {"Label11", "Pomiary regulatora:"},
        {"Label10", "Parametry systemu:"},
        // Start-up applies the zeroing rule: with the sensor off there is nothing to zero.
        {"ToolButton21", "", Off | Disabled, "Zeruj czujnik odległości."},
        {"ToolButton14", "", Plain, "Czyść edytor."},
        {"ToolButton10", "", Plain, "Stop pomiarów."},
        {"ToolButton17", "", Off, "Start pomiarów."},
        {"ToolButton12", "", Plain, "Pomiar."},
        {"Edit3", "20", Plain, "Temperatura regulacji."},
        {"UpDown3", "", Plain, "Ustaw temperaturę regulacji."},
        {"ToolButton8", "", Plain, "Wyślij temperaturę regulacji."},
        {"ToolButton7", "", Plain, "Wyślij program regulacji."},
        {"ToolButton24", "STOP", Plain, "Stop regulacji."},
        {"ComboBox3", "Dodaj..", Hidden},
        {"Button8", "Dodaj", Hidden},
        {"Button9", "Testuj", Hidden},
        {"Label4", "...."},
        {"ComboBox2", "  &"},
        {"Button4", "Wyslij", Plain, "Wyślij ustawienia do systemu KX350"},
        {"Button11", "Kasuj."},
        {"Button10", "Sprawdź konfiguracje."},
        {"CheckBox2", "Wyświetl transmisję.", Off},
        {"Label8", "Ostatnia transmisja: "},
        {"Label9", "..."},
        {"Button5", "Start"},
        {"Button2", "Pomiar"},
    };
    showAndSettle(); // tool bars show their buttons only when shown themselves
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* w = widget(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(shownText(w), QString::fromUtf8(c.text));
        // A case without a hint expects an empty tool tip, so a hint that turns up on such a
        // control fails the test as well.
        EXPECT_EQ(w->toolTip(), QString::fromUtf8(c.hint ? c.hint : ""));
        EXPECT_EQ(w->isEnabled(), !(c.state & Disabled));
        // isHidden() is true of a control that is hidden itself, not of one that merely sits on a
        // page that is not in front. With isVisible() the controls of the other pages would all
        // look hidden.
        EXPECT_EQ(w->isHidden(), bool(c.state & Hidden));
        if (c.state & (On | Off)) {
            // A row marked On or Off must name a button of some kind; otherwise the fatal check
            // below ends the test before the pointer is used.
            auto* b = qobject_cast<QAbstractButton*>(w);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->isChecked(), bool(c.state & On));
        }
        // This runs for every line edit in the table, not only for those marked ReadOnly, so an
        // edit without the mark must accept typing.
        if (auto* e = qobject_cast<QLineEdit*>(w))
            EXPECT_EQ(e->isReadOnly(), bool(c.state & ReadOnly));
    }
    // The hidden label holds the measurement directory, the directory tree's at first.
    EXPECT_TRUE(control<QLabel>(*form, "Label3")->isHidden());
    // The two are linked during start-up already, without a click in the tree.
    // FileBrowserControlsAreLinked follows the same link when the directory changes.
    EXPECT_EQ(control<QLabel>(*form, "Label3")->text(), control<DirectoryTree>(*form, "DirectoryListBox1")->directory());
    // The designed caption, after the (empty) user name and four blanks.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("    KELVARIO  2015"));
    EXPECT_FALSE(form->windowIcon().isNull());
    // alignment() holds horizontal and vertical flags together. The mask keeps the horizontal
    // part, or the vertical centring would make the comparison fail.
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit1")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(control<LabeledEdit>(*form, "LabeledEdit2")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(control<QLineEdit>(*form, "Edit3")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(control<QLineEdit>(*form, "Edit9")->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // With minutes first, the single second from the settings file reads as "00:01" in the table
    // above.
    EXPECT_EQ(control<QTimeEdit>(*form, "DateTimePicker1")->displayFormat(), QStringLiteral("mm:ss"));
    EXPECT_TRUE(control<LineMemo>(*form, "Memo2")->isReadOnly());
    EXPECT_EQ(control<LineMemo>(*form, "Memo2")->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(control<LineMemo>(*form, "Memo4")->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(control<LineMemo>(*form, "Memo1")->lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST_F(WindowTest, LabeledEditsCarryTheirCaptions)
{
    // The blanks at the start and the end of the captions belong to the design and are compared
    // too.
    const std::pair<LabeledEdit*, const char*> cases[] = {
        {control<LabeledEdit>(*form, "LabeledEdit1"), "       Numer port TCP/IP"},
        {control<LabeledEdit>(*form, "LabeledEdit2"), "Użytkownik."},
        {control<LabeledEdit>(*form, "LabeledEdit3"), "Adres IP czujnika."},
        {control<LabeledEdit>(*form, "LabeledEdit4"), "Znacznik główny/szczególny pomiaru:"},
        {control<LabeledEdit>(*form, "LabeledEdit11"), "Przecinek:"},
        {control<LabeledEdit>(*form, "LabeledEdit10"), "Znacznik błędu:   "},
        {control<LabeledEdit>(*form, "LabeledEdit5"), "Stała proporcjonalności: "},
        {control<LabeledEdit>(*form, "LabeledEdit6"), "Stała całkowania: "},
        {control<LabeledEdit>(*form, "LabeledEdit7"), "Stała różniczkowania: "},
        {control<LabeledEdit>(*form, "LabeledEdit9"), "Dolne ograniczenie temperatury:"},
        {control<LabeledEdit>(*form, "LabeledEdit8"), "Górne ograniczenie temperatury:"},
    };
    for (const auto& [edit, caption] : cases) {
        SCOPED_TRACE(caption);
        EXPECT_EQ(edit->EditLabel->text(), QString::fromUtf8(caption));
        // The caption follows the state of its edit. LabeledEdit1 is disabled after start-up, so
        // its caption has to be greyed with it, while the other captions stay enabled with theirs.
        EXPECT_EQ(edit->EditLabel->isEnabled(), edit->isEnabled());
    }
    // Only the end of the text is compared, so the address in front of it is left open.
    EXPECT_TRUE(control<LabeledEdit>(*form, "LabeledEdit3")->text().endsWith(QStringLiteral("/meas.html?idx=0")));
}

TEST_F(WindowTest, ListsAndGridsHoldTheirDesignedItems)
{
    QStringList ports;
    for (int i = 0; i < control<QComboBox>(*form, "ComboBox1")->count(); ++i)
        ports << control<QComboBox>(*form, "ComboBox1")->itemText(i);
    // The designed items first; the serial ports this machine has follow them.
    EXPECT_EQ(ports.mid(0, 10), (QStringList{"com1", "com2", "com3", "com4", "com5", "com6", "com7", "com8", "com9", ""}));
    // On a machine without serial ports mid(10) is empty and there is nothing to check. A port
    // that was found is a device path beginning with a slash, or a name beginning with COM in
    // capitals. The comparison heeds case, so a designed entry such as com1 that slipped in here
    // would fail.
    for (const QString& port : ports.mid(10))
        EXPECT_TRUE(port.startsWith(QLatin1Char('/')) || port.startsWith(QStringLiteral("COM"))) << port.toStdString();
    EXPECT_TRUE(control<QComboBox>(*form, "ComboBox1")->isEditable());

    QStringList formats;
    for (int i = 0; i < control<QComboBox>(*form, "ComboBox4")->count(); ++i)
        formats << control<QComboBox>(*form, "ComboBox4")->itemText(i);
    EXPECT_EQ(formats, (QStringList{"System", "hh:mm", "hh:mm:ss", "yyyy-mm-dd hh:mm", "yyyy-mm-dd hh:mm:ss",
                                    "Start hh:mm", "Start hh:mm:ss"}));
    EXPECT_EQ(control<QComboBox>(*form, "ComboBox4")->currentIndex(), -1);

    EXPECT_TRUE(control<QComboBox>(*form, "ComboBox2")->isEditable());
    // Fatal, because itemText() gives an empty string for an index that does not exist, and the
    // lines below would then report misleading differences.
    ASSERT_EQ(control<QComboBox>(*form, "ComboBox2")->count(), 18);
    EXPECT_EQ(control<QComboBox>(*form, "ComboBox2")->maxVisibleItems(), 15);
    EXPECT_EQ(control<QComboBox>(*form, "ComboBox2")->itemText(0), QStringLiteral("?B_U &"));
    EXPECT_EQ(control<QComboBox>(*form, "ComboBox2")->itemText(2), QStringLiteral("CTRL 2  00:00:00 20  00:30:00 300 &"));
    EXPECT_EQ(control<QComboBox>(*form, "ComboBox2")->itemText(7), QStringLiteral("k1 S_C 0.0  k2 S_C 0.0  k3 S_C 0.0  K4 S_C 0.0 &"));
    EXPECT_EQ(control<QComboBox>(*form, "ComboBox2")->itemText(17), QStringLiteral("SAVEP &"));
    // Every entry ends with a blank and an ampersand, so a new command added to the list has to
    // end that way as well.
    for (int i = 0; i < control<QComboBox>(*form, "ComboBox2")->count(); ++i)
        EXPECT_TRUE(control<QComboBox>(*form, "ComboBox2")->itemText(i).endsWith(QStringLiteral(" &"))) << i;
    ASSERT_EQ(control<QComboBox>(*form, "ComboBox3")->count(), 3);
    EXPECT_TRUE(control<QComboBox>(*form, "ComboBox3")->itemText(0).startsWith(QStringLiteral("WS72L4N7609  00:01:12 L1 -2.34")));

    EXPECT_EQ(control<StringGrid>(*form, "StringGrid1")->columnCount(), 2);
    EXPECT_EQ(control<StringGrid>(*form, "StringGrid1")->rowCount(), 6);
    EXPECT_EQ(control<StringGrid>(*form, "StringGrid2")->columnCount(), 3);
    EXPECT_EQ(control<StringGrid>(*form, "StringGrid2")->rowCount(), 2);
    // The program grid can be edited by the operator, which is why it asks for cell masks;
    // StringGrid1 only displays.
    EXPECT_NE(control<StringGrid>(*form, "StringGrid2")->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(control<StringGrid>(*form, "StringGrid1")->editTriggers(), QAbstractItemView::NoEditTriggers);

    ASSERT_EQ(control<StringGrid>(*form, "channelGrid")->columnCount(), 6);
    ASSERT_EQ(control<StringGrid>(*form, "channelGrid")->rowCount(), 4);
    // cell() takes the column first and then the row. The headings stand in rows 0 and 2, six to a
    // row: column 0 has L1 and L7, column 5 has L6 and L12. Rows 1 and 3 are not looked at here.
    for (int column = 0; column < 6; ++column) {
        EXPECT_EQ(control<StringGrid>(*form, "channelGrid")->cell(column, 0), QStringLiteral("L%1").arg(column + 1));
        EXPECT_EQ(control<StringGrid>(*form, "channelGrid")->cell(column, 2), QStringLiteral("L%1").arg(column + 7));
    }

    const QStringList pages = {"Ustawienia", "Pomiary.", "Serwis", "Przeglądarka."};
    ASSERT_EQ(control<QTabWidget>(*form, "PageControl1")->count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(control<QTabWidget>(*form, "PageControl1")->tabText(i), pages[i]);
    EXPECT_EQ(control<QTabWidget>(*form, "PageControl1")->widget(0), control<QWidget>(*form, "TabSheet1"));
    EXPECT_EQ(control<QTabWidget>(*form, "PageControl1")->widget(3), control<QWidget>(*form, "TabSheet4"));
    ASSERT_EQ(control<QTabWidget>(*form, "PageControl2")->count(), 2);
    EXPECT_EQ(control<QTabWidget>(*form, "PageControl2")->tabText(0), QStringLiteral("Parametry regulacji:"));
    EXPECT_EQ(control<QTabWidget>(*form, "PageControl2")->tabText(1), QStringLiteral("Program regulacji:"));
    // The window opens with the second of the two tabs in front, although the first one has index
    // 0.
    EXPECT_EQ(control<QTabWidget>(*form, "PageControl2")->currentWidget(), control<QWidget>(*form, "TabSheet6"));
}

// Takes each bound pair through one sequence of clicks, typed text and direct settings. A step
// starts from the position the step before has left, so steps cannot be moved or dropped without
// working out the later values again.
TEST_F(WindowTest, EditAndUpDownPairsAreBound)
{
    struct Case {
        UpDown* upDown;
        QLineEdit* edit;
        // start is the position right after start-up, before anything has been clicked.
        int min, max, step, start;
    };
    const Case cases[] = {
        {control<UpDown>(*form, "UpDown1"), control<QLineEdit>(*form, "Edit1"), 1, 100, 1, 1},
        {control<UpDown>(*form, "UpDown2"), control<QLineEdit>(*form, "Edit5"), 1, 9999, 10, 100},
        {control<UpDown>(*form, "UpDown3"), control<QLineEdit>(*form, "Edit3"), 20, 1000, 1, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.upDown->objectName().toStdString());
        // The link to the edit is what makes the later checks work: the text of the edit and the
        // position of the arrows are read as one value.
        EXPECT_EQ(c.upDown->associate(), c.edit);
        EXPECT_EQ(c.upDown->minimum(), c.min);
        EXPECT_EQ(c.upDown->maximum(), c.max);
        EXPECT_EQ(c.upDown->stepSize(), c.step);
        EXPECT_EQ(c.upDown->position(), c.start);

        // One click moves by the step of the pair and writes the result into the edit: UpDown1
        // goes from 1 to 2, UpDown2 from 100 to 110, UpDown3 from 20 to 21.
        QTest::mouseClick(c.upDown->upButton(), Qt::LeftButton);
        EXPECT_EQ(c.edit->text(), QString::number(c.start + c.step));
        // What stands in the edit is the position the arrows step from.
        c.edit->setText(QString::number(c.max - 1));
        EXPECT_EQ(c.upDown->position(), c.max - 1);
        // A step that would pass the maximum lands on it, and a further step stays there. UpDown1
        // goes 99, 100, 100. UpDown2 has a step of 10, so 9998 would become 10008 and is held at
        // 9999.
        c.upDown->step(UpDown::Up);
        c.upDown->step(UpDown::Up);
        EXPECT_EQ(c.edit->text(), QString::number(c.max));
        // Text that is no number in range leaves the last position.
        c.edit->setText(QStringLiteral("abc"));
        // The position is still the maximum reached by the two steps before, not 0 and not the
        // minimum.
        EXPECT_EQ(c.upDown->position(), c.max);
        // A position set by the program is held in range in the same way as a step: UpDown3 is
        // asked for 15 and takes its minimum, 20.
        c.upDown->setPosition(c.min - 5);
        EXPECT_EQ(c.edit->text(), QString::number(c.min));
        c.upDown->step(UpDown::Down);
        EXPECT_EQ(c.edit->text(), QString::number(c.min));
    }
    // The spinner of the program grid stands alone and reports its clicks.
    EXPECT_EQ(control<UpDown>(*form, "UpDown4")->associate(), nullptr);
    EXPECT_EQ(control<UpDown>(*form, "UpDown4")->minimum(), 1);
    EXPECT_EQ(control<UpDown>(*form, "UpDown4")->maximum(), 11);
    EXPECT_EQ(control<UpDown>(*form, "UpDown4")->position(), 2);
    // The spy has to be connected before the click, since it records only signals sent after it
    // was made.
    QSignalSpy clicks(control<UpDown>(*form, "UpDown4"), &UpDown::clicked);
    QTest::mouseClick(control<UpDown>(*form, "UpDown4")->downButton(), Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    // Without an edit the position is kept by the spinner itself, and one click down takes it from
    // 2 to its minimum, 1.
    EXPECT_EQ(control<UpDown>(*form, "UpDown4")->position(), 1);
}

// Hiding a tab is not the same as removing its page. The pages keep their indexes 0 to 3, so the
// page constants of TForm1 hold whether the service and browser tabs are shown or not.
TEST_F(WindowTest, StartsOnTheMeasurementPageWithServiceAndBrowserTabsHidden)
{
    EXPECT_EQ(control<QTabWidget>(*form, "PageControl1")->currentIndex(), TForm1::measurementPageIndex);
    EXPECT_TRUE(control<QTabWidget>(*form, "PageControl1")->isTabVisible(0));
    EXPECT_TRUE(control<QTabWidget>(*form, "PageControl1")->isTabVisible(1));
    EXPECT_FALSE(control<QTabWidget>(*form, "PageControl1")->isTabVisible(2));
    EXPECT_FALSE(control<QTabWidget>(*form, "PageControl1")->isTabVisible(3));
    // Hidden tabs keep their pages.
    EXPECT_EQ(control<QTabWidget>(*form, "PageControl1")->indexOf(control<QWidget>(*form, "TabSheet3")), 2);
    EXPECT_EQ(control<QTabWidget>(*form, "PageControl1")->indexOf(control<QWidget>(*form, "TabSheet4")), 3);
}

// One and the same handler shows the service tab and hides it again, so this test goes through
// both halves from two different starting pages.
TEST_F(WindowTest, ServiceButtonTogglesTheServiceTab)
{
    showAndSettle();
    struct Case {
        int from;
        // Both cases end on the measurement page. Coming from the settings page, the window does
        // not return there when the service tab is hidden.
        int afterHiding;
    };
    // Hiding the shown service tab brings up the page whose tab takes its place.
    for (const Case c : {Case{TForm1::settingsPageIndex, TForm1::measurementPageIndex},
                         Case{TForm1::measurementPageIndex, TForm1::measurementPageIndex}}) {
        SCOPED_TRACE(c.from);
        control<QTabWidget>(*form, "PageControl1")->setCurrentIndex(c.from);
        // A marker line in the memo of the service page. If it is still there after the tab was
        // hidden, the page was kept and not built again. On the second round an older marker is
        // there too, which is why the last line is read.
        control<LineMemo>(*form, "Memo4")->addLine(QStringLiteral("kept"));

        QTest::mouseClick(control<QPushButton>(*form, "Button3"), Qt::LeftButton);
        EXPECT_TRUE(control<QTabWidget>(*form, "PageControl1")->isTabVisible(TForm1::servicePageIndex));
        EXPECT_EQ(control<QTabWidget>(*form, "PageControl1")->currentWidget(), control<QWidget>(*form, "TabSheet3"));
        EXPECT_TRUE(control<QWidget>(*form, "TabSheet3")->isVisible());

        // The second change calls the slot directly instead of clicking, while the service page is
        // in front.
        form->Button3Click();
        EXPECT_FALSE(control<QTabWidget>(*form, "PageControl1")->isTabVisible(TForm1::servicePageIndex));
        EXPECT_EQ(control<QTabWidget>(*form, "PageControl1")->currentIndex(), c.afterHiding);
        EXPECT_EQ(control<LineMemo>(*form, "Memo4")->lines().last(), QStringLiteral("kept"));
    }
}

TEST_F(WindowTest, FilePanelStaysBetween50And260PixelsWide)
{
    showAndSettle();
    EXPECT_EQ(control<QWidget>(*form, "Panel7")->width(), 193);
    // Sizes asked for below add up to this total, so the splitter can give them as they are. With
    // another sum it would share out the difference and the expected widths would no longer follow
    // from the numbers asked for.
    const int total = control<QSplitter>(*form, "Splitter1")->sizes().value(0) + control<QSplitter>(*form, "Splitter1")->sizes().value(1);
    // The pairs lie on both sides of the limits: 400 and 261 are cut to 260, 240 is within the
    // limits and kept, 10 is raised to 50.
    for (auto [asked, kept] : {std::pair{400, 260}, {261, 260}, {240, 240}, {10, 50}}) {
        SCOPED_TRACE(asked);
        control<QSplitter>(*form, "Splitter1")->setSizes({asked, total - asked});
        QApplication::processEvents();
        EXPECT_EQ(control<QWidget>(*form, "Panel7")->width(), kept);
    }

    // Dragging the splitter handle, as the operator does.
    QSplitterHandle* handle = control<QSplitter>(*form, "Splitter1")->handle(1);
    const QPoint grip = handle->rect().center();
    // Plays press, move and release straight into the handle, so no real pointer is needed. The
    // start point is worked out anew on each call because the handle has moved since the last
    // drag.
    auto drag = [&](int dx) {
        const QPoint from = handle->mapToGlobal(grip);
        const QPoint to = from + QPoint(dx, 0);
        QMouseEvent press(QEvent::MouseButtonPress, grip, from, Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(handle, &press);
        // During a move no button changes, so the button is NoButton while the left one is still
        // listed as held.
        QMouseEvent move(QEvent::MouseMove, handle->mapFromGlobal(to), to, Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(handle, &move);
        // The move has shifted the handle already, so the same global point has another local
        // position now and is mapped again.
        QMouseEvent release(QEvent::MouseButtonRelease, handle->mapFromGlobal(to), to, Qt::LeftButton,
                            Qt::NoButton, {});
        QApplication::sendEvent(handle, &release);
        QApplication::processEvents();
    };
    control<QSplitter>(*form, "Splitter1")->setSizes({193, total - 193});
    // From 193 the pointer goes to 493, far beyond the limit, and the panel stops at 260. The next
    // drag aims below zero and stops at 50, so the panel cannot be folded away.
    drag(300);
    EXPECT_EQ(control<QWidget>(*form, "Panel7")->width(), 260);
    drag(-400);
    EXPECT_EQ(control<QWidget>(*form, "Panel7")->width(), 50);
}

TEST_F(WindowTest, WindowOpensAtTheDesignSizeAndGrowsThePages)
{
    // The size is checked before and after show(), because a layout that needs more room than the
    // design gives would enlarge the window only when it is shown.
    EXPECT_EQ(form->size(), QSize(847, 647));
    showAndSettle();
    EXPECT_EQ(form->size(), QSize(847, 647));
    // The layout must fit into the design size. Longer texts or a larger margin in the window
    // would show up here first.
    EXPECT_LE(form->minimumSizeHint().width(), 847);
    EXPECT_LE(form->minimumSizeHint().height(), 647);
    const int pagesWidth = control<QTabWidget>(*form, "PageControl1")->width();
    form->resize(1100, 800);
    QApplication::processEvents();
    EXPECT_EQ(control<QWidget>(*form, "Panel7")->width(), 193); // the extra width goes to the pages
    // The window becomes 1100 - 847 = 253 pixels wider, and the pages must gain exactly these 253.
    EXPECT_EQ(control<QTabWidget>(*form, "PageControl1")->width(), pagesWidth + 1100 - 847);
}

TEST_F(WindowTest, FileStripStaysInViewOnEveryPage)
{
    showAndSettle();
    for (int page = 0; page < control<QTabWidget>(*form, "PageControl1")->count(); ++page) {
        SCOPED_TRACE(page);
        // The browser page is shown even while its tab is hidden.
        control<QTabWidget>(*form, "PageControl1")->setCurrentIndex(page);
        QApplication::processEvents();
        EXPECT_EQ(control<QTabWidget>(*form, "PageControl1")->currentIndex(), page);
        for (QWidget* w : std::initializer_list<QWidget*>{control<QCheckBox>(*form, "CheckBox1"), control<QLineEdit>(*form, "Edit2"), control<QLineEdit>(*form, "Edit1"), control<UpDown>(*form, "UpDown1"),
                                                          control<QTimeEdit>(*form, "DateTimePicker1"), control<QPushButton>(*form, "BitBtn1")})
            EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
        // geometry() is relative to the parent. The comparison with the rectangle of PageControl1
        // rests on the strip being a child of the tab control and not of a page, which is also why
        // it can stay in view while the pages change.
        const QRect strip = control<QWidget>(*form, "fileStrip")->geometry();
        const QRect pages = control<QTabWidget>(*form, "PageControl1")->rect();
        EXPECT_TRUE(pages.contains(strip));
        EXPECT_GE(strip.top(), control<QTabWidget>(*form, "PageControl1")->tabBar()->geometry().bottom());
        // The page keeps a band free for the strip: nothing of the page lies under it.
        QWidget* page0 = control<QTabWidget>(*form, "PageControl1")->currentWidget();
        // A page reserves the band with an empty widget whose name ends in StripSlot. value(0)
        // gives null when a page has none, and the fatal check catches that, as a new page without
        // a slot would.
        QWidget* slot = page0->findChildren<QWidget*>(QRegularExpression(QStringLiteral("StripSlot$"))).value(0);
        ASSERT_NE(slot, nullptr);
        // The strip covers the slot of the current page exactly, so it has to be moved again
        // whenever the page or its layout changes.
        EXPECT_EQ(strip, QRect(slot->mapTo(control<QTabWidget>(*form, "PageControl1"), QPoint()), slot->size()));
        for (QWidget* w : page0->findChildren<QWidget*>()) {
            // Widgets that are not visible cover nothing, and the ancestors of the slot contain it
            // by nature, so comparing them with the strip would fail on every page.
            if (!w->isVisible() || w == slot || w->isAncestorOf(slot))
                continue;
            const QRect r(w->mapTo(control<QTabWidget>(*form, "PageControl1"), QPoint()), w->size());
            EXPECT_FALSE(r.intersects(strip)) << w->objectName().toStdString();
        }
    }
}

TEST_F(WindowTest, StatusBarHasThreePanelsTheLastOneToTheRightEdge)
{
    showAndSettle();
    for (int width : {847, 1000}) {
        SCOPED_TRACE(width);
        form->resize(width, 647);
        QApplication::processEvents();
        // The message panel is the one that stretches; the others keep their places and widths at
        // both window sizes.
        QLabel* message = control<MainStatusBar>(*form, "StatusBar")->panel(MainStatusBar::messagePanel);
        const int left = message->mapTo(form.get(), QPoint()).x();
        // The panel before it begins at 163 and is 140 wide, so this one begins at 163 + 140 =
        // 303. It takes the rest of the window: 544 pixels at a width of 847, and 697 at 1000.
        EXPECT_EQ(left, 303);
        EXPECT_EQ(left + message->width(), form->width());
        EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->panel(1)->mapTo(form.get(), QPoint()).x(), 163);
        EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->panel(1)->width(), 140);
    }
    // Two texts in a row: the second replaces the first and is not added to it.
    control<MainStatusBar>(*form, "StatusBar")->setText(2, QStringLiteral("Błąd com.."));
    control<MainStatusBar>(*form, "StatusBar")->setText(2, QStringLiteral("Brak komunikacji z systemem!"));
    EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->text(2), QStringLiteral("Brak komunikacji z systemem!"));
    // Panels are numbered from 0 to 2; an index beyond them gives null instead of a panel.
    EXPECT_EQ(control<MainStatusBar>(*form, "StatusBar")->panel(3), nullptr);
}

// What the window paints, in its own coordinates, from the moment it is made.
class PaintedRegion : public QObject {
public:
    // A filter on the application object sees the events of every widget, including those created
    // later, so nothing has to be installed on single controls. The window is held by reference
    // and must outlive this object.
    explicit PaintedRegion(QWidget& window)
        : window(window)
    {
        qApp->installEventFilter(this);
    }
    // Taken off before the object goes, so that no paint event reaches a filter that is being
    // destroyed.
    ~PaintedRegion() override { qApp->removeEventFilter(this); }

    // Events run until nothing has been painted for `quietMs` (the file panel's lists
    // fill themselves a while after the window shows); what was painted since the last
    // call.
    QRegion settle(int quietMs = 100)
    {
        QRegion all;
        // Two clocks: quiet starts again after each paint, so a paint after 90 ms gives the rest
        // another full quietMs to stay silent. limit ends the wait after ten seconds even if
        // something, such as an animation, keeps painting.
        QElapsedTimer quiet, limit;
        quiet.start();
        limit.start();
        while (quiet.elapsed() < quietMs && limit.elapsed() < 10000) {
            // qWait() runs the event loop, and eventFilter() is called from inside it on this same
            // thread, so the region needs no lock.
            QTest::qWait(20);
            if (!painted.isEmpty()) {
                // Takes over what has been collected and leaves an empty region behind, so that
                // the next call reports only later paints.
                all += std::exchange(painted, QRegion());
                quiet.restart();
            }
        }
        return all;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The check for a widget comes first, because the static_cast below is valid only for one.
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            // Other top-level windows, such as tool tips or the wait dialog, are left out: their
            // paints do not belong to this window and their positions could not be mapped into it.
            // The rest is shifted from the widget's own coordinates into those of the window.
            if (w == &window || w->window() == &window)
                painted += static_cast<QPaintEvent*>(event)->region().translated(w->mapTo(&window, QPoint()));
        }
        // The event is only watched. Returning true would swallow it and the widget would not be
        // painted.
        return false;
    }

private:
    QWidget& window;
    // Collects between two calls of settle(), in window coordinates.
    QRegion painted;
};

// A fault told on the status bar, or a line that changes, repaints the control that
// shows it, never the window around it: a repaint of the whole window takes the
// window's thread for a tenth of a second.
TEST_F(WindowTest, ChangingTextsRepaintOnlyTheirControls)
{
    showAndSettle();
    PaintedRegion paints(*form);
    // Waits for a full second of quiet, because the late filling of the file lists would otherwise
    // be charged to the first case.
    paints.settle(1000);
    auto* bar = control<MainStatusBar>(*form, "StatusBar");
    // Ten thousand characters are far wider than the window. In a control whose minimum width
    // followed its text, they would push the whole layout and so repaint everything.
    const QString flood(10000, QLatin1Char('x'));
    // shows is the control to which the painting must be confined, and change does the one thing
    // that is tested. The cases build on one another: a message is set, cleared and set again, so
    // that both the change to a text and the change to nothing are seen.
    const struct {
        const char* what;
        QWidget* shows;
        std::function<void()> change;
    } cases[] = {
        {"a message", bar->panel(MainStatusBar::messagePanel),
         [&] { bar->setText(MainStatusBar::messagePanel, QStringLiteral("Brak komunikacji z systemem!")); }},
        {"the message cleared", bar->panel(MainStatusBar::messagePanel),
         [&] { bar->setText(MainStatusBar::messagePanel, QString()); }},
        {"the message again", bar->panel(MainStatusBar::messagePanel),
         [&] { bar->setText(MainStatusBar::messagePanel, QStringLiteral("Problem z czujnikiem NCDT2300")); }},
        {"a message wider than the window", bar->panel(MainStatusBar::messagePanel),
         [&] { bar->setText(MainStatusBar::messagePanel, flood); }},
        {"a message of glyphs from another font", bar->panel(MainStatusBar::messagePanel),
         [&] { bar->setText(MainStatusBar::messagePanel, QStringLiteral("Жאก中©☃")); }},
        {"the link state", bar->panel(MainStatusBar::linkStatePanel),
         [&] { bar->setText(MainStatusBar::linkStatePanel, QStringLiteral("Błąd otwarcia com..")); }},
        {"the link state cleared", bar->panel(MainStatusBar::linkStatePanel),
         [&] { bar->setText(MainStatusBar::linkStatePanel, QString()); }},
        {"the port", bar->panel(MainStatusBar::portPanel),
         [&] { bar->setText(MainStatusBar::portPanel, QString()); }},
        {"the summary", control<QWidget>(*form, "Memo1"),
         [&] { control<LineMemo>(*form, "Memo1")->setLines({flood, QStringLiteral("T1 20.0")}); }},
        {"an editor line", control<QWidget>(*form, "Memo2"),
         [&] { control<LineMemo>(*form, "Memo2")->addLine(flood); }},
    };
    // A loaded machine may give the window a repaint of its own (an expose from the
    // platform) at any moment; a control that repaints the window does it every time.
    // So the cases run twice, and a case fails when it painted beyond its control in both.
    std::map<std::size_t, std::string> beyond;
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const auto& c = cases[i];
            c.change();
            // Measured after the change, so a control that the change has moved or resized is
            // judged by its new place.
            const QRect shown(c.shows->mapTo(form.get(), QPoint()), c.shows->size());
            // The bounding rectangle joins all paints of one case. Two small paints in distant
            // corners therefore count like one large area and are found as well.
            const QRect painted = paints.settle().boundingRect();
            // No paint at all is accepted and has to be asked for separately, because contains()
            // is false for a null rectangle. This happens when a change gives a control what it
            // already shows, as with the port text, which is empty already on the second pass.
            if (shown.contains(painted) || painted.isEmpty()) {
                beyond.erase(i);
                continue;
            }
            std::ostringstream told;
            told << c.what << ": painted " << painted.x() << "," << painted.y() << " " << painted.width() << "x"
                 << painted.height() << " of the window's " << form->width() << "x" << form->height()
                 << "; the control is at " << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                 << shown.height();
            // The first pass only takes notes. A case that strayed in the first pass and kept to
            // its control in the second has its note erased above; one that strayed only in the
            // second finds no note and is let through. Only a case that strayed both times fails,
            // with both measurements in the message.
            if (pass == 0)
                beyond[i] = told.str();
            else if (beyond.count(i))
                ADD_FAILURE() << beyond[i] << "\nand again " << told.str();
        }
}

TEST_F(WindowTest, TimersAreSetAsDesignedAndAZeroIntervalNeverTicks)
{
    struct Case {
        IntervalTimer* timer;
        bool enabled;
        int interval;
    };
    // Timer1 is enabled as designed and switched off by the start-up sequence.
    for (const Case c : {Case{control<IntervalTimer>(*form, "Timer1"), false, 1000}, Case{control<IntervalTimer>(*form, "Timer2"), false, 1000},
                         Case{control<IntervalTimer>(*form, "Timer3"), false, 1}}) {
        SCOPED_TRACE(c.timer->objectName().toStdString());
        EXPECT_EQ(c.timer->isEnabled(), c.enabled);
        EXPECT_EQ(c.timer->interval(), c.interval);
    }
    // A coarse Qt timer may be off by about five percent, which would be 50 ms on an interval of
    // 1000.
    EXPECT_EQ(control<IntervalTimer>(*form, "Timer2")->timerType(), Qt::PreciseTimer);

    // A timer of its own, enabled with interval 0. A plain QTimer with interval 0 would fire on
    // every pass of the event loop; this one must stay silent.
    IntervalTimer timer(QStringLiteral("t"), 0, true, nullptr);
    QSignalSpy ticks(&timer, &IntervalTimer::timeout);
    QTest::qWait(30);
    EXPECT_EQ(ticks.count(), 0);
    // isEnabled() tells what was asked for, not whether ticks come. That is why setting an
    // interval is enough to start the ticks below, without enabling the timer again.
    EXPECT_TRUE(timer.isEnabled());
    timer.setInterval(5);
    EXPECT_TRUE(ticks.wait(500));
    timer.setInterval(0);
    // Ticks have arrived by now, so the count is taken as it stands. No events run between the
    // change to 0 and this line, and the number must be the same after the wait.
    const int before = ticks.count();
    QTest::qWait(30);
    EXPECT_EQ(ticks.count(), before);
    timer.setInterval(5);
    // The timer is switched off before events run again, so the interval of 5 ms set just above
    // has no chance to give a tick.
    timer.setEnabled(false);
    QTest::qWait(30);
    EXPECT_EQ(ticks.count(), before);
}

TEST_F(WindowTest, BalloonHintsShowAfterTheirDelay)
{
    EXPECT_EQ(control<BalloonHint>(*form, "BalloonHint1")->delay(), 3000);
    EXPECT_EQ(control<BalloonHint>(*form, "BalloonHint1")->hideAfter(), 5000);
    showAndSettle();
    // The design waits three seconds before a hint. With 20 ms the test is quick, and the 5000 ms
    // for hiding keep the hint up until the checks are done.
    control<BalloonHint>(*form, "BalloonHint1")->setDelays(20, 5000);
    QWidget* button = control<QToolButton>(*form, "ToolButton12");
    QEvent enter(QEvent::Enter);
    // The pointer's arrival is sent as an event, so the result does not depend on where the real
    // pointer stands. It starts the delay.
    QApplication::sendEvent(button, &enter);
    // The style's quick tool tip is held back.
    QHelpEvent quick(QEvent::ToolTip, QPoint(1, 1), button->mapToGlobal(QPoint(1, 1)));
    // A true result means that the event was taken care of, here without a tool tip appearing. No
    // event loop runs before the next line, so the delayed hint cannot have come up yet.
    EXPECT_TRUE(QApplication::sendEvent(button, &quick));
    EXPECT_FALSE(QToolTip::isVisible());
    EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 1000));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Pomiar."));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    // Qt takes a tool tip away after a short delay of its own, so its disappearance is waited for
    // and not read at once.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 1000));
}

TEST_F(WindowTest, EveryNamedHandlerIsASlotOfTheWindow)
{
    const char* handlers[] = {
        "FormCreate", "FormClose", "Button7Click", "ToolButton1Click", "ToolButton3Click", "ToolButton6Click",
        "DirectoryListBox1Change", "FileListBox1DblClick", "ComboBox1Change", "ToolButton8Click",
        "Button12Click", "Button13Click", "Button14Click", "Button15Click", "ToolButton24Click",
        "ToolButton7Click", "Button1Click", "FileListBox2Click", "TabSheet6Show", "UpDown4Click",
        "Button16Click", "Button17Click", "Button4Click", "Button10Click", "Button11Click", "ComboBox2Change",
        "Button8Click", "Button9Click", "Timer3Timer", "Button2Click", "Button5Click", "Button6Click",
        "CheckBox6Click", "ComboBox4Change", "Edit2Change", "CheckBox1Click", "ToolButton14Click",
        "ToolButton10Click", "ToolButton12Click", "ToolButton17Click", "ToolButton21Click", "CheckBox7Click",
        "Timer1Timer", "Timer2Timer", "Button3Click", "Panel7Resize",
    };
    // Slots are looked up by their exact signature. A handler passes only if it is declared as a
    // slot that can be called without arguments under this very name; otherwise the index is -1.
    const QMetaObject* meta = form->metaObject();
    for (const char* name : handlers)
        EXPECT_GE(meta->indexOfSlot(QByteArray(name) + "()"), 0) << name;
    // The 47th, asked for the program grid's cell masks, returns its answer by reference:
    // the time mask for the time column, none for the others.
    QString mask;
    form->StringGrid2GetEditMask(1, 1, mask);
    EXPECT_EQ(mask, QStringLiteral("09:99:99"));
    // Emptied first, or the mask of the time column would still stand here if the call leaves its
    // argument alone.
    mask.clear();
    form->StringGrid2GetEditMask(2, 1, mask);
    EXPECT_TRUE(mask.isEmpty());
}

TEST_F(WindowTest, PressButtonsKeepTheStateTheProgramGives)
{
    // The window's handlers set these states themselves; a bare button of the same
    // kind shows that a click alone leaves the state as it was.
    QWidget holder;
    // Declared after holder, so it is destroyed first and leaves its parent in time. In the other
    // order holder would try to delete a button that lives on the stack.
    PressButton button(QStringLiteral("probe"), &holder);
    holder.show();
    // Both states are tried, because an ordinary checkable button would turn false into true and
    // true into false on a click. The click signal must still arrive, since the handlers depend on
    // it.
    for (bool pressed : {false, true}) {
        button.setChecked(pressed);
        QSignalSpy clicks(&button, &QToolButton::clicked);
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(clicks.count(), 1);
        EXPECT_EQ(button.isChecked(), pressed);
    }
    // In the window the handler decides: Start shows the series running.
    EXPECT_TRUE(control<PressButton>(*form, "ToolButton17")->inherits("PressButton"));
    EXPECT_TRUE(control<PressButton>(*form, "ToolButton21")->inherits("PressButton"));
}

TEST_F(WindowTest, FileBrowserControlsAreLinked)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Three of the four names pass the mask: the .dan file, the .txt file and the one without an
    // extension. The picture is there to be left out. Empty files are enough, as only the names
    // matter.
    for (const char* name : {"seria.dan", "notatki.txt", "surowe", "obraz.png"}) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString startDirectory = QDir::currentPath();
    showAndSettle();

    // The tree moves the directory label and the file list, not the current directory.
    const QString path = QDir(dir.path()).canonicalPath();
    // The canonical path is used because a temporary directory can lie behind a symbolic link, and
    // the texts below are compared as plain strings.
    ASSERT_TRUE(control<DirectoryTree>(*form, "DirectoryListBox1")->setDirectory(path));
    EXPECT_EQ(control<QLabel>(*form, "Label3")->text(), path);
    EXPECT_EQ(control<FileList>(*form, "FileListBox1")->directory(), path);
    EXPECT_EQ(QDir::currentPath(), startDirectory);
    // A directory that does not exist is refused with false, and the tree stays where it was.
    EXPECT_FALSE(control<DirectoryTree>(*form, "DirectoryListBox1")->setDirectory(dir.filePath(QStringLiteral("missing"))));
    EXPECT_EQ(control<DirectoryTree>(*form, "DirectoryListBox1")->directory(), path);

    // The list shows the measurement files only; picking one names it in the file-name box.
    // The list fills from a background thread; an index taken before it settles goes
    // stale, so the root is asked for afresh.
    QAbstractItemModel* model = control<FileList>(*form, "FileListBox1")->model();
    // The count has to be exactly three, so a list that let the picture through would run into the
    // time limit here and end the test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(control<FileList>(*form, "FileListBox1")->rootIndex()) == 3; }, 20000));
    const QModelIndex root = control<FileList>(*form, "FileListBox1")->rootIndex();
    QStringList listed;
    for (int row = 0; row < model->rowCount(root); ++row)
        listed << model->index(row, 0, root).data().toString();
    // Sorted, so that the order in which the model delivers the files plays no part.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"notatki.txt", "seria.dan", "surowe"}));
    // Making the row current is what a click in the list does; no selection signal has to be sent
    // by hand.
    for (int row = 0; row < model->rowCount(root); ++row) {
        const QModelIndex index = model->index(row, 0, root);
        if (index.data().toString() == QLatin1String("seria.dan"))
            control<FileList>(*form, "FileListBox1")->setCurrentIndex(index);
    }
    EXPECT_EQ(control<QLineEdit>(*form, "Edit8")->text(), QStringLiteral("seria.dan"));
    control<FileList>(*form, "FileListBox1")->clearSelection();
    // An invalid index means that no file is current. The name box then goes back to the list of
    // masks it shows after start-up.
    control<FileList>(*form, "FileListBox1")->setCurrentIndex(QModelIndex());
    EXPECT_EQ(control<QLineEdit>(*form, "Edit8")->text(), QStringLiteral("*.dan;*.txt;*.;"));

    // The current directory belongs to the whole process, and a later test may start from it.
    QDir::setCurrent(startDirectory);
}

TEST_F(WindowTest, CloseButtonClosesTheWindow)
{
    showAndSettle();
    // The click goes through the real button, so the test also fails if the button is no longer
    // connected to closing.
    QTest::mouseClick(control<QPushButton>(*form, "BitBtn1"), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
}

// The memo is treated as a list of lines and not as one text. The steps share a single memo, so
// the expected lines depend on the order of the calls.
TEST(LineMemo, IsAListOfLines)
{
    LineMemo memo(QStringLiteral("memo"));
    EXPECT_EQ(memo.lineCount(), 0);
    // An editor with one empty line looks just like an empty one, yet the counts must be 0 and 1.
    memo.addLine(QString());
    EXPECT_EQ(memo.lineCount(), 1); // an empty line is a line
    memo.addLine(QStringLiteral("b"));
    memo.addLine(QStringLiteral("c"));
    EXPECT_EQ(memo.lines(), (QStringList{"", "b", "c"}));
    // Every line ends with CR LF, the last one too. The empty first line is therefore nothing but
    // the break at the front.
    EXPECT_EQ(memo.linesText(), QStringLiteral("\r\nb\r\nc\r\n"));
    memo.deleteFirstLine();
    EXPECT_EQ(memo.lines(), (QStringList{"b", "c"}));
    // CR LF, CR alone and LF alone each end a line. The LF at the end closes z and does not open a
    // fourth, empty line.
    memo.setLinesText(QStringLiteral("x\r\ny\rz\n"));
    EXPECT_EQ(memo.lines(), (QStringList{"x", "y", "z"}));
    // Text typed after the last line break counts as a line and is not joined to the next.
    memo.setPlainText(QStringLiteral("typed"));
    EXPECT_EQ(memo.lineCount(), 1);
    memo.addLine(QStringLiteral("added"));
    EXPECT_EQ(memo.lines(), (QStringList{"typed", "added"}));
    // Three deletions for two lines: the third finds the memo empty and does nothing.
    memo.deleteFirstLine();
    memo.deleteFirstLine();
    memo.deleteFirstLine();
    EXPECT_EQ(memo.lineCount(), 0);
    // An entry is one line: a LF left over from the unit's CR LF is not shown, and a
    // line break inside an entry does not split it.
    memo.addLine(QStringLiteral("\nsecond"));
    memo.addLine(QStringLiteral("WS72L4\nN7608 00:09:13"));
    // The leading LF is dropped and the inner one becomes a blank, so two entries remain two
    // lines. Otherwise deleting the first line would remove only part of an entry.
    EXPECT_EQ(memo.lines(), (QStringList{"second", "WS72L4 N7608 00:09:13"}));
}

// The mask is applied to the whole name and without regard to case: POMIARY.DAN passes, while
// pomiary.dan.bak does not, although .dan occurs in it. A name without an extension is listed too.
TEST(FileList, MaskMatchesLikeTheMeasurementFileList)
{
    const QString mask = QString::fromLatin1(FilePanel::fileMask);
    const std::pair<const char*, bool> cases[] = {
        {"pomiary.dan", true}, {"POMIARY.DAN", true}, {"log.txt", true}, {"bezrozszerzenia", true},
        {"dane.csv", false}, {"pomiary.dan.bak", false}, {"seria.wsd", false},
    };
    for (const auto& [name, listed] : cases)
        EXPECT_EQ(FileList::matchesMask(QString::fromLatin1(name), mask), listed) << name;
    EXPECT_TRUE(FileList::matchesMask(QStringLiteral("anything.wsd"), QStringLiteral("*.*")));
}

TEST_F(WindowTest, WaitDialogCannotBeClosedAndOpensCentredOverTheWindow)
{
    TForm2* dialog = control<TForm2>(*form, "TForm2");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isHidden());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Uwaga !"));
    EXPECT_EQ(dialog->Label1->text(), QStringLiteral("Czekaj,  synchronizacja..."));
    EXPECT_EQ(dialog->ProgressBar1->objectName(), QStringLiteral("ProgressBar1"));
    EXPECT_EQ(dialog->ProgressBar1->minimum(), 0);
    EXPECT_EQ(dialog->ProgressBar1->maximum(), 100);
    EXPECT_EQ(dialog->size(), QSize(283, 88));

    // CustomizeWindowHint tells Qt to take the title bar's buttons from the flags alone. Without
    // it the platform could add a close button even though none was asked for.
    const Qt::WindowFlags flags = dialog->windowFlags();
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMinMaxButtonsHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);

    showAndSettle();
    // Moved away from its first place, so that a dialog centred on the screen instead of on the
    // window would be noticed.
    form->move(100, 80);
    dialog->show();
    QApplication::processEvents();
    // The dialog does not block input to the window. Code that needs the operator to wait cannot
    // rely on the dialog for that.
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Both centres are taken with the frames and compared in screen coordinates. Two pixels are
    // allowed for the rounding when sizes are halved.
    const QPoint off = dialog->frameGeometry().center() - form->frameGeometry().center();
    EXPECT_LE(off.manhattanLength(), 2);

    // Escape closes an ordinary QDialog. This one has to ignore the key and stay until the program
    // hides it.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog->isVisible());
    dialog->hide();
    EXPECT_TRUE(dialog->isHidden());
}

} // namespace

namespace {

// Does without the fixture, because it needs a settings file with a port of its own and has to
// control the current directory while the window is made.
TEST(WindowStartUp, TakesTheUnitsPortFromTheSettingsFileOfTheStartDirectory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString start = QDir::currentPath();
    QFile settings(dir.filePath(QStringLiteral("kelvprogconfig.txt")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("/dev/ttyUSB7\r\n/tmp/pomiary/\r\n1224\r\n");
    // Closing writes out what is still buffered. The window opens the file on its own and has to
    // find all of it.
    settings.close();

    // The window takes the directory that is current while it is constructed as its start
    // directory. It is switched just before and put back right after, and the checks below show
    // that the window keeps the directory it started in.
    QDir::setCurrent(dir.path());
    auto form = std::make_unique<TForm1>();
    QDir::setCurrent(start);

    EXPECT_EQ(form->station().startDirectory, dir.path().toStdString());
    EXPECT_EQ(control<QComboBox>(*form, "ComboBox1")->currentText(), QStringLiteral("/dev/ttyUSB7"));
    EXPECT_EQ(form->link().portName(), "/dev/ttyUSB7");
    // Typing a name into the box is enough: the link takes the new port at once, without a further
    // button.
    control<QComboBox>(*form, "ComboBox1")->setEditText(QStringLiteral("com2"));
    EXPECT_EQ(form->link().portName(), "com2");
}

} // namespace
