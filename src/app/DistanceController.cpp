/*
 * Links the window to the sensor's connection sequence and to the page in the browser. Ticks go to
 * the sequence, which acts on the window through the overrides further down. Page reads are
 * answered later by callbacks that update the raw and the text reading. Those callbacks find the
 * object through weak_from_this, so it must be owned by a shared_ptr, or their answers are
 * dropped.
 */
#include "app/DistanceController.h"

#include "app/IntervalTimer.h"
#include "app/Questions.h"
#include "app/Station.h"
#include "app/TForm2.h"
#include "distance/SensorBrowser.h"
#include "text/QtText.h"

#include <QDir>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

// The class declares sequence after sensorConnectState and distanceQuantity, so both are
// initialised before they are passed to it. Station and questions are held by reference and must
// outlive this object.
DistanceController::DistanceController(const Controls& controls, const Station& station, Questions& questions)
    : c(controls)
    , station(station)
    , questions(questions)
    , sequence(*this, sensorConnectState, distanceQuantity)
{
}

std::string DistanceController::defaultSensorAddress()
{
    return distance::defaultSensorAddress();
}

SensorBrowser& DistanceController::browser()
{
    if (!sensorBrowser)
        sensorBrowser = new SensorBrowser(c.WebBrowser1);
    return *sensorBrowser;
}

distance::Markers DistanceController::markers() const
{
    return {station.settings.mainMarker, station.settings.detailMarker};
}

void DistanceController::startConnection()
{
    sequence.start(true);
    // A question left from the run just replaced no longer counts.
    questions.withdraw(retryQuestion);
}

void DistanceController::resetConnection()
{
    sensorConnectState = distance::ConnectionSequence::startState;
}

void DistanceController::tick()
{
    sequence.tick();
}

void DistanceController::readValue(std::function<void(std::optional<std::string> value)> done)
{
    // The object is locked for the whole callback, so `done` may use it without a guard of its
    // own; readPage and showRawValue rely on this when they capture a bare `this`.
    browser().readBody([weak = weak_from_this(), done = std::move(done)](std::optional<std::string> html) {
        const std::shared_ptr<DistanceController> self = weak.lock();
        if (!self)
            return;
        std::optional<std::string> value;
        if (html)
            value = distance::cutValueText(*html, self->markers());
        // `done` runs even when there was no html, with an empty value, so the caller can carry
        // on.
        done(std::move(value));
    });
}

void DistanceController::readPage(std::function<void()> then)
{
    readValue([this, then = std::move(then)](std::optional<std::string> value) {
        // Without a value the last reading stays, but `then` is still called, so a failed read
        // does not stop the steps that follow.
        if (value)
            distance::takeReading(*value, distanceQuantity, distanceRaw, distanceText);
        if (then)
            then();
    });
}

void DistanceController::showRawValue()
{
    readValue([this](std::optional<std::string> value) {
        if (!value)
            return;
        distanceText = *value;
        QString caption = text::toQt(*value);
        // Qt reads a single & in a caption as a shortcut mark, so "A&B" is set as "A&&B" to appear
        // unchanged.
        c.Button2->setText(caption.replace(QLatin1Char('&'), QStringLiteral("&&")));
    });
}

bool DistanceController::zeroOn(const std::optional<std::string>& value, bool& zeroingDown)
{
    return distance::zeroOnReading(value, distanceQuantity, zeroingDown, distanceRaw, distanceText);
}

void DistanceController::toggleBrowserTab()
{
    // Hiding the tab of the page shown brings up its neighbour; showing it does not
    // switch to it.
    c.PageControl1->setTabVisible(c.browserPageIndex, !c.PageControl1->isTabVisible(c.browserPageIndex));
}

// --- The sequence's view of the window -----------------------------------------------------

void DistanceController::showWaitDialog() { c.Form2->show(); }
void DistanceController::hideWaitDialog() { c.Form2->hide(); }
void DistanceController::setProgress(int position) { c.Form2->ProgressBar1->setValue(position); }
void DistanceController::showBrowserPage() { c.PageControl1->setCurrentIndex(c.browserPageIndex); }

void DistanceController::showMeasurementPage()
{
    // The page is switched before the browser tab is hidden; the other way round, Qt would first
    // choose a neighbouring tab itself.
    c.PageControl1->setCurrentIndex(c.measurementPageIndex);
    c.PageControl1->setTabVisible(c.browserPageIndex, false);
    if (!c.window->isVisible())
        c.window->show();
}

void DistanceController::navigateToSensor() { browser().navigate(text::toQt(station.settings.sensorAddress)); }

void DistanceController::showLocalPage()
{
    const std::string& start = station.startDirectory;
    // An empty start directory means the process's current one.
    const QString directory = start.empty() ? QDir::currentPath() : text::toQt(start);
    browser().showLocalPage(directory, text::toQt(station.settings.sensorAddress));
}

bool DistanceController::pageLoading() { return browser().loading(); }
void DistanceController::setTimerEnabled(bool on) { c.Timer3->setEnabled(on); }
void DistanceController::setTimerInterval(int ms) { c.Timer3->setInterval(ms); }

void DistanceController::askRetry(std::function<void(bool yes)> answer)
{
    const QString text = QStringLiteral("Nie można nawiązać połaczenia z NCDT2300, spróbuj jeszcze raz?");
    const QString title = QStringLiteral("Uwaga!");
    // An answer that comes after this object has gone is dropped.
    auto guarded = [weak = weak_from_this(), answer = std::move(answer)](bool yes) {
        if (weak.lock())
            answer(yes);
    };
    // Not modal: the window and its timers go on while the question waits.
    questions.ask({retryQuestion, title, text, QMessageBox::Question,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel},
                   guarded);
}

void DistanceController::ended(bool connected)
{
    // The parameter hides the signal of the same name, hence the `this->`.
    if (connected)
        emit this->connected();
    else
        emit gaveUp();
}
