#include "app/elided_label.h"

#include <algorithm>

#include <QPainter>
#include <QTextLayout>

namespace tavrel::app {

TElidedLabel::TElidedLabel(int maxLines, QWidget* parent) : QLabel(parent), FMaxLines(std::max(1, maxLines)) {
    setWordWrap(true);
    setTextFormat(Qt::PlainText);  // drawn here line by line
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

int TElidedLabel::LayOut(int width, QPainter* painter) const {
    const QFontMetrics metrics(font());
    QString shown = text();
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);  // a line break the text asks for stays one
    QTextLayout layout(shown, font());
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const int y = lines * metrics.lineSpacing();
        ++lines;
        const bool more = line.textStart() + line.textLength() < shown.size();
        if (lines == FMaxLines && more) {
            if (painter != nullptr) {
                const QString rest = shown.mid(line.textStart()).simplified();
                painter->drawText(QPoint(0, y + metrics.ascent()), metrics.elidedText(rest, Qt::ElideRight, width));
            }
            break;
        }
        if (painter != nullptr) {
            line.draw(painter, QPointF(0, y));
        }
    }
    layout.endLayout();
    return lines;
}

int TElidedLabel::heightForWidth(int width) const {
    // The frame, the margins and the style sheet's padding around the text, whatever the label's size.
    const QSize around = size() - contentsRect().size();
    const int lines = LayOut(width - around.width(), nullptr);
    return lines * QFontMetrics(font()).lineSpacing() + around.height();
}

QSize TElidedLabel::sizeHint() const {
    return {QLabel::sizeHint().width(), heightForWidth(width())};
}

QSize TElidedLabel::minimumSizeHint() const {
    return {0, heightForWidth(width())};
}

void TElidedLabel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);  // the frame and the style sheet's background; the text is drawn here
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    painter.translate(area.topLeft());
    LayOut(area.width(), &painter);
}

}  // namespace tavrel::app
