// The real station, driven as an operator drives it, for the crash test to kill:
//
//   station_driver START_DIRECTORY SECONDS
//
// starts the main window in START_DIRECTORY (its settings files say where the unit is
// and where the measurements go), sets the interval to one second, presses "Start
// pomiarów.", and SECONDS later turns the user name and the proportional constant each
// to the other of its two versions and presses "Zamknij.", so that the settings files
// are written as the window closes. What it does it tells on standard output, one line
// each, flushed at once, so the killer knows what has happened before the kill:
//
//   read NAME<TAB>P<TAB>EDITOR_LINES   what start-up took from the settings files
//   series                             the series runs (Start was pressed)
//   line TEXT                          a measurement was logged (editor and file)
//   closing NAME<TAB>P                 the close button is about to be pressed
//   closed                             the window has closed and written its files
//   error TEXT                         something went other than planned
#include "app/Application.h"
#include "app/LabeledEdit.h"
#include "app/PressButton.h"
#include "app/TForm1.h"
#include "support/ScriptedQuestions.h"
#include "app/LineMemo.h"
#include "support/Loopback.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>
#include "support/Controls.h"

namespace {

// The two versions the settings alternate between.
const QString nameA = QStringLiteral("Operator A");
const QString nameB = QStringLiteral("Operator B");
const QString proportionalA = QStringLiteral("10");
const QString proportionalB = QStringLiteral("12.5");

void tell(const QString& what)
{
    const QByteArray bytes = what.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// A press of the left mouse button on the button, where the operator would click.
void press(QAbstractButton* button)
{
    if (button->isVisible() && button->isEnabled())
        QTest::mouseClick(button, Qt::LeftButton);
    else
        tell(QStringLiteral("error %1 cannot be clicked").arg(button->objectName()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: station_driver START_DIRECTORY SECONDS\n");
        return 2;
    }
    const int runMs = int(std::atof(argv[2]) * 1000);
    // Offscreen; should anything switch the sensor on, its page is looked for on this
    // machine only.
    useLoopbackEnvironment();

    Application app(argc, argv);
    if (!QDir::setCurrent(QString::fromLocal8Bit(argv[1]))) {
        tell(QStringLiteral("error no start directory"));
        return 2;
    }
    TForm1 form;
    // A failed save is told here, not in a box that would keep the program running.
    scriptQuestions(form)->onTell = [](const Question& q) { tell(QStringLiteral("error ") + q.text); };
    form.show();
    tell(QStringLiteral("read %1\t%2\t%3")
             .arg(control<LabeledEdit>(form, "LabeledEdit2")->text(), control<LabeledEdit>(form, "LabeledEdit5")->text())
             .arg(control<LineMemo>(form, "Memo2")->lines().size()));
    QObject::connect(&form, &TForm1::measurementTaken,
                     [](const QString& line) { tell(QStringLiteral("line ") + line); });

    QTimer::singleShot(0, &form, [&form] {
        control<QTimeEdit>(form, "DateTimePicker1")->setTime(QTime(0, 0, 1));
        press(control<PressButton>(form, "ToolButton17"));
        tell(control<PressButton>(form, "ToolButton17")->isChecked() ? QStringLiteral("series") : QStringLiteral("error no series"));
    });
    QTimer::singleShot(runMs, &form, [&form] {
        // Each to its other version, on its own: a kill between two settings files
        // leaves one old and one new, and each file's next version follows from it alone.
        control<LabeledEdit>(form, "LabeledEdit2")->setText(control<LabeledEdit>(form, "LabeledEdit2")->text() == nameB ? nameA : nameB);
        control<LabeledEdit>(form, "LabeledEdit5")->setText(control<LabeledEdit>(form, "LabeledEdit5")->text() == proportionalB ? proportionalA : proportionalB);
        tell(QStringLiteral("closing %1\t%2").arg(control<LabeledEdit>(form, "LabeledEdit2")->text(), control<LabeledEdit>(form, "LabeledEdit5")->text()));
        press(control<QPushButton>(form, "BitBtn1"));
        tell(form.isVisible() ? QStringLiteral("error still open") : QStringLiteral("closed"));
        QCoreApplication::quit();
    });
    return app.exec();
}
