#include "app/TForm1.h"

#include "app/BalloonHint.h"
#include "app/BrowserPage.h"
#include "app/DirectoryTree.h"
#include "app/FileList.h"
#include "app/FilePanel.h"
#include "app/FilePanelController.h"
#include "app/FileStrip.h"
#include "app/Icons.h"
#include "app/ImageList.h"
#include "app/IntervalTimer.h"
#include "app/LabeledEdit.h"
#include "app/Make.h"
#include "app/LineMemo.h"
#include "app/Look.h"
#include "app/MainStatusBar.h"
#include "app/NameIconProvider.h"
#include "app/MeasurementPage.h"
#include "app/PressButton.h"
#include "app/Questions.h"
#include "app/RecordFiles.h"
#include "app/RegulationController.h"
#include "app/ServiceController.h"
#include "app/SettingsController.h"
#include "app/ServicePage.h"
#include "app/SettingsPage.h"
#include "app/SignalClose.h"
#include "app/StringGrid.h"
#include "app/TForm2.h"
#include "controller/ControllerLink.h"
#include "text/QtText.h"
#include "app/UpDown.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QToolButton>

namespace {

// Opens the cells of the program grid with the edit mask the window asks for.
class MaskedCellDelegate : public QStyledItemDelegate {
public:
    MaskedCellDelegate(TForm1* form, QObject* parent)
        : QStyledItemDelegate(parent)
        , form(form)
    {
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            QString mask;
            form->StringGrid2GetEditMask(index.column(), index.row(), mask);
            if (!mask.isEmpty())
                line->setInputMask(mask);
        }
        return editor;
    }

private:
    TForm1* form;
};

} // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent)
    , questions_(this)
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("KELVARIO  2015"));
    setWindowIcon(icons::window());
    // Children take the window's font as they are made.
    setFont(look::sans(8));

    buildComponents();
    buildRegions();
    // Made last, so that a search by name from the window meets the window's own
    // controls before the dialog's.
    Form2 = new TForm2(this);
    attachHints();
    makeControllers();
    wireEvents();

    showStartPages();
    resize(designWidth, designHeight);
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::setQuestions(std::unique_ptr<Questions> questions)
{
    questions_.install(std::move(questions));
}

void TForm1::useRecordFileLayer(records::FileLayer* files)
{
    recordFiles_->useFileLayer(files);
}

// The one place where the controllers are made, in the order of what they need: the
// link to the unit, the sinks of the shared boxes and the record files, then each
// subsystem after those it is given. None reaches one made after it; what goes the
// other way is a signal or a step of FormCreate/FormClose.
void TForm1::makeControllers()
{
    station_.fileName = designFileName;
    station_.pickedFile = FilePanel::fileMask;
    link_ = std::make_unique<ControllerLink>();

    panels_ = std::make_unique<StatusPanels>(StatusBar);
    log_ = std::make_unique<TransmissionLog>(Memo4, CheckBox2);
    editor_ = std::make_unique<MeasurementEditor>(Memo2, UpDown2, Label13);
    summary_ = std::make_unique<Summary>(Memo1);
    recordFiles_ = std::make_unique<RecordFiles>(*panels_, [this] { FileListBox1->refresh(); }, questions_);

    moduleLines_ = std::make_unique<ModuleLineController>(
        ModuleLineController::Controls{channelGrid}, station_, *recordFiles_,
        *editor_, *log_, *panels_);
    service_ = std::make_unique<ServiceController>(ServiceController::Controls{ComboBox2, Label4, ComboBox3}, *link_,
                                                   *log_, *moduleLines_, questions_);
    regulation_ = std::make_unique<RegulationController>(
        RegulationController::Controls{LabeledEdit5, LabeledEdit6, LabeledEdit7, LabeledEdit9, LabeledEdit8, Edit3,
                                       RadioButton1, RadioButton2, StringGrid2, UpDown4, Label7, FileListBox2, Edit9,
                                       SaveDialog1, PageControl1, TabSheet3},
        *link_, *log_, *panels_, questions_);
    distance_ = std::make_shared<DistanceController>(
        DistanceController::Controls{this, PageControl1, measurementPageIndex, browserPageIndex, WebBrowser1, Form2,
                                     Timer3, Button2},
        station_, questions_);
    measurement_ = std::make_shared<MeasurementController>(
        MeasurementController::Controls{StringGrid1, ToolButton17, Timer2, ToolButton21}, station_, *link_,
        *distance_, *recordFiles_, *editor_, *summary_, *panels_, questions_);
    files_ = std::make_unique<FilePanelController>(
        FilePanelController::Controls{DirectoryListBox1, FileListBox1, Label3, Edit2, OpenDialog1, SaveDialog1},
        station_, *editor_, *summary_, *panels_, questions_);
    settings_ = std::make_unique<SettingsController>(
        SettingsController::Controls{this, ComboBox1, Label3, DirectoryListBox1, LabeledEdit1, Edit2,
                                     DateTimePicker1, CheckBox4, UpDown1, Edit1, UpDown2, Edit5, CheckBox5,
                                     LabeledEdit2, CheckBox6, CheckBox7, UpDown3, Edit3, CheckBox3, ComboBox4,
                                     LabeledEdit3, LabeledEdit4, Edit6, LabeledEdit11, LabeledEdit10, CheckBox8,
                                     StringGrid1, FileListBox2},
        station_, *link_, *regulation_, *editor_, *log_, *panels_, questions_);

    // What the link reports goes up to the sinks and the module lines.
    ControllerLink* link = link_.get();
    connect(link, &ControllerLink::portPanelChanged, this, [this](const QString& t) { panels_->port(t); });
    connect(link, &ControllerLink::linkStatePanelChanged, this, [this](const QString& t) { panels_->linkState(t); });
    connect(link, &ControllerLink::message, this, [this](const QString& t) { panels_->message(t); });
    connect(link, &ControllerLink::logLine, this, [this](const QString& line) { log_->addLine(line); });
    link->setModuleLineHandler([this](const std::string& line) { moduleLines_->handleModuleLine(line); });
    connect(measurement_.get(), &MeasurementController::measurementTaken, this, &TForm1::measurementTaken);
}

