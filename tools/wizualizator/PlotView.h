#pragma once
// The plot: every series of a file against time, the set point dashed, the distance
// on an axis of its own. Qt Charts gives the axes and the legend (a click on an entry
// hides or shows its series); the lines themselves are drawn here from the reduced
// points (at most four per pixel column), recomputed whenever the view or the data
// changes, so that a gap ("  00") stays a gap and a long file draws quickly.
//
// Mouse: the wheel zooms the time axis around the cursor (with Ctrl or Shift the value
// axes), a rectangle drawn with the left button zooms into it, the right or middle
// button pans, a double click shows everything again. Keys: Home, arrows, + and -.
#include <QChartView>
#include <QPointF>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "reader/Decimate.h"
#include "reader/FileKind.h"
#include "reader/PlotData.h"
#include "reader/TimeStamp.h"

class QCategoryAxis;
class QLineSeries;
class QRubberBand;
class QValueAxis;

class PlotView : public QChartView {
    Q_OBJECT
public:
    explicit PlotView(QWidget* parent = nullptr);
    ~PlotView() override;

    // The data to show, owned by the caller (null: nothing), and the kind of its file.
    void setData(const viewer::PlotData* data, viewer::FileKind kind);
    // The data grew: series for new groups, the ranges when the view follows the
    // data, a new drawing.
    void dataChanged();
    // Everything shown so far was dropped (the file is read again).
    void dataReset();
    // When the file was last written, where known: a clock file's times then carry
    // their date (counted back from the last line) on the axis, the hover box and in CSV.
    void setFileDate(const std::optional<viewer::FileDate>& written) { written_ = written; }

    // Shows all the data and follows it as it grows.
    void resetView();
    bool followsData() const { return follow_; }
    // Shows the times [x0, x1] (stops following the data).
    void setTimeRange(double x0, double x1);
    double viewStart() const { return x0_; }
    double viewEnd() const { return x1_; }

    int seriesCount() const { return int(series_.size()); }
    QLineSeries* seriesAt(int i) const { return series_[std::size_t(i)].line; }
    void setSeriesShown(int i, bool shown);
    // The series not hidden through the legend.
    std::vector<viewer::SeriesRef> shownSeries() const;
    // All points of all series of the data.
    std::size_t pointCount() const;
    // The unbroken pieces series `i` was last drawn in.
    int pieces(int i) const { return int(series_[std::size_t(i)].points.starts.size()); }
    // The data in view, as CSV (Windows-1250).
    std::string visibleCsv() const;
    // Points drawn by the last painting.
    long drawnPoints() const { return drawnPoints_; }
    // The text shown for the point under the cursor (empty when none).
    QString valueText() const { return hoverText_; }
    // Lays the chart out at once (for a picture taken without an event loop turn).
    void settle();

signals:
    // A painting drew the data.
    void plotDrawn();

protected:
    void drawForeground(QPainter* painter, const QRectF& rect) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Series {
        viewer::SeriesRef ref;
        QLineSeries* line = nullptr;
        bool right = false;          // on the distance axis
        viewer::Polyline points;     // what is drawn
        bool stale = true;
        int pixels = 0;
    };
    struct Extent {
        double lo = 0, hi = 0;
        bool any = false;
        void add(double v);
    };

    void addNewSeries();
    QColor colorFor(const std::string& name);
    void scanNewPoints();
    void applyRanges();
    void updateTimeTicks();
    void updateValueTicks(QValueAxis* axis, double lo, double hi);
    void markStale();
    QRectF plotRect() const;
    double timeAt(double sceneX) const;
    double valueAt(double sceneY, bool right) const;
    void zoomTime(double factor, double aroundX);
    void zoomValues(double factor, double aroundSceneY);
    void pan(QPointF sceneDelta);
    void pickHover(QPointF scenePos);
    void legendClicked();
    // The kind the times are shown as, and what to add to an x to show it so: a clock
    // file's times become dated where its first day is known.
    viewer::TimeKind shownKind(double& offset) const;

    const viewer::PlotData* data_ = nullptr;
    viewer::FileKind kind_ = viewer::FileKind::measurement;
    std::optional<viewer::FileDate> written_;
    QCategoryAxis* axisX_;
    QValueAxis* axisY_;
    QValueAxis* axisRight_ = nullptr;
    std::vector<Series> series_;
    std::vector<std::string> colorNames_;
    std::size_t groupsShown_ = 0;
    std::vector<std::size_t> scanned_;  // points of each group counted in the extents
    Extent time_, left_, right_;
    double x0_ = 0, x1_ = 1, left0_ = 0, left1_ = 1, right0_ = 0, right1_ = 1;
    bool follow_ = true;
    long drawnPoints_ = 0;

    QRubberBand* band_ = nullptr;
    QPoint bandOrigin_;
    bool banding_ = false;
    bool panning_ = false;
    QPointF panLast_;
    bool hover_ = false;
    QPointF hoverPos_;
    int hoverSeries_ = -1;
    QPointF hoverPoint_;      // data coordinates of the point picked
    QString hoverText_;
};
