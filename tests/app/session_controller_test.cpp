/*
 * Drives the main window's session handling without a real line. Answer frames go straight into
 * the module's parser, and a spy collects the command bytes the window queues in reply.
 * StartSession runs the usual handshake: identity, mode answer, first measurement, then
 * registrator confirmation. Most tests start from it and check the work state, the mode group, the
 * channel frames in the grid panel, the timers, the status bar panels and the log. A derived
 * fixture loses the line by posting a port error and then a close event, and checks whether the
 * window waits for the same instrument or ends the connection with one box.
 */
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/frame_channel.h"
#include "app/grid_panel.h"
#include "app/main_form.h"
#include "app/radio_group.h"
#include "app/status_bar.h"
#include "app_test_support.h"
#include "link/subscribe_message.h"
#include "link/xcom_port.h"
#include "link/xcom_port_helpers.h"
#include "main_form_fixture.h"
#include "protocol/tavrel_command.h"

namespace {

using tavrel::protocol::TTavrelCommand;
using tavrel::test::AnswerFrame;
using tavrel::test::CommandResultBody;
using tavrel::test::MeasureBody;
using TBytes = std::vector<std::uint8_t>;
using Restrans = TTavrelCommand::TRESTRANS;

// One measurement answer shared by most tests. Feeding it again gives the same reading, so only
// the window's state decides what changes; tests that need a visibly different value build their
// own body.
const std::string kMeasure = MeasureBody(0.0123, "1", -3.5, "10", 0.05, "0.1");
const std::string kDeviceInfo = "0;1234;7;21;1.05";

class SessionController : public tavrel::test::MainFormFixture {
  protected:
    void SetUp() override {
        MainFormFixture::SetUp();
        // Registering the window's listener brings the module to 2 listeners, as OldFirmware
        // asserts; tests that end a connection expect it back at 1.
        Form->RegisterListener();
        AttachSpy();
    }

    // The body is wrapped in an answer frame and handed to the parser directly, so the reply is
    // handled within the call and Spy.Take() right after sees whatever it queued.
    void Feed(const std::string& body) { Module->_ParseData(AnswerFrame(body)); }

    // Connection up to the point where the instrument has confirmed the registrator layout.
    void StartSession() {
        Feed(kDeviceInfo);
        Feed("K;1");
        Feed(kMeasure);
        // Only the first measurement after identity and the mode answer "K;1" queues these two
        // commands, in this order: measuring without USB transfer, then registrator mode 1.
        ASSERT_EQ(Spy.Take(), (std::vector<TBytes>{TTavrelCommand::getMeasuring(Restrans::RES_NO_USB_TRANS),
                                                   TTavrelCommand::setModeWork(1)}));
        // A command result for '4','K' with result byte 4 confirms the mode and sets WorkState to
        // 0. Frames appear only on the next measurement, hence the second feed.
        Feed(CommandResultBody('4', 'K', 4));
        ASSERT_EQ(Form->WorkState, 0);
        Feed(kMeasure);
        ASSERT_EQ(Form->GP->ControlCount(), 3);
        // Nothing new is queued, because the no-USB measuring request goes out once per
        // connection.
        ASSERT_TRUE(Spy.Take().empty());
    }

