// The instrument unplugged and plugged in again, with the real main window against the simulator. The
// window opens the instrument by a fixed path (as --port does with a /dev/serial/by-id link): unplugging
// ends the simulator and removes the link, plugging in starts a new one on a new pseudo-terminal and
// points the link at it. On Windows the simulator's in-process line keeps its name, as a COM port does.
#include <algorithm>
#include <chrono>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/main_form.h"
#include "app/trend_chart.h"
#include "app/verification_tab.h"
#include "app_test_support.h"
#include "main_thread_probe.h"
#include "simulator_form_fixture.h"
#include "verify/plan.h"

namespace {

using tavrel::test::TModalCloser;
using namespace std::chrono_literals;
namespace verify = tavrel::verify;

class Reconnect : public tavrel::test::SimulatorFormFixture {
  protected:
    void SetUp() override {
        MainFormFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
        LinkPath = FDir.filePath(QStringLiteral("ttyTAVREL"));
        ASSERT_NO_FATAL_FAILURE(PlugIn("1234"));
        Form->show();
        Form->ButtonRun->click();
        ASSERT_TRUE(WaitFor([this] { return Tab()->LabelIdentity->text().contains(QStringLiteral("1234")); }, 10000));
        ASSERT_TRUE(WaitFor([this] { return FramesShowReadings(3); }, 10000)) << "the polling did not start";
    }

