// «Автоматически» on the real main window with both simulators: the instrument's inputs read what the simulated
// calibrator puts out. A short plan runs through a range change and a rewiring to the end, the journal is read
// back, and the verdicts follow the readings (channel 2 held outside its limit).
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "app/auto_panel.h"
#include "app/main_form.h"
#include "app/verification_tab.h"
#include "calibrator_simulator.h"
#include "journal/journal.h"
#include "main_thread_probe.h"
#include "simulator_form_fixture.h"
#include "verify/plan.h"
#include "verify/reference_standard.h"
#include "verify/session.h"

namespace {

namespace verify = tavrel::verify;
using tavrel::automatic::TPhase;

// Every point here takes two readings. Channel, range, nominal and band come from the caller, so
// the points of a plan differ only in those.
verify::TestPoint Point(int channel, double range, double nominal, double band) {
    verify::TestPoint p;
    p.channel = channel;
    p.range = range;
    p.nominal = nominal;
    p.readings = 2;
    p.band = band;
    return p;
}

// SetUp wipes and recreates this folder, and both the plan file and the journal are looked up
// under it, so each test starts with no journal left over from an earlier one.
QString DataDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

class Automatic : public tavrel::test::SimulatorFormFixture {
  protected:
    // The data folder is emptied before the form is set up, so nothing from an earlier test is in
    // it when the form starts.
    void SetUp() override {
        QDir(DataDirectory()).removeRecursively();
        QDir().mkpath(DataDirectory());
        MainFormFixture::SetUp();
        // Every question the page asks is recorded in Questions and answered yes. The first test
        // counts these questions, and the third test replaces the answer with no.
        Tab()->SetAsk([this](const QString& question) {
            Questions << question;
            return true;
        });
        tavrel::sim::TCalibratorSimOptions options;
        // The simulated calibrator reports its output settled after 100 ms, which keeps the plan
        // short. The NeverSettles test later changes this with SetSettleMs(-1).
        options.SettleMs = 100;
        Calibrator = std::make_unique<tavrel::sim::CalibratorSimulator>(options);
        // The in-process line of --simulate, which the panel reaches as a serial port.
        const std::string port = Calibrator->OpenLoopback();
        // An ASSERT in a void function returns only from SetUp, so a failed loopback stops the
        // set-up here and shows the simulator's error.
        ASSERT_FALSE(port.empty()) << Calibrator->LastError();
        Calibrator->Start();
        // Kept as the port name, which Connect later hands to the panel.
        Address = QString::fromStdString(port);
    }

    // Both simulators, the instrument's inputs wired to the calibrator's output; the page with `plan` loaded.
    void Connect(tavrel::sim::TSimOptions options, const verify::Plan& plan) {
        // The instrument simulator reads its inputs through this lambda, so each reading follows
        // what the calibrator currently puts out. The lambda holds a raw pointer to the
        // calibrator, and TearDown releases the calibrator only after the fixture's own tear-down.
        tavrel::sim::CalibratorSimulator* calibrator = Calibrator.get();
        ASSERT_NO_FATAL_FAILURE(
            StartSimulator(QStringLiteral("automatic.log"), options, [calibrator] { return calibrator->Output(); }));
        Form->show();
        Form->PageControl1->setCurrentWidget(Form->TabVerification);
        Form->ButtonRun->click();
        // The wait of up to 10 s ends once the page shows an identity containing 1234, which means
        // the simulated instrument has answered.
        ASSERT_TRUE(WaitFor([this] { return Tab()->LabelIdentity->text().contains(QStringLiteral("1234")); }, 10000));
        Tab()->EditOperator->setText(QStringLiteral("Иванов И. И."));
        // The temperature is typed with a comma as the decimal separator.
        Tab()->EditTemperature->setText(QStringLiteral("21,5"));
        // The plan goes through a real file and LoadPlanFile, the same path a user's plan takes.
        // The inner block closes the file, so its contents are flushed before the page reads it.
        const QString path = QDir(DataDirectory()).filePath(QStringLiteral("plan.json"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(verify::PlanToJson(plan)));
        }
        // LoadPlanFile returns an empty string on success and its message otherwise.
        ASSERT_EQ(Tab()->LoadPlanFile(path), QString());
        // Each point gets the same relative limit, keyed by KeyOf(point). The verdicts therefore
        // depend only on the readings, and the first test expects only the channel-2 point, held
        // at 5.2 V against a 5 V nominal, to fail.
        for (const verify::TestPoint& point : plan.points) {
            Tab()->SetLimit(verify::KeyOf(point), verify::Limit{verify::Limit::Form::Relative, 0.1, 0.05, 0});
        }
        // The connection is set last, after the plan and the limits are in place.
        Panel()->SetConnection(Address);
    }