    QString LastLogLine() const {
        // Splitting an empty log gives one empty string, not an empty list, so an empty log yields
        // an empty QString here as well.
        const QStringList lines = LogText().split(QLatin1Char('\n'));
        return lines.isEmpty() ? QString() : lines.last();
    }
};

TEST_F(SessionController, Connect_QueuesMeasuringWithUsbThenRegistratorModeAndReportsAMissingPort) {
    // With auto-detect off and a port path that does not exist, the work task's lookup fails and
    // posts the error this test waits for.
    Module->SetAutoDetect(false);
    Module->SetComPortName("/nonexistent/ttyTAVREL");
    // Each modal box is closed as it appears, with its title and text recorded, so the error is
    // checked without blocking the test.
    tavrel::test::TModalCloser closer;
    Form->ButtonRunClick();
    // The click queues its commands at once, before the port is looked up. This request asks for
    // USB transfer, unlike the no-USB one queued after the first measurement.
    EXPECT_EQ(Spy.Take(), (std::vector<TBytes>{TTavrelCommand::getMeasuring(Restrans::RES_USB_TRANS),
                                               TTavrelCommand::setModeWork(1)}));
    // The work task looks the port up and posts the error: shown once, the listener removed.
    ASSERT_TRUE(tavrel::test::WaitFor([&] { return !closer.Texts.empty(); }, 2000));
    // Waiting on a condition that is never true just pumps events for 100 ms. This gives a second
    // box time to appear before the boxes are counted.
    tavrel::test::WaitFor([] { return false; }, 100);
    ASSERT_EQ(closer.Texts.size(), 1U);
    EXPECT_EQ(closer.Titles[0], QStringLiteral("Ошибка"));
    EXPECT_TRUE(closer.Texts[0].startsWith(QStringLiteral("Error: "))) << closer.Texts[0].toStdString();
    EXPECT_TRUE(LogText().contains(closer.Texts[0]));
    // Back to 1: the failure removed the window's listener.
    EXPECT_EQ(Module->ListenerCount(), 1U);
    EXPECT_FALSE(Module->IsRunning());
    EXPECT_EQ(Form->ButtonRun->text(), QStringLiteral("Подключиться"));
}

TEST_F(SessionController, Measure_WithoutFirmwareAsksForVersionAndOnlySetsClock) {
    Feed(kMeasure);
    // With no identity received, a measurement only makes the window ask for the version and set
    // the clock panel.
    EXPECT_EQ(Spy.Take(), std::vector<TBytes>{TTavrelCommand::getVersion()});
    EXPECT_EQ(Form->StatusBar1->Panel(2).Text, QStringLiteral("Время на приборе: 09.12.2026 10:11:12"));
    EXPECT_FALSE(Form->Timer1->isActive());
    EXPECT_FALSE(Form->TimerInfo->isActive());
    // ItemIndex -1 means no mode item is selected. The group also stays disabled until a complete
    // measurement arrives.
    EXPECT_EQ(Form->RGModeWork->ItemIndex(), -1);
    EXPECT_FALSE(Form->RGModeWork->isEnabled());
    EXPECT_EQ(Form->GP->ControlCount(), 0);
}

TEST_F(SessionController, DeviceInfo_FillsIdentityPanels) {
    Feed(kDeviceInfo);
    EXPECT_EQ(Form->StatusBar1->Panel(3).Text, QStringLiteral("Серийный номер: 1234"));
    EXPECT_EQ(Form->StatusBar1->Panel(4).Text, QStringLiteral("Дата производства: 07.2021"));
    EXPECT_EQ(Form->StatusBar1->Panel(5).Text, QStringLiteral("Версия прошивки: 1.05        "));
    EXPECT_TRUE(Spy.Take().empty());
}

TEST_F(SessionController, Measure_WithUnknownModeChangesNothingButTheClock) {
    Feed(kDeviceInfo);
    Feed(kMeasure);
    // Identity is known but no mode answer has come yet, so the measurement still queues nothing
    // and only the clock panel changes.
    EXPECT_TRUE(Spy.Take().empty());
    EXPECT_FALSE(Form->Timer1->isActive());
    EXPECT_EQ(Form->RGModeWork->ItemIndex(), -1);
    EXPECT_EQ(Form->GP->ControlCount(), 0);
    EXPECT_EQ(Form->StatusBar1->Panel(2).Text, QStringLiteral("Время на приборе: 09.12.2026 10:11:12"));
}

TEST_F(SessionController, FirstCompleteMeasure_StartsTimersOnceAndSelectsRegistrator) {
    Feed(kDeviceInfo);
    Feed("K;1");
    Feed(kMeasure);
    EXPECT_EQ(Spy.Take(), (std::vector<TBytes>{TTavrelCommand::getMeasuring(Restrans::RES_NO_USB_TRANS),
                                               TTavrelCommand::setModeWork(1)}));
    EXPECT_TRUE(Form->Timer1->isActive());
    EXPECT_TRUE(Form->TimerInfo->isActive());
    // Both timers start at 1000 ms. TimerInfo slows to 5000 ms after its first tick, as
    // Timers_QueuePollingCommandsAndInfoTimerSlowsDown shows.
    EXPECT_EQ(Form->Timer1->interval(), 1000);
    EXPECT_EQ(Form->TimerInfo->interval(), 1000);
    EXPECT_TRUE(Form->RGModeWork->isEnabled());
    EXPECT_EQ(Form->RGModeWork->ItemIndex(), 0);
    // Nothing confirmed yet: no frames.
    EXPECT_EQ(Form->WorkState, 255);
    EXPECT_EQ(Form->GP->ControlCount(), 0);

    // A second identical measurement queues nothing; setModeWork also goes out only once until a
    // refusal clears the selection.
    Feed(kMeasure);
    EXPECT_TRUE(Spy.Take().empty()) << "getMeasuring without USB is queued once per connection";
}

TEST_F(SessionController, Registrator_AcknowledgedModeShowsThreeFramesAndRefreshesThemInPlace) {
    StartSession();
    std::vector<QWidget*> frames;
    for (int k = 0; k < 3; ++k) {
        frames.push_back(Form->GP->Control(k));
        // Frames are named by channel index, FrameChannel0 to FrameChannel2.
        EXPECT_EQ(frames.back()->objectName(), QStringLiteral("FrameChannel%1").arg(k));
    }
    // A distinct reading shows the refresh. Channel 1 at 0.5 on range "1" is displayed as +500.0
    // мВ.
    Feed(MeasureBody(0.5, "1", 2, "10", 0.01, "0.1"));
    for (int k = 0; k < 3; ++k) {
        // Pointer equality proves each frame was updated in place, not destroyed and rebuilt.
        EXPECT_EQ(Form->GP->Control(k), frames[static_cast<std::size_t>(k)]) << "frame " << k << " was re-created";
    }
    auto* first = static_cast<tavrel::app::TFrameChannel*>(Form->GP->Control(0));
    EXPECT_EQ(first->LabelChannelValue->text(), QStringLiteral("+500.0 мВ"));
    // After a confirmed registrator layout the panel's Tag is 0; a refused mode sets it to -1.
    EXPECT_EQ(Form->GP->Tag(), 0);
}

TEST_F(SessionController, Timers_QueuePollingCommandsAndInfoTimerSlowsDown) {
    StartSession();
    // Timer1 polls the voltages each tick. TimerInfo asks for battery then memory state and raises
    // its own interval from 1000 to 5000 ms.
    Form->Timer1Timer();
    EXPECT_EQ(Spy.Take(), std::vector<TBytes>{TTavrelCommand::getMeasuringVolt()});
    Form->TimerInfoTimer();
    EXPECT_EQ(Spy.Take(), (std::vector<TBytes>{TTavrelCommand::getAKBState(), TTavrelCommand::getMemoryState()}));
    EXPECT_EQ(Form->TimerInfo->interval(), 5000);
}

TEST_F(SessionController, IppCurrent_SecondStepRepeatsUntilAcknowledgedThenShowsChannelThree) {
    StartSession();
    // Selecting item 3 queues only step 1 of the current mode. WorkState drops to 255 and the
    // frames are cleared until the instrument confirms.
    Form->RGModeWork->SetItemIndex(3);
    EXPECT_EQ(Spy.Take(), std::vector<TBytes>{TTavrelCommand::setModeWorkIPP_Ampere(1)});
    EXPECT_EQ(Form->WorkState, 255);
    EXPECT_EQ(Form->GP->ControlCount(), 0);

    // Step 1 is confirmed like the registrator mode, with a '4','K' result, so WorkState returns
    // to 0.
    Feed(CommandResultBody('4', 'K', 4));
    EXPECT_EQ(Form->WorkState, 0);
    // The instrument has not switched yet: the registrator frames are shown meanwhile.
    Feed(kMeasure);
    EXPECT_EQ(Form->GP->ControlCount(), 3);
    EXPECT_TRUE(Spy.Take().empty());

    // The mode answer "K;4" arms step 2. Each measurement then resends step 2, with WorkState at
    // 255 and no frames, until the 'E' result arrives; the loop shows two repeats.
    Feed("K;4");
    for (int repeat = 0; repeat < 2; ++repeat) {
        Feed(kMeasure);
        EXPECT_EQ(Spy.Take(), std::vector<TBytes>{TTavrelCommand::setModeWorkIPP_Ampere(2)}) << repeat;
        EXPECT_EQ(Form->WorkState, 255);
        EXPECT_EQ(Form->GP->ControlCount(), 0);
    }

    // An 'E' result with result byte 4 confirms step 2 and sets WorkState to 2. The next
    // measurement shows the single frame of channel index 2, labelled as channel 3.
    Feed(CommandResultBody('E', 0, 4));
    EXPECT_EQ(Form->WorkState, 2);
    Feed(kMeasure);
    EXPECT_TRUE(Spy.Take().empty());
    ASSERT_EQ(Form->GP->ControlCount(), 1);
    auto* frame = static_cast<tavrel::app::TFrameChannel*>(Form->GP->Control(0));
    EXPECT_EQ(frame->objectName(), QStringLiteral("FrameChannel2"));
    EXPECT_EQ(frame->LabelChannelName->text(), QStringLiteral("Канал 3"));
}

// Runs the voltage items 1 and 2 of the mode group through the same expectations.
class SessionControllerIppVoltage : public SessionController, public ::testing::WithParamInterface<int> {};

TEST_P(SessionControllerIppVoltage, Item_QueuesRegistratorThenVoltStepAndShowsChannelTwo) {
    StartSession();
    Form->RGModeWork->SetItemIndex(GetParam());
    // These items queue the registrator mode first and then the voltage step with argument '1'.
    // Each needs its own confirmation: '4','K' gives WorkState 0, then 'F' gives 1.
    EXPECT_EQ(Spy.Take(),
              (std::vector<TBytes>{TTavrelCommand::setModeWork(1), TTavrelCommand::setModeWorkIPP_Volt('1')}));
    Feed(CommandResultBody('4', 'K', 4));
    EXPECT_EQ(Form->WorkState, 0);
    Feed(CommandResultBody('F', 0, 4));
    EXPECT_EQ(Form->WorkState, 1);
    Feed(kMeasure);
    ASSERT_EQ(Form->GP->ControlCount(), 1);
    auto* frame = static_cast<tavrel::app::TFrameChannel*>(Form->GP->Control(0));
    EXPECT_EQ(frame->objectName(), QStringLiteral("FrameChannel1"));
    EXPECT_EQ(frame->LabelChannelName->text(), QStringLiteral("Канал 2"));
    // The frame shows kMeasure's second reading, -3.5 on range "10", as -3.500 В on channel index
    // 1.
    EXPECT_EQ(frame->LabelChannelValue->text(), QStringLiteral("-3.500 В"));
}

INSTANTIATE_TEST_SUITE_P(UppAndUtz, SessionControllerIppVoltage, ::testing::Values(1, 2));

TEST_F(SessionController, RefusedModeCommand_ClearsSelectionAndFramesAndFallsBackToRegistrator) {
    StartSession();
    // Any result byte but 4 is a refusal (5 here: 2 and 3 would be read as frame bytes).
    Feed(CommandResultBody('4', 'K', 5));
    EXPECT_EQ(Form->WorkState, 255);
    EXPECT_EQ(Form->RGModeWork->ItemIndex(), -1);
    EXPECT_EQ(Form->GP->ControlCount(), 0) << "no frame keeps a reading that no longer updates";
    EXPECT_EQ(Form->GP->Tag(), -1);
    EXPECT_TRUE(Spy.Take().empty()) << "clearing the selection queues nothing";
    // The next measurement selects item 0 again and queues setModeWork(1) anew. Frames stay hidden
    // until that command is confirmed.
    Feed(kMeasure);
    EXPECT_EQ(Form->RGModeWork->ItemIndex(), 0);
    EXPECT_EQ(Form->GP->ControlCount(), 0) << "measurements come back only with a confirmed layout";
    EXPECT_EQ(Spy.Take(), std::vector<TBytes>{TTavrelCommand::setModeWork(1)});
    Feed(CommandResultBody('4', 'K', 4));
    Feed(kMeasure);
    EXPECT_EQ(Form->GP->ControlCount(), 3);
}

TEST_F(SessionController, CommandResult_NotAboutModeIsLoggedAndKeepsWorkState) {
    StartSession();
    // A result for command '0' says nothing about the mode. WorkState stays 0, and the log prints
    // the bytes in hex: '0' as 0x30, 'K' as 0x4b.
    Feed(CommandResultBody('0', 0, 4));
    EXPECT_EQ(Form->WorkState, 0);
    EXPECT_EQ(LastLogLine(), QStringLiteral("cmdAnswerCommandResult: LastCommand = 0x30 :: LastCode = 0x0 :: "
                                            "LastResult = 0x4"));
    Feed(CommandResultBody('4', 'K', 4));
    EXPECT_EQ(LastLogLine(), QStringLiteral("cmdAnswerCommandResult: LastCommand = 0x34 :: LastCode = 0x4b :: "
                                            "LastResult = 0x4"));
}

TEST_F(SessionController, Recording_DisablesModeGroupButStillSelectsRegistrator) {
    Feed(kDeviceInfo);
    Feed("K;1");
    // The extra "log_on" field marks the instrument as recording. That disables the mode group,
    // yet item 0 is still selected and the same two commands are queued.
    Feed(MeasureBody(0.01, "1", 1, "10", 0.01, "0.1", "0", "log_on"));
    EXPECT_FALSE(Form->RGModeWork->isEnabled());
    EXPECT_EQ(Form->RGModeWork->ItemIndex(), 0);
    EXPECT_EQ(Spy.Take(), (std::vector<TBytes>{TTavrelCommand::getMeasuring(Restrans::RES_NO_USB_TRANS),
                                               TTavrelCommand::setModeWork(1)}));
}

// A read that packs many bad frames around one answer, as a flooding line delivers them: the log keeps one
// line per frame in the order of the frames.
TEST_F(SessionController, CrcErrorBurst_LogKeepsEveryLineInOrder) {
    // 400 bad frames on each side of one good frame, 801 frames in one read.
    constexpr int kBad = 400;
    const QString crc = QStringLiteral("_XXX_TavrelData: cmdCRCError");
    const QString result = QStringLiteral("cmdAnswerCommandResult: LastCommand = 0x30 :: LastCode = 0x0 :: "
                                          "LastResult = 0x4");
    TBytes burst;
    // The expected text starts from what the log already holds, skipping empty lines, so only the
    // burst's own lines are appended.
    QStringList expected = LogText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const auto add = [&](const TBytes& frame, const QString& line) {
        burst.insert(burst.end(), frame.begin(), frame.end());
        expected.append(line);
    };
    for (int i = 0; i < kBad; ++i) {
        // A second argument of true yields a frame the parser logs as a CRC error, as the paired
        // expected line shows.
        add(AnswerFrame(kMeasure, true), crc);
    }
    add(AnswerFrame(CommandResultBody('0', 0, 4)), result);
    for (int i = 0; i < kBad; ++i) {
        add(AnswerFrame(kMeasure, true), crc);
    }
    // All 801 frames reach the parser in a single call.
    Module->_ParseData(burst);
    const QString whole = expected.join(QLatin1Char('\n'));
    // The log may be written through queued events, so this waits up to 2 s for the whole text to
    // match. On failure it prints the block count against the expected count.
    EXPECT_TRUE(tavrel::test::WaitFor([&] { return Form->Memo1->toPlainText() == whole; }, 2000))
        << Form->Memo1->blockCount() << " lines, expected " << expected.size();
}

TEST_F(SessionController, CrcError_IsLoggedByKindName) {
    TBytes frame = AnswerFrame(kMeasure);
    // Changes the byte three from the end: '0' becomes '1', anything else becomes '0'. The frame
    // then no longer checks and nothing is queued.
    frame[frame.size() - 3] = frame[frame.size() - 3] == '0' ? '1' : '0';
    Module->_ParseData(frame);
    EXPECT_EQ(LastLogLine(), QStringLiteral("_XXX_TavrelData: cmdCRCError"));
    EXPECT_TRUE(Spy.Take().empty());
}

TEST_F(SessionController, Battery_SetsStateTextAndTogglesPanelFiveWidth) {
    EXPECT_EQ(Form->StatusBar1->Panel(5).Width, 180);
    // Battery answer; the sixth field, 87, is the percent shown in panel 0.
    Feed("9;A;D;E;3.95;87;5.02;24");
    EXPECT_EQ(Form->StatusBar1->Panel(0).Text, QStringLiteral("87%"));
    EXPECT_EQ(Form->percentAKB, 87);
    EXPECT_EQ(Form->AKBState, tavrel::protocol::TAKBState::D);
    EXPECT_EQ(Form->SourcePower, tavrel::protocol::TSourcePower::A);
    EXPECT_TRUE(Form->AKBStateFullInfo.startsWith(QStringLiteral("Источник питания: Аккумулятор")));
    // Each battery answer toggles the status bar's Tag between 1 and 0, and panel 5's width with
    // it: 180, then 179, then 180.
    EXPECT_EQ(Form->StatusBar1->Tag(), 1);
    EXPECT_EQ(Form->StatusBar1->Panel(5).Width, 179);
    Feed("9;A;D;E;3.95;87;5.02;24");
    EXPECT_EQ(Form->StatusBar1->Tag(), 0);
    EXPECT_EQ(Form->StatusBar1->Panel(5).Width, 180);
}

TEST_F(SessionController, Battery_PercentThatIsNoNumberShowsZero) {
    // A percent field of "abc" is read as 0, shown as "0%".
    Feed("9;B;C;E;3.95;abc;5.02;24");
    EXPECT_EQ(Form->StatusBar1->Panel(0).Text, QStringLiteral("0%"));
    EXPECT_EQ(Form->percentAKB, 0);
}

TEST_F(SessionController, Memory_SetsFreePercentAndSummary) {
    // 524288 free of 1048576 gives 50 %.
    Feed("D;1048576;524288");
    EXPECT_EQ(Form->memoryFreePercent, 50);
    EXPECT_EQ(Form->StatusBar1->Panel(1).Text, QStringLiteral("50%"));
    EXPECT_TRUE(Form->MemoryFullInfo.startsWith(QStringLiteral("Полный объем: ")));
}

TEST_F(SessionController, OldFirmware_EndsConnectionThenTellsTheOperator) {
    ASSERT_EQ(Module->ListenerCount(), 2U);
    tavrel::test::TModalCloser closer;
    // Firmware 00.12 is refused inside this call. The box is shown synchronously, so it is counted
    // right away without waiting.
    Feed("0;1;1;20;00.12");
    ASSERT_EQ(closer.Texts.size(), 1U);
    EXPECT_EQ(closer.Texts[0], QStringLiteral("Версия прибора без ИПП не поддерживается!"));
    EXPECT_EQ(closer.Titles[0], QStringLiteral("Информация"));
    EXPECT_EQ(Module->ListenerCount(), 1U) << "the window's listener is removed";
    // The firmware panel is still filled before the connection ends.
    EXPECT_EQ(Form->StatusBar1->Panel(5).Text, QStringLiteral("Версия прошивки: 00.12        "));
}

// A line lost while the instrument's identity is known: a verification session waits for the same
// instrument, anything else ends the connection with one error box as before.
class SessionControllerLineLost : public SessionController {
  protected:
    void SetUp() override {
        SessionController::SetUp();
        // Attempts look for a port that is not there; their failures arrive only when a test pumps events.
        Module->SetAutoDetect(false);
        Module->SetComPortName("/nonexistent/ttyTAVREL");
        // Each test decides through InSession whether a verification session counts as running
        // when the line is lost.
        Form->SetSessionInProgress([this] { return InSession; });
    }

