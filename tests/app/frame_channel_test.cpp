/*
 * Tests the channel frames the main form builds in its grid panel for each WorkState, all fed from
 * a model made of one measurement answer. Layout 0 gives three frames in three equal columns, and
 * layouts 1 and 2 give one frame for channel 2 or channel 3. Each frame carries the channel's
 * name, value, range and picture. Rebuilding the grid frees the old frames, and with no confirmed
 * layout the grid stays empty. Clicks on the labels and panels open the channel settings only in
 * layout 0. A click on the picture writes a private PNG copy and hands it to the desktop's URL
 * handler, which the tests replace with a recorder.
 */
#include "app/frame_channel.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QUrl>
#include <QTest>
#include <gtest/gtest.h>

#include "app/grid_panel.h"
#include "app/image.h"
#include "app/main_form.h"
#include "app/private_picture_file.h"
#include "app/ui_support.h"
#include "app_test_support.h"
#include "main_form_fixture.h"
#include "protocol/tavrel.h"

namespace {

using tavrel::app::TFrameChannel;
using tavrel::test::MeasureBody;
using tavrel::test::ModelFromAnswers;
using tavrel::test::TModalCloser;

// Names, Channels, Pictures and Values run in parallel, with one entry per frame in grid order.
// Clickable says whether the name label shows the pointing-hand cursor.
struct TLayoutCase {
    int WorkState;
    int Columns;
    std::vector<const char*> Names;
    std::vector<const char*> Channels;
    std::vector<const char*> Pictures;
    std::vector<const char*> Values;
    bool Clickable;
};

class FramesPerLayout : public tavrel::test::MainFormFixture, public ::testing::WithParamInterface<TLayoutCase> {
  protected:
    // Every test builds its model from this same answer, so the expected value texts in the cases
    // come from it.
    std::unique_ptr<tavrel::protocol::TTavrel> Model =
        ModelFromAnswers({MeasureBody(0.0123, "1", -3.5, "10", 0.05, "0.1")});
};

TEST_P(FramesPerLayout, UpdateChannelFrames_BuildsNamedFramesWithTextsAndPictures) {
    const TLayoutCase& c = GetParam();
    // WorkState is set directly, so the layout is chosen without an instrument.
    Form->WorkState = static_cast<std::uint8_t>(c.WorkState);
    Form->UpdateChannelFrames(Model.get());
    // The grid's Tag records the layout it was built for.
    EXPECT_EQ(Form->GP->Tag(), c.WorkState);
    EXPECT_EQ(Form->GP->RowCount(), 1);
    ASSERT_EQ(Form->GP->ColumnCount(), c.Columns);
    for (int col = 0; col < c.Columns; ++col) {
        // The columns share the width equally, e.g. 100/3 ≈ 33.33 percent each in layout 0.
        EXPECT_DOUBLE_EQ(Form->GP->ColumnPercent(col), 100.0 / c.Columns);
    }
    ASSERT_EQ(Form->GP->ControlCount(), static_cast<int>(c.Names.size()));
    for (std::size_t k = 0; k < c.Names.size(); ++k) {
        auto* frame = qobject_cast<TFrameChannel*>(Form->GP->Control(static_cast<int>(k)));
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->objectName(), QString::fromLatin1(c.Names[k]));
        EXPECT_EQ(frame->LabelChannelName->text(), QString::fromUtf8(c.Channels[k]));
        EXPECT_EQ(frame->LabelChannelValue->text(), QString::fromUtf8(c.Values[k]));
        EXPECT_FALSE(frame->LabelChannelRange->text().isEmpty());
        // The expected picture comes from the same loader, by name, and QImage equality compares
        // it pixel by pixel.
        const QImage expected = tavrel::app::LoadPicture(QString::fromLatin1(c.Pictures[k]));
        ASSERT_FALSE(expected.isNull()) << c.Pictures[k];
        EXPECT_EQ(frame->Image1->Picture(), expected) << c.Pictures[k];
        EXPECT_EQ(frame->Image1->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(frame->LabelChannelName->cursor().shape(), c.Clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

// Frame names keep the channel index even when a frame stands alone: FrameChannel1 shows Канал 2
// in layout 1.
INSTANTIATE_TEST_SUITE_P(
    Layouts, FramesPerLayout,
    ::testing::Values(TLayoutCase{0,
                                  3,
                                  {"FrameChannel0", "FrameChannel1", "FrameChannel2"},
                                  {"Канал 1", "Канал 2", "Канал 3"},
                                  {"REG1", "REG2", "REG3"},
                                  {"+012.3 мВ", "-3.500 В", "+50.00 мВ"},
                                  true},
                      TLayoutCase{1, 1, {"FrameChannel1"}, {"Канал 2"}, {"IPP_VOLT"}, {"-3.500 В"}, false},
                      TLayoutCase{2, 1, {"FrameChannel2"}, {"Канал 3"}, {"IPP_AMPERE"}, {"+50.00 мВ"}, false}));

using Frames = tavrel::test::MainFormFixture;

TEST_F(Frames, LayoutChange_FreesTheThreeFramesAndCreatesOne) {
    auto model = ModelFromAnswers({MeasureBody(0.0123, "1", -3.5, "10", 0.05, "0.1")});
    Form->WorkState = 0;
    Form->UpdateChannelFrames(model.get());
    ASSERT_EQ(Form->GP->ControlCount(), 3);
    // A QPointer turns null when its widget is deleted, so the check below proves the old frames
    // were freed and not merely hidden.
    QPointer<QWidget> old = Form->GP->Control(0);
    Form->WorkState = 2;
    Form->UpdateChannelFrames(model.get());
    EXPECT_TRUE(old.isNull());
    ASSERT_EQ(Form->GP->ControlCount(), 1);
    EXPECT_EQ(Form->GP->Control(0)->objectName(), QStringLiteral("FrameChannel2"));
    EXPECT_EQ(Form->GP->ColumnCount(), 1);
}

// WorkState is left as the fixture made it, which is not a confirmed layout. The grid then stays
// empty and its Tag reads -1.
TEST_F(Frames, NoConfirmedLayout_ShowsNothing) {
    auto model = ModelFromAnswers({MeasureBody(0.0123, "1", -3.5, "10", 0.05, "0.1")});
    Form->UpdateChannelFrames(model.get());
    EXPECT_EQ(Form->GP->ControlCount(), 0);
    EXPECT_EQ(Form->GP->Tag(), -1);
}

TEST_F(Frames, MissingPicture_LeavesItEmptyWithDefaultCursorAndLabelsFilled) {
    auto model = ModelFromAnswers({MeasureBody(0.0123, "1", -3.5, "10", 0.05, "0.1")});
    Form->WorkState = 0;
    Form->UpdateChannelFrames(model.get());
    auto* frame = static_cast<TFrameChannel*>(Form->GP->Control(0));
    // Index 7 has no picture, and the name label shows the index plus one, Канал 8.
    frame->UpdateData(7, model.get(), false);
    EXPECT_FALSE(frame->Image1->HasPicture());
    EXPECT_EQ(frame->Image1->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(frame->LabelChannelName->text(), QStringLiteral("Канал 8"));
}

// Clicks in the registrator layout open the channel settings; in single layouts only the picture reacts.
class FrameClicks : public tavrel::test::MainFormFixture, public ::testing::WithParamInterface<int> {};

TEST_P(FrameClicks, LabelsAndPanelsOpenSettingsOnlyInRegistratorLayout) {
    auto model = ModelFromAnswers({MeasureBody(0.0123, "1", -3.5, "10", 0.05, "0.1")});
    Form->WorkState = static_cast<std::uint8_t>(GetParam());
    Form->UpdateChannelFrames(model.get());
    Form->show();
    auto* frame = static_cast<TFrameChannel*>(Form->GP->Control(0));
    // Each target is clicked near its top-left corner. A fresh closer per target makes each count
    // cover one click only.
    for (QWidget* target :
         {static_cast<QWidget*>(frame->LabelChannelName), static_cast<QWidget*>(frame->LabelChannelValue),
          static_cast<QWidget*>(frame->TopPanel), static_cast<QWidget*>(frame->Panel)}) {
        TModalCloser closer;
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(2, 2));
        QApplication::processEvents();
        // Layout 0 expects exactly one modal dialog per click, and layouts 1 and 2 expect none.
        EXPECT_EQ(closer.Classes.size(), GetParam() == 0 ? 1U : 0U) << target->objectName().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FrameClicks, ::testing::Values(0, 1, 2));

// Stands in for the desktop's picture viewer.
class TOpenRecorder : public QObject {
    Q_OBJECT

  public:
    // Q_INVOKABLE because QDesktopServices calls the handler by the method name "Open".
    Q_INVOKABLE void Open(const QUrl& url) { Urls.push_back(url); }
    std::vector<QUrl> Urls;
};

class FramePicture : public tavrel::test::MainFormFixture {
  protected:
    void SetUp() override {
        MainFormFixture::SetUp();
        // Every file URL opened through QDesktopServices reaches Viewer.Open instead of a real
        // viewer. TearDown unsets the handler, so later tests do not call into a destroyed
        // recorder.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &Viewer, "Open");
    }
    void TearDown() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        MainFormFixture::TearDown();
    }
    TOpenRecorder Viewer;
};

TEST_F(FramePicture, Click_WritesPrivateCopyAndOpensItInTheViewer) {
    auto model = ModelFromAnswers({MeasureBody(0.0123, "1", -3.5, "10", 0.05, "0.1")});
    Form->WorkState = 1;
    Form->UpdateChannelFrames(model.get());
    Form->show();
    auto* frame = static_cast<TFrameChannel*>(Form->GP->Control(0));
    ASSERT_TRUE(frame->Image1->HasPicture());
    QTest::mouseClick(frame->Image1, Qt::LeftButton, {}, frame->Image1->rect().center());
    ASSERT_EQ(Viewer.Urls.size(), 1U);
    const QString path = Viewer.Urls[0].toLocalFile();
    const QFileInfo info(path);
    EXPECT_EQ(info.fileName(), QStringLiteral("tavrel.png"));
    // The copy lands in the user's private directory, not in a shared temporary folder.
    EXPECT_EQ(info.absolutePath(), QFileInfo(tavrel::app::TUserAccess::PrivateDirectory()).absoluteFilePath());
    EXPECT_FALSE(path.startsWith(QStringLiteral("/tmp/tavrel.png")));
#ifndef Q_OS_WIN  // there the user's own profile folder keeps it private, by its access list, not by these bits
    // Group and other users may neither read nor write the copy.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
#endif
    const QImage written(path);
    EXPECT_EQ(written.size(), frame->Image1->Picture().size());
    // Both images are converted to one format before comparing, since the PNG may be read back in
    // a different one.
    EXPECT_EQ(written.convertToFormat(QImage::Format_ARGB32),
              frame->Image1->Picture().convertToFormat(QImage::Format_ARGB32));

    // Without a picture a click does nothing.
    frame->Image1->ClearPicture();
    QTest::mouseClick(frame->Image1, Qt::LeftButton, {}, frame->Image1->rect().center());
    // The picture was cleared, so the count stays at the single earlier open.
    EXPECT_EQ(Viewer.Urls.size(), 1U);
}

}  // namespace

#include "frame_channel_test.moc"
