/*
 * Draws measurement series over time and lets the user zoom, pan and read off values. The chart
 * supplies axes, legend and layout, but its line series hold no points: drawForeground() thins the
 * readings to the plot's width and paints them itself. New data passes through dataChanged(),
 * which adds series, widens the known extents and, while the view follows the data, fits the
 * ranges to them. Mouse, wheel and keys change those same ranges, and applyRanges() then brings
 * axes, thinned points and picture into line with them. Positions are in scene coordinates, and
 * times stay in the data's own seconds until they are shown.
 */
#include "PlotView.h"

#include <QCategoryAxis>
#include <QChart>
#include <QGraphicsLayout>
#include <QKeyEvent>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRubberBand>
#include <QValueAxis>
#include <QWheelEvent>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "reader/Csv.h"
#include "reader/Ticks.h"
#include "reader/TimeStamp.h"
#include "text/QtText.h"

namespace {

const QColor seriesColors[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                          QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                          QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf), QColor(0xbc, 0xbd, 0x22),
                          QColor(0x7f, 0x7f, 0x7f)};
// Names beyond the tenth start again at the first colour.
constexpr int paletteSize = int(sizeof seriesColors / sizeof seriesColors[0]);
// A reading farther than this from the mouse, measured on the screen, is not picked.
constexpr double pickRadius = 24; // pixels

// A time as the status and the hover box show it ("2024-05-01 14:03:31").
QString shownTime(viewer::TimeKind kind, double x)
{
    return QString::fromStdString(viewer::formatTime(kind, x)).replace(QLatin1Char('T'), QLatin1Char(' '));
}

QString number(double v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

// A range that is not empty, with a little room around the data.
void padded(double lo, double hi, double& outLo, double& outHi, double minimum)
{
    // 0 to 10 becomes -0.5 to 10.5. A single value of 100 with a minimum of 1 is first widened to
    // 99.5 to 100.5, then to 99.45 to 100.55.
    double span = hi - lo;
    if (span < minimum) {
        const double mid = (lo + hi) / 2;
        lo = mid - minimum / 2;
        hi = mid + minimum / 2;
        span = minimum;
    }
    outLo = lo - span * 0.05;
    outHi = hi + span * 0.05;
}

} // namespace

