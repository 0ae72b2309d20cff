/*
 * Draws a rolling one-minute chart of one series of readings with an optional band around a centre
 * value. AddReading stores each point with x counted in seconds before the newest reading,
 * shifting the older points on every call and dropping those that have left the window. Every
 * change of data or band goes through Rescale, which works out the value axis and the number of
 * decimals and schedules a repaint. paintEvent only maps this stored state to pixels. Only the
 * differences between the times passed to consecutive AddReading calls matter, not their origin.
 */
#include "app/trend_chart.h"

#include <algorithm>
#include <cmath>

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "app/ui_support.h"

namespace tavrel::app {
namespace {

// The fill is translucent (alpha 60) so the grid lines and readings underneath stay visible; the
// border uses the same colour fully opaque.
const QColor kBandFill(0x43, 0xa0, 0x47, 60);
const QColor kBandBorder(0x43, 0xa0, 0x47);
const QColor kReadings(0x0d, 0x47, 0xa1);
const QColor kGrid(0xe0, 0xe0, 0xe0);
constexpr int kValueTicks = 5;
constexpr int kTimeTicks = 7;  // every 10 s over the minute
constexpr int kMargin = 6;

}  // namespace

TTrendChart::TTrendChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TrendChart"));
    setFont(SansFont(11));
    // paintEvent fills its whole rectangle with white first, so Qt need not erase the background
    // before it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // With no readings and no band this sets the default axis of -1 to 1.
    Rescale();
}

// Example: points at x 0 and -2 with FNow 100; a reading at time 103 gives a shift of 3, moves
// them to -3 and -5 and appends the new one at x 0. A time earlier than FNow gives a negative
// shift and moves the old points to the right.
void TTrendChart::AddReading(double time, double value) {
    // The x axis is "seconds before the newest reading": shift what is there by the time that passed.
    const double shift = FReadings.isEmpty() ? 0 : time - FNow;
    FNow = time;
    for (QPointF& p : FReadings) {
        p.setX(p.x() - shift);
    }
    // Points more than kWindowSeconds old are removed; a point exactly at -60 stays.
    FReadings.erase(std::remove_if(FReadings.begin(), FReadings.end(),
                                   [](const QPointF& p) { return p.x() < -kWindowSeconds; }),
                    FReadings.end());
    FReadings.append(QPointF(0, value));
    Rescale();
}

// Storing a band changes the value axis, since Rescale takes both band edges into the span.
void TTrendChart::SetBand(std::optional<double> centre, double halfWidth) {
    FCentre = centre;
    FHalfWidth = halfWidth;
    Rescale();
}

void TTrendChart::SetUnit(const QString& unit) {
    FUnit = unit;
    update();
}

// Readings and centre go, but the half-width and unit stay until they are set again.
void TTrendChart::Clear() {
    FReadings.clear();
    FCentre.reset();
    Rescale();
}

int TTrendChart::PointCount() const {
    return static_cast<int>(FReadings.size());
}

QSize TTrendChart::sizeHint() const {
    return {420, 220};
}

// The axis spans every reading and both band edges, then is widened to 1.5 times that span about
// its middle. Example: readings from 9.99 to 10.01 with no band and half-width 0 give span 0.02,
// axis 9.985 to 10.015, and decimals ceil(1.699) + 2 = 4.
void TTrendChart::Rescale() {
    double low = 0;
    double high = 0;
    bool any = false;
    // `any` lets the first value start both ends instead of the 0 they were initialised with,
    // which would otherwise drag the range towards zero.
    const auto take = [&](double v) {
        low = any ? std::min(low, v) : v;
        high = any ? std::max(high, v) : v;
        any = true;
    };
    for (const QPointF& p : FReadings) {
        take(p.y());
    }
    if (FCentre) {
        take(*FCentre - FHalfWidth);
        take(*FCentre + FHalfWidth);
    }
    if (!any) {
        FLow = -1;
        FHigh = 1;
        FDecimals = 1;
    } else {
        // A flat line still gets a visible span: at least the band, or a little around the value.
        const double span = std::max({high - low, 2 * FHalfWidth, std::abs(high) * 1e-3, 1e-6});
        const double centre = (high + low) / 2;
        FLow = centre - span * 0.75;
        FHigh = centre + span * 0.75;
        // A smaller span shows more decimals, kept within 0 to 6.
        FDecimals = std::clamp(static_cast<int>(std::ceil(-std::log10(span))) + 2, 0, 6);
    }
    update();
}

