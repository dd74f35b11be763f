#pragma once
#include <QIcon>

class QStyle;

// The station's pictures: the window icon and the tool bar pictures. Where the style
// has a standard picture for the role it is used; the others are drawn here.
namespace icons {

QIcon window();
QIcon chooseFile(const QStyle* style);
QIcon save(const QStyle* style);
QIcon viewer();
QIcon zero();
QIcon clearEditor(const QStyle* style);
QIcon stop(const QStyle* style);
QIcon start(const QStyle* style);
QIcon singleMeasurement();
QIcon sendTemperature();
QIcon sendProgram();
QIcon stopRegulation();

} // namespace icons
