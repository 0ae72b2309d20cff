#pragma once

#include <QImage>
#include <QSize>
#include <QWidget>

namespace tavrel::app {

// A picture drawn as large as its place allows up to `full`, keeping its proportions: it gives up height to the
// rows below it on a small window and is whole on a large one.
class TFitPicture : public QWidget {
    Q_OBJECT

  public:
    // `smallest`: the least it is shrunk to.
    TFitPicture(QSize full, QSize smallest, QWidget* parent);

    void SetImage(const QImage& image);
    void Clear() { SetImage({}); }

    QSize sizeHint() const override { return FFull; }
    QSize minimumSizeHint() const override { return FSmallest; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QSize FFull;
    QSize FSmallest;
    QImage FImage;
};

}  // namespace tavrel::app
