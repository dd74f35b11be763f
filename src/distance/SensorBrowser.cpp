#include "distance/SensorBrowser.h"

#include "text/QtText.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstring>

namespace {
// Runs in the page as it stands: no navigation, no reload.
const QString bodyScript = QStringLiteral("document.body ? document.body.outerHTML : null");

const char* const flagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";
// A hidden page's timers at their own pace, its renderer and window not treated as in
// the background (lower priority, fewer frames).
const char* const fullSpeedSwitches[] = {"--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                                         "--disable-backgrounding-occluded-windows"};
// One wake-up a minute after five minutes hidden; a feature, so it goes into the one
// --disable-features list the engine reads (a second list would replace the first).
const char* const featuresSwitch = "--disable-features=";
const char* const intensiveThrottling = "IntensiveWakeUpThrottling";
} // namespace

SensorBrowser::SensorBrowser(QWebEngineView* view)
    : QObject(view)
    , view(view)
{
    // "Busy" is a load in progress. A load replaced by a new one may report its end
    // after the new one started; the next start sets the flag again.
    connect(view, &QWebEngineView::loadStarted, this, [this] { loadingNow = true; });
    connect(view, &QWebEngineView::loadFinished, this, [this] { loadingNow = false; });
}

void SensorBrowser::navigate(const QString& address)
{
    loadedOnce = true;
    // A load still hanging is given up first: sent to the same address again, the
    // engine would otherwise keep waiting on the old answer instead of asking anew.
    if (loadingNow)
        view->stop();
    loadingNow = true; // the engine reports the start a moment later
    view->setUrl(QUrl::fromUserInput(address.trimmed()));
}

void SensorBrowser::readBody(std::function<void(std::optional<std::string> html)> done)
{
    if (!loadedOnce) {
        done(std::nullopt);
        return;
    }
    view->page()->runJavaScript(bodyScript, [done = std::move(done)](const QVariant& result) {
        if (result.typeId() == QMetaType::QString)
            done(text::fromQt(result.toString()));
        else
            done(std::nullopt);
    });
}

void SensorBrowser::showLocalPage(const QString& directory, const QString& sensorAddress)
{
    loadedOnce = true;
    loadingNow = true;
    const QDir dir(directory);
    const QString file = dir.absoluteFilePath(QString::fromLatin1(localPageName));
    if (QFileInfo(file).isFile())
        view->setUrl(QUrl::fromLocalFile(file));
    else
        view->setHtml(unreachablePage(sensorAddress), QUrl::fromLocalFile(dir.absolutePath() + QLatin1Char('/')));
}

void SensorBrowser::keepHiddenPagesRunning()
{
    qputenv(flagsVariable, withFullSpeedSwitches(qgetenv(flagsVariable)));
}

QByteArray SensorBrowser::withFullSpeedSwitches(const QByteArray& flags)
{
    QList<QByteArray> words = flags.simplified().split(' ');
    words.removeAll(QByteArray());
    for (const char* s : fullSpeedSwitches)
        if (!words.contains(s))
            words.append(s);
    auto features = std::find_if(words.begin(), words.end(), [](const QByteArray& w) { return w.startsWith(featuresSwitch); });
    if (features == words.end()) {
        words.append(QByteArray(featuresSwitch) + intensiveThrottling);
    } else {
        const QList<QByteArray> listed = features->mid(int(std::strlen(featuresSwitch))).split(',');
        if (!listed.contains(intensiveThrottling))
            *features += (listed.size() == 1 && listed.front().isEmpty() ? "" : ",") + QByteArray(intensiveThrottling);
    }
    return words.join(' ');
}

QString SensorBrowser::unreachablePage(const QString& sensorAddress)
{
    return QStringLiteral(
               "<!DOCTYPE html><html lang=\"pl\"><head><meta charset=\"utf-8\">"
               "<title>KELVARIO - czujnik NCDT2300</title></head>"
               "<body style=\"font-family: sans-serif; margin: 2em;\">"
               "<h2>Nie można połączyć się ze stroną czujnika NCDT2300.</h2>"
               "<p>Adres: <code>%1</code></p>"
               "<p>Sprawdź, czy czujnik jest włączony i podłączony, oraz adres w ustawieniach "
               "(\"Adres IP czujnika.\"), a potem naciśnij \"Start\".</p>"
               "</body></html>")
        .arg(sensorAddress.toHtmlEscaped());
}