void TForm1::showStartPages()
{
    PageControl1->setCurrentIndex(measurementPageIndex);
    PageControl1->setTabVisible(servicePageIndex, false);
    PageControl1->setTabVisible(browserPageIndex, false);
}

void TForm1::buildComponents()
{
    BalloonHint1 = new BalloonHint(QStringLiteral("BalloonHint1"), this);
    BalloonHint1->setDelays(3000, 5000);
    ImageList1 = new ImageList(QStringLiteral("ImageList1"), this);
    ImageList2 = new ImageList(QStringLiteral("ImageList2"), this);

    Timer1 = new IntervalTimer(QStringLiteral("Timer1"), 1000, true, this);
    Timer2 = new IntervalTimer(QStringLiteral("Timer2"), 1000, false, this, Qt::PreciseTimer);
    Timer3 = new IntervalTimer(QStringLiteral("Timer3"), 1, false, this);

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    SaveDialog1 = new QFileDialog(this);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setFileMode(QFileDialog::AnyFile);
    for (QFileDialog* dialog : {OpenDialog1, SaveDialog1})
        dialog->setIconProvider(NameIconProvider::shared());
    // The handlers ask about an existing file themselves.
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite);
}

void TForm1::buildRegions()
{
    filePanel = new FilePanel(*this, this);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    settingsPage = new SettingsPage(*this, PageControl1);
    measurementPage = new MeasurementPage(*this, PageControl1);
    servicePage = new ServicePage(*this, PageControl1);
    browserPage = new BrowserPage(*this, PageControl1);
    PageControl1->addTab(settingsPage, QStringLiteral("Ustawienia"));
    PageControl1->addTab(measurementPage, QStringLiteral("Pomiary."));
    PageControl1->addTab(servicePage, QStringLiteral("Serwis"));
    PageControl1->addTab(browserPage, QStringLiteral("Przeglądarka."));

    // The strip belongs to no page: it lies over the band that each page keeps free at
    // its top, and follows the page shown.
    fileStrip = new FileStrip(*this, PageControl1);
    const QSize strip = fileStrip->minimumSizeHint().expandedTo(fileStrip->sizeHint());
    for (int i = 0; i < PageControl1->count(); ++i) {
        QWidget* slot = stripSlotOf(i);
        slot->setFixedHeight(strip.height());
        slot->setMinimumWidth(fileStrip->minimumSizeHint().width());
        slot->installEventFilter(this);
    }

    Splitter1 = make::splitter(QStringLiteral("Splitter1"), Qt::Horizontal, filePanel, PageControl1, 193, 651, this);
    setCentralWidget(Splitter1);

    StatusBar = new MainStatusBar(this);
    setStatusBar(StatusBar);
}