// The plot frame leaves room on the left for the widest value label, above for the unit line, and
// below for the time labels and the seconds caption. When the widget is too small for a frame only
// the white fill is drawn.
void TTrendChart::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics metrics(font());
    const auto valueText = [this](double v) { return QString::number(v, 'f', FDecimals); };
    const int labelWidth = std::max(metrics.horizontalAdvance(valueText(FLow)),
                                    metrics.horizontalAdvance(valueText(FHigh)));
    const QRectF plot = QRectF(rect()).adjusted(kMargin + labelWidth + 4, kMargin + metrics.height(),
                                                -kMargin - metrics.horizontalAdvance(QStringLiteral("0")),
                                                -kMargin - 2 * metrics.height());
    if (plot.width() <= 0 || plot.height() <= 0) {
        return;
    }
    // x maps -60..0 seconds to the frame's left..right; the value maps FLow..FHigh to bottom..top,
    // since screen y grows downward.
    const auto toScreen = [&](double seconds, double value) {
        return QPointF(plot.left() + (seconds + kWindowSeconds) / kWindowSeconds * plot.width(),
                       plot.bottom() - (value - FLow) / (FHigh - FLow) * plot.height());
    };

    painter.setPen(palette().color(QPalette::WindowText));
    // kValueTicks lines spaced evenly from FLow to FHigh, both ends included, each labelled with
    // FDecimals decimals.
    for (int i = 0; i < kValueTicks; ++i) {
        const double value = FLow + (FHigh - FLow) * i / (kValueTicks - 1);
        const double y = toScreen(0, value).y();
        painter.setPen(kGrid);
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRectF(kMargin, y - metrics.height() / 2.0, labelWidth, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, valueText(value));
    }
    // Seconds from -60 to 0 in steps of 10, labels centred under each line.
    for (int i = 0; i < kTimeTicks; ++i) {
        const double seconds = -kWindowSeconds + kWindowSeconds * i / (kTimeTicks - 1);
        const double x = toScreen(seconds, FLow).x();
        painter.setPen(kGrid);
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRectF(x - 30, plot.bottom() + 2, 60, metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                         QString::number(seconds, 'f', 0));
    }
    painter.drawText(QRectF(plot.left(), plot.bottom() + metrics.height(), plot.width(), metrics.height()),
                     Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("с"));
    painter.drawText(QRectF(kMargin, kMargin, width(), metrics.height()), Qt::AlignLeft | Qt::AlignTop, FUnit);
    painter.drawRect(plot);

    // Clipping to the frame keeps the pen width and the dots' radius at the edges from spilling
    // onto the labels.
    painter.setClipRect(plot);
    if (FCentre) {
        // From the oldest edge at the upper value to the newest edge at the lower value, so the
        // rectangle is normalised in screen coordinates.
        const QRectF band(toScreen(-kWindowSeconds, *FCentre + FHalfWidth), toScreen(0, *FCentre - FHalfWidth));
        painter.fillRect(band, kBandFill);
        painter.setPen(kBandBorder);
        painter.drawLine(band.topLeft(), band.topRight());
        painter.drawLine(band.bottomLeft(), band.bottomRight());
    }
    if (!FReadings.isEmpty()) {
        QPainterPath line;
        // The path starts at the oldest point; readings are appended in time order, so the line
        // runs left to right.
        line.moveTo(toScreen(FReadings.front().x(), FReadings.front().y()));
        for (const QPointF& p : FReadings) {
            line.lineTo(toScreen(p.x(), p.y()));
        }
        painter.setPen(QPen(kReadings, 2));
        painter.drawPath(line);
        // The brush is set only after the path is drawn, so the path is stroked, not filled, while
        // the dots are filled.
        painter.setBrush(kReadings);
        for (const QPointF& p : FReadings) {
            painter.drawEllipse(toScreen(p.x(), p.y()), 2.5, 2.5);
        }
    }
}

}  // namespace tavrel::app
