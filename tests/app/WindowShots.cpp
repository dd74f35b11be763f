// Renders the main window at its design size, once per page, and the wait dialog,
// into PNG files, for looking at the layout: window_shots [directory]
#include "app/TForm1.h"
#include "app/TForm2.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include "support/Controls.h"

// Builds the real main window, brings it into one state after another and saves a picture of each
// as a PNG, printing the path. Each state takes the same path: set the tabs, the splitter or the
// size, run the event loop so that layout and painting catch up, then grab the widget. Changes
// stay in force until a later step undoes them, so the order of the steps decides what a picture
// shows.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/shots");
    QDir().mkpath(dir);

    TForm1 form;
    form.show();
    // Let the file models read the disk.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    const char* names[] = {"0-ustawienia", "1-pomiary", "2-serwis", "3-przegladarka"};
    for (int page = 0; page < 4; ++page) {
        control<QTabWidget>(form, "PageControl1")->setTabVisible(page, true);
        control<QTabWidget>(form, "PageControl1")->setCurrentIndex(page);
        // One pass is not enough: handling a layout request can post further resize and paint
        // events, which the next pass picks up.
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        const QString file = dir + QStringLiteral("/page%1.png").arg(QString::fromLatin1(names[page]));
        form.grab().save(file);
        std::printf("%s\n", qPrintable(file));
    }
    // Takes the window as it stands, so the caller sets tabs and sizes first.
    auto shoot = [&](const char* name) {
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
        const QString file = dir + QStringLiteral("/%1.png").arg(QString::fromLatin1(name));
        form.grab().save(file);
        std::printf("%s\n", qPrintable(file));
    };
    // The other tab of the regulation controls, and the window larger and smaller.
    control<QTabWidget>(form, "PageControl1")->setCurrentIndex(0);
    control<QTabWidget>(form, "PageControl2")->setCurrentIndex(0);
    shoot("page0-parametry");
    control<QTabWidget>(form, "PageControl2")->setCurrentIndex(1);
    control<QSplitter>(form, "Splitter1")->setSizes({400, 500});
    shoot("page0-widest-file-panel");
    control<QSplitter>(form, "Splitter1")->setSizes({193, 651});
    form.resize(1200, 800);
    shoot("large-ustawienia");
    control<QTabWidget>(form, "PageControl1")->setCurrentIndex(1);
    shoot("large-pomiary");
    form.resize(form.minimumSizeHint());
    shoot("small-pomiary");
    control<QTabWidget>(form, "PageControl1")->setCurrentIndex(0);
    shoot("small-ustawienia");
    // Back to the design size before the wait dialog, which opens centred over the window.
    form.resize(TForm1::designWidth, TForm1::designHeight);

    control<TForm2>(form, "TForm2")->show();
    QApplication::processEvents();
    const QString wait = dir + QStringLiteral("/wait-dialog.png");
    control<TForm2>(form, "TForm2")->grab().save(wait);
    std::printf("%s\n", qPrintable(wait));
    if (qEnvironmentVariableIsSet("SHOTS_DEBUG")) {
        for (int i = 0; i < 3; ++i) {
            // Mapping the panel's own origin gives its left edge in window coordinates, whatever
            // widgets lie between.
            QWidget* p = form.findChild<QWidget*>(QStringLiteral("StatusBarPanel%1").arg(i));
            std::printf("panel %d x=%d w=%d\n", i, p->mapTo(&form, QPoint()).x(), p->width());
        }
    }
    return 0;
}
