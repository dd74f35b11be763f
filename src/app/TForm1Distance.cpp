// Distance handlers of the main window: the sensor connection sequence, the page
// reader, the browser page's buttons and the zeroing of the distance.
#include "app/TForm1.h"

#include "app/IntervalTimer.h"
#include "app/LabeledEdit.h"
#include "app/MainStatusBar.h"
#include "app/PressButton.h"
#include "app/Questions.h"
#include "app/SettingsController.h"
#include "app/TForm2.h"
#include "distance/ConnectionSequence.h"
#include "distance/DistancePage.h"
#include "distance/SensorBrowser.h"
#include "text/QtText.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

// What the distance handlers keep beyond the window's state: the browser edge and the
// connection sequence, which works the window through this object.
class TForm1::DistanceController : public distance::ConnectionWindow, public std::enable_shared_from_this<DistanceController> {
public:
    explicit DistanceController(TForm1& form)
        : f(form)
        , browser(new SensorBrowser(form.WebBrowser1))
        , sequence(*this, form.sensorConnectState, form.distanceQuantity)
    {
    }

    // The value text cut from the page as it stands, given to `done` later on this
    // thread; nullopt when the browser has no document or no body to give. Nothing
    // runs when the window has gone in the meantime.
    void readValue(std::function<void(std::optional<std::string> value)> done)
    {
        browser->readBody([weak = weak_from_this(), done = std::move(done)](std::optional<std::string> html) {
            const std::shared_ptr<DistanceController> self = weak.lock();
            if (!self)
                return;
            std::optional<std::string> value;
            if (html)
                value = distance::cutValueText(*html, self->markers());
            done(std::move(value));
        });
    }

    distance::Markers markers() const
    {
        return {text::fromQt(f.LabeledEdit4->text()), text::fromQt(f.Edit6->text())};
    }

    void startSequence()
    {
        sequence.start(true);
        // A question left from the run just replaced no longer counts.
        f.questions_->withdraw(retryQuestion);
    }

    TForm1& f;
    SensorBrowser* browser; // the browser's child
    distance::ConnectionSequence sequence;

private:
    // --- distance::ConnectionWindow
    void showWaitDialog() override { f.Form2->show(); }
    void hideWaitDialog() override { f.Form2->hide(); }
    int progress() override { return f.Form2->ProgressBar1->value(); }
    int progressMaximum() override { return f.Form2->ProgressBar1->maximum(); }
    void setProgress(int position) override { f.Form2->ProgressBar1->setValue(position); }
    void showBrowserPage() override { f.PageControl1->setCurrentIndex(browserPageIndex); }
    void showMeasurementPage() override
    {
        f.PageControl1->setCurrentIndex(measurementPageIndex);
        f.PageControl1->setTabVisible(browserPageIndex, false);
        if (!f.isVisible())
            f.show();
    }
    void navigateToSensor() override { browser->navigate(f.LabeledEdit3->text()); }
    void showLocalPage() override
    {
        const std::string& start = f.settings().startDirectory();
        const QString directory = start.empty() ? QDir::currentPath() : text::toQt(start);
        browser->showLocalPage(directory, f.LabeledEdit3->text());
    }
    bool pageLoading() override { return browser->loading(); }
    void setTimerEnabled(bool on) override { f.Timer3->setEnabled(on); }
    void setTimerInterval(int ms) override { f.Timer3->setInterval(ms); }
    void askRetry(std::function<void(bool yes)> answer) override
    {
        const QString text = QStringLiteral("Nie można nawiązać połaczenia z NCDT2300, spróbuj jeszcze raz?");
        const QString title = QStringLiteral("Uwaga!");
        auto guarded = [weak = weak_from_this(), answer = std::move(answer)](bool yes) {
            if (weak.lock())
                answer(yes);
        };
        // Not modal: the window and its timers go on while the question waits.
        f.questions_->ask({retryQuestion, title, text, QMessageBox::Question,
                           QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel},
                          guarded);
    }

    const QString retryQuestion = QStringLiteral("sensorRetryBox");
};

TForm1::DistanceController& TForm1::distanceController()
{
    if (!distanceControllerState)
        distanceControllerState = std::make_shared<DistanceController>(*this);
    return *distanceControllerState;
}

std::string TForm1::defaultSensorAddress()
{
    return distance::defaultSensorAddress();
}

void TForm1::startSensorConnection()
{
    distanceController().startSequence();
}

void TForm1::readDistancePage(std::function<void()> then)
{
    distanceController().readValue([this, then = std::move(then)](std::optional<std::string> value) {
        if (value)
            distance::takeReading(*value, distanceQuantity, distanceRaw, distanceText);
        if (then)
            then();
    });
}

// --- Handlers ------------------------------------------------------------------------------

void TForm1::Timer3Timer()
{
    distanceController().sequence.tick();
}

void TForm1::Button5Click()
{
    startSensorConnection();
}

void TForm1::Button2Click()
{
    // The raw value, whatever the zero; distanceRaw stays for the measurements.
    distanceController().readValue([this](std::optional<std::string> value) {
        if (!value)
            return;
        distanceText = *value;
        QString caption = text::toQt(*value);
        Button2->setText(caption.replace(QLatin1Char('&'), QStringLiteral("&&")));
    });
}

void TForm1::Button6Click()
{
    // Hiding the tab of the page shown brings up its neighbour; showing it does not
    // switch to it.
    PageControl1->setTabVisible(browserPageIndex, !PageControl1->isTabVisible(browserPageIndex));
}

void TForm1::CheckBox6Click()
{
    ToolButton21->setEnabled(CheckBox6->isChecked() && !CheckBox7->isChecked());
}

void TForm1::CheckBox7Click()
{
    CheckBox6Click();
}

void TForm1::ToolButton21Click()
{
    distanceController().readValue([this](std::optional<std::string> value) {
        // Without a number nothing changes, the button's state included.
        if (distance::zeroOnReading(value, distanceQuantity, zeroingDown, distanceRaw, distanceText))
            ToolButton21->setChecked(zeroingDown);
        else
            StatusBar->setText(MainStatusBar::messagePanel, QString::fromUtf8(distance::noReadingToZeroMessage));
    });
}
