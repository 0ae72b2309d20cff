// The page "Поверка" on the real main window against the simulator holding known readings: verdicts,
// the range change the engineer confirms, the journal, the protocol read back from its PDF, a line lost
// while averaging and a session continued after a restart; and a journal that cannot be opened.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include "app/lab_export.h"
#include "app/main_form.h"
#include "app/protocol_pdf.h"
#include "app/radio_group.h"
#include "app/trend_chart.h"
#include "app/verification_dialogs.h"
#include "app/verification_tab.h"
#include "app_test_support.h"
#include "arshin_xmllint.h"
#include "journal/journal.h"
#include "lab_sample.h"
#include "protocol/tavrel.h"
#include "simulator_form_fixture.h"
#include "verify/arithmetic.h"
#include "verify/plan.h"

namespace {

using tavrel::test::WaitFor;
namespace verify = tavrel::verify;

// Builds a test point from the five fields the plans here use; every other field keeps its
// default.
verify::TestPoint Point(int channel, double range, double nominal, int readings, double band) {
    verify::TestPoint p;
    p.channel = channel;
    p.range = range;
    p.nominal = nominal;
    p.readings = readings;
    p.band = band;
    return p;
}

// The per-user app data folder, where the window keeps its journal; SetUp wipes it for each test.
QString DataDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString JournalPath() {
    return QDir(DataDirectory()).filePath(QStringLiteral("journal.sqlite"));
}

// An unreadable file reads as empty.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every plan is written to the same plan.json, replacing the previous one, and its path is
// returned for LoadPlanFile.
QString WritePlan(const verify::Plan& plan) {
    const QString path = QDir(DataDirectory()).filePath(QStringLiteral("plan.json"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(verify::PlanToJson(plan)));
    return path;
}

class Verification : public tavrel::test::SimulatorFormFixture {
  protected:
    void SetUp() override {
        // A fresh data folder before the window opens its journal there.
        QDir(DataDirectory()).removeRecursively();
        QDir().mkpath(DataDirectory());
        MainFormFixture::SetUp();
        AnswerQuestions();
    }

    // The page's questions (leave a session? close?) answered yes, as no one is there to click.
    void AnswerQuestions() {
        // Every question is recorded in Questions and answered yes.
        Tab()->SetAsk([this](const QString& question) {
            Questions << question;
            return true;
        });
    }

    // Channel 1 held inside its limit, channel 2 outside.
    void Connect(tavrel::sim::TSimOptions options) {
        ASSERT_NO_FATAL_FAILURE(StartSimulator(QStringLiteral("verification.log"), options));
        Form->SetSimulatorBanner(true);
        // The same size as the AsTheWindowOpens window case.
        Form->resize(1008, 729);
        Form->show();
        Form->PageControl1->setCurrentWidget(Form->TabVerification);
        Form->ButtonRun->click();
        // The identity label shows serial 1234 once the window has received the simulator's
        // identity answer; allows up to 10 s.
        ASSERT_TRUE(WaitFor([this] { return Tab()->LabelIdentity->text().contains(QStringLiteral("1234")); }, 10000));
    }

    void FillSession() {
        Tab()->EditOperator->setText(QStringLiteral("Иванов И. И."));
        Tab()->EditCalibratorType->setText(QStringLiteral("Fluke 5522A"));
        Tab()->EditCalibratorSerial->setText(QStringLiteral("4711"));
        // A comma decimal; the Arshin export later shows it as "21.5 °C".
        Tab()->EditTemperature->setText(QStringLiteral("21,5"));
    }

    // Waits until the current point's readings are usable, then measures it to the end.
    void MeasureCurrent() {
        // The index is captured before the click; the wait ends when the session moves past it. At
        // least two chart points mean readings are matching the point.
        const std::size_t index = Tab()->Session()->current();
        ASSERT_TRUE(WaitFor([this] { return Tab()->Chart->PointCount() >= 2; }, 10000)) << "no matching readings";
        Tab()->ButtonMeasure->click();
        ASSERT_TRUE(WaitFor([this, index] { return Tab()->Session()->current() != index; }, 20000))
            << Tab()->LabelState->text().toStdString();
    }

    tavrel::app::TVerificationTab* Tab() const { return Form->TabVerification; }

    // The lab's part of the running session (kind, owner, conditions, stages, the standard used), as the lab
    // enters it, so that its protocol and export carry it.
    void RecordLabPart(std::int64_t session) {
        tavrel::journal::Journal& journal = *Tab()->Journal();
        // Adds the sample standard to the journal, links it to the session, then saves a lab
        // record with today's date, an empty sticker number and the failure reason.
        const auto standard = journal.AddStandard(verify::StandardToJson(tavrel::test::SampleCalibrator()));
        ASSERT_TRUE(standard) << standard.error();
        ASSERT_TRUE(journal.UseStandards(session, {standard.value()}));
        verify::SessionRecord record =
            tavrel::test::SampleLabRecord(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString());
        record.stickerNumber.clear();
        record.reasons = "Погрешность на канале 2 превышает допускаемую";
        ASSERT_TRUE(journal.SaveRecord(session, verify::SessionRecordToJson(record)));
    }

    QStringList Questions;
};

TEST_F(Verification, Session_VerdictsJournalAndProtocol) {
    tavrel::sim::TSimOptions options;
    // Channel 1 held at 0.9004 and channel 2 at 5.2; the third input is not held.
    options.Hold = {0.9004, 5.2, std::nullopt};
    ASSERT_NO_FATAL_FAILURE(Connect(options));
    FillSession();
    verify::Plan plan;
    plan.name = "Короткий план";
    // The third point, -0.9 V on channel 1, is skipped later.
    plan.points = {Point(1, 1, 0.9, 2, 0.001), Point(2, 10, 5, 2, 0.01), Point(1, 1, -0.9, 2, 0.001)};
    ASSERT_EQ(Tab()->LoadPlanFile(WritePlan(plan)), QString());
    // ±(0.1 % of 0.9 + 0.05 % of 1) = ±0.0014 V; ±0.05 V on 10 V.
    Tab()->SetLimit(verify::KeyOf(plan.points[0]), verify::Limit{verify::Limit::Form::Relative, 0.1, 0.05, 0});
    Tab()->SetLimit(verify::KeyOf(plan.points[1]), verify::Limit{verify::Limit::Form::Absolute, 0, 0, 0.05});
    ASSERT_TRUE(Tab()->StartSession()) << Tab()->LabelMessage->text().toStdString();
    EXPECT_EQ(Tab()->LabelInstruction->text(),
              QStringLiteral("Установите на калибраторе +0.9000 В и подключите к каналу 1"));
    ASSERT_NO_FATAL_FAILURE(RecordLabPart(*Tab()->JournalSession()));

    ASSERT_NO_FATAL_FAILURE(MeasureCurrent());
    const verify::PointRecord& first = Tab()->Session()->records()[0];
    EXPECT_EQ(first.outcome.verdict, verify::Verdict::Pass);
    // 0.9004 - 0.9 = 0.0004 V, inside the ±0.0014 V limit, so the verdict is pass.
    EXPECT_DOUBLE_EQ(first.outcome.error, 0.0004);
    EXPECT_EQ(Tab()->LabelVerdict->text(), QStringLiteral("годен"));

    // Channel 2 is on 1 V: its readings are not used until the engineer lets the tool switch it to 10 V.
    ASSERT_TRUE(WaitFor([this] { return Tab()->ButtonChange->isVisible(); }, 5000));
    EXPECT_EQ(Tab()->Chart->PointCount(), 0);
    Tab()->ButtonChange->click();
    // After the switch to 10 V, three chart points show channel 2's readings are accepted.
    ASSERT_TRUE(WaitFor([this] { return Tab()->Chart->PointCount() >= 3; }, 10000)) << "range not changed";
    EXPECT_FALSE(Tab()->ButtonChange->isVisible());
    Tab()->ButtonMeasure->click();
    ASSERT_TRUE(WaitFor([this] { return Tab()->LabelState->text().contains(QStringLiteral("Усреднение")); }, 10000));
    Screenshot("verification-session.png");
    // 5.2 - 5 = 0.2 V, beyond ±0.05 V, so point 2 fails.
    ASSERT_TRUE(WaitFor([this] { return Tab()->Session()->current() == 2; }, 20000));
    EXPECT_EQ(Tab()->Session()->records()[1].outcome.verdict, verify::Verdict::Fail);
    EXPECT_EQ(Tab()->LabelVerdict->text(), QStringLiteral("не годен"));

    // A skip without a reason is refused.
    EXPECT_FALSE(Tab()->Skip(QString()));
    ASSERT_TRUE(Tab()->Skip(QStringLiteral("нет отрицательной полярности")));
    ASSERT_TRUE(Tab()->Session()->finished());
    EXPECT_TRUE(Tab()->LabelOverall->text().contains(QStringLiteral("не годен")));

    // Every point is in the journal; the session is finished there once its protocol is saved.
    const auto journalSummary = [this] {
        // Opened read-only on each call so that each check sees the state committed at that
        // moment.
        auto journal =
            tavrel::journal::Journal::Open(JournalPath().toStdString(), tavrel::journal::Journal::Mode::ReadOnly);
        EXPECT_TRUE(journal) << journal.error();
        tavrel::journal::SearchQuery query;
        query.serialPrefix = "1234";
        auto found = journal.value()->Search(query);
        EXPECT_TRUE(found) << found.error();
        EXPECT_EQ(found.value().size(), 1U);
        return found.value().at(0);
    };
    EXPECT_EQ(journalSummary().points, 3);
    EXPECT_TRUE(journalSummary().finishedAt.empty()) << "a complete session stays open until it is left or saved";

    const QString pdf = QDir(DataDirectory()).filePath(QStringLiteral("protocol.pdf"));
    // An empty string means success. The CSV is written beside the PDF under the same base name.
    ASSERT_EQ(Tab()->SaveProtocol(pdf), QString());
    EXPECT_FALSE(journalSummary().finishedAt.empty());
    EXPECT_FALSE(Tab()->ButtonRepeat->isEnabled()) << "a finished record takes no more measurements";
    EXPECT_TRUE(QFile::exists(QDir(DataDirectory()).filePath(QStringLiteral("protocol.csv"))));
    // A copy is kept beside the screenshots for inspection; any earlier copy is removed first
    // because QFile::copy does not overwrite.
    const QString kept =
        QDir(QStringLiteral(TAVREL_SCREENSHOT_DIR)).filePath(QStringLiteral("verification-protocol.pdf"));
    QFile::remove(kept);
    EXPECT_TRUE(QFile::copy(pdf, kept));
    QProcess pdftotext;
    // Needs pdftotext on PATH; -layout keeps rows together and "-" writes to stdout.
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(pdftotext.waitForFinished(20000));
    const QString text = QString::fromUtf8(pdftotext.readAllStandardOutput());
    for (const QString& expected :
         {QStringLiteral("Протокол поверки № %1-0001").arg(QDate::currentDate().year()),
          QStringLiteral("Заводской номер"), QStringLiteral("01.05"), QStringLiteral("Иванов И. И."),
          QStringLiteral("Fluke 5522A"), QStringLiteral("+0.9000 В"), QStringLiteral("+0.9004 В"),
          QStringLiteral("+5.000 В"), QStringLiteral("+5.200 В"), QStringLiteral("-0.9000 В"),
          QStringLiteral("пропущена"), QStringLiteral("не соответствует"),
          QStringLiteral("Средство измерений непригодно к применению"), QStringLiteral("3.1.ZZZ.0001.2020"),
          QStringLiteral("Страница 1 из 1")}) {
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    }
    // The lookbehind counts "годен" not preceded by "не ": exactly one, the passing first point.
    EXPECT_EQ(text.count(QRegularExpression(QStringLiteral("(?<!не )годен"))), 1) << text.toStdString();

    // The journal window finds the session by serial number, shows it read-only and exports it again.
    tavrel::app::TJournalDialog journal(JournalPath(), DataDirectory());
    // A date not written as yyyy-MM-dd is answered with a hint naming the expected format.
    EXPECT_TRUE(journal.Search(QStringLiteral("12"), QStringLiteral("10.12.2026"), QString())
                    .contains(QStringLiteral("ГГГГ-ММ-ДД")));
    EXPECT_EQ(journal.Search(QStringLiteral("9999"), QString(), QString()), QStringLiteral("Ничего не найдено."));
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    ASSERT_EQ(journal.Search(QStringLiteral("1234"), today, today), QString());
    ASSERT_EQ(journal.Table->rowCount(), 1);
    // The row's first cell carries the session id as its UserRole data.
    ASSERT_EQ(journal.Open(journal.Table->item(0, 0)->data(Qt::UserRole).toLongLong()), QString());
    EXPECT_TRUE(journal.View->toPlainText().contains(QStringLiteral("Средство измерений непригодно к применению")));
    EXPECT_TRUE(journal.View->isReadOnly());
    const QString again = QDir(DataDirectory()).filePath(QStringLiteral("again.pdf"));
    ASSERT_EQ(journal.Export(again), QString());
    EXPECT_EQ(ReadFile(again), ReadFile(pdf)) << "the protocol issued is the same file whoever draws it";

    // The session goes to the Federal fund's file with the protocol issued, and reads back as recorded.
    tavrel::app::ArshinRequest request = journal.ArshinRequestOf(true, true);
    request.path = QDir(DataDirectory()).filePath(QStringLiteral("arshin.xml"));
    // An empty error text means the XML file was written.
    ASSERT_EQ(tavrel::app::ExportToArshinFile(JournalPath(), request).error, QString());
    const std::string xml = request.path.toStdString();
    namespace xmllint = tavrel::verify::testing_xml;
    // An empty string means the file passed the schema check.
    EXPECT_EQ(xmllint::SchemaErrors(xml), "");
    const auto field = [&xml](const char* name) {
        return xmllint::XPathText(xml, "//*[local-name()='" + std::string(name) + "']");
    };
    EXPECT_EQ(field("manufactureNum"), "1234");
    EXPECT_EQ(field("manufactureYear"), "2021");
    EXPECT_EQ(field("metrologist"), "Иванов И. И.");
    EXPECT_EQ(field("reasons"), "Погрешность на канале 2 превышает допускаемую");
    EXPECT_EQ(field("number"), "3.1.ZZZ.0001.2020");
    EXPECT_EQ(field("temperature"), "21.5 °C");
    EXPECT_EQ(field("validDate"), "");
    // The protocol field holds the PDF's bytes in base64, identical to the file saved.
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(field("protocol"))), ReadFile(pdf));