void TForm1::attachHints()
{
    for (QWidget* w : std::initializer_list<QWidget*>{
             CheckBox1, Button7, ToolButton21, ToolButton14, ToolButton10, ToolButton17, ToolButton12})
        BalloonHint1->attach(w);
}

void TForm1::wireEvents()
{
    using B = QPushButton;
    using T = QToolButton;

    connect(BitBtn1, &B::clicked, this, &QWidget::close);
    connect(Button7, &B::clicked, this, &TForm1::Button7Click);

    connect(ToolButton1, &T::clicked, this, &TForm1::ToolButton1Click);
    connect(ToolButton3, &T::clicked, this, &TForm1::ToolButton3Click);
    connect(ToolButton6, &T::clicked, this, &TForm1::ToolButton6Click);
    // The measurement directory and the file-name box follow the tree.
    connect(DirectoryListBox1, &DirectoryTree::directoryChanged, this, &TForm1::DirectoryListBox1Change);
    connect(FileListBox1, &FileList::fileNameChanged, this, [this](const QString& name) {
        Edit8->setText(name.isEmpty() ? FileListBox1->mask() : name);
    });
    // The names typed or picked are the station's; the boxes are not read back.
    connect(Edit2, &QLineEdit::textChanged, this, [this](const QString& name) { station_.fileName = text::fromQt(name); });
    connect(Edit8, &QLineEdit::textChanged, this, [this](const QString& name) { station_.pickedFile = text::fromQt(name); });
    connect(FileListBox1, &QAbstractItemView::doubleClicked, this, &TForm1::FileListBox1DblClick);
    files_->directoryChanged();

    connect(ComboBox1, &QComboBox::currentTextChanged, this, &TForm1::ComboBox1Change);

    connect(ToolButton8, &T::clicked, this, &TForm1::ToolButton8Click);
    connect(Button12, &B::clicked, this, &TForm1::Button12Click);
    connect(Button13, &B::clicked, this, &TForm1::Button13Click);
    connect(Button14, &B::clicked, this, &TForm1::Button14Click);
    connect(Button15, &B::clicked, this, &TForm1::Button15Click);
    connect(ToolButton24, &T::clicked, this, &TForm1::ToolButton24Click);

    connect(ToolButton7, &T::clicked, this, &TForm1::ToolButton7Click);
    connect(Button1, &B::clicked, this, &TForm1::Button1Click);
    connect(FileListBox2, &QAbstractItemView::clicked, this, &TForm1::FileListBox2Click);
    connect(FileListBox2, &FileList::movedByKey, this, &TForm1::FileListBox2Click);
    TabSheet6->installEventFilter(this);
    StringGrid2->setItemDelegate(new MaskedCellDelegate(this, StringGrid2));
    connect(UpDown4, &UpDown::clicked, this, &TForm1::UpDown4Click);
    connect(Button16, &B::clicked, this, &TForm1::Button16Click);
    connect(Button17, &B::clicked, this, &TForm1::Button17Click);

    connect(Button4, &B::clicked, this, &TForm1::Button4Click);
    connect(Button10, &B::clicked, this, &TForm1::Button10Click);
    connect(Button11, &B::clicked, this, &TForm1::Button11Click);
    connect(ComboBox2, &QComboBox::currentTextChanged, this, &TForm1::ComboBox2Change);

    connect(Button8, &B::clicked, this, &TForm1::Button8Click);
    connect(Button9, &B::clicked, this, &TForm1::Button9Click);

    connect(Timer3, &IntervalTimer::timeout, this, &TForm1::Timer3Timer);
    connect(Button2, &B::clicked, this, &TForm1::Button2Click);
    connect(Button5, &B::clicked, this, &TForm1::Button5Click);
    connect(Button6, &B::clicked, this, &TForm1::Button6Click);
    // A check box reports every change of its state, by the operator or the program.
    connect(CheckBox6, &QCheckBox::toggled, this, &TForm1::CheckBox6Click);

    connect(ComboBox4, &QComboBox::currentIndexChanged, this, &TForm1::ComboBox4Change);

    connect(Edit2, &QLineEdit::textChanged, this, &TForm1::Edit2Change);
    connect(Edit8, &QLineEdit::textChanged, this, &TForm1::Edit2Change);
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) { station_.writeToFile = on; });
    connect(CheckBox1, &QCheckBox::toggled, this, &TForm1::CheckBox1Click);
    connect(ToolButton14, &T::clicked, this, &TForm1::ToolButton14Click);

    connect(ToolButton10, &T::clicked, this, &TForm1::ToolButton10Click);
    connect(ToolButton12, &T::clicked, this, &TForm1::ToolButton12Click);
    connect(ToolButton17, &T::clicked, this, &TForm1::ToolButton17Click);
    connect(ToolButton21, &T::clicked, this, &TForm1::ToolButton21Click);
    connect(CheckBox7, &QCheckBox::toggled, this, &TForm1::CheckBox7Click);
    connect(Timer1, &IntervalTimer::timeout, this, &TForm1::Timer1Timer);
    connect(Timer2, &IntervalTimer::timeout, this, &TForm1::Timer2Timer);

    connect(Button3, &B::clicked, this, &TForm1::Button3Click);
    Panel7->installEventFilter(this);

    connect(PageControl1, &QTabWidget::currentChanged, this, &TForm1::placeFileStrip);
}