void PlotView::Extent::add(double v)
{
    // A gap is NaN and must not get in: as the first value it would stay in both limits, since
    // every comparison with it is false.
    if (std::isnan(v))
        return;
    if (!any) {
        lo = hi = v;
        any = true;
    } else {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
}

PlotView::PlotView(QWidget* parent) : QChartView(parent)
{
    setObjectName(QStringLiteral("plotView"));
    setRenderHint(QPainter::Antialiasing);
    // The chart's own rubber band is off because the mouse handlers here draw and evaluate
    // `band_`.
    setRubberBand(QChartView::NoRubberBand);
    // Without tracking, moves arrive only while a button is down, and the hover box would not
    // follow the mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);

    QChart* c = chart();
    c->legend()->setAlignment(Qt::AlignBottom);
    c->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
    c->layout()->setContentsMargins(2, 2, 2, 2);

    axisX_ = new QCategoryAxis;
    axisX_->setTitleText(tr("Czas"));
    // Labels stand at the tick's value; by default they would be centred between two ticks.
    axisX_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    c->addAxis(axisX_, Qt::AlignBottom);
    axisY_ = new QValueAxis;
    // Dynamic ticks fall on multiples of the interval counted from the anchor, so 0 keeps the
    // marks on round values while the range moves.
    axisY_->setTickType(QValueAxis::TicksDynamic);
    axisY_->setTickAnchor(0);
    c->addAxis(axisY_, Qt::AlignLeft);

    // A child of the viewport, so mouse positions can serve as its geometry without mapping.
    band_ = new QRubberBand(QRubberBand::Rectangle, viewport());
    // A new plot size changes how many time labels fit and how many pixels the points are thinned
    // to.
    connect(c, &QChart::plotAreaChanged, this, [this] {
        updateTimeTicks();
        markStale();
    });
    // Comes last because it needs the axes. With no data the view shows one hour and values from 0
    // to 1.
    setData(nullptr, viewer::FileKind::measurement);
}

PlotView::~PlotView() = default;

// Only the pointer is kept: the data must live until another setData() or the end of the view.
void PlotView::setData(const viewer::PlotData* data, viewer::FileKind kind)
{
    data_ = data;
    kind_ = kind;
    axisY_->setTitleText(kind == viewer::FileKind::moduleRecords ? tr("Wartość") : tr("Temperatura [°C]"));
    dataReset();
}

// For data that was replaced. For data that only grew, dataChanged() is enough, as it goes on from
// the counts cleared here.
void PlotView::dataReset()
{
    // The chart deletes the line series here, so the pointers held in `series_` are dangling until
    // the next line clears them.
    chart()->removeAllSeries();
    series_.clear();
    colorNames_.clear();
    groupsShown_ = 0;
    scanned_.clear();
    time_ = left_ = right_ = Extent();
    // The right axis exists only while there is a distance column. removeAxis() hands its
    // ownership back, hence the delete.
    if (axisRight_) {
        chart()->removeAxis(axisRight_);
        delete axisRight_;
        axisRight_ = nullptr;
    }
    hover_ = false;
    hoverSeries_ = -1;
    hoverText_.clear();
    follow_ = true;
    dataChanged();
}

void PlotView::dataChanged()
{
    if (data_) {
        addNewSeries();
        scanNewPoints();
    }
    // While following, the ranges grow with the data. Once the user has chosen a range it stays,
    // but new readings may fall inside it, so the points are thinned again.
    if (follow_)
        resetView();
    else {
        markStale();
        viewport()->update();
    }
}

QColor PlotView::colorFor(const std::string& name)
{
    // A column of a later group ("T1 (2)") keeps the colour of its namesake.
    const std::string base = name.substr(0, name.find(" ("));
    // Colours go by the order in which names first appear, and dataReset() starts that order
    // afresh. The eleventh name shares the colour of the first.
    auto it = std::find(colorNames_.begin(), colorNames_.end(), base);
    if (it == colorNames_.end())
        it = colorNames_.insert(colorNames_.end(), base);
    return seriesColors[(it - colorNames_.begin()) % paletteSize];
}

void PlotView::addNewSeries()
{
    bool added = false;
    // Goes on after the last group shown. A group is visited once, so its columns must be complete
    // by then; one added later would get no series.
    for (; groupsShown_ < data_->groups.size(); ++groupsShown_) {
        const viewer::Group& group = data_->groups[groupsShown_];
        for (std::size_t c = 0; c < group.columns.size(); ++c) {
            const viewer::Column& column = group.columns[c];
            Series s;
            // Indices rather than pointers, which would break when the group or column vectors
            // grow.
            s.ref = {groupsShown_, c};
            s.right = column.role == viewer::Role::distance;
            // Given no points: it carries the name, pen and visibility, and provides the legend
            // entry. addSeries() makes the chart its owner.
            s.line = new QLineSeries;
            s.line->setName(text::toQt(column.name));
            // A one-pixel line draws many times faster than a wider one.
            QPen pen(colorFor(column.name), 1);
            if (column.role == viewer::Role::setPoint)
                pen.setStyle(Qt::DashLine);
            s.line->setPen(pen);
            chart()->addSeries(s.line);
            if (s.right && !axisRight_) {
                axisRight_ = new QValueAxis;
                axisRight_->setTitleText(tr("Odległość [mm]"));
                axisRight_->setTickType(QValueAxis::TicksDynamic);
                axisRight_->setTickAnchor(0);
                axisRight_->setGridLineVisible(false); // the left axis's grid is enough
                chart()->addAxis(axisRight_, Qt::AlignRight);
            }
            // Axes can be attached only to a series that is already in the chart, and the legend
            // markers below exist only from then on too.
            s.line->attachAxis(axisX_);
            s.line->attachAxis(s.right ? axisRight_ : axisY_);
            for (QLegendMarker* marker : chart()->legend()->markers(s.line))
                connect(marker, &QLegendMarker::clicked, this, &PlotView::legendClicked);
            series_.push_back(std::move(s));
            added = true;
        }
    }
    if (added) {
        // Many series, or long names (a module and its channel), list better down the side.
        const bool side = series_.size() > 8 || kind_ == viewer::FileKind::moduleRecords;
        chart()->legend()->setAlignment(side ? Qt::AlignRight : Qt::AlignBottom);
        applyRanges(); // a new series takes the axes' ranges
    }
}

// Looks only at readings added since the last call: with 1000 scanned and 1200 present, it takes
// 1000 to 1199. The extents can therefore grow but not shrink until dataReset().
void PlotView::scanNewPoints()
{
    scanned_.resize(data_->groups.size(), 0);
    for (std::size_t g = 0; g < data_->groups.size(); ++g) {
        const viewer::Group& group = data_->groups[g];
        const std::size_t from = scanned_[g];
        if (from == group.x.size())
            continue;
        for (std::size_t i = from; i < group.x.size(); ++i)
            time_.add(group.x[i]);
        for (const viewer::Column& column : group.columns) {
            Extent& e = column.role == viewer::Role::distance ? right_ : left_;
            for (std::size_t i = from; i < column.y.size(); ++i)
                e.add(column.y[i]);
        }
        // The count is taken from `x` and used for the columns too, so each column must be as long
        // as `x` by now, or its later values would be missed.
        scanned_[g] = group.x.size();
    }
}

void PlotView::resetView()
{
    follow_ = true;
    // The data's own time span: a ten-second series fills the axis, a single line gets
    // a second around it.
    if (time_.any)
        padded(time_.lo, time_.hi, x0_, x1_, 1);
    else
        x0_ = 0, x1_ = 3600;
    // The least span is one hundredth of the highest value: a constant 20 is shown from about
    // 19.89 to 20.11. The 1e-9 keeps the span above zero when all values are 0.
    if (left_.any)
        padded(left_.lo, left_.hi, left0_, left1_, 1e-9 + std::fabs(left_.hi) * 0.01);
    else
        left0_ = 0, left1_ = 1;
    if (right_.any)
        padded(right_.lo, right_.hi, right0_, right1_, 1e-9 + std::fabs(right_.hi) * 0.01);
    else
        right0_ = 0, right1_ = 1;
    applyRanges();
}

void PlotView::setTimeRange(double x0, double x1)
{
    // Written as a negation so that NaN is refused as well. An empty range would make
    // drawForeground() divide by zero.
    if (!(x1 > x0))
        return;
    // A range chosen by hand ends the following; resetView() starts it again.
    follow_ = false;
    x0_ = x0;
    x1_ = x1;
    applyRanges();
}

// Every change of the ranges has to end here, or the axes, the thinned points and the picture
// would no longer agree.
void PlotView::applyRanges()
{
    axisX_->setRange(x0_, x1_);
    updateTimeTicks();
    updateValueTicks(axisY_, left0_, left1_);
    if (axisRight_)
        updateValueTicks(axisRight_, right0_, right1_);
    markStale();
    // The ring round a picked reading goes until the mouse moves again, as that reading may now
    // lie elsewhere.
    hoverSeries_ = -1;
    viewport()->update();
}

// Gives the kind of time to show and the seconds to add to a data time before formatting it. A
// first day of 2 gives 172800; when no day is known the offset is 0 and the data's own kind
// applies.
viewer::TimeKind PlotView::shownKind(double& offset) const
{
    offset = 0;
    if (!data_)
        return viewer::TimeKind::clock;
    if (const std::optional<long> firstDay = viewer::firstDayOf(*data_, written_)) {
        offset = double(*firstDay) * 86400;
        return viewer::TimeKind::dated;
    }
    return data_->timeKind;
}

void PlotView::updateTimeTicks()
{
    double offset = 0;
    const viewer::TimeKind kind = shownKind(offset);
    // Ticks are chosen in shown time, so that they fall on round dates and hours, and are moved
    // back by `offset` when put on the axis.
    const auto ticks = viewer::timeTicks(kind, x0_ + offset, x1_ + offset, std::max(1, int(plotRect().width())));
    // The old labels must go first: the axis refuses a label it already has, and a value that is
    // not above the last one.
    for (const QString& label : axisX_->categoriesLabels())
        axisX_->remove(label);
    axisX_->setStartValue(x0_);
    for (const viewer::Tick& t : ticks)
        axisX_->append(QString::fromStdString(t.label), t.x - offset);
    axisX_->setRange(x0_, x1_);
}

void PlotView::updateValueTicks(QValueAxis* axis, double lo, double hi)
{
    // The axis lays out its marks at every change: never a wide range with a fine step.
    const double step = viewer::niceStep(hi - lo, 6);
    // A coarser step is set before the range, a finer one after it. With a step of 0.2, going to 0
    // to 6000 first would lay out 30000 marks.
    if (step > axis->tickInterval()) {
        axis->setTickInterval(step);
        axis->setRange(lo, hi);
    } else {
        axis->setRange(lo, hi);
        axis->setTickInterval(step);
    }
    // A step of 0.05 has a logarithm of about -1.3, rounded down to -2, and gets 2 decimals; a
    // step of 20 gives -1, raised to 0.
    const int decimals = std::clamp(int(-std::floor(std::log10(step))), 0, 9);
    axis->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
}

// Only sets the flag; the thinning waits for the next paint, so several changes in between cost
// one pass.
void PlotView::markStale()
{
    for (Series& s : series_)
        s.stale = true;
}

QRectF PlotView::plotRect() const
{
    return chart()->mapRectToScene(chart()->plotArea());
}

double PlotView::timeAt(double sceneX) const
{
    // With the plot from 100 to 1100 and a range of 0 to 3600, position 350 is time 900. Positions
    // outside the plot give times outside the range, and the least width of 1 avoids dividing by
    // zero before there is a layout.
    const QRectF r = plotRect();
    return x0_ + (sceneX - r.left()) / std::max(1.0, r.width()) * (x1_ - x0_);
}

double PlotView::valueAt(double sceneY, bool right) const
{
    const QRectF r = plotRect();
    const double lo = right ? right0_ : left0_, hi = right ? right1_ : left1_;
    // Scene y grows downwards, so the value is measured up from the bottom edge.
    return lo + (r.bottom() - sceneY) / std::max(1.0, r.height()) * (hi - lo);
}

std::vector<viewer::SeriesRef> PlotView::shownSeries() const
{
    std::vector<viewer::SeriesRef> out;
    for (const Series& s : series_)
        if (s.line->isVisible())
            out.push_back(s.ref);
    return out;
}

std::size_t PlotView::pointCount() const
{
    // Counts gaps and hidden series too, so zero means that there is nothing to plot at all.
    std::size_t n = 0;
    if (data_)
        for (const viewer::Group& g : data_->groups)
            n += g.x.size() * g.columns.size();
    return n;
}

std::string PlotView::visibleCsv() const
{
    if (!data_)
        return "czas\r\n";
    // What is on the screen: the series not hidden, within the present time range.
    return viewer::toCsv(*data_, shownSeries(), x0_, x1_, written_);
}

void PlotView::setSeriesShown(int i, bool shown)
{
    // The index is not checked; it must be below seriesCount().
    Series& s = series_[std::size_t(i)];
    s.line->setVisible(shown);
    // The entry stays in the legend, dimmed, to be clicked again.
    for (QLegendMarker* marker : chart()->legend()->markers(s.line)) {
        // Hiding a series hides its legend marker too, so this must come after setVisible() on the
        // line.
        marker->setVisible(true);
        QColor label = chart()->legend()->labelColor();
        label.setAlphaF(shown ? 1.0 : 0.4);
        marker->setLabelBrush(label);
        // The faded colour goes to the marker only. The series' own pen stays at full strength,
        // and so each call starts from it.
        QPen pen = s.line->pen();
        QColor penColor = pen.color();
        penColor.setAlphaF(shown ? 1.0 : 0.25);
        pen.setColor(penColor);
        marker->setPen(pen);
    }
    if (hoverSeries_ == i)
        hoverSeries_ = -1;
    viewport()->update();
}

void PlotView::legendClicked()
{
    // sender() is set only when a signal made the call, so this slot does nothing if called
    // directly.
    auto* marker = qobject_cast<QLegendMarker*>(sender());
    if (!marker)
        return;
    for (int i = 0; i < seriesCount(); ++i)
        if (series_[std::size_t(i)].line == marker->series())
            setSeriesShown(i, !series_[std::size_t(i)].line->isVisible());
}

void PlotView::settle()
{
    // A view never shown takes its size when it is first rendered.
    if (!isVisible())
        grab();
    // The layout gives the plot its real width, from which the labels are chosen; new labels may
    // alter the space the axes take, hence the second pass.
    chart()->layout()->activate();
    updateTimeTicks();
    chart()->layout()->activate();
}

void PlotView::drawForeground(QPainter* painter, const QRectF& rect)
{
    QChartView::drawForeground(painter, rect);
    const QRectF r = plotRect();
    if (r.width() < 2 || r.height() < 2)
        return;
    painter->save();
    painter->setClipRect(r);
    painter->setRenderHint(QPainter::Antialiasing);
    const int pixels = int(r.width());
    const double sx = r.width() / (x1_ - x0_);
    long drawn = 0;
    QPolygonF line;
    // `data_` needs no test inside the loop: without data dataReset() leaves `series_` empty.
    for (Series& s : series_) {
        if (!s.line->isVisible())
            continue;
        const viewer::Group& group = data_->groups[s.ref.group];
        // Moving the mouse repaints too; the points already thinned serve again as long as neither
        // the ranges nor the width has changed.
        if (s.stale || s.pixels != pixels) {
            viewer::decimate(group, s.ref.column, x0_, x1_, pixels, s.points);
            s.stale = false;
            s.pixels = pixels;
        }
        const double lo = s.right ? right0_ : left0_, hi = s.right ? right1_ : left1_;
        const double sy = r.height() / (hi - lo);
        QPen pen = s.line->pen();
        pen.setCosmetic(true);
        painter->setPen(pen);
        const std::size_t n = s.points.x.size();
        for (std::size_t k = 0; k < s.points.starts.size(); ++k) {
            // `starts` holds the first index of each unbroken run. With starts 0, 40, 41 and 100
            // points, the runs are 0 to 39, 40 alone and 41 to 99, and no line crosses a gap.
            const std::size_t from = s.points.starts[k];
            const std::size_t to = k + 1 < s.points.starts.size() ? s.points.starts[k + 1] : n;
            line.clear();
            for (std::size_t i = from; i < to; ++i)
                line << QPointF(r.left() + (s.points.x[i] - x0_) * sx, r.bottom() - (s.points.y[i] - lo) * sy);
            if (line.size() == 1) {
                // A reading between two gaps: a dot.
                QPen dot = pen;
                dot.setWidthF(4);
                dot.setStyle(Qt::SolidLine);
                dot.setCapStyle(Qt::RoundCap);
                painter->setPen(dot);
                painter->drawPoint(line.front());
                painter->setPen(pen);
            } else {
                painter->drawPolyline(line);
            }
        }
        drawn += long(n);
    }
    // Shown only when the data has no readings; a range that merely misses them stays blank.
    if (data_ && drawn == 0 && pointCount() == 0) {
        painter->setPen(seriesColors[paletteSize - 1]);
        painter->drawText(r, Qt::AlignCenter, tr("Brak danych do wykreślenia"));
    }
    if (hover_ && r.contains(hoverPos_)) {
        QPen cross(QColor(0, 0, 0, 90), 1, Qt::DotLine);
        cross.setCosmetic(true);
        painter->setPen(cross);
        painter->drawLine(QPointF(hoverPos_.x(), r.top()), QPointF(hoverPos_.x(), r.bottom()));
        if (hoverSeries_ >= 0) {
            const Series& s = series_[std::size_t(hoverSeries_)];
            const double lo = s.right ? right0_ : left0_, hi = s.right ? right1_ : left1_;
            // The picked reading is kept in data units and mapped here by the scale of its own
            // axis.
            const QPointF p(r.left() + (hoverPoint_.x() - x0_) * sx,
                            r.bottom() - (hoverPoint_.y() - lo) * r.height() / (hi - lo));
            painter->setPen(QPen(s.line->pen().color(), 2));
            painter->setBrush(Qt::white);
            painter->drawEllipse(p, 4, 4);
        }
        const QFontMetricsF fm(painter->font());
        const QRectF box = fm.boundingRect(hoverText_).adjusted(-5, -3, 5, 3);
        // The box stands to the upper right of the mouse and changes sides where it would cross
        // the right or top edge.
        QPointF at = hoverPos_ + QPointF(14, -box.height() - 6);
        if (at.x() + box.width() > r.right())
            at.setX(hoverPos_.x() - box.width() - 14);
        if (at.y() < r.top())
            at.setY(hoverPos_.y() + 14);
        // The text's bounding box does not start at 0,0, so it is moved by the difference to its
        // corner.
        const QRectF placed = box.translated(at - box.topLeft());
        painter->setPen(QColor(0, 0, 0, 120));
        painter->setBrush(QColor(255, 255, 255, 230));
        painter->drawRect(placed);
        painter->setPen(Qt::black);
        painter->drawText(placed, Qt::AlignCenter, hoverText_);
    }
    painter->restore();
    drawnPoints_ = drawn;
    // Sent at each paint that drew readings, not just the first.
    if (drawn > 0)
        emit plotDrawn();
}

void PlotView::pickHover(QPointF scenePos)
{
    hover_ = true;
    hoverPos_ = scenePos;
    hoverSeries_ = -1;
    const QRectF r = plotRect();
    const double sx = r.width() / (x1_ - x0_);
    double best = pickRadius;
    for (std::size_t k = 0; k < series_.size(); ++k) {
        const Series& s = series_[k];
        // Stale points were thinned for an earlier range; they can be picked again after the next
        // paint.
        if (!s.line->isVisible() || s.stale)
            continue;
        const double lo = s.right ? right0_ : left0_, hi = s.right ? right1_ : left1_;
        const double sy = r.height() / (hi - lo);
        for (std::size_t i = 0; i < s.points.x.size(); ++i) {
            const double px = r.left() + (s.points.x[i] - x0_) * sx;
            // `best` shrinks with each nearer reading: once one is found 10 pixels away, those
            // more than 10 pixels to the side are passed over without working out their height.
            if (std::fabs(px - scenePos.x()) > best)
                continue;
            const double py = r.bottom() - (s.points.y[i] - lo) * sy;
            const double d = std::hypot(px - scenePos.x(), py - scenePos.y());
            if (d < best) {
                best = d;
                hoverSeries_ = int(k);
                hoverPoint_ = QPointF(s.points.x[i], s.points.y[i]);
            }
        }
    }
    double offset = 0;
    const viewer::TimeKind kind = shownKind(offset);
    // One arg() call with all three texts, so a "%2" inside a series name is not taken for a place
    // to fill.
    if (hoverSeries_ >= 0)
        hoverText_ = QStringLiteral("%1: %2   %3")
                         .arg(series_[std::size_t(hoverSeries_)].line->name(), number(hoverPoint_.y()),
                              shownTime(kind, hoverPoint_.x() + offset));
    else
        hoverText_ = shownTime(kind, timeAt(scenePos.x()) + offset);
    viewport()->update();
}

void PlotView::zoomTime(double factor, double aroundX)
{
    // The time under the mouse keeps its place. Range 0 to 100, zoomed by 0.8 around 25, becomes 5
    // to 85, and 25 is still a quarter of the way along.
    const double x0 = aroundX - (aroundX - x0_) * factor;
    const double x1 = aroundX + (x1_ - aroundX) * factor;
    if (x1 - x0 < 1)
        return; // a second is as close as the stamps go
    setTimeRange(x0, x1);
}

void PlotView::zoomValues(double factor, double aroundSceneY)
{
    follow_ = false;
    // One height on the screen is a different value on each axis. Both are read before the limits
    // change, and the two scales zoom together.
    const double l = valueAt(aroundSceneY, false), rr = valueAt(aroundSceneY, true);
    left0_ = l - (l - left0_) * factor;
    left1_ = l + (left1_ - l) * factor;
    right0_ = rr - (rr - right0_) * factor;
    right1_ = rr + (right1_ - rr) * factor;
    applyRanges();
}

void PlotView::pan(QPointF d)
{
    const QRectF r = plotRect();
    follow_ = false;
    // `d` is in scene pixels. Dragging 100 to the right on a plot 1000 wide moves 0 to 3600 to
    // -360 to 3240, so the curves follow the mouse.
    const double dx = d.x() / std::max(1.0, r.width()) * (x1_ - x0_);
    const double dl = d.y() / std::max(1.0, r.height()) * (left1_ - left0_);
    // Both value axes move by the same share of the height, which keeps left and right series in
    // place against each other.
    const double dr = d.y() / std::max(1.0, r.height()) * (right1_ - right0_);
    x0_ -= dx;
    x1_ -= dx;
    left0_ += dl;
    left1_ += dl;
    right0_ += dr;
    right1_ += dr;
    applyRanges();
}

void PlotView::mousePressEvent(QMouseEvent* event)
{
    const QPointF scene = mapToScene(event->position().toPoint());
    // Presses outside the plot go to the base class, which passes them on to the legend entries.
    if (!plotRect().contains(scene)) {
        QChartView::mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        banding_ = true;
        bandOrigin_ = event->position().toPoint();
        band_->setGeometry(QRect(bandOrigin_, QSize()));
        band_->show();
    } else if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
        panning_ = true;
        panLast_ = scene;
        setCursor(Qt::ClosedHandCursor);
    }
    event->accept();
}