    // The port's error, then its close, as a hang-up brings them.
    void LoseLine(const std::string& text = "Input/output error", std::int32_t code = 5) {
        // An error message first, then a close status. The window's choice between waiting and a
        // box depends on receiving both in this order.
        auto error = std::make_shared<tavrel::link::TSubscribeMessage>();
        error->SetMessageEvent(tavrel::link::MakeErrorEvent(text, code));
        Form->OnSubscribeComPortError(error);
        auto closed = std::make_shared<tavrel::link::TSubscribeMessage>();
        closed->SetMessageEvent(
            tavrel::link::MakeEvent(static_cast<std::int32_t>(tavrel::link::TEventStatusComPort::XComPort_Close), ""));
        Form->OnSubscribeComPortEventStatus(closed);
    }

    // The timer is found by object name; ReconnectTimerTick is called directly rather than waiting
    // for it.
    QTimer* ReconnectTimer() const { return Form->findChild<QTimer*>(QStringLiteral("ReconnectTimer")); }

    bool InSession = true;
};

// One lost-line case: Name becomes the test's suffix, and Waits is the expected outcome of the
// other two flags.
struct LineLostCase {
    const char* Name;
    bool InSession;
    bool IdentityKnown;
    bool Waits;
};

class SessionControllerLineLostCases : public SessionControllerLineLost,
                                       public ::testing::WithParamInterface<LineLostCase> {};

TEST_P(SessionControllerLineLostCases, ErrorsOfOneCycle_WaitForTheInstrumentOrShowOneBox) {
    InSession = GetParam().InSession;
    if (GetParam().IdentityKnown) {
        // The identity is known only after StartSession has fed it, so IdentityNeverTold skips it.
        StartSession();
    }
    tavrel::test::TModalCloser closer;
    // A hang-up fails the read and the next write alike: two errors of one cycle.
    LoseLine();
    // The second error of the same cycle has its own text and code. Only the first one, "(5)",
    // reaches the label or the box.
    LoseLine("Прибор не принимает команды", 9997);
    EXPECT_EQ(Form->Reconnecting(), GetParam().Waits);
    EXPECT_EQ(ReconnectTimer()->isActive(), GetParam().Waits);
    EXPECT_EQ(Form->PanelReconnect->isHidden(), !GetParam().Waits);
    EXPECT_EQ(closer.Texts.size(), GetParam().Waits ? 0U : 1U);
    if (GetParam().Waits) {
        EXPECT_TRUE(Form->LabelReconnect->text().contains(QStringLiteral("жду прибор № 1234")))
            << Form->LabelReconnect->text().toStdString();
        EXPECT_TRUE(Form->LabelReconnect->text().contains(QStringLiteral("Error: Input/output error (5)")));
    } else {
        // Outside the wait exactly one box is shown, carrying the first error.
        EXPECT_EQ(closer.Texts.at(0), QStringLiteral("Error: Input/output error (5)"));
    }
    EXPECT_EQ(Form->ButtonRun->text(), QStringLiteral("Подключиться"));
    EXPECT_EQ(Module->ListenerCount(), 1U) << "the window's listener is removed either way";
}

// Only the case with a session in progress and the identity known waits.
INSTANTIATE_TEST_SUITE_P(Cases, SessionControllerLineLostCases,
                         ::testing::Values(LineLostCase{"InSession", true, true, true},
                                           LineLostCase{"OutsideSession", false, true, false},
                                           LineLostCase{"IdentityNeverTold", true, false, false}),
                         [](const auto& param) { return std::string(param.param.Name); });

TEST_F(SessionControllerLineLost, Attempt_AsksOnlyForIdentityAndTakesOnlyTheSameSerial) {
    StartSession();
    // Item 1 is picked before the line is lost so the reconnect can restore it. Take() discards
    // the commands that choice queued.
    Form->RGModeWork->SetItemIndex(1);
    Spy.Take();
    LoseLine();
    ASSERT_TRUE(Form->Reconnecting());

    // Each tick starts one attempt that asks only for the version, with the window's listener
    // registered again (count 2).
    Form->ReconnectTimerTick();
    EXPECT_EQ(Spy.Take(), std::vector<TBytes>{TTavrelCommand::getVersion()});
    EXPECT_EQ(Module->ListenerCount(), 2U);
    // Until the identity is told nothing else of the instrument is taken.
    Feed(kMeasure);
    EXPECT_TRUE(Spy.Take().empty());
    EXPECT_FALSE(Form->Timer1->isActive());
    EXPECT_EQ(Form->GP->ControlCount(), 0);

    // Another instrument: let go at once, told, and never given a command.
    Feed("0;5678;7;21;1.05");
    EXPECT_TRUE(Spy.Take().empty());
    EXPECT_EQ(Module->ListenerCount(), 1U);
    EXPECT_FALSE(Module->IsRunning());
    EXPECT_TRUE(Form->Reconnecting());
    EXPECT_TRUE(Form->LabelReconnect->text().contains(QStringLiteral("другой прибор (№ 5678)")))
        << Form->LabelReconnect->text().toStdString();
    EXPECT_EQ(Form->StatusBar1->Panel(3).Text, QStringLiteral("Серийный номер: 1234"));

    // The next tick starts only after the previous attempt's port has stopped.
    ASSERT_TRUE(tavrel::test::WaitFor([this] { return !Module->IsRunning(); }, 2000));
    Form->ReconnectTimerTick();
    EXPECT_EQ(Spy.Take(), std::vector<TBytes>{TTavrelCommand::getVersion()});
    // The same instrument: connected again, in the layout picked before the line was lost.
    Feed(kDeviceInfo);
    EXPECT_FALSE(Form->Reconnecting());
    EXPECT_FALSE(ReconnectTimer()->isActive());
    EXPECT_TRUE(Form->PanelReconnect->isHidden());
    EXPECT_EQ(Form->ButtonRun->text(), QStringLiteral("Отключиться"));
    EXPECT_EQ(Form->RGModeWork->ItemIndex(), 1);
    // The same serial ends the wait and queues measuring with USB transfer, the registrator mode,
    // and the voltage step of the restored item 1.
    EXPECT_EQ(Spy.Take(),
              (std::vector<TBytes>{TTavrelCommand::getMeasuring(Restrans::RES_USB_TRANS),
                                   TTavrelCommand::setModeWork(1), TTavrelCommand::setModeWorkIPP_Volt('1')}));
}

TEST_F(SessionControllerLineLost, Cancel_EndsTheWaitWithoutABox) {
    StartSession();
    LoseLine();
    ASSERT_TRUE(Form->Reconnecting());
    Form->ReconnectTimerTick();
    ASSERT_EQ(Spy.Take(), std::vector<TBytes>{TTavrelCommand::getVersion()});
    tavrel::test::TModalCloser closer;
    // Cancel ends the running attempt as well as the wait, and shows no box.
    Form->ButtonReconnectCancel->click();
    EXPECT_FALSE(Form->Reconnecting());
    EXPECT_FALSE(ReconnectTimer()->isActive());
    EXPECT_TRUE(Form->PanelReconnect->isHidden());
    EXPECT_FALSE(Module->IsRunning()) << "the attempt in progress is ended";
    EXPECT_EQ(Module->ListenerCount(), 1U);
    EXPECT_EQ(Form->ButtonRun->text(), QStringLiteral("Подключиться"));
    // The identity of an attempt still on its way is not taken for a connection.
    Feed(kDeviceInfo);
    EXPECT_TRUE(Spy.Take().empty());
    EXPECT_EQ(Form->ButtonRun->text(), QStringLiteral("Подключиться"));
    // Pumps events for 200 ms so that a late box would be caught.
    tavrel::test::WaitFor([] { return false; }, 200);
    EXPECT_TRUE(closer.Texts.empty());
}

}  // namespace