QWidget* TForm1::stripSlotOf(int pageIndex) const
{
    switch (pageIndex) {
    case settingsPageIndex: return settingsPage->stripSlot();
    case measurementPageIndex: return measurementPage->stripSlot();
    case servicePageIndex: return servicePage->stripSlot();
    case browserPageIndex: return browserPage->stripSlot();
    default: return nullptr;
    }
}

void TForm1::placeFileStrip()
{
    QWidget* slot = stripSlotOf(PageControl1->currentIndex());
    if (!slot)
        return;
    fileStrip->setGeometry(QRect(slot->mapTo(PageControl1, QPoint(0, 0)), slot->size()));
    fileStrip->raise();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == Panel7 && type == QEvent::Resize)
        Panel7Resize();
    else if (watched == TabSheet6 && type == QEvent::Show)
        TabSheet6Show();
    else if ((type == QEvent::Resize || type == QEvent::Move || type == QEvent::Show)
             && watched == stripSlotOf(PageControl1->currentIndex()))
        placeFileStrip();
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::startSeriesWhenReady()
{
    auto press = [this] {
        if (!measurement_->seriesRuns())
            ToolButton17Click();
    };
    if (!distance_->connecting()) {
        press();
        return;
    }
    // Once, at the first end of the sensor's connection: its page loaded, or the
    // operator said not to try again. A Yes to that question tries again first.
    auto* waiting = new QObject(this);
    auto once = [this, waiting, press] {
        disconnect(distance_.get(), nullptr, waiting, nullptr);
        waiting->deleteLater();
        press();
    };
    connect(distance_.get(), &DistanceController::connected, waiting, once);
    connect(distance_.get(), &DistanceController::gaveUp, waiting, once);
}

void TForm1::closeUnattended(const QString& why)
{
    setQuestions(std::make_unique<UnattendedQuestions>(why));
    closingUnattended_ = true;
    close();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Lines still waiting for their file: the operator says first whether to close.
    if (!recordFiles_->readyToClose([this] { close(); })) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    // Boxes left open without an owner would keep the program running once the window
    // has gone. Lines waiting at a signal's close end it in a second pass, after the
    // once-more write (RecordFiles::readyToClose), so the quit is here and not where
    // the close was asked.
    if (closingUnattended_)
        QCoreApplication::quit();
}

// --- Settings, start-up and shutdown ---------------------------------------------------

// Start-up, step by step: the settings files into the controls and the state, the
// zeroing button after the switches they set, Timer1 off (it is enabled as designed and
// its tick does nothing), the sensor's connection with the address they hold (or its
// timer off), the start pages, the viewer button.
void TForm1::FormCreate()
{
    settings_->startUp();
    measurement_->enableZeroing();
    Timer1->setEnabled(false);
    distance_->resetConnection();
    if (station_.settings.readDistance)
        distance_->startConnection();
    else
        Timer3->setEnabled(false);
    showStartPages();
    ToolButton6->setEnabled(!files_->viewerProgram().isEmpty());
}

// Shutdown: no measurement may write into the editor or the file while they are saved;
// an exchange still running ends on its own worker, which goes with the window.
void TForm1::FormClose()
{
    measurement_->stopMeasurementSeries();
    settings_->shutDown();
}

