#include "Page.h"

#include <QFile>

// The page lives in a static library: its resource is brought in by name.
static void loadPageResource()
{
    Q_INIT_RESOURCE(monitor);
}

namespace monitor {
namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

std::string livePage(const std::string& chartDirectory, std::string& warning)
{
    loadPageResource();
    QByteArray page = readAll(QStringLiteral(":/monitor/page.html"));
    const QString dir = QString::fromStdString(chartDirectory);
    QByteArray js = readAll(dir + "/dygraph.min.js");
    const QByteArray css = readAll(dir + "/dygraph.min.css");
    if (js.isEmpty())
        warning = "the chart library " + chartDirectory + "/dygraph.min.js cannot be read (Debian package "
                  "libjs-dygraphs); the page shows no trend";
    // Inside a <script> element the text must not close it.
    js.replace("</script", "<\\/script");
    page.replace("/*CHART_JS*/", js);
    page.replace("/*CHART_CSS*/", css);
    return page.toStdString();
}

} // namespace monitor