    // The limits entered are there for the next session.
    tavrel::app::TVerificationTab next(DataDirectory());
    EXPECT_EQ(next.Limits(), Tab()->Limits());
    EXPECT_TRUE(next.Limits().Find(verify::KeyOf(plan.points[1])).has_value());
}

// Rows of the points table the engineer sees whole.
int WholeRowsShown(const QTableWidget& table) {
    int rows = 0;
    for (int row = 0; row < table.rowCount(); ++row) {
        const QRect cell = table.visualRect(table.model()->index(row, 0));
        rows += cell.isValid() && cell.top() >= 0 && cell.bottom() < table.viewport()->height() ? 1 : 0;
    }
    return rows;
}

struct WindowCase {
    const char* name;
    QSize size;
    int rows;           // at least this many whole rows of the table
    bool wholePicture;  // the wiring picture at its full size; else it may give up height
    const char* screenshot;
};

// Makes gtest print a case by its name instead of its raw bytes.
void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

class VerificationWindow : public Verification, public ::testing::WithParamInterface<WindowCase> {};

// The notice of missing lab data does not squeeze the points out of the table; its whole text is still there to
// read, and on a large screen the picture of the wiring is whole.
TEST_P(VerificationWindow, MissingLabNotice_TableKeepsItsRows) {
    ASSERT_NO_FATAL_FAILURE(Connect({}));
    Form->resize(GetParam().size);
    FillSession();
    ASSERT_TRUE(Tab()->StartSession()) << Tab()->LabelMessage->text().toStdString();
    const QString notice = Tab()->LabelMessage->text();
    // The notice names the two places where the missing lab data is entered.
    ASSERT_TRUE(notice.contains(QStringLiteral("«Лаборатория…»")) && notice.contains(QStringLiteral("«Аршин»")))
        << notice.toStdString();
    Screenshot(GetParam().screenshot);
    // The notice must fit within the window, not grow it.
    EXPECT_EQ(Form->size(), GetParam().size);
    EXPECT_GE(WholeRowsShown(*Tab()->TablePoints), GetParam().rows)
        << "table " << Tab()->TablePoints->height() << " px, notice " << Tab()->LabelMessage->height() << " px";
    EXPECT_TRUE(Tab()->LabelMessage->isVisible());
    // The whole notice stays readable in the tooltip even if the label is cut short.
    EXPECT_EQ(Tab()->LabelMessage->toolTip(), notice);
    if (GetParam().wholePicture) {
        // Checked only for the large window, where the picture keeps its full 260×150.
        EXPECT_EQ(Tab()->findChild<QWidget*>(QStringLiteral("ImageWiring"))->size(), QSize(260, 150));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, VerificationWindow,
    ::testing::Values(WindowCase{"AsTheWindowOpens", {1008, 729}, 8, false, "verification-session-notice.png"},
                      WindowCase{"On1280x1024", {1280, 990}, 16, true, "verification-session-notice-large.png"}),
    [](const ::testing::TestParamInfo<WindowCase>& param) { return std::string(param.param.name); });

TEST_F(Verification, LineLostWhileAveraging_DiscardsAverageAndSessionContinuesAfterRestart) {
    tavrel::sim::TSimOptions options;
    options.Hold = {0.5, std::nullopt, std::nullopt};
    ASSERT_NO_FATAL_FAILURE(Connect(options));
    FillSession();
    verify::Plan plan;
    plan.name = "Два пункта";
    // The second point takes 30 readings, so averaging lasts long enough to disconnect in the
    // middle of it.
    plan.points = {Point(1, 1, 0.5, 2, 0.001), Point(1, 1, 0.5, 30, 0.001)};
    ASSERT_EQ(Tab()->LoadPlanFile(WritePlan(plan)), QString());
    ASSERT_TRUE(Tab()->StartSession());
    ASSERT_NO_FATAL_FAILURE(MeasureCurrent());
    // No limit entered: the error is shown, no verdict is given.
    EXPECT_EQ(Tab()->Session()->records()[0].outcome.verdict, verify::Verdict::None);
    EXPECT_FALSE(Tab()->Session()->records()[0].outcome.limit.has_value());

    Tab()->ButtonMeasure->click();
    ASSERT_TRUE(WaitFor([this] { return Tab()->LabelState->text().contains(QStringLiteral("Усреднение")); }, 10000));
    // While connected, this button disconnects.
    Form->ButtonRun->click();
    ASSERT_TRUE(WaitFor([this] { return Tab()->LabelMessage->text().contains(QStringLiteral("отброшено")); }, 5000));
    // The point stays in measurement, from the start, for when the same instrument is back.
    EXPECT_TRUE(Tab()->Measuring());
    // The partial average is thrown away and the point restarts from nothing.
    EXPECT_TRUE(Tab()->Machine().measurer()->averaged().empty());
    EXPECT_EQ(Tab()->Session()->records()[1].status, verify::PointRecord::Status::Pending);
    const std::int64_t session = *Tab()->JournalSession();

    // A new window (as after a restart) offers the unfinished session and continues at its second point.
    Form.reset();
    Form = std::make_unique<tavrel::app::TMainForm>(*Module);
    AnswerQuestions();
    EXPECT_FALSE(Tab()->ButtonContinue->isHidden());
    ASSERT_TRUE(Tab()->ContinueSession(session)) << Tab()->LabelMessage->text().toStdString();
    EXPECT_EQ(Tab()->Session()->current(), 1U);
    // The first point, measured before the restart, comes back as accepted from the journal.
    EXPECT_EQ(Tab()->Session()->records()[0].status, verify::PointRecord::Status::Accepted);
    EXPECT_EQ(Tab()->EditOperator->text(), QStringLiteral("Иванов И. И."));
}

TEST_F(Verification, IppCurrentPoint_LayoutSwitchedOnConfirmation) {
    tavrel::sim::TSimOptions options;
    // Only the third input is held, at 15.002.
    options.Hold = {std::nullopt, std::nullopt, 15.002};
    ASSERT_NO_FATAL_FAILURE(Connect(options));
    FillSession();
    verify::Plan plan;
    verify::TestPoint point = Point(3, verify::kCurrentRangeMilliamps, 15, 2, 0.001);
    point.layout = verify::Layout::IppCurrent;
    point.unit = verify::Unit::mA;
    point.limit = verify::Limit{verify::Limit::Form::Absolute, 0, 0, 0.01};
    plan.points = {point};
    ASSERT_EQ(Tab()->LoadPlanFile(WritePlan(plan)), QString());
    ASSERT_TRUE(Tab()->StartSession());
    ASSERT_TRUE(WaitFor([this] { return Tab()->ButtonChange->isVisible(); }, 5000));
    // Still in registrator layout (WorkState 0) while the tool offers the change.
    EXPECT_EQ(Form->WorkState, 0);
    Tab()->ButtonChange->click();
    ASSERT_NO_FATAL_FAILURE(MeasureCurrent());
    // The click switched the instrument to IPP current: WorkState 2 and item 3, as in the session
    // controller tests.
    EXPECT_EQ(Form->WorkState, 2);
    EXPECT_EQ(Form->RGModeWork->ItemIndex(), 3);
    const verify::Outcome& outcome = Tab()->Session()->records()[0].outcome;
    EXPECT_EQ(outcome.verdict, verify::Verdict::Pass);
    EXPECT_NEAR(outcome.mean, 15.002, 1e-9);
}

TEST_F(Verification, JournalNotADatabase_SessionRunsInMemoryAndProtocolIsSaved) {
    // The window is destroyed first so the journal file can be overwritten before a new window
    // opens it.
    Form.reset();
    QFile bad(JournalPath());
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' are not a SQLite database, so opening the journal fails.
    bad.write(QByteArray(4096, 'x'));
    bad.close();
    Form = std::make_unique<tavrel::app::TMainForm>(*Module);
    AnswerQuestions();
    EXPECT_TRUE(Tab()->LabelMessage->text().contains(QStringLiteral("Журнал недоступен")))
        << Tab()->LabelMessage->text().toStdString();
    EXPECT_EQ(Tab()->Journal(), nullptr);

    // A bad plan is refused with the file's name and the field.
    const QString badPlan = QDir(DataDirectory()).filePath(QStringLiteral("bad.json"));
    QFile plan(badPlan);
    ASSERT_TRUE(plan.open(QIODevice::WriteOnly));
    // Channel 4 is refused, and the message names both the file and the field.
    plan.write(R"({"points":[{"channel":4,"range":1,"nominal":0.5}]})");
    plan.close();
    const QString refused = Tab()->LoadPlanFile(badPlan);
    EXPECT_TRUE(refused.contains(QStringLiteral("bad.json")) && refused.contains(QStringLiteral("channel")))
        << refused.toStdString();

    // With no simulator connected, the identity is parsed into a model and handed to the tab
    // directly.
    tavrel::protocol::TTavrel model;
    const std::string info = "0;1234;7;21;01.05";
    model.ParseDeviceInfo(std::vector<std::uint8_t>(info.begin(), info.end()));
    Tab()->DeviceIdentity(model);
    FillSession();
    ASSERT_TRUE(Tab()->StartSession());
    // Without a journal, the session runs in memory only.
    EXPECT_FALSE(Tab()->JournalSession().has_value());
    ASSERT_TRUE(Tab()->Skip(QStringLiteral("проверка")));
    // Saved off the main thread, as the button does.
    std::optional<tavrel::app::ProtocolSave> result;
    const QString pdf = QDir(DataDirectory()).filePath(QStringLiteral("memory.pdf"));
    // The files are written off the main thread; the callback stores the result, which the wait
    // then polls.
    tavrel::app::WriteProtocolFilesLater(Tab(), {Tab()->Protocol(), {}, {}}, pdf,
                                         [&result](const tavrel::app::ProtocolSave& saved) { result = saved; });
    ASSERT_TRUE(WaitFor([&result] { return result.has_value(); }, 20000));
    EXPECT_EQ(result->ErrorText(), QString());
    EXPECT_EQ(result->pdf.path, pdf);
    EXPECT_GT(QFileInfo(pdf).size(), 0);
    // The CSV takes the PDF's base name in the same folder.
    EXPECT_EQ(result->csv.path, QDir(DataDirectory()).filePath(QStringLiteral("memory.csv")));
    EXPECT_TRUE(QFile::exists(result->csv.path));
}

}  // namespace
