/*
 * Paints the held image scaled to the widget's size but never past the full size, keeping its
 * proportions and centred; SetImage stores the image and repaints, and a null image paints
 * nothing.
 */
#include "app/fit_picture.h"

#include <QPainter>

namespace tavrel::app {

TFitPicture::TFitPicture(QSize full, QSize smallest, QWidget* parent)
    : QWidget(parent), FFull(full), FSmallest(smallest) {
    setMaximumSize(full);
}

void TFitPicture::SetImage(const QImage& image) {
    FImage = image;
    update();
}

void TFitPicture::paintEvent(QPaintEvent* /*event*/) {
    if (FImage.isNull()) {
        return;
    }
    const QImage shown = FImage.scaled(size().boundedTo(FFull), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(this);
    painter.drawImage((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown);
}

}  // namespace tavrel::app