    // The fixture's tear-down runs first. Only then is the calibrator released, because the lambda
    // given to StartSimulator points at it.
    void TearDown() override {
        SimulatorFormFixture::TearDown();
        Calibrator.reset();
    }

    tavrel::app::TVerificationTab* Tab() const { return Form->TabVerification; }
    tavrel::app::TAutoPanel* Panel() const { return Tab()->PanelAuto; }
    // Returns phOff while no run exists, so the waits can poll before a run starts and after it is
    // cleared.
    TPhase Phase() const { return Panel()->Run() ? Panel()->Run()->Phase() : TPhase::phOff; }

    std::unique_ptr<tavrel::sim::CalibratorSimulator> Calibrator;
    QString Address;
    QStringList Questions;
};

TEST_F(Automatic, ShortPlan_RunsToTheEndWithTheCalibratorsIdentityInTheJournal) {
    tavrel::sim::TSimOptions options;
    options.Hold = {std::nullopt, 5.2, std::nullopt};  // channel 2 reads 5.2 V whatever is put out
    verify::Plan plan;
    plan.name = "Автоматический план";
    // Two points on channel 1, the second on range 1 (the range change), then one point on channel
    // 2. The run pauses before that last point for the rewiring.
    plan.points = {Point(1, 10, 5, 0.002), Point(1, 1, 0.9, 0.0003), Point(2, 10, 5, 0.002)};
    ASSERT_NO_FATAL_FAILURE(Connect(options, plan));
    tavrel::sim::CalibratorSimulator* calibrator = Calibrator.get();
    tavrel::calibrator::TSafetyOptions safety;
    // The panel's safety options are set with PollMs of 20 before the run starts.
    safety.PollMs = 20;
    Panel()->SetSafety(safety);

    Panel()->ButtonAuto->click();
    // The check comes straight after the click, so the question must be asked within the click
    // itself.
    ASSERT_EQ(Questions.size(), 1) << "only the instrument's range changes are asked, once";
    // The run has up to 40 s to reach the pause. If it does not, the run's message is printed.
    ASSERT_TRUE(WaitFor([this] { return Phase() == TPhase::phPaused; }, 40000)) << Panel()->Run()->Message();
    EXPECT_EQ(Panel()->Run()->Message(), "Переключите выход калибратора на канал 2 и нажмите «Продолжить».");
    // current() is zero-based, so 2 is the third point, the one on channel 2.
    EXPECT_EQ(Tab()->Session()->current(), 2U);
    EXPECT_FALSE(Tab()->ButtonMeasure->isEnabled()) << "the manual flow waits while the run is active";
    // While the run is paused, the calibrator is expected to stop operating within 2 s.
    EXPECT_TRUE(WaitFor([calibrator] { return !calibrator->Operating(); }, 2000));
    Panel()->ButtonPause->click();  // «Продолжить»
    ASSERT_TRUE(WaitFor([this] { return Phase() == TPhase::phFinished; }, 30000)) << Panel()->Run()->Message();
    EXPECT_TRUE(WaitFor([calibrator] { return !calibrator->Operating(); }, 2000)) << "standby at the end";

    // The records are in plan order: both channel-1 points pass, and the channel-2 point, held at
    // 5.2 V, fails.
    const auto& records = Tab()->Session()->records();
    ASSERT_EQ(records.size(), 3U);
    EXPECT_EQ(records[0].outcome.verdict, verify::Verdict::Pass);
    EXPECT_EQ(records[1].outcome.verdict, verify::Verdict::Pass);
    EXPECT_EQ(records[2].outcome.verdict, verify::Verdict::Fail);
    // 9876543 is the serial the calibrator simulator reports. The run copies it into the page.
    EXPECT_EQ(Tab()->EditCalibratorSerial->text(), QStringLiteral("9876543"));

    // The journal is opened read-only from the same folder while the page still holds its own
    // copy. The session is loaded by the id the page keeps in JournalSession().
    auto journal =
        tavrel::journal::Journal::Open(QDir(DataDirectory()).filePath(QStringLiteral("journal.sqlite")).toStdString(),
                                       tavrel::journal::Journal::Mode::ReadOnly);
    ASSERT_TRUE(journal) << journal.error();
    auto stored = journal.value()->Load(*Tab()->JournalSession());
    ASSERT_TRUE(stored) << stored.error();
    ASSERT_EQ(stored.value().points.size(), 3U);
    // The second point's stored JSON is parsed back, so that the source recorded for the 0.9 V
    // point can be checked.
    const auto second = verify::RecordFromJson(stored.value().points[1].data);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->source, "0.9 В") << "the value programmed, per point";
    EXPECT_EQ(stored.value().header.calibratorSerial, "9876543");
    // The header keeps the calibrator's type together with the firmware text as the simulator
    // reports it.
    EXPECT_EQ(stored.value().header.calibratorType, "FLUKE 5520A, ПО 2.61+1.3+2.0+*");
    Screenshot("verification-automatic.png");
}

