/*
 * Supplies the icons in two ways: some are asked of the widget style passed in, the rest are
 * painted from shapes. Each painted icon goes through drawn(), which prepares a transparent pixmap
 * and runs the given lambda on it, with thermometer() and arrowRight() as shared shapes. Nothing
 * is cached, so each call makes a new icon. Pixmaps need a running QGuiApplication, so these
 * functions must not be called before it exists.
 */
#include "app/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QStyle>
#include <cmath>

namespace icons {
namespace {

// Pictures are drawn on a 32 x 32 grid.
template <typename Draw>
QIcon drawn(Draw draw)
{
    // The grid is the pixmap itself: one unit is one pixel, and whatever falls outside 0 to 32 is
    // cut off.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    // Painting has to end before the icon takes its copy, as a pixmap should not be copied while a
    // painter is active on it.
    p.end();
    return QIcon(pixmap);
}

// x is the centre line and bottom is the centre of the bulb, not its lowest point. The bulb
// reaches 5.5 further down, so a bottom of 24 ends near 29.5 and still fits the grid.
void thermometer(QPainter& p, qreal x, qreal top, qreal bottom, const QColor& fill)
{
    const qreal w = 6;
    QPainterPath tube;
    tube.addRoundedRect(QRectF(x - w / 2, top, w, bottom - top), w / 2, w / 2);
    tube.addEllipse(QPointF(x, bottom), 5.5, 5.5);
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    p.setBrush(Qt::white);
    // Simplifying merges tube and bulb into one outline; otherwise their edges would be drawn
    // across each other where they overlap.
    p.drawPath(tube.simplified());
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(QPointF(x, bottom), 3.8, 3.8);
    // The filled column takes the lower 65 percent of the tube. With top 5 and bottom 23 it starts
    // at 11.3, is 11.7 high, and so ends in the middle of the bulb.
    p.drawRect(QRectF(x - 1.6, top + (bottom - top) * 0.35, 3.2, (bottom - top) * 0.65));
}

// x is the left end of the shaft and y the axis. The arrow is 15 wide and 14 high, so at (16, 16)
// it spans 16 to 31 across and 9 to 23 down.
void arrowRight(QPainter& p, qreal x, qreal y, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(QPolygonF({QPointF(x, y - 3), QPointF(x + 8, y - 3), QPointF(x + 8, y - 7),
                             QPointF(x + 15, y), QPointF(x + 8, y + 7), QPointF(x + 8, y + 3),
                             QPointF(x, y + 3)}));
}

// Colours are plain values and may be built before the application object, unlike pixmaps.
const QColor kRed(200, 30, 30);
const QColor kGreen(30, 140, 50);
const QColor kBlue(30, 80, 170);

} // namespace

QIcon window()
{
    return drawn([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kBlue);
        p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);
        // heat waves beside a thermometer
        p.setPen(QPen(QColor(255, 170, 60), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < 2; ++i) {
            QPainterPath wave;
            // The two waves stand at x = 19 and x = 25, each running from y = 26 up to y = 4.
            const qreal x = 19 + i * 6;
            wave.moveTo(x, 26);
            wave.cubicTo(x - 4, 21, x + 4, 16, x, 11);
            wave.cubicTo(x - 3, 8, x + 2, 6, x, 4);
            p.drawPath(wave);
        }
        // The helper sets its own pen and brush, so those left over from the waves do not matter.
        thermometer(p, 10, 5, 23, kRed);
    });
}

// The style is dereferenced without a check, so it must not be null; the same holds for the other
// functions that take one.
QIcon chooseFile(const QStyle* style)
{
    return style->standardIcon(QStyle::SP_DialogOpenButton);
}

QIcon save(const QStyle* style)
{
    return style->standardIcon(QStyle::SP_DialogSaveButton);
}

QIcon viewer()
{
    return drawn([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 4, 25, 24));
        p.setPen(QPen(QColor(40, 40, 40), 2));
        p.drawLine(QPointF(5, 4), QPointF(5, 27));
        p.drawLine(QPointF(5, 27), QPointF(29, 27));
        p.setPen(QPen(kBlue, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // y grows downwards, so the step from 19 to 9 is the steep rise of the curve.
        p.drawPolyline(QPolygonF({QPointF(7, 23), QPointF(12, 15), QPointF(17, 19),
                                  QPointF(22, 9), QPointF(27, 12)}));
    });
}

QIcon zero()
{
    return drawn([](QPainter& p) {
        p.setPen(QPen(kBlue, 2.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(11, 7, 10, 18));
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        // The two arrows mirror each other about x = 16: a point at x becomes 32 - x, so the tips
        // at 10 and 22 stop just outside the digit, which spans 11 to 21.
        p.drawPolygon(QPolygonF({QPointF(1, 13), QPointF(6, 13), QPointF(6, 10),
                                 QPointF(10, 16), QPointF(6, 22), QPointF(6, 19), QPointF(1, 19)}));
        p.drawPolygon(QPolygonF({QPointF(31, 13), QPointF(26, 13), QPointF(26, 10),
                                 QPointF(22, 16), QPointF(26, 22), QPointF(26, 19), QPointF(31, 19)}));
    });
}

QIcon clearEditor(const QStyle* style)
{
    return style->standardIcon(QStyle::SP_TrashIcon);
}

QIcon stop(const QStyle* style)
{
    return style->standardIcon(QStyle::SP_MediaStop);
}

QIcon start(const QStyle* style)
{
    return style->standardIcon(QStyle::SP_MediaPlay);
}

QIcon singleMeasurement()
{
    return drawn([](QPainter& p) {
        // one step: a triangle to a bar
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        p.drawPolygon(QPolygonF({QPointF(7, 7), QPointF(21, 16), QPointF(7, 25)}));
        p.drawRect(QRectF(22, 7, 4, 18));
    });
}

QIcon sendTemperature()
{
    return drawn([](QPainter& p) {
        thermometer(p, 9, 4, 24, kRed);
        arrowRight(p, 16, 16, kGreen);
    });
}

QIcon sendProgram()
{
    return drawn([](QPainter& p) {
        // a temperature program: ramp, hold, fall
        p.setPen(QPen(kRed, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // The ramp climbs to y = 10, holds from x = 8 to 14, then falls; the arrow below starts at
        // x = 16.
        p.drawPolyline(QPolygonF({QPointF(2, 26), QPointF(8, 10), QPointF(14, 10),
                                  QPointF(18, 20)}));
        arrowRight(p, 16, 24, kGreen);
        p.setPen(QPen(QColor(40, 40, 40), 1.5));
        p.drawLine(QPointF(2, 29), QPointF(18, 29));
    });
}

QIcon stopRegulation()
{
    return drawn([](QPainter& p) {
        QPolygonF octagon;
        for (int i = 0; i < 8; ++i) {
            // Starting at 22.5 degrees instead of 0 gives the octagon flat sides at the top,
            // bottom, left and right. The first corner lies near (29.9, 21.7).
            const double a = (22.5 + 45.0 * i) * M_PI / 180.0;
            octagon << QPointF(16 + 15 * std::cos(a), 16 + 15 * std::sin(a));
        }
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(kRed);
        p.drawPolygon(octagon);
        QFont font;
        // A size in pixels, not points, keeps the word inside the octagon whatever the screen
        // resolution.
        font.setPixelSize(9);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("STOP"));
    });
}

} // namespace icons
