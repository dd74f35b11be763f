#pragma once
// The distance sensor: the connection sequence that brings its page into the browser,
// the reading of that page, and the last reading with the quantity's zero. The
// browser's answers come later on this thread and hold this object weakly, so that one
// arriving after the window has gone does nothing.
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "distance/ConnectionSequence.h"
#include "distance/DistancePage.h"
#include "sensors/TPomiar.h"

class IntervalTimer;
class QPushButton;
class QTabWidget;
class QWebEngineView;
class QWidget;
class Questions;
class SensorBrowser;
class TForm2;
struct Station;

class DistanceController : public QObject,
                           public std::enable_shared_from_this<DistanceController>,
                           private distance::ConnectionWindow {
    Q_OBJECT
public:
    // The controls the sensor's sequence and page use.
    struct Controls {
        QWidget* window;              // the main window, shown when the sequence ends
        QTabWidget* PageControl1;
        int measurementPageIndex;
        int browserPageIndex;
        QWebEngineView* WebBrowser1;
        TForm2* Form2;                // the wait dialog with its progress bar
        IntervalTimer* Timer3;        // the sequence's ticks
        QPushButton* Button2;         // "Pomiar": the raw value as its caption
    };

    // `station` gives the start directory, where the local page lies, and the settings:
    // the sensor's address and the texts around its value.
    DistanceController(const Controls& controls, const Station& station, Questions& questions);

    // The sensor page address of the defaults: KELVARIO_SENSOR_ADDRESS when set, else
    // the sensor's factory address, with "/meas.html?idx=0".
    static std::string defaultSensorAddress();

    // The connection sequence from its first step, with the progress bar at 0: what
    // "Start" on the browser page does.
    void startConnection();
    // Back at the first step without starting, as at start-up with the sensor off.
    void resetConnection();
    // One tick of Timer3.
    void tick();
    // The connection sequence has started and not yet ended: it ends with `connected`
    // or, once the operator has said not to try again, with `gaveUp`.
    bool connecting() const { return sequence.running(); }

    // Reads the distance from the sensor page the browser holds (raw and text, as the
    // page reading rules say) and then calls `then` on this thread. It never waits: the
    // page is read by a script call and `then` runs from its callback. Without a loaded
    // page both texts keep their values.
    void readPage(std::function<void()> then);
    // The value text cut from the page as it stands, given to `done` later on this
    // thread; nullopt when the browser has no document or no body to give.
    void readValue(std::function<void(std::optional<std::string> value)> done);
    // "Pomiar": the raw value as the button's caption and the reading in use; the raw
    // reading stays for the measurements.
    void showRawValue();
    // Takes the zero on `value` or lets it go (`zeroingDown` is the button's state);
    // false, with nothing changed, when `value` holds no number.
    bool zeroOn(const std::optional<std::string>& value, bool& zeroingDown);
    // Hides the browser page's tab, or shows it without switching to it.
    void toggleBrowserTab();

    // The raw token cut from the page, and the reading in use (less the zero when
    // zeroed).
    const std::string& raw() const { return distanceRaw; }
    const std::string& text() const { return distanceText; }
    // The laser distance with its zero and decimals.
    const TPomiar& quantity() const { return distanceQuantity; }
    // The decimals a measurement formatted the distance with: the reading keeps them.
    void useDecimals(std::int32_t decimals) { distanceQuantity.decimals = decimals; }

signals:
    // The sensor's page has loaded: the measurement page is back, the zero reset.
    void connected();
    // The page did not load and the operator said not to try again: the local page
    // is shown.
    void gaveUp();

private:
    distance::Markers markers() const;
    // Made at the first use of the sensor.
    SensorBrowser& browser();

    // --- distance::ConnectionWindow
    void showWaitDialog() override;
    void hideWaitDialog() override;
    void setProgress(int position) override;
    void showBrowserPage() override;
    void showMeasurementPage() override;
    void navigateToSensor() override;
    void showLocalPage() override;
    bool pageLoading() override;
    void setTimerEnabled(bool on) override;
    void setTimerInterval(int ms) override;
    void askRetry(std::function<void(bool yes)> answer) override;
    void ended(bool connected) override;

    Controls c;
    const Station& station;
    Questions& questions;
    SensorBrowser* sensorBrowser = nullptr; // the browser's child

    std::string distanceRaw;
    std::string distanceText;
    TPomiar distanceQuantity;
    int sensorConnectState = 0;
    distance::ConnectionSequence sequence;

    const QString retryQuestion = QStringLiteral("sensorRetryBox");
};