void TForm1::Button7Click()
{
    settings_->restoreDefaults();
    measurement_->enableZeroing();
}
void TForm1::ComboBox1Change() { settings_->usePortName(); }

// --- File panel and viewer -------------------------------------------------------------

void TForm1::DirectoryListBox1Change() { files_->directoryChanged(); }
void TForm1::FileListBox1DblClick() { files_->openPickedFile(); }
void TForm1::ToolButton1Click() { files_->chooseMeasurementFile(); }
void TForm1::ToolButton3Click() { files_->saveSummaryAs(); }
void TForm1::ToolButton6Click() { files_->openViewer(); }

// --- Regulation and the temperature program -------------------------------------------

void TForm1::Button12Click() { regulation_->sendBoth(); }
void TForm1::Button13Click() { regulation_->sendParameters(); }
void TForm1::Button14Click() { regulation_->sendTarget(); }
void TForm1::ToolButton8Click() { regulation_->sendSetPoint(); }
void TForm1::ToolButton24Click() { regulation_->stopRegulation(); }
void TForm1::Button15Click() { regulation_->storeParameters(); }
void TForm1::ToolButton7Click() { regulation_->startProgram(); }
void TForm1::Button16Click() { regulation_->readProgramBack(); }
void TForm1::Button17Click() { regulation_->setUnitClock(); }
void TForm1::UpDown4Click() { regulation_->resizeProgram(); }
void TForm1::TabSheet6Show() { regulation_->showProgramHeader(); }
void TForm1::FileListBox2Click() { regulation_->loadPickedProgram(); }
void TForm1::Button1Click() { regulation_->saveProgramAs(); }

void TForm1::StringGrid2GetEditMask(int ACol, int, QString& Value)
{
    if (const QString mask = regulation_->editMask(ACol); !mask.isEmpty())
        Value = mask;
}

// --- Service console and parser test bench ----------------------------------------------

void TForm1::Button4Click() { service_->sendTypedCommand(); }
void TForm1::Button10Click() { service_->queryConfiguration(); }
void TForm1::Button11Click() { service_->clearLog(); }
void TForm1::ComboBox2Change() { service_->describeCommand(); }
void TForm1::Button8Click() { service_->parseTestTransmission(); }
void TForm1::Button9Click() { service_->listTestTransmission(); }

// --- Distance sensor --------------------------------------------------------------------

void TForm1::Timer3Timer() { distance_->tick(); }
void TForm1::Button5Click() { distance_->startConnection(); }
void TForm1::Button2Click() { distance_->showRawValue(); }
void TForm1::Button6Click() { distance_->toggleBrowserTab(); }

// --- Measurements: the cycle, the log and the acquisition controls ------------------------

// The format is read when a measurement starts.
void TForm1::ComboBox4Change() {}

void TForm1::Edit2Change() { station_.fileSettingsTouched = true; }
void TForm1::CheckBox1Click() { station_.fileSettingsTouched = true; }
void TForm1::ToolButton14Click() { measurement_->askToClearEditor(); }
void TForm1::ToolButton12Click() { measurement_->measureOnce(); }
void TForm1::ToolButton17Click() { measurement_->startOrEndSeries(); }
void TForm1::ToolButton10Click() { measurement_->endSeries(); }
// Enabled as designed, switched off at start-up; a tick does nothing.
void TForm1::Timer1Timer() {}
void TForm1::Timer2Timer() { measurement_->tick(); }
void TForm1::ToolButton21Click() { measurement_->zeroDistance(); }
void TForm1::CheckBox6Click() { measurement_->enableZeroing(); }
void TForm1::CheckBox7Click() { measurement_->enableZeroing(); }

// --- Handlers of this window's layout ---------------------------------------------------

void TForm1::Button3Click()
{
    const int service = PageControl1->indexOf(TabSheet3);
    if (PageControl1->isTabVisible(service)) {
        PageControl1->setTabVisible(service, false);
    } else {
        PageControl1->setTabVisible(service, true);
        PageControl1->setCurrentIndex(service);
    }
}

void TForm1::Panel7Resize()
{
    // The panel's maximum width already holds the splitter back; this catches any
    // other way of widening it.
    if (Panel7->width() <= FilePanel::maximumPanelWidth)
        return;
    const QList<int> sizes = Splitter1->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    Splitter1->setSizes({FilePanel::maximumPanelWidth, total - FilePanel::maximumPanelWidth});
}
