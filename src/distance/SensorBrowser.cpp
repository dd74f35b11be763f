#include "distance/SensorBrowser.h"

#include "text/QtText.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {
// Runs in the page as it stands: no navigation, no reload.
const QString bodyScript = QStringLiteral("document.body ? document.body.outerHTML : null");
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
