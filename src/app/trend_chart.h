#pragma once

#include <optional>

#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

namespace tavrel::app {

// The last minute of one channel's readings with the stability band (±band around its centre), drawn on
// a plain widget: seconds before the newest reading across, the value up.
class TTrendChart : public QWidget {
    Q_OBJECT

  public:
    static constexpr double kWindowSeconds = 60;

    explicit TTrendChart(QWidget* parent = nullptr);

    // `time` in seconds on a monotonic clock; older points than a minute before it are dropped.
    void AddReading(double time, double value);
    // Band drawn around `centre`; nothing drawn without a centre.
    void SetBand(std::optional<double> centre, double halfWidth);
    void SetUnit(const QString& unit);
    void Clear();

    int PointCount() const;
    // The value axis: it spans the readings and the band, and a flat line still gets a visible span.
    double AxisLow() const { return FLow; }
    double AxisHigh() const { return FHigh; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void Rescale();

    QList<QPointF> FReadings;  // x: seconds before the newest reading
    std::optional<double> FCentre;
    double FHalfWidth = 0;
    double FNow = 0;
    double FLow = -1;
    double FHigh = 1;
    int FDecimals = 4;
    QString FUnit;
};

}  // namespace tavrel::app