void PlotView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF scene = mapToScene(event->position().toPoint());
    if (banding_) {
        band_->setGeometry(QRect(bandOrigin_, event->position().toPoint()).normalized());
    } else if (panning_) {
        // Moves by the step since the last event, because pan() shifts the ranges as they stand
        // now.
        pan(scene - panLast_);
        panLast_ = scene;
    }
    if (plotRect().contains(scene)) {
        // Right after a pan the series are stale, so this finds no reading and shows only the
        // time.
        pickHover(scene);
    } else if (hover_) {
        hover_ = false;
        hoverText_.clear();
        viewport()->update();
    }
    QChartView::mouseMoveEvent(event);
}

void PlotView::mouseReleaseEvent(QMouseEvent* event)
{
    if (banding_ && event->button() == Qt::LeftButton) {
        banding_ = false;
        band_->hide();
        const QRect band = band_->geometry();
        // A band up to 4 pixels wide counts as a click and changes nothing; a wide but flat one
        // zooms the time alone.
        if (band.width() > 4) {
            const QRectF r = mapToScene(band).boundingRect();
            const double x0 = timeAt(r.left()), x1 = timeAt(r.right());
            if (band.height() > 4) {
                left0_ = valueAt(r.bottom(), false);
                left1_ = valueAt(r.top(), false);
                right0_ = valueAt(r.bottom(), true);
                right1_ = valueAt(r.top(), true);
            }
            // At least one second is kept, the same limit as in zoomTime(). This call also applies
            // the value limits set above.
            setTimeRange(x0, std::max(x1, x0 + 1));
        }
        event->accept();
        return;
    }
    if (panning_) {
        panning_ = false;
        unsetCursor();
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

void PlotView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (plotRect().contains(mapToScene(event->position().toPoint()))) {
        // Also makes the view follow the data again, as the Home key does.
        resetView();
        event->accept();
        return;
    }
    QChartView::mouseDoubleClickEvent(event);
}

void PlotView::wheelEvent(QWheelEvent* event)
{
    const QPointF scene = mapToScene(event->position().toPoint());
    // One notch of a common wheel is 120 units. Finer devices send less, and the power below turns
    // that into a smaller zoom: 60 units give about 0.89.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0 || !plotRect().contains(scene)) {
        // Left to the parent widget, which may scroll with it.
        event->ignore();
        return;
    }
    const double factor = std::pow(0.8, steps);
    if (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))
        zoomValues(factor, scene.y());
    else
        zoomTime(factor, timeAt(scene.x()));
    event->accept();
}

void PlotView::keyPressEvent(QKeyEvent* event)
{
    const double span = x1_ - x0_;
    switch (event->key()) {
    case Qt::Key_Home:
        resetView();
        break;
    case Qt::Key_Left:
        setTimeRange(x0_ - span / 10, x1_ - span / 10);
        break;
    case Qt::Key_Right:
        setTimeRange(x0_ + span / 10, x1_ + span / 10);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        // 0.8 and 1.25 are inverse, so plus followed by minus restores the range.
        zoomTime(0.8, (x0_ + x1_) / 2);
        break;
    case Qt::Key_Minus:
        zoomTime(1.25, (x0_ + x1_) / 2);
        break;
    default:
        // Unused keys go to the base class, and the early return leaves the event's acceptance to
        // it.
        QChartView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void PlotView::leaveEvent(QEvent* event)
{
    // No move arrives once the mouse is outside, so the cross and box would otherwise stay on the
    // plot.
    hover_ = false;
    hoverText_.clear();
    viewport()->update();
    QChartView::leaveEvent(event);
}
