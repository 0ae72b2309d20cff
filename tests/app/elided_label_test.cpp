// The message line of the page "Поверка": never taller than its lines, whatever the text, and the text kept whole.
#include "app/elided_label.h"

#include <ostream>

#include <QImage>
#include <QString>
#include <gtest/gtest.h>

namespace {

using tavrel::app::TElidedLabel;

struct ElidedCase {
    const char* name;
    QString text;
    int maxLines;
    int lines;  // the lines it takes at kWidth
};

void PrintTo(const ElidedCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr int kWidth = 300;

const QString kLong =
    QStringLiteral("Не заполнены данные поверки: «Вид поверки», «Владелец», «Давление». ").repeated(6);

class ElidedLabel : public ::testing::TestWithParam<ElidedCase> {
  protected:
    ElidedLabel() : Label(GetParam().maxLines, nullptr) {
        Label.setStyleSheet(QStringLiteral("background: white; color: black; padding: 3px;"));
        Label.setText(GetParam().text);
        Label.ensurePolished();
        Label.resize(kWidth, 200);
    }

    // Space the padding and the frame take, above and below the text.
    int Around() const { return Label.height() - Label.contentsRect().height(); }
    int LineSpacing() const { return Label.fontMetrics().lineSpacing(); }

    TElidedLabel Label;
};

TEST_P(ElidedLabel, TakesItsLinesAndKeepsTheText) {
    EXPECT_EQ(Label.heightForWidth(kWidth), GetParam().lines * LineSpacing() + Around());
    EXPECT_EQ(Label.text(), GetParam().text);
}

// Nothing is drawn below the last line it may take, however tall the label is made.
TEST_P(ElidedLabel, DrawsNothingBelowItsLines) {
    QImage image(Label.size(), QImage::Format_RGB32);
    Label.render(&image);
    const int textBottom = Label.contentsRect().top() + GetParam().lines * LineSpacing();
    int inkAbove = 0;
    int inkBelow = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                (y < textBottom ? inkAbove : inkBelow) += 1;
            }
        }
    }
    EXPECT_GT(inkAbove, 0);
    EXPECT_EQ(inkBelow, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ElidedLabel,
    ::testing::Values(ElidedCase{"Short", QStringLiteral("Журнал недоступен."), 2, 1},
                      ElidedCase{"LineBreak", QStringLiteral("Протокол не сохранён.\nДиск полон."), 2, 2},
                      ElidedCase{"LongCutAtTwo", kLong, 2, 2}, ElidedCase{"LongCutAtOne", kLong, 1, 1},
                      ElidedCase{"LongAtFour", kLong, 4, 4}),
    [](const ::testing::TestParamInfo<ElidedCase>& param) { return std::string(param.param.name); });

}  // namespace