// The calibrator takes its time: the window goes on (no wait on the main thread), the fault pauses the run with
// the reason in standby, and «Стоп» after it leaves the manual flow as it was.
TEST_F(Automatic, NeverSettles_MainThreadFreeThenPausedWithTheReason) {
    using namespace std::chrono_literals;
    verify::Plan plan;
    plan.name = "Одна точка";
    plan.points = {Point(1, 10, 5, 0.002)};
    ASSERT_NO_FATAL_FAILURE(Connect({}, plan));
    // Set after Connect, so the calibrator connects normally but never reports its output settled.
    Calibrator->SetSettleMs(-1);
    tavrel::calibrator::TSafetyOptions safety;
    // With SettleTimeoutMs at 2000, the panel gives up waiting after 2 s and pauses the run.
    safety.SettleTimeoutMs = 2000;
    Panel()->SetSafety(safety);

    // The probe is created just before the click, so MaxGap covers the connection and the settle
    // wait. A gap of 100 ms or more would mean the main thread was blocked.
    tavrel::test_support::TMainThreadProbe probe;
    Panel()->ButtonAuto->click();
    ASSERT_TRUE(WaitFor([this] { return Phase() == TPhase::phPaused; }, 10000)) << Panel()->Run()->Message();
    EXPECT_LT(probe.MaxGap(), 100ms) << "while the calibrator connects and settles";
    EXPECT_TRUE(Panel()->LabelAuto->text().contains(QStringLiteral("не установился")))
        << Panel()->LabelAuto->text().toStdString();
    EXPECT_EQ(Panel()->ButtonPause->text(), QStringLiteral("Продолжить"));
    tavrel::sim::CalibratorSimulator* calibrator = Calibrator.get();
    EXPECT_TRUE(WaitFor([calibrator] { return !calibrator->Operating(); }, 2000));

    // The phase is checked right after the click, so «Стоп» must end the run synchronously.
    Panel()->ButtonStop->click();
    EXPECT_EQ(Phase(), TPhase::phOff);
    EXPECT_TRUE(Tab()->ButtonMeasure->isEnabled()) << "the manual flow takes the point over";
    // The point the run could not measure stays Pending, ready for the manual flow.
    EXPECT_EQ(Tab()->Session()->records()[0].status, verify::PointRecord::Status::Pending);
}

// The standard chosen for the session is another calibrator than the one on the line: the engineer is asked,
// naming both, and declining starts nothing.
TEST_F(Automatic, CalibratorNotAChosenStandard_AskedAndDecliningStartsNothing) {
    verify::Plan plan;
    plan.name = "Одна точка";
    plan.points = {Point(1, 10, 5, 0.002)};
    ASSERT_NO_FATAL_FAILURE(Connect({}, plan));
    // The page's draft is taken and its standards are replaced with one whose serial differs from
    // the simulated calibrator's. EnterRecord then makes this the session's data.
    verify::SessionLab lab = Tab()->Draft();
    verify::ReferenceStandard standard;
    standard.type = "Калибратор Fluke 5522A";
    standard.serial = "1111111";
    standard.registration = "3.1.ААА.0001.2020";
    standard.certificate = "С-1/2026";
    standard.validUntil = "2099-12-31";
    lab.standards = {{1, standard}};
    Tab()->EnterRecord(lab);
    // Questions asked during Connect are dropped, and from here on every question is answered no.
    Questions.clear();
    Tab()->SetAsk([this](const QString& question) {
        Questions << question;
        return false;
    });

    Panel()->ButtonAuto->click();
    // Here the question is awaited for up to 10 s instead of being checked right after the click.
    ASSERT_TRUE(WaitFor([this] { return !Questions.isEmpty(); }, 10000));
    // The question has to name both serials: the chosen standard's and the calibrator's on the
    // line.
    EXPECT_TRUE(Questions.front().contains(QStringLiteral("№ 1111111")) &&
                Questions.front().contains(QStringLiteral("9876543")))
        << Questions.front().toStdString();
    EXPECT_TRUE(WaitFor([this] { return Phase() == TPhase::phOff; }, 10000));
    EXPECT_FALSE(Tab()->Session().has_value()) << "no session started";
    // Declining leaves the calibrator idle, since no output was ever programmed.
    EXPECT_FALSE(Calibrator->Operating());
}

}  // namespace
