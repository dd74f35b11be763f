/*
 * Holds nothing but pointers, grouped by the part of the window they belong to. Each one starts
 * null and is filled while its part is being built, as FileStrip does for its own controls, so a
 * part must be built before any handler uses its controls. Copying the struct copies the
 * addresses, not the controls, and a pointer is not reset when its control is destroyed.
 */
#pragma once
// Every control of the main window, by its own name. The page and panel classes create
// the controls (and own them as their Qt parents); the window reaches them all through
// this one set of pointers, so a handler reads `Memo4` or `ComboBox1` wherever it sits.
class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTabWidget;
class QTimeEdit;
class QToolBar;
class QToolButton;
class QWebEngineView;
class QWidget;

// Pointers need only the class names, so a change in one control's header does not rebuild
// everything that includes this one. Code that calls a control includes that control's header
// itself, as FileStrip.cpp does for UpDown.
class BalloonHint;
class DirectoryTree;
class FileList;
class ImageList;
class IntervalTimer;
class LabeledEdit;
class LineMemo;
class MainStatusBar;
class PressButton;
class StringGrid;
class TForm2;
class UpDown;

// Constructors take this set by reference and write into it; filling a copy would leave the other
// users with null pointers.
struct MainControls {
    // Regions of the window.
    QWidget* Panel7 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    MainStatusBar* StatusBar = nullptr;

    // File panel.
    QToolBar* ToolBar1 = nullptr;
    QToolButton* ToolButton1 = nullptr;
    QToolButton* ToolButton3 = nullptr;
    QToolButton* ToolButton6 = nullptr;
    QWidget* ToolButton18 = nullptr; // separators of ToolBar1
    QWidget* ToolButton2 = nullptr;
    QWidget* ToolButton4 = nullptr;
    QWidget* ToolButton23 = nullptr;
    QComboBox* DriveComboBox1 = nullptr;
    // Its directory is the folder proposed in both file dialogs, and it is what the viewer is
    // given when no file is selected.
    DirectoryTree* DirectoryListBox1 = nullptr;
    QSplitter* Splitter2 = nullptr;
    // A picked file is opened from this list's own directory. The list is read again after the
    // summary dialog, even when that was cancelled.
    FileList* FileListBox1 = nullptr;

    // File strip, visible over every page.
    QCheckBox* CheckBox1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    // Edit4 and Edit7 are line edits that FileStrip fills with fixed words around the count and
    // the interval.
    QLineEdit* Edit4 = nullptr;
    QLineEdit* Edit7 = nullptr;
    // Read-only for typing: the number is changed through UpDown1, from 1 to 100.
    QLineEdit* Edit1 = nullptr;
    UpDown* UpDown1 = nullptr;
    QTimeEdit* DateTimePicker1 = nullptr;
    QPushButton* BitBtn1 = nullptr;

    // Page 0, "Ustawienia".
    QWidget* TabSheet1 = nullptr;
    QWidget* Panel5 = nullptr;
    // Sits on this page but is written by the file panel's controller, together with the station's
    // measurement directory. Setting the label alone would show a directory other than the stored
    // one.
    QLabel* Label3 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLabel* Label2 = nullptr;
    // Hiding or disabling a LabeledEdit takes its caption along, so the caption has no pointer of
    // its own here.
    LabeledEdit* LabeledEdit1 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    LabeledEdit* LabeledEdit3 = nullptr;
    LabeledEdit* LabeledEdit4 = nullptr;
    QLineEdit* Edit6 = nullptr;
    LabeledEdit* LabeledEdit11 = nullptr;
    LabeledEdit* LabeledEdit10 = nullptr;
    QCheckBox* CheckBox6 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* Edit5 = nullptr;
    UpDown* UpDown2 = nullptr;
    QComboBox* ComboBox4 = nullptr;
    QLabel* Label1 = nullptr;
    QCheckBox* CheckBox5 = nullptr;
    QCheckBox* CheckBox7 = nullptr;
    QCheckBox* CheckBox8 = nullptr;
    LabeledEdit* LabeledEdit2 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button7 = nullptr;
    // Regulation part of page 0.
    QSplitter* Splitter5 = nullptr;
    QSplitter* Splitter4 = nullptr;
    QWidget* Panel9 = nullptr;
    QWidget* Panel25 = nullptr;
    QLabel* Panel25Caption = nullptr;
    QPushButton* Button1 = nullptr;
    FileList* FileListBox2 = nullptr;
    QWidget* Panel11 = nullptr;
    QTabWidget* PageControl2 = nullptr;
    QWidget* TabSheet5 = nullptr;
    QWidget* TabSheet6 = nullptr;
    LabeledEdit* LabeledEdit5 = nullptr;
    LabeledEdit* LabeledEdit6 = nullptr;
    LabeledEdit* LabeledEdit7 = nullptr;
    LabeledEdit* LabeledEdit9 = nullptr;
    LabeledEdit* LabeledEdit8 = nullptr;
    QLabel* Label12 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    UpDown* UpDown4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label7 = nullptr;
    StringGrid* StringGrid2 = nullptr;
    QWidget* Panel13 = nullptr;
    QLabel* Label14 = nullptr;
    QPushButton* Button12 = nullptr;
    QPushButton* Button13 = nullptr;
    QPushButton* Button14 = nullptr;
    QPushButton* Button16 = nullptr;
    QPushButton* Button15 = nullptr;
    QLineEdit* Edit9 = nullptr;
    QPushButton* Button17 = nullptr;