    // A simulator with this serial number behind LinkPath; channel 1 holds 0.5 V.
    void PlugIn(const char* serial, bool silent = false) {
        tavrel::sim::TSimOptions options;
        options.Serial = serial;
        options.Silent = silent;
        options.Hold = {0.5, std::nullopt, std::nullopt};
        // Named after the test: ctest runs the cases of this fixture side by side, each with its own simulators.
        const QString test = QString::fromLatin1(testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_NO_FATAL_FAILURE(StartSimulator(
            QStringLiteral("reconnect-%1-%2-%3.log").arg(test).arg(++FPlugs).arg(QLatin1String(serial)), options));
#ifdef Q_OS_WIN
        // The in-process line comes back under the name it had, as the instrument's COM port does.
        const QString line = QString::fromStdString(Module->ComPortName());
        ASSERT_TRUE(FPlugs == 1 || line == LinkPath) << "plugged in again as " << line.toStdString();
        LinkPath = line;
#else
        ASSERT_TRUE(QFile::link(QString::fromStdString(Module->ComPortName()), LinkPath));
        Module->SetComPortName(LinkPath.toStdString());
#endif
    }

    void Unplug() {
        Sim.reset();
#ifndef Q_OS_WIN
        ASSERT_TRUE(QFile::remove(LinkPath));
#endif
    }

    // A session of two points on channel 1 at 0.5 V, four readings each.
    void StartVerification() {
        Form->PageControl1->setCurrentWidget(Tab());
        Tab()->EditOperator->setText(QStringLiteral("Иванов И. И."));
        Tab()->EditCalibratorType->setText(QStringLiteral("Fluke 5522A"));
        verify::Plan plan;
        plan.name = "Два пункта";
        verify::TestPoint point;
        point.channel = 1;
        point.range = 1;
        point.nominal = 0.5;
        point.readings = 4;
        point.band = 0.001;
        plan.points = {point, point};
        const QString path = FDir.filePath(QStringLiteral("plan.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(verify::PlanToJson(plan)));
        file.close();
        ASSERT_EQ(Tab()->LoadPlanFile(path), QString());
        // Each test ends by closing the window on the unfinished session: the engineer agrees to leave it.
        Tab()->SetAsk([](const QString&) { return true; });
        ASSERT_TRUE(Tab()->StartSession()) << Tab()->LabelMessage->text().toStdString();
    }

    bool Waiting(const QString& text) const {
        return Form->Reconnecting() && Form->PanelReconnect->isVisible() && Form->LabelReconnect->text().contains(text);
    }

    tavrel::app::TVerificationTab* Tab() const { return Form->TabVerification; }

    QTemporaryDir FDir;
    QString LinkPath;
    int FPlugs = 0;
};

TEST_F(Reconnect, SameInstrumentDuringSession_ContinuesAtItsPointWithTheAverageDiscarded) {
    ASSERT_NO_FATAL_FAILURE(StartVerification());
    ASSERT_TRUE(WaitFor([this] { return Tab()->Chart->PointCount() >= 2; }, 10000)) << "no matching readings";
    Tab()->ButtonMeasure->click();
    ASSERT_TRUE(WaitFor([this] { return Tab()->LabelState->text().contains(QStringLiteral("Усреднение")); }, 10000));

    ASSERT_NO_FATAL_FAILURE(Unplug());
    ASSERT_TRUE(WaitFor([this] { return Waiting(QStringLiteral("жду прибор № 1234")); }, 10000));
    // The line's close reaches the page through the bus, possibly after the wait has begun.
    EXPECT_TRUE(WaitFor([this] { return Tab()->LabelMessage->text().contains(QStringLiteral("отброшено")); }, 2000))
        << Tab()->LabelMessage->text().toStdString();
    EXPECT_TRUE(Tab()->Measuring()) << "the point stays in measurement, to start afresh with the instrument back";
    EXPECT_EQ(Tab()->Session()->current(), 0U);
    EXPECT_EQ(Tab()->Session()->records()[0].status, verify::PointRecord::Status::Pending);
    Screenshot("reconnect-waiting.png");
    // Attempts find nothing for a while: no box, still waiting, and the window never waits for them.
    tavrel::test_support::TMainThreadProbe probe;
    EXPECT_FALSE(WaitFor([this] { return !Form->Reconnecting(); }, 2500));

    ASSERT_NO_FATAL_FAILURE(PlugIn("1234"));
    ASSERT_TRUE(WaitFor([this] { return !Form->Reconnecting(); }, 10000)) << "not reconnected";
    EXPECT_LT(probe.MaxGap(), 100ms) << "while looking for the instrument and opening it again";
    EXPECT_TRUE(Form->PanelReconnect->isHidden());
    EXPECT_EQ(Form->ButtonRun->text(), QStringLiteral("Отключиться"));
    ASSERT_FALSE(LogLines("rx").empty());
    EXPECT_EQ(LogLines("rx").front(), "3;0") << "the identity is asked for before anything else";

    // The session goes on at the point it was on, measuring it from the first reading of the instrument back.
    ASSERT_TRUE(WaitFor([this] { return Tab()->Session()->current() == 1; }, 20000))
        << Tab()->LabelState->text().toStdString();
    const verify::PointRecord& first = Tab()->Session()->records()[0];
    EXPECT_EQ(first.status, verify::PointRecord::Status::Accepted);
    EXPECT_DOUBLE_EQ(first.outcome.error, 0.0);
}

TEST_F(Reconnect, OtherInstrumentDuringSession_IsLetGoAndToldAndCancelEndsTheWait) {
    ASSERT_NO_FATAL_FAILURE(StartVerification());
    ASSERT_NO_FATAL_FAILURE(Unplug());
    ASSERT_TRUE(WaitFor([this] { return Waiting(QStringLiteral("жду прибор № 1234")); }, 10000));

    ASSERT_NO_FATAL_FAILURE(PlugIn("5678"));
    ASSERT_TRUE(WaitFor([this] { return Waiting(QStringLiteral("другой прибор (№ 5678)")); }, 10000));
    Screenshot("reconnect-other-instrument.png");
    EXPECT_EQ(Form->ButtonRun->text(), QStringLiteral("Подключиться"));
    EXPECT_TRUE(Tab()->LabelIdentity->text().contains(QStringLiteral("1234"))) << "the session's instrument";
    const auto asked = LogLines("rx");
    ASSERT_FALSE(asked.empty());
    for (const std::string& command : asked) {
        EXPECT_EQ(command, "3;0") << "the other instrument is only asked who it is";
    }

    Form->ButtonReconnectCancel->click();
    EXPECT_FALSE(Form->Reconnecting());
    EXPECT_TRUE(Form->PanelReconnect->isHidden());
    WaitFor([] { return false; }, 300);
    const auto afterCancel = LogLines("rx").size();
    WaitFor([] { return false; }, 2500);
    EXPECT_EQ(LogLines("rx").size(), afterCancel) << "attempts went on after the wait was cancelled";
    EXPECT_FALSE(Module->IsRunning());
    EXPECT_EQ(Form->ButtonRun->text(), QStringLiteral("Подключиться"));
    EXPECT_EQ(Tab()->Session()->current(), 0U) << "the session stays for the right instrument";
}

// An instrument that opens but does not tell who it is holds no attempt for ever: it is let go and asked
// again until it answers.
TEST_F(Reconnect, SilentInstrumentDuringSession_IsAskedAgainUntilItAnswers) {
    ASSERT_NO_FATAL_FAILURE(StartVerification());
    ASSERT_NO_FATAL_FAILURE(Unplug());
    ASSERT_TRUE(WaitFor([this] { return Waiting(QStringLiteral("жду прибор № 1234")); }, 10000));
    ASSERT_NO_FATAL_FAILURE(PlugIn("1234", true));
    const auto asked = [this] {
        const auto lines = LogLines("rx");
        return std::count(lines.begin(), lines.end(), "3;0");
    };
    // About 6 s on an idle machine, generous for a loaded one: without the let-go the count stays at one.
    ASSERT_TRUE(WaitFor([&asked] { return asked() >= 2; },
                        2 * tavrel::app::TMainForm::kIdentityWaitMs + 5 * tavrel::app::TMainForm::kReconnectPeriodMs))
        << "the silent attempt was never let go";
    EXPECT_TRUE(Form->Reconnecting());
    EXPECT_EQ(Form->ButtonRun->text(), QStringLiteral("Подключиться"));

    Sim->SetSilent(false);
    // The attempt open now asked while the instrument was silent: it is let go first.
    EXPECT_TRUE(WaitFor([this] { return !Form->Reconnecting(); },
                        tavrel::app::TMainForm::kIdentityWaitMs + 5 * tavrel::app::TMainForm::kReconnectPeriodMs));
    EXPECT_TRUE(WaitFor([this] { return FramesShowReadings(3); }, 10000));
}

TEST_F(Reconnect, OutsideSession_LostLineIsOneErrorAndNothingReconnects) {
    ExpectMessageBoxes();
    TModalCloser closer;
    ASSERT_NO_FATAL_FAILURE(Unplug());
    ASSERT_TRUE(WaitFor([&closer] { return !closer.Texts.empty(); }, 10000)) << "no error box";
    EXPECT_FALSE(Form->Reconnecting());
    EXPECT_TRUE(Form->PanelReconnect->isHidden());

    ASSERT_NO_FATAL_FAILURE(PlugIn("1234"));
    WaitFor([] { return false; }, 2500);
    EXPECT_TRUE(LogLines("rx").empty()) << "the tool opened the instrument by itself";
    EXPECT_FALSE(Module->IsRunning());
    EXPECT_EQ(Form->ButtonRun->text(), QStringLiteral("Подключиться"));
    EXPECT_EQ(closer.Texts.size(), 1U) << "one error box per lost line";
}

// A firmware that hangs but stays enumerated: the write waits until its limit, then the operator is told
// once that the instrument takes no commands.
TEST_F(Reconnect, StalledInstrument_OneBoxSaysItTakesNoCommands) {
    ExpectMessageBoxes();
    TModalCloser closer;
    Sim->Stall();
    ASSERT_TRUE(WaitFor([&closer] { return !closer.Texts.empty(); }, 20000)) << "the stalled write was not told";
    EXPECT_TRUE(closer.Texts[0].contains(QStringLiteral("Прибор не принимает команды")))
        << closer.Texts[0].toStdString();
    EXPECT_EQ(closer.Titles[0], QStringLiteral("Ошибка"));
    ASSERT_TRUE(WaitFor([this] { return Form->ButtonRun->text() == QStringLiteral("Подключиться"); }, 2000));
    WaitFor([] { return false; }, 500);
    EXPECT_EQ(closer.Texts.size(), 1U);
    EXPECT_FALSE(Module->IsRunning());
}

}  // namespace
