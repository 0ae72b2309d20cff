// The page "Поверка" fed with decoded answers directly: the instrument's range or layout is changed only
// after the engineer confirms, with the command for exactly the point's range.
#include "app/verification_tab.h"

#include <sqlite3.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "app/protocol_pdf.h"
#include "app/trend_chart.h"
#include "app/verification_dialogs.h"
#include "app_test_support.h"
#include "arshin_xmllint.h"
#include "lab_sample.h"
#include "protocol/tavrel.h"
#include "protocol/tavrel_command.h"
#include "verify/digest.h"
#include "verify/lab_record.h"
#include "verify/plan.h"
#include "verify/reference_standard.h"

namespace {

namespace verify = tavrel::verify;
using tavrel::protocol::TTavrel;
using tavrel::protocol::TTavrelCommand;

// The identity every page in these tests is given at set-up; its second field, 1234, is the number
// the Arshin export is later expected to carry as manufactureNum, and an identity with 5678 there
// is treated as another instrument.
const std::string kIdentity = "0;1234;7;21;01.05";

// The device model after an answer; a measurement lands on a model that knows the firmware, as in the window.
TTavrel Answer(const std::string& body, bool identity = false) {
    // A fresh model per call, so nothing parsed for one answer carries over into the next.
    TTavrel model;
    const std::vector<std::uint8_t> bytes(body.begin(), body.end());
    // A measurement body is parsed only after the model has parsed kIdentity; with `identity` set,
    // the body itself is parsed as the identity and no measurement is parsed.
    if (!identity) {
        model.ParseDeviceInfo(std::vector<std::uint8_t>(kIdentity.begin(), kIdentity.end()));
    }
    // The conditional is used only for the parse it picks; its result is discarded.
    identity ? model.ParseDeviceInfo(bytes) : model.ParseMeasure(bytes);
    return model;
}

// Channels 1..3 on 1 V, 10 V, 0.1 V with a 5 A shunt, registrator layout.
const char* const kMeasure = "7;0.90000(1);5.00000(10);0.05000(0.1);5;2026;12;10;12;00;00;log_off";

// The same with channel 1 at `value`, the instrument's clock `second` seconds past noon; `log`: log_off, log_on.
std::string MeasureText(double value, int second, const char* log) {
    // 128 bytes hold the whole line; the value is written with five decimals, as the instrument's
    // own answers are.
    char text[128];
    // `second` is split into minutes and seconds past noon; for example, 61 gives "12;01;01".
    std::snprintf(text, sizeof text, "7;%.5f(1);5.00000(10);0.05000(0.1);5;2026;12;10;12;%02d;%02d;%s", value,
                  second / 60, second % 60, log);
    return text;
}

// Only channel, layout, range, nominal and band are set; every other field, such as the `readings`
// that MeasureAt relies on, keeps the TestPoint default.
verify::TestPoint Point(int channel, double range, double nominal, double band,
                        verify::Layout layout = verify::Layout::Registrator) {
    verify::TestPoint point;
    point.channel = channel;
    point.layout = layout;
    point.range = range;
    point.nominal = nominal;
    point.band = band;
    return point;
}

// Each test gets an empty directory, a page whose outgoing frames, layout switches and questions
// are recorded rather than reaching a device or a person, and an instrument already identified.
class VerificationTab : public ::testing::Test {
  protected:
    void SetUp() override {
        Directory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/tab");
        // The directory is cleared so that no journal or plan from an earlier test is reopened by
        // this one.
        QDir(Directory).removeRecursively();
        QDir().mkpath(Directory);
        SetUpTab();
    }

    void SetUpTab() {
        // Also called again after Tab.reset() so that a new page reopens the same directory and
        // its journal; the continue tests use this.
        Tab = std::make_unique<tavrel::app::TVerificationTab>(Directory);
        // The first hook receives each command frame the page would send to the instrument; the
        // second receives each layout switch. Tests read these vectors instead of watching a line.
        Tab->SetHooks({[this](const std::vector<std::uint8_t>& frame) { Sent.push_back(frame); },
                       [this](verify::Layout layout) { Layouts.push_back(layout); }});
        // Agree is read when the question is asked, not when the hook is set, so a test can flip
        // it between calls to answer the same question differently.
        Tab->SetAsk([this](const QString& question) {
            Questions << question;
            return Agree;
        });
        // The identity must come before any measurement; readings from an instrument the page has
        // not identified are not used (see AnotherInstrument).
        Tab->DeviceIdentity(Answer(kIdentity, true));
        // "Петров" is later expected as the protocol's and the Arshin file's metrologist.
        Tab->EditOperator->setText(QStringLiteral("Петров"));
        Tab->EditCalibratorType->setText(QStringLiteral("Н4-7"));
    }

    // A new page over a journal file that is no database: the session then lives in memory.
    void SetUpTabOnABrokenJournal() {
        // The page is destroyed first, so that no open page sits over the journal file while it is
        // overwritten.
        Tab.reset();
        QFile bad(QDir(Directory).filePath(QStringLiteral("journal.sqlite")));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' are not an SQLite database, so the new page cannot open its journal
        // and Journal() is null.
        bad.write(QByteArray(4096, 'x'));
        bad.close();
        // ASSERT_NO_FATAL_FAILURE carries a failed assertion inside the helper out to the test; an
        // ASSERT in a helper only returns from the helper.
        ASSERT_NO_FATAL_FAILURE(SetUpTab());
        ASSERT_EQ(Tab->Journal(), nullptr);
    }

    // A plan must be loaded before StartSession; this helper does both and fails the test if
    // either step is refused.
    void Start(std::vector<verify::TestPoint> points) {
        ASSERT_NO_FATAL_FAILURE(LoadPlan(std::move(points)));
        ASSERT_TRUE(Tab->StartSession());
    }

