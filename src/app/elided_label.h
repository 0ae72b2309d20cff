#pragma once

#include <QLabel>

namespace tavrel::app {

// A word-wrapped label that never grows past `maxLines` lines: the rest of its text is cut with "…" on the
// last line. text() stays whole; the owner puts it in the tooltip where the reader needs all of it.
class TElidedLabel : public QLabel {
    Q_OBJECT

  public:
    TElidedLabel(int maxLines, QWidget* parent);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Lines the text takes at `width`, at most FMaxLines; with `painter`, drawn as well.
    int LayOut(int width, QPainter* painter) const;
    int FMaxLines;
};

}  // namespace tavrel::app
