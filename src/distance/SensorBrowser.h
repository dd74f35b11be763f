#pragma once
// The browser edge of the distance sensor: sends the embedded browser to an address,
// says whether it is still loading, hands over the current document's body as outer
// HTML, and shows the local page when the sensor cannot be reached. Reading never
// navigates or reloads: it runs a script in the document the browser holds.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QWebEngineView;

class SensorBrowser : public QObject {
    Q_OBJECT
public:
    // The page shown when the sensor cannot be reached, in the start directory.
    static constexpr const char* localPageName = "KELVARIO.html";

    // Lives as long as `view` (its child).
    explicit SensorBrowser(QWebEngineView* view);

    // `address` as typed: a bare host gets "http://".
    void navigate(const QString& address);
    // A load has started and not yet finished.
    bool loading() const { return loadingNow; }

    // The body's outer HTML as Windows-1250 bytes, given to `done` on this thread from
    // the script call's answer; nullopt when nothing was ever loaded (at once), when the
    // document has no body, or when the call fails.
    void readBody(std::function<void(std::optional<std::string> html)> done);

    // KELVARIO.html from `directory`; when that file is missing, a page of our own
    // saying that `sensorAddress` could not be reached.
    void showLocalPage(const QString& directory, const QString& sensorAddress);

    // The page of our own, as HTML.
    static QString unreachablePage(const QString& sensorAddress);

    // The browser engine slows the timers of a page it does not show, down to one wake-up
    // a minute after five minutes; the sensor page behind the hidden tab keeps its value
    // current with its own timer, so the reading would go stale. These switches keep
    // hidden pages at full speed. Set before the application object: the engine reads
    // them once, when it starts. What the environment already asks for is kept.
    static void keepHiddenPagesRunning();
    // `flags` (QTWEBENGINE_CHROMIUM_FLAGS as set) with those switches added where missing;
    // a feature list already given is extended, not replaced.
    static QByteArray withFullSpeedSwitches(const QByteArray& flags);

private:
    QWebEngineView* view;
    bool loadingNow = false;
    bool loadedOnce = false; // the browser was sent to a page from here
};