    void LoadPlan(std::vector<verify::TestPoint> points) {
        verify::Plan plan;
        plan.points = std::move(points);
        // The plan is written as JSON under a fixed name, so each call overwrites the previous
        // plan file.
        const QString path = QDir(Directory).filePath(QStringLiteral("plan.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(verify::PlanToJson(plan)));
        file.close();
        // LoadPlanFile returns an empty string on success and the reason for refusal otherwise.
        ASSERT_EQ(Tab->LoadPlanFile(path), QString());
    }

    // Feeds answers with channel 1 at `value` on 1 V, each a new second on the instrument's clock.
    void Feed(double value, int count = 1, const char* log = "log_off") {
        for (int i = 0; i < count; ++i) {
            // Second++ gives each answer a new clock second. Answers that repeat a clock second
            // are one conversion and are counted once (see CopiesOfAReading), so without the
            // increment a steady feed would never fill the window.
            Tab->DeviceMeasure(Answer(MeasureText(value, Second++, log)), 0);
        }
    }

    // Measures the current point (channel 1 on 1 V) at a steady `value`.
    void MeasureAt(double value) {
        // The index is taken before measuring, because acceptance moves current() on to the next
        // point.
        const std::size_t index = Tab->Session()->current();
        Tab->Measure();
        // Enough answers for the stability wait plus the point's own readings; at a steady value
        // this is exactly what the point needs to be accepted.
        Feed(value, verify::kStabilityReadings + Tab->Session()->currentPoint().readings);
        ASSERT_EQ(Tab->Session()->records()[index].status, verify::PointRecord::Status::Accepted);
    }

    // The root of every file a test makes: the journal, plan files, protocols and exports.
    QString Directory;
    int Second = 1;  // kMeasure is at second 0
    std::unique_ptr<tavrel::app::TVerificationTab> Tab;
    // Each frame the page handed to its send hook, in order.
    std::vector<std::vector<std::uint8_t>> Sent;
    // Each layout the page asked to switch to, in order.
    std::vector<verify::Layout> Layouts;
    // Every question the page asked, in order.
    QStringList Questions;
    bool Agree = true;  // the answer to every question the page asks
};



TEST_F(VerificationTab, OtherRange_CommandOnlyAfterConfirmation) {
    // The point wants channel 1 on 10 V, while kMeasure reports it on 1 V, so the first answer
    // shows the change button and is not plotted.
    const verify::TestPoint point = Point(1, 10, 9, 0.01);
    ASSERT_NO_FATAL_FAILURE(Start({point}));
    Tab->DeviceMeasure(Answer(kMeasure), 0);
    EXPECT_FALSE(Tab->ButtonChange->isHidden());
    EXPECT_EQ(Tab->Chart->PointCount(), 0);
    EXPECT_TRUE(Sent.empty());

    // The click stands for the engineer's confirmation, and only it sends the command.
    Tab->ButtonChange->click();
    // Channel 1 to 10 V; channels 2 and 3 and the shunt stay as the instrument reported them.
    std::vector<TTavrelCommand::TChannelOption> options(3);
    // All three channels are listed in channel order. Only channel 1 differs from what kMeasure
    // reported, and the expected frame comes from the same command builder, so the test compares
    // bytes.
    options[0] = {TTavrelCommand::TChannelName::cnCh1, '2', 0};
    options[1] = {TTavrelCommand::TChannelName::cnCh2, '2', 0};
    options[2] = {TTavrelCommand::TChannelName::cnCh3, '4', 5};
    ASSERT_EQ(Sent.size(), 1U);
    EXPECT_EQ(Sent[0], TTavrelCommand::setChannelParameters(options));
    // A change of range is a command to the instrument, not a layout switch.
    EXPECT_TRUE(Layouts.empty());

    // Once channel 1 reports the point's range, the button hides and the reading counts. The live
    // label shows a sign and three decimals: 9.00100 becomes "+9.001 В".
    Tab->DeviceMeasure(Answer("7;9.00100(10);5.00000(10);0.05000(0.1);5;2026;12;10;12;00;01;log_off"), 0);
    EXPECT_TRUE(Tab->ButtonChange->isHidden());
    EXPECT_EQ(Tab->Chart->PointCount(), 1);
    EXPECT_EQ(Tab->LabelLive->text(), QStringLiteral("+9.001 В"));
}

TEST_F(VerificationTab, ReadingsOutdated_LiveValueSaysSoUntilTheNextMeasurement) {
    // With no session, there was no live value, so outdated readings leave the dash.
    Tab->DeviceReadingsOutdated();
    EXPECT_EQ(Tab->LabelLive->text(), QStringLiteral("—")) << "no session: nothing was shown";
    ASSERT_NO_FATAL_FAILURE(Start({Point(1, 10, 9, 0.01)}));
    const char* const measure = "7;9.00100(10);5.00000(10);0.05000(0.1);5;2026;12;10;12;00;01;log_off";
    Tab->DeviceMeasure(Answer(measure), 0);
    ASSERT_EQ(Tab->LabelLive->text(), QStringLiteral("+9.001 В"));
    // Readings marked outdated replace the live value with «Нет данных».
    Tab->DeviceReadingsOutdated();
    EXPECT_EQ(Tab->LabelLive->text(), QStringLiteral("Нет данных"));
    // The same answer again, with the same clock second, restores the live value. The live label
    // follows any fresh answer, even one that would not count as a new reading.
    Tab->DeviceMeasure(Answer(measure), 0);
    EXPECT_EQ(Tab->LabelLive->text(), QStringLiteral("+9.001 В"));
}

TEST_F(VerificationTab, OtherLayout_SwitchedLikeTheModeGroupAfterConfirmation) {
    // Channel 2 is on 1 V as the point wants, but the point wants the IppVoltage layout, so a
    // layout switch is offered instead of a range change.
    const verify::TestPoint point = Point(2, 1, 0.5, 0.001, verify::Layout::IppVoltage);
    ASSERT_NO_FATAL_FAILURE(Start({point}));
    Tab->DeviceMeasure(Answer(kMeasure), 0);
    EXPECT_FALSE(Tab->ButtonChange->isHidden());
    EXPECT_TRUE(Tab->ButtonChange->text().contains(QStringLiteral("Uпп потенциал")));
    EXPECT_TRUE(Layouts.empty());
    // A layout change goes through the layout hook only; no command frame is sent.
    Tab->ButtonChange->click();
    EXPECT_EQ(Layouts, std::vector<verify::Layout>{verify::Layout::IppVoltage});
    EXPECT_TRUE(Sent.empty());
}

TEST_F(VerificationTab, AnotherInstrument_ItsReadingsAreNotUsed) {
    const verify::TestPoint point = Point(1, 1, 0.9, 0.001);
    ASSERT_NO_FATAL_FAILURE(Start({point}));
    // The line is closed and reopened on an instrument with another identity.
    Tab->LineClosed();
    Tab->DeviceIdentity(Answer("0;5678;7;21;01.05", true));
    EXPECT_TRUE(Tab->LabelMessage->text().contains(QStringLiteral("5678"))) << Tab->LabelMessage->text().toStdString();
    // Readings from the other instrument are neither plotted nor counted.
    Tab->DeviceMeasure(Answer(kMeasure), 0);
    EXPECT_EQ(Tab->Chart->PointCount(), 0);
    // Once the session's instrument is identified again, its readings are used.
    Tab->DeviceIdentity(Answer(kIdentity, true));
    Tab->DeviceMeasure(Answer(kMeasure), 0);
    EXPECT_EQ(Tab->Chart->PointCount(), 1);
}

TEST_F(VerificationTab, JournalWriteFails_SaidAndTheSessionGoesOn) {
    const verify::TestPoint point = Point(1, 1, 0.5, 0.001);
    const verify::TestPoint second = Point(1, 1, 0.9, 0.001);
    ASSERT_NO_FATAL_FAILURE(Start({point, second}));
    // The session has a journal id, so every later step of the session is written to the journal.
    ASSERT_TRUE(Tab->JournalSession().has_value());
    // The table of points disappears behind the journal's back: its next write fails.
    sqlite3* db = nullptr;
    // A second connection to the page's journal file, outside the page, removes the table its next
    // point write needs.
    ASSERT_EQ(sqlite3_open(QDir(Directory).filePath(QStringLiteral("journal.sqlite")).toUtf8().constData(), &db),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DROP TABLE points", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // The skip still succeeds in memory: the failed write is reported in the message, and the
    // session moves on to point 1 with saving still possible.
    ASSERT_TRUE(Tab->Skip(QStringLiteral("нет калибратора")));
    EXPECT_TRUE(Tab->LabelMessage->text().contains(QStringLiteral("не записана в журнал")))
        << Tab->LabelMessage->text().toStdString();
    EXPECT_EQ(Tab->Session()->current(), 1U);
    EXPECT_TRUE(Tab->ButtonSave->isEnabled());
}

// Limits typed into the dialog: both forms, a decimal comma, a cleared row; a row that makes no limit keeps the
// dialog open, is marked and named, and nothing is taken until it is mended.
TEST(LimitsDialog, Remember_ReadsTheRowsOrNamesTheRowThatMakesNoLimit) {
    // Three points that differ only in range; one.range keeps its default, and the dialog orders
    // its rows by range.
    verify::Plan plan;
    verify::TestPoint one;
    one.nominal = 0.5;
    verify::TestPoint ten = one;
    ten.range = 10;
    ten.nominal = 5;
    verify::TestPoint hundred = one;
    hundred.range = 100;
    hundred.nominal = 50;
    plan.points = {one, ten, hundred};
    // Earlier limits exist for the 10 V and 100 V points; the 1 V point has none.
    verify::LimitStore before;
    const verify::Limit earlier{verify::Limit::Form::Absolute, 0, 0, 0.5};
    before.Set(verify::KeyOf(hundred), earlier);
    before.Set(verify::KeyOf(ten), earlier);
    tavrel::app::TLimitsDialog dialog(plan, before);
    ASSERT_EQ(dialog.Table->rowCount(), 3);
    // Column 1 of each row holds the form selector. As the expectations below show, index 0 clears
    // the limit, index 1 takes a relative limit from columns 2 and 3, and index 2 takes an
    // absolute limit from column 4.
    const auto form = [&dialog](int row) { return static_cast<QComboBox*>(dialog.Table->cellWidget(row, 1)); };
    // Rows follow the ranges: 1 V, 10 V, 100 V.
    form(0)->setCurrentIndex(1);
    // A decimal comma is accepted: "0,1" is read as 0.1.
    dialog.Table->item(0, 2)->setText(QStringLiteral("0,1"));
    dialog.Table->item(0, 3)->setText(QStringLiteral("0.05"));
    form(1)->setCurrentIndex(0);
    form(2)->setCurrentIndex(2);
    // A negative absolute limit makes no limit, so this row blocks the whole dialog.
    dialog.Table->item(2, 4)->setText(QStringLiteral("-1"));
    dialog.ButtonRemember->click();
    // The dialog stays open. The error names the row by channel, layout and range, the bad cell
    // gets a tooltip, and the good row gets none.
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.LabelError->text().contains(QStringLiteral("Канал 1, Регистратор, 100 В: ")))
        << dialog.LabelError->text().toStdString();
    EXPECT_FALSE(dialog.Table->item(2, 4)->toolTip().isEmpty()) << "the bad row is not marked";
    EXPECT_TRUE(dialog.Table->item(0, 4)->toolTip().isEmpty());
    // Nothing is taken from a refused attempt: Result() still equals the limits the dialog was
    // opened with.
    EXPECT_EQ(dialog.Result(), before);
    dialog.Table->item(2, 4)->setText(QStringLiteral("0,2"));
    dialog.ButtonRemember->click();
    // With the row mended, every row is read. The 10 V limit that existed before is dropped
    // because its row was cleared.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const verify::LimitStore result = dialog.Result();
    EXPECT_EQ(result.Find(verify::KeyOf(one)), (verify::Limit{verify::Limit::Form::Relative, 0.1, 0.05, 0}));
    EXPECT_FALSE(result.Find(verify::KeyOf(ten)).has_value());
    EXPECT_EQ(result.Find(verify::KeyOf(hundred)), (verify::Limit{verify::Limit::Form::Absolute, 0, 0, 0.2}));
}

// The plan's label counts its points in Russian: "1 точка", "3 точки", "11 точек", "21 точка".
TEST_F(VerificationTab, PlanLabel_CountsPointsInRussianPluralForms) {
    // Each iteration starts a new session with `count` copies of one point over the previous
    // unfinished session; Agree is true, so the page's question is answered yes.
    const verify::TestPoint point = Point(1, 10, 9, 0.01);
    // The cases cover each Russian ending, including the exceptions: 11 and 14 take «точек»
    // although they end in 1 and 4, 21 and 22 follow their last digit again, and 112 falls under
    // the teens rule.
    for (const auto& [count, words] : std::vector<std::pair<std::size_t, const char*>>{{1, "(1 точка)"},
                                                                                       {3, "(3 точки)"},
                                                                                       {5, "(5 точек)"},
                                                                                       {11, "(11 точек)"},
                                                                                       {14, "(14 точек)"},
                                                                                       {21, "(21 точка)"},
                                                                                       {22, "(22 точки)"},
                                                                                       {112, "(112 точек)"}}) {
        ASSERT_NO_FATAL_FAILURE(Start(std::vector<verify::TestPoint>(count, point)));
        EXPECT_TRUE(Tab->LabelPlan->text().endsWith(QString::fromUtf8(words))) << Tab->LabelPlan->text().toStdString();
    }
}

// ---- The session is not lost by one click ----------------------------------------------------------------

TEST_F(VerificationTab, StartOverAnUnfinishedSession_AsksAndKeepsItOnNo) {
    // Two points, neither measured: an unfinished session.
    ASSERT_NO_FATAL_FAILURE(Start({Point(1, 1, 0.5, 0.001), Point(1, 1, 0.9, 0.001)}));
    const auto first = Tab->JournalSession();
    // Refusing the question keeps the running session: StartSession returns false and the journal
    // id does not change.
    Agree = false;
    EXPECT_FALSE(Tab->StartSession());
    ASSERT_EQ(Questions.size(), 1);
    // The question counts the points not measured and names where the session can be continued
    // later.
    EXPECT_TRUE(Questions[0].contains(QStringLiteral("не измерено 2 точки"))) << Questions[0].toStdString();
    EXPECT_TRUE(Questions[0].contains(QStringLiteral("продолжить из окна «Журнал…»"))) << Questions[0].toStdString();
    EXPECT_EQ(Tab->JournalSession(), first);
    Agree = true;
    EXPECT_TRUE(Tab->StartSession());
    // Agreeing starts a new session with its own journal id.
    EXPECT_NE(Tab->JournalSession(), first);
    // A session with nothing left to measure is left without a question.
    ASSERT_TRUE(Tab->Skip(QStringLiteral("a")));
    ASSERT_TRUE(Tab->Skip(QStringLiteral("b")));
    EXPECT_TRUE(Tab->StartSession());
    EXPECT_EQ(Questions.size(), 2);
}

// The journal window continues any unfinished session, not only the newest; leaving the running one asks.
TEST_F(VerificationTab, JournalWindow_ContinuesAnOlderUnfinishedSession) {
    ASSERT_NO_FATAL_FAILURE(Start({Point(1, 1, 0.5, 0.001), Point(1, 1, 0.9, 0.001)}));
    // The first session's id, before a newer one replaces it on the page.
    const std::int64_t older = *Tab->JournalSession();
    // One of its two points is skipped, so the session is unfinished, with point 1 still pending.
    ASSERT_TRUE(Tab->Skip(QStringLiteral("нет калибратора")));
    ASSERT_TRUE(Tab->StartSession());
    // The journal window works on the same SQLite file as the page.
    tavrel::app::TJournalDialog journal(QDir(Directory).filePath(QStringLiteral("journal.sqlite")), Directory);
    // Open returns an empty string on success; continuing is offered only for an unfinished
    // session.
    ASSERT_EQ(journal.Open(older), QString());
    ASSERT_TRUE(journal.ButtonContinue->isEnabled());
    journal.ButtonContinue->click();
    // The window only records which session to continue; the page does the continuing below.
    EXPECT_EQ(journal.ContinueRequested(), older);
    Questions.clear();
    // Leaving the newer session, which still has both points pending, asks exactly one question,
    // counted from the cleared list.
    ASSERT_TRUE(Tab->ContinueSession(older)) << Tab->LabelMessage->text().toStdString();
    EXPECT_EQ(Questions.size(), 1) << "the newer session had points left";
    EXPECT_EQ(Tab->JournalSession(), older);
    // The continued session resumes at its first pending point, index 1, since point 0 was
    // skipped.
    EXPECT_EQ(Tab->Session()->current(), 1U);
}

class VerificationTabInWindow : public VerificationTab {
  protected:
    // The page in a window of its own, as in the main window, shown so that closing it is watched.
    void Show() {
        // Closing this window goes through the page's own close handling, as it would in the main
        // window.
        Window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(Window.get());
        // The layout takes ownership of the page, so Tab is released and is null from here on; a
        // test must reach the page only through Window after Show().
        layout->addWidget(Tab.release());
        Window->show();
    }
    std::unique_ptr<QWidget> Window;
};

// The lab's settings and standards live in the journal: without it their buttons are off and say why.
TEST_F(VerificationTab, LabButtons_OnTheJournal_OrSayWhyNot) {
    // A working journal enables both lab buttons.
    ASSERT_NE(Tab->Journal(), nullptr);
    EXPECT_TRUE(Tab->ButtonLab->isEnabled());
    EXPECT_TRUE(Tab->ButtonStandards->isEnabled());
    // On a journal that cannot be opened, both buttons are disabled and each tooltip gives the
    // reason.
    ASSERT_NO_FATAL_FAILURE(SetUpTabOnABrokenJournal());
    for (const QPushButton* button : {Tab->ButtonLab, Tab->ButtonStandards}) {
        EXPECT_FALSE(button->isEnabled());
        EXPECT_TRUE(button->toolTip().contains(QStringLiteral("хранятся в журнале, а он недоступен")))
            << button->toolTip().toStdString();
    }
}

struct CloseCase {
    // The suffix gtest appends to the test's name for this case.
    const char* name;
    // Whether the test first replaces the journal with a broken one.
    bool journalBroken;
    const char* said;  // in the question
};

// A parameterised fixture: each CloseCase runs the same test on a windowed page.
class ClosingDuringASession : public VerificationTabInWindow, public testing::WithParamInterface<CloseCase> {};

// Closing the window while points are left asks; with the journal unavailable it says the session is only in
// memory.
TEST_P(ClosingDuringASession, AsksAndSaysWhereTheSessionIs) {
    // The broken journal is set up before the session starts, so that the session is held in
    // memory only.
    if (GetParam().journalBroken) {
        ASSERT_NO_FATAL_FAILURE(SetUpTabOnABrokenJournal());
    }
    ASSERT_NO_FATAL_FAILURE(Start({Point(1, 1, 0.5, 0.001)}));
    Show();
    Agree = false;
    // close() returns false when the page refuses, here because the question is answered no.
    EXPECT_FALSE(Window->close());
    ASSERT_EQ(Questions.size(), 1);
    EXPECT_TRUE(Questions[0].contains(QStringLiteral("Закрыть программу?"))) << Questions[0].toStdString();
    // The question says where the session stays: in the journal, to be continued, or in memory
    // only.
    EXPECT_TRUE(Questions[0].contains(QString::fromUtf8(GetParam().said))) << Questions[0].toStdString();
    Agree = true;
    // Answering yes lets the window close.
    EXPECT_TRUE(Window->close());
}

// The lambda turns each case's name into the test suffix, giving the names "Kept" and
// "Unavailable".
INSTANTIATE_TEST_SUITE_P(Journal, ClosingDuringASession,
                         testing::Values(CloseCase{"Kept", false, "продолжить из окна «Журнал…»"},
                                         CloseCase{"Unavailable", true, "только в памяти"}),
                         [](const testing::TestParamInfo<CloseCase>& param) { return std::string(param.param.name); });

// Plan, template and header are the running session's; the header changes only as a recorded correction, and
// the protocol saved from the page and the one made again from the journal are the same document.
TEST_F(VerificationTab, Header_LockedWhileRunning_CorrectionRecorded_ProtocolAsTheJournalMakesIt) {
    // A locked field is painted with a Base colour different from the page's, so it does not look
    // as if it takes typing.
    const auto looksLocked = [this] {
        return Tab->EditOperator->palette().color(QPalette::Base) != Tab->palette().color(QPalette::Base);
    };
    EXPECT_FALSE(looksLocked());
    ASSERT_NO_FATAL_FAILURE(Start({Point(1, 1, 0.5, 0.001), Point(1, 1, 0.9, 0.001)}));
    // While a session runs, the header fields are read-only, and the template and file buttons are
    // disabled.
    EXPECT_TRUE(Tab->EditOperator->isReadOnly());
    EXPECT_TRUE(looksLocked()) << "a locked field does not look like one that takes typing";
    EXPECT_FALSE(Tab->ButtonTemplate->isEnabled());
    EXPECT_FALSE(Tab->ButtonFile->isEnabled());
    Tab->EditTemperature->setText(QStringLiteral("30"));  // not through the correction: not the session's
    // Typing into a locked field does not reach the session's info; its temperature stays unset.
    EXPECT_EQ(Tab->Machine().info().temperature, std::nullopt);

    // The first click opens a correction and unlocks the fields; the second click applies it and
    // locks them again.
    Tab->ButtonCorrect->click();
    EXPECT_FALSE(Tab->EditOperator->isReadOnly());
    EXPECT_FALSE(looksLocked());
    Tab->EditOperator->setText(QStringLiteral("Сидоров"));
    // A decimal comma again: "22,5" is later expected in the protocol as 22.5.
    Tab->EditTemperature->setText(QStringLiteral("22,5"));
    Tab->ButtonCorrect->click();
    EXPECT_TRUE(Tab->EditOperator->isReadOnly());
    EXPECT_EQ(Tab->Machine().info().operatorName, "Сидоров");
    ASSERT_TRUE(Tab->Skip(QStringLiteral("нет калибратора")));

    // The correction is in the journal as a single recorded time.
    const auto stored = Tab->Journal()->Load(*Tab->JournalSession());
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(stored.value().headerCorrectedAt.size(), 1U);
    QString error;
    // The protocol is rebuilt from the journal alone: its header and its stored points.
    const auto sequence = tavrel::app::SequenceOf(stored.value(), error);
    ASSERT_TRUE(sequence) << error.toStdString();
    const verify::ProtocolData fromJournal =
        verify::BuildProtocol(tavrel::app::InfoOf(stored.value().header), *sequence);
    // The rebuilt document's HTML equals the HTML of the page's own protocol, so a protocol saved
    // from the page and one made again from the journal are the same document.
    EXPECT_EQ(tavrel::app::ProtocolHtml({fromJournal, {}, {}}), tavrel::app::ProtocolHtml({Tab->Protocol(), {}, {}}));
    EXPECT_TRUE(tavrel::app::ProtocolHtml({fromJournal, {}, {}}).contains(QStringLiteral("22.5 °C")));

    // The last pending point is skipped, which ends the session and frees the fields and the
    // template button for the next session.
    ASSERT_TRUE(Tab->Skip(QStringLiteral("нет кабеля")));
    EXPECT_FALSE(Tab->EditOperator->isReadOnly()) << "the session is done: the fields are the next one's";
    EXPECT_TRUE(Tab->ButtonTemplate->isEnabled());
}

// ---- The lab's record and standards ----------------------------------------------------------------------

class VerificationTabLab : public VerificationTab {
  protected:
    // The lab set up once: its settings and one calibrator in the registry, valid until `until`.
    void SetUpLab(const std::string& until) {
        // The lab's settings are stored in the journal under the key "lab"; the tests below check
        // the first two fields as signCipher and owner.
        const verify::LabSettings lab{"ГМ", "ООО «Ромашка»", "12345-06", "Таврель-3", "МП 123-2020", 24};
        ASSERT_TRUE(Tab->Journal()->SaveSetting("lab", verify::LabSettingsToJson(lab)));
        // The last field is the date the standard is valid until, in YYYY-MM-DD form; a past date
        // makes the start fail.
        Standard = {verify::ReferenceStandard::Kind::Standard,
                    "Калибратор Н4-7",
                    "321",
                    "3.1.ААА.0001.2020",
                    "",
                    "С-1/2026",
                    until};
        // AddStandard returns the new standard's journal id, or an error text.
        const auto added = Tab->Journal()->AddStandard(verify::StandardToJson(Standard));
        ASSERT_TRUE(added) << added.error();
        verify::SessionLab entered;
        entered.record.kind = verify::VerificationKind::Periodic;
        // Each standard is entered with its journal id.
        entered.standards = {{added.value(), Standard}};
        // The record and standards are entered before the session starts, so the start copies them
        // into the session.
        Tab->EnterRecord(entered);
        // Conditions are typed with decimal commas; the stored record is expected to hold 21.5,
        // 100.2 and 45.
        Tab->EditTemperature->setText(QStringLiteral("21,5"));
        Tab->EditPressure->setText(QStringLiteral("100,2"));
        Tab->EditHumidity->setText(QStringLiteral("45"));
    }

    // EXPECT is used because ASSERT cannot be used in a function that returns a value; a record
    // that cannot be read is replaced by a default one, so the caller's comparisons fail instead.
    verify::SessionRecord StoredRecord() const {
        const auto stored = Tab->Journal()->Load(*Tab->JournalSession());
        EXPECT_TRUE(stored) << stored.error();
        std::string error;
        const auto record = verify::SessionRecordFromJson(stored.value().header.record, &error);
        EXPECT_TRUE(record) << error;
        return record.value_or(verify::SessionRecord{});
    }

    verify::ReferenceStandard Standard;
};

// Started with a record and a standard, the session is in the journal with both; its progress is written as it
// is entered; continued in a new page it comes back with them, and the lab's settings stay as they were copied.
TEST_F(VerificationTabLab, StartedWithARecord_InTheJournal_ContinuedWithIt) {
    ASSERT_NO_FATAL_FAILURE(SetUpLab("2099-12-31"));
    ASSERT_NO_FATAL_FAILURE(Start({Point(1, 1, 0.5, 0.001), Point(1, 1, 0.9, 0.001)}));
    // Nothing required is missing, so the start reports no «Не заполнен» warning.
    EXPECT_FALSE(Tab->LabelMessage->text().contains(QStringLiteral("Не заполнен")))
        << "nothing is missing: " << Tab->LabelMessage->text().toStdString();
    const verify::SessionRecord started = StoredRecord();
    EXPECT_EQ(started.kind, verify::VerificationKind::Periodic);
    // The owner and sign cipher come from the lab's settings, copied into the record at the start.
    EXPECT_EQ(started.owner, "ООО «Ромашка»");
    EXPECT_EQ(started.lab.signCipher, "ГМ");
    EXPECT_EQ(started.conditions, (verify::Conditions{21.5, 100.2, 45}));
    const auto stored = Tab->Journal()->Load(*Tab->JournalSession());
    ASSERT_EQ(stored.value().standards.size(), 1U);
    EXPECT_EQ(stored.value().standards[0].data, verify::StandardToJson(Standard));
    // After the start, the draft for the next instrument drops the owner but keeps the batch's
    // kind and standards.
    EXPECT_TRUE(Tab->Draft().record.owner.empty()) << "the owner is the instrument's, not the next one's";
    EXPECT_EQ(Tab->Draft().record.kind, verify::VerificationKind::Periodic) << "the batch's kind carries over";
    EXPECT_EQ(Tab->Draft().standards.size(), 1U);

    // The settings are changed after the start; the session's copy must not follow.
    verify::LabSettings changed;
    changed.signCipher = "ЯЯ";
    ASSERT_TRUE(Tab->Journal()->SaveSetting("lab", verify::LabSettingsToJson(changed)));
    // Progress is entered from the session's own record, so only the inspection result differs,
    // and it is written to the journal at once.
    verify::SessionLab progress{Tab->Machine().record(), Tab->Machine().standards()};
    progress.record.inspection = verify::StageResult::Passed;
    Tab->EnterRecord(progress);
    EXPECT_TRUE(Tab->LabelMessage->text().contains(QStringLiteral("записаны в журнал")))
        << Tab->LabelMessage->text().toStdString();
    EXPECT_EQ(StoredRecord().inspection, verify::StageResult::Passed);
    EXPECT_EQ(StoredRecord().lab.signCipher, "ГМ") << "a later change of the settings leaves the session alone";

    const std::int64_t session = *Tab->JournalSession();
    const verify::SessionRecord before = Tab->Machine().record();
    const auto standards = Tab->Machine().standards();
    // A new page over the same journal continues the session and restores its record, standards
    // and conditions; the pressure field shows "100.2" with a decimal point.
    Tab.reset();
    ASSERT_NO_FATAL_FAILURE(SetUpTab());
    ASSERT_TRUE(Tab->ContinueSession(session)) << Tab->LabelMessage->text().toStdString();
    EXPECT_EQ(Tab->Machine().record(), before);
    EXPECT_EQ(Tab->Machine().standards(), standards);
    EXPECT_EQ(Tab->EditPressure->text(), QStringLiteral("100.2"));
    ASSERT_TRUE(Tab->Protocol().lab);
    EXPECT_EQ(Tab->Protocol().lab->standards, std::vector<verify::ReferenceStandard>{Standard});
    // The protocol's metrologist is the operator field's "Петров".
    EXPECT_EQ(Tab->Protocol().lab->metrologist, "Петров");
}

TEST_F(VerificationTabLab, ExpiredStandard_RefusesTheStartNamingItAndItsDate) {
    // The calibrator's validity ended on 2020-01-31, so starting must fail.
    ASSERT_NO_FATAL_FAILURE(SetUpLab("2020-01-31"));
    ASSERT_NO_FATAL_FAILURE(LoadPlan({Point(1, 1, 0.5, 0.001)}));
    EXPECT_FALSE(Tab->StartSession());
    EXPECT_FALSE(Tab->Machine().active());
    // The refusal names the standard, its serial number and the date in DD.MM.YYYY form.
    EXPECT_TRUE(Tab->LabelMessage->text().contains(QStringLiteral("«Калибратор Н4-7», зав. № 321 истёк 31.01.2020")))
        << Tab->LabelMessage->text().toStdString();
}

// A record the journal holds but cannot be read is not continued (and so not overwritten): the reason is said.
TEST_F(VerificationTabLab, DamagedRecord_NotContinued) {
    ASSERT_NO_FATAL_FAILURE(Start({Point(1, 1, 0.5, 0.001), Point(1, 1, 0.9, 0.001)}));
    const std::int64_t session = *Tab->JournalSession();
    // A record whose "kind" cannot be read is stored directly in the journal, bypassing the page.
    ASSERT_TRUE(Tab->Journal()->SaveRecord(session, R"({"kind": "annual"})"));
    Tab.reset();
    ASSERT_NO_FATAL_FAILURE(SetUpTab());
    // A new page refuses to continue that session, so nothing overwrites the damaged record.
    EXPECT_FALSE(Tab->ContinueSession(session));
    EXPECT_FALSE(Tab->Machine().active());
    EXPECT_TRUE(Tab->LabelMessage->text().contains(QStringLiteral("Данные поверки сеанса не прочитаны: Поле «kind»")))
        << Tab->LabelMessage->text().toStdString();
    // The journal still holds the record exactly as written.
    EXPECT_EQ(Tab->Journal()->Load(session).value().header.record, R"({"kind": "annual"})");
}

// «Исправить шапку» corrects the record's fields fixed at the start and the standards as well.
TEST_F(VerificationTabLab, Correction_CorrectsTheRecordToo) {
    ASSERT_NO_FATAL_FAILURE(SetUpLab("2099-12-31"));
    ASSERT_NO_FATAL_FAILURE(Start({Point(1, 1, 0.5, 0.001), Point(1, 1, 0.9, 0.001)}));
    verify::SessionLab fixed{Tab->Machine().record(), Tab->Machine().standards()};
    fixed.record.owner = "АО «Газ»";
    // During a session, EnterRecord does not change fields fixed at the start, such as the owner.
    Tab->EnterRecord(fixed);
    EXPECT_EQ(StoredRecord().owner, "ООО «Ромашка»") << "fixed at the start: changed only by a correction";

    // Opening a correction lets the same EnterRecord change the owner, and lets the pressure field
    // change the conditions; the second call records the correction.
    Tab->CorrectHeader();
    Tab->EnterRecord(fixed);
    Tab->EditPressure->setText(QStringLiteral("99,5"));
    Tab->CorrectHeader();
    EXPECT_TRUE(Tab->LabelMessage->text().contains(QStringLiteral("Исправление шапки записано")))
        << Tab->LabelMessage->text().toStdString();
    EXPECT_EQ(StoredRecord().owner, "АО «Газ»");
    EXPECT_EQ(StoredRecord().conditions.pressure, 99.5);
    // One correction entry covers both the record and the conditions.
    EXPECT_EQ(Tab->Journal()->Load(*Tab->JournalSession()).value().headerCorrectedAt.size(), 1U);
}

// ---- Readings that count, and a live value that tells the truth -------------------------------------------

TEST_F(VerificationTab, CopiesOfAReadingAndAnOutdatedSpell_DoNotCount) {
    ASSERT_NO_FATAL_FAILURE(Start({Point(1, 1, 0.9, 0.001)}));
    Tab->Measure();
    for (int i = 0; i < 4; ++i) {
        // Four identical answers carry the same clock second, so they count as one reading in the
        // stability window.
        Tab->DeviceMeasure(Answer(kMeasure), 0);  // one conversion, answered four times
    }
    EXPECT_EQ(Tab->Machine().measurer()->window().size(), 1U);
    // A new clock second adds the second reading.
    Feed(0.9, 1);
    EXPECT_EQ(Tab->Machine().measurer()->window().size(), 2U);
    // Outdated readings empty the window and restart the stability wait, and the state label says
    // so.
    Tab->DeviceReadingsOutdated();
    EXPECT_EQ(Tab->LabelLive->text(), QStringLiteral("Нет данных"));
    EXPECT_TRUE(Tab->Machine().measurer()->window().empty()) << "the stability wait starts again";
    EXPECT_TRUE(Tab->LabelState->text().contains(QStringLiteral("заново"))) << Tab->LabelState->text().toStdString();
}

// While the instrument records to its memory the page does not switch its mode or ranges, and says why.
TEST_F(VerificationTab, RecordingToMemory_NoRangeSwitchAndTheReasonSaid) {
    ASSERT_NO_FATAL_FAILURE(Start({Point(1, 10, 9, 0.01)}));
    // The instrument reports that it is recording to memory.
    Feed(0.9, 1, "log_on");
    ASSERT_FALSE(Tab->ButtonChange->isHidden());
    // The button is still shown, since the point needs 10 V, but it is disabled, with the reason
    // in its tooltip.
    EXPECT_FALSE(Tab->ButtonChange->isEnabled());
    EXPECT_TRUE(Tab->ButtonChange->toolTip().contains(QStringLiteral("запись"))) << "the reason is on the button";
    // Calling the confirmation directly still sends no command; the message gives the reason
    // instead.
    Tab->ConfirmInstrumentChange();
    EXPECT_TRUE(Sent.empty());
    EXPECT_TRUE(Tab->LabelMessage->text().contains(QStringLiteral("записывает в память")) ||
                Tab->LabelMessage->text().contains(QStringLiteral("запись в память")))
        << Tab->LabelMessage->text().toStdString();
    // Once recording stops, the change is possible again.
    Feed(0.9, 1, "log_off");
    EXPECT_TRUE(Tab->ButtonChange->isEnabled());
}

TEST_F(VerificationTab, NextOnTheLastPendingPoint_SaysSoInsteadOfClaimingTheEnd) {
    ASSERT_NO_FATAL_FAILURE(Start({Point(1, 1, 0.5, 0.001), Point(1, 1, 0.9, 0.001)}));
    // After point 0 is skipped, point 1 is the only pending point.
    ASSERT_TRUE(Tab->Skip(QStringLiteral("нет калибратора")));
    // Next on the only pending point stays on it, and the message says it is the last unmeasured
    // point rather than claiming all points are done.
    Tab->Next();
    EXPECT_EQ(Tab->Session()->current(), 1U);
    EXPECT_FALSE(Tab->LabelInstruction->text().contains(QStringLiteral("Все точки")));
    EXPECT_TRUE(Tab->LabelMessage->text().contains(QStringLiteral("последняя неизмеренная")))
        << Tab->LabelMessage->text().toStdString();
}

// Another channel's point shows «Нет данных» until its reading comes; after the session the live value is
// no reading; a new session starts without the last one's verdict badge.
TEST_F(VerificationTab, LiveValueAndBadge_ShowTheCurrentPointOnly) {
    ASSERT_NO_FATAL_FAILURE(Start({Point(1, 1, 0.9, 0.001), Point(2, 10, 5, 0.01)}));
    // An absolute limit of 0.01 around 0.9, so a steady 0.9 is judged «годен».
    Tab->SetLimit(verify::KeyOf(Point(1, 1, 0.9, 0.001)), verify::Limit{verify::Limit::Form::Absolute, 0, 0, 0.01});
    ASSERT_NO_FATAL_FAILURE(MeasureAt(0.9));
    EXPECT_EQ(Tab->LabelVerdict->text(), QStringLiteral("годен"));
    // The current point is now on channel 2, so channel 1's reading does not count as its live
    // value.
    EXPECT_EQ(Tab->LabelLive->text(), QStringLiteral("Нет данных")) << "channel 2's point, channel 1's reading";
    Feed(0.9);
    // The next Feed carries channel 2's 5.00000 on the 10 V range, shown as "+5.000 В".
    EXPECT_EQ(Tab->LabelLive->text(), QStringLiteral("+5.000 В"));
    ASSERT_TRUE(Tab->Skip(QStringLiteral("нет калибратора")));
    // Skipping the last point ends the session, and the live label returns to the dash.
    EXPECT_EQ(Tab->LabelLive->text(), QStringLiteral("—"));
    Feed(0.9);
    EXPECT_EQ(Tab->LabelLive->text(), QStringLiteral("—")) << "no point: the reading is not shown as one";

    // A new session clears the last verdict's text and its green style.
    ASSERT_TRUE(Tab->StartSession());
    EXPECT_TRUE(Tab->LabelVerdict->text().isEmpty());
    EXPECT_FALSE(Tab->LabelVerdict->styleSheet().contains(QStringLiteral("#2e7d32")));
}

// A limit entered after points were measured: the page offers to judge them, and marks the verdicts.
TEST_F(VerificationTab, LimitEnteredAfterMeasurement_OfferedAndMarked) {
    ASSERT_NO_FATAL_FAILURE(Start({Point(1, 1, 0.9, 0.001), Point(1, 1, 0.5, 0.001)}));
    // Measured at 0.9004 against a nominal 0.9, with no limit set yet, so the verdict is None.
    ASSERT_NO_FATAL_FAILURE(MeasureAt(0.9004));
    const verify::Limit limit{verify::Limit::Form::Absolute, 0, 0, 0.001};
    // Setting a limit after measurement asks whether to judge the measured points; a no leaves the
    // verdict as it was.
    Agree = false;
    Tab->SetLimit(verify::KeyOf(Point(1, 1, 0.9, 0.001)), limit);
    ASSERT_EQ(Questions.size(), 1);
    EXPECT_EQ(Tab->Session()->records()[0].outcome.verdict, verify::Verdict::None);
    Agree = true;
    Tab->SetLimit(verify::KeyOf(Point(1, 1, 0.9, 0.001)), limit);
    // A yes judges the point: an error of 0.0004 is within the absolute limit of 0.001, so the
    // verdict is Pass.
    EXPECT_EQ(Tab->Session()->records()[0].outcome.verdict, verify::Verdict::Pass);
    // Column 11 of the points table notes that the limit came after the measurement, and the
    // journal's point data carries "limit_late".
    EXPECT_EQ(Tab->TablePoints->item(0, 11)->text(), QStringLiteral("предел задан после измерения"));
    EXPECT_EQ(Tab->LabelVerdict->text(), QStringLiteral("годен")) << "the result shown follows the new verdict";
    const auto stored = Tab->Journal()->Load(*Tab->JournalSession());
    ASSERT_TRUE(stored) << stored.error();
    ASSERT_FALSE(stored.value().points.empty());
    EXPECT_TRUE(stored.value().points[0].data.find("limit_late") != std::string::npos);
}

// ---- Files ------------------------------------------------------------------------------------------------

TEST_F(VerificationTab, PlanFile_RefusedBySizeFirst_ReadOffTheMainThread) {
    // With no earlier choice, file dialogs open in the user's documents folder.
    EXPECT_EQ(Tab->DialogFolder(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    const QString big = QDir(Directory).filePath(QStringLiteral("big.json"));
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // An 11 MB file is refused by its size alone, and the message names the file and the size in
    // MB.
    ASSERT_TRUE(file.resize(11 * 1024 * 1024));  // sparse: nothing is read to refuse it
    file.close();
    const QString refused = Tab->LoadPlanFile(big);
    EXPECT_TRUE(refused.contains(QStringLiteral("big.json")) && refused.contains(QStringLiteral("МБ")))
        << refused.toStdString();

    verify::Plan plan;
    plan.name = "Фоновый";
    plan.points = {Point(1, 1, 0.5, 0.001)};
    const QString path = QDir(Directory).filePath(QStringLiteral("later.json"));
    QFile later(path);
    ASSERT_TRUE(later.open(QIODevice::WriteOnly));
    later.write(QByteArray::fromStdString(verify::PlanToJson(plan)));
    later.close();
    // The later load runs off the main thread; until it ends, PlanLoading() is true and the start
    // button is disabled.
    Tab->LoadPlanFileLater(path);
    EXPECT_TRUE(Tab->PlanLoading());
    EXPECT_FALSE(Tab->ButtonStart->isEnabled());
    // Waits up to 10000 for the load to finish; the plan's name then starts the plan label.
    ASSERT_TRUE(tavrel::test::WaitFor([this] { return !Tab->PlanLoading(); }, 10000));
    EXPECT_TRUE(Tab->LabelPlan->text().startsWith(QStringLiteral("Фоновый"))) << Tab->LabelPlan->text().toStdString();
    EXPECT_TRUE(Tab->ButtonStart->isEnabled());
}

TEST_F(VerificationTab, SaveButton_DisabledWhileTheSaveRuns) {
    ASSERT_NO_FATAL_FAILURE(Start({Point(1, 1, 0.5, 0.001)}));
    ASSERT_TRUE(Tab->Skip(QStringLiteral("нет калибратора")));
    ASSERT_TRUE(Tab->ButtonSave->isEnabled());
    // Saving runs in the background and disables the save button at once.
    Tab->SaveProtocolLater(QDir(Directory).filePath(QStringLiteral("p.pdf")));
    EXPECT_FALSE(Tab->ButtonSave->isEnabled());
    // A measurement and a closed line both make the page update its buttons; the save button must
    // stay disabled through both.
    Feed(0.9);  // the page updates its buttons meanwhile
    Tab->LineClosed();
    EXPECT_FALSE(Tab->ButtonSave->isEnabled());
    // Once the save finishes, the button is enabled again and the message reports the saved
    // protocol.
    ASSERT_TRUE(tavrel::test::WaitFor([this] { return !Tab->Saving(); }, 20000));
    EXPECT_TRUE(Tab->ButtonSave->isEnabled());
    EXPECT_TRUE(Tab->LabelMessage->text().contains(QStringLiteral("Протокол сохранён")))
        << Tab->LabelMessage->text().toStdString();
}

// ---- The protocol issued and the export to the Federal fund --------------------------------------------------

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A finished session's protocol gets its number once and the journal keeps the file's digest; the session then
// goes to the Federal fund's file from the journal, its protocol embedded, and is marked exported.
TEST_F(VerificationTab, FinishedSession_ProtocolIssuedOnce_ExportedToArshinFromTheJournal) {
    const verify::TestPoint point = Point(1, 1, 0.5, 0.001);
    ASSERT_NO_FATAL_FAILURE(Start({point}));
    // A relative limit, so the 0.5 point gets a verdict.
    Tab->SetLimit(verify::KeyOf(point), verify::Limit{verify::Limit::Form::Relative, 0.1, 0.05, 0});
    const std::int64_t id = *Tab->JournalSession();
    // The standard and the record are written straight to the journal for the running session; the
    // Arshin export takes them from there.
    const std::int64_t standard =
        Tab->Journal()->AddStandard(verify::StandardToJson(tavrel::test::SampleCalibrator())).value();
    ASSERT_TRUE(Tab->Journal()->UseStandards(id, {standard}).ok());
    verify::SessionRecord record = tavrel::test::SampleLabRecord();
    record.kind = verify::VerificationKind::Primary;
    ASSERT_TRUE(Tab->Journal()->SaveRecord(id, verify::SessionRecordToJson(record)).ok());
    // Export is not offered before the session is finished.
    EXPECT_FALSE(Tab->ButtonArshin->isEnabled());
    ASSERT_NO_FATAL_FAILURE(MeasureAt(0.5));

    const QString first = QDir(Directory).filePath(QStringLiteral("p.pdf"));
    const QString second = QDir(Directory).filePath(QStringLiteral("q.pdf"));
    // The protocol is saved twice to different files; both report the same number, so the number
    // is issued only once.
    for (const QString& pdf : {first, second}) {
        Tab->SaveProtocolLater(pdf);
        ASSERT_TRUE(tavrel::test::WaitFor([this] { return !Tab->Saving(); }, 20000));
        EXPECT_TRUE(Tab->LabelMessage->text().contains(QStringLiteral("Протокол сохранён под № 2026-0001")))
            << Tab->LabelMessage->text().toStdString();
    }
    const QByteArray issued = ReadFile(first);
    // The second file is byte for byte the first, so the issued protocol is reproduced rather than
    // made again.
    EXPECT_EQ(ReadFile(second), issued);
    // The journal keeps the SHA-256 of the issued file's bytes, in hex.
    const std::string digest =
        verify::Sha256Hex(std::string_view(issued.constData(), static_cast<std::size_t>(issued.size())));
    EXPECT_EQ(Tab->Journal()->Load(id).value().protocolSha256, digest);

    ASSERT_TRUE(Tab->ButtonArshin->isEnabled());
    const QString xml = QDir(Directory).filePath(QStringLiteral("arshin.xml"));
    // The export runs in the background, with its button disabled until it ends.
    Tab->ExportToArshinLater(xml, true);
    EXPECT_FALSE(Tab->ButtonArshin->isEnabled());
    ASSERT_TRUE(tavrel::test::WaitFor([this] { return !Tab->Saving(); }, 20000));
    EXPECT_TRUE(Tab->LabelMessage->text().contains(QStringLiteral("Выгрузка для «Аршин» записана")))
        << Tab->LabelMessage->text().toStdString();
    EXPECT_TRUE(Tab->ButtonArshin->isEnabled());
    namespace xmllint = tavrel::verify::testing_xml;
    // The file passes its schema with no errors, and carries the instrument's number and the
    // metrologist taken from the page.
    EXPECT_EQ(xmllint::SchemaErrors(xml.toStdString()), "");
    EXPECT_EQ(xmllint::XPathText(xml.toStdString(), "//*[local-name()='manufactureNum']"), "1234");
    EXPECT_EQ(xmllint::XPathText(xml.toStdString(), "//*[local-name()='metrologist']"), "Петров");
    EXPECT_EQ(xmllint::XPathText(xml.toStdString(), "//*[local-name()='validDate']"), "2027-12-09");
    // The protocol element holds the issued PDF in base64, identical to the saved file.
    EXPECT_EQ(QByteArray::fromBase64(
                  QByteArray::fromStdString(xmllint::XPathText(xml.toStdString(), "//*[local-name()='protocol']"))),
              issued);
    // The journal marks the session as exported once.
    EXPECT_EQ(Tab->Journal()->Load(id).value().exports.size(), 1U);
}

}  // namespace