    // Page 1, "Pomiary.".
    QWidget* TabSheet2 = nullptr;
    QWidget* Panel1 = nullptr;
    QWidget* Panel4 = nullptr;
    QLabel* Label13 = nullptr;
    QLineEdit* Edit8 = nullptr;
    QSplitter* Splitter3 = nullptr;
    QWidget* Panel2 = nullptr;
    QWidget* Panel3 = nullptr;
    QLabel* Label11 = nullptr;
    StringGrid* StringGrid1 = nullptr;
    QLabel* Label10 = nullptr;
    // A LineMemo has no maximum until setBound is called on it, so a box that is fed for a long
    // time needs that call.
    LineMemo* Memo1 = nullptr;
    QWidget* Panel6 = nullptr;
    QToolBar* ToolBar2 = nullptr;
    PressButton* ToolButton21 = nullptr;
    QToolButton* ToolButton14 = nullptr;
    QToolButton* ToolButton10 = nullptr;
    PressButton* ToolButton17 = nullptr;
    QToolButton* ToolButton12 = nullptr;
    QLineEdit* Edit3 = nullptr;
    UpDown* UpDown3 = nullptr;
    QToolButton* ToolButton8 = nullptr;
    QToolButton* ToolButton7 = nullptr;
    QToolButton* ToolButton24 = nullptr;
    StringGrid* channelGrid = nullptr; // L1..L12 channel values
    LineMemo* Memo2 = nullptr;

    // Page 2, "Serwis".
    QWidget* TabSheet3 = nullptr;
    QWidget* Panel8 = nullptr;
    QComboBox* ComboBox3 = nullptr;
    QPushButton* Button8 = nullptr;
    QPushButton* Button9 = nullptr;
    QLabel* Label4 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button11 = nullptr;
    QPushButton* Button10 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;
    LineMemo* Memo4 = nullptr;

    // Page 3, "Przeglądarka.".
    QWidget* TabSheet4 = nullptr;
    QWidget* Panel10 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button2 = nullptr;
    QWebEngineView* WebBrowser1 = nullptr;

    // Components without a place on screen.
    BalloonHint* BalloonHint1 = nullptr;
    // A timer of this kind ticks only when it is enabled and its interval is above 0. Giving it a
    // different interval while it runs starts the count afresh.
    IntervalTimer* Timer1 = nullptr;
    IntervalTimer* Timer2 = nullptr;
    IntervalTimer* Timer3 = nullptr;
    ImageList* ImageList1 = nullptr;
    ImageList* ImageList2 = nullptr;
    // Set to accept any name before each use, so the operator may name a file that does not exist
    // yet.
    QFileDialog* OpenDialog1 = nullptr;
    // A new name is written at once; for an existing file the operator is first asked whether to
    // overwrite it.
    QFileDialog* SaveDialog1 = nullptr;

    // The wait dialog.
    TForm2* Form2 = nullptr;
};
