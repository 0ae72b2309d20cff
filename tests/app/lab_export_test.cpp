// The protocol a lab issues and the export to the Federal fund, made from a journal filled through its API:
// the PDF is the same bytes whenever it is drawn, its number is issued once and its digest kept, and the export
// writes every session checked or nothing.
#include "app/lab_export.h"

#include <cstdlib>
#include <memory>

#include <QByteArray>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "arshin_xmllint.h"
#include "journal/journal.h"
#include "lab_sample.h"
#include "verify/digest.h"
#include "verify/lab_record.h"
#include "verify/plan.h"
#include "verify/reference_standard.h"
#include "verify/sequence.h"

namespace {

namespace app = tavrel::app;
namespace journal = tavrel::journal;
namespace verify = tavrel::verify;
namespace xml = tavrel::verify::testing_xml;
using testing::HasSubstr;

QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The export with each embedded protocol's content left out.
QString WithoutProtocols(const QByteArray& xmlText) {
    return QString::fromUtf8(xmlText).replace(QRegularExpression(QStringLiteral("(<protocol[^>]*>)[^<]*</protocol>")),
                                              QStringLiteral("\\1</protocol>"));
}

std::string Sha256Of(const QByteArray& bytes) {
    return verify::Sha256Hex(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// What a poppler tool prints about a PDF (it fails on a file whose cross-reference table is off).
std::string Poppler(const std::string& tool, const QString& pdf, const std::string& after = {}) {
    const auto [status, out] = xml::Shell(tool + " '" + pdf.toStdString() + "'" + after);
    return status == 0 ? out : "failed: " + out;
}

verify::SessionRecord FitRecord() {
    return tavrel::test::SampleLabRecord();
}

verify::SessionRecord UnfitRecord() {
    verify::SessionRecord r = FitRecord();
    r.kind = verify::VerificationKind::Primary;
    r.stickerNumber.clear();
    r.reasons = "Погрешность на канале 1 превышает допускаемую";
    return r;
}

class LabExport : public testing::Test {
  protected:
    void SetUp() override {
        auto opened = journal::Journal::Open(JournalPath().toStdString());
        ASSERT_TRUE(opened.ok()) << opened.error();
        Journal = std::move(opened.value());
        CalibratorId = Journal->AddStandard(verify::StandardToJson(tavrel::test::SampleCalibrator())).value();
        MultimeterId = Journal->AddStandard(verify::StandardToJson(tavrel::test::SampleMultimeter())).value();
    }

    QString JournalPath() const { return Dir.filePath(QStringLiteral("journal.sqlite")); }
    QString Path(const QString& name) const { return Dir.filePath(name); }

    // A session of three points of the built-in template, the second failing when `fit` is false, finished.
    std::int64_t Session(const std::string& serial, const std::string& day, const verify::SessionRecord& record,
                         bool fit, bool finish = true) {
        verify::Plan plan = verify::BuiltInTemplate();
        plan.points.resize(3);
        verify::Sequence sequence(plan);
        const verify::Limit limit{verify::Limit::Form::Relative, 0.1, 0.05, 0};
        journal::SessionHeader header{serial,    "07.2021", "01.05", "Иванов И. И.",           "Fluke 5522A",
                                      "1234567", 21.5,      45,      verify::PlanToJson(plan), day + " 09:00:00"};
        header.record =
            record.lab.signCipher.empty() && record.owner.empty() ? std::string() : verify::SessionRecordToJson(record);
        const std::int64_t id = Journal->BeginSession(header).value();
        EXPECT_TRUE(Journal->UseStandards(id, {CalibratorId, MultimeterId}).ok());
        for (int i = 0; i < 3; ++i) {
            const verify::TestPoint& point = sequence.currentPoint();
            const double offset = (!fit && i == 1 ? 40 : 1) * verify::Resolution(point);
            const double values[] = {point.nominal + offset, point.nominal + offset, point.nominal + offset};
            sequence.Accept(verify::Evaluate(point, values, limit), day + " 10:00:00");
            EXPECT_TRUE(Journal->SavePoint(id, {i, verify::RecordToJson(sequence.records()[i])}).ok());
        }
        if (finish) {
            EXPECT_TRUE(Journal->FinishSession(id, day + " 11:30:00", fit ? "годен" : "не годен").ok());
        }
        return id;
    }

    journal::StoredSession Stored(std::int64_t id) const { return Journal->Load(id).value(); }

    app::ArshinRequest Request(const QString& file, bool embed) const {
        app::ArshinRequest request;
        request.dateFrom = "2026-12-01";
        request.dateTo = "2026-12-31";
        request.embedProtocols = embed;
        request.path = Path(file);
        request.exportedAt = "2026-12-12 08:00:00";
        return request;
    }

    QTemporaryDir Dir;
    std::unique_ptr<journal::Journal> Journal;
    std::int64_t CalibratorId = 0;
    std::int64_t MultimeterId = 0;
};

// Qt stamps the time of drawing into the PDF; the protocol carries its session's finish instead, so two saves of
// one session are the same file (and the file still opens), while another session gives other bytes.
TEST_F(LabExport, Protocol_SavedTwiceIsByteIdentical_AnotherSessionDiffers) {
    const std::int64_t fit = Session("1234", "2026-12-10", FitRecord(), true);
    const std::int64_t unfit = Session("5678", "2026-12-10", UnfitRecord(), false);
    const app::IssuedProtocol first = app::SaveIssuedProtocol(JournalPath(), fit, Path("a.pdf"));
    ASSERT_EQ(first.ErrorText(), QString());
    // The clock moves on past the second the first file was drawn in.
    QThread::msleep(1100);
    const app::IssuedProtocol second = app::SaveIssuedProtocol(JournalPath(), fit, Path("b.pdf"));
    ASSERT_EQ(second.ErrorText(), QString());
    ASSERT_EQ(app::SaveIssuedProtocol(JournalPath(), unfit, Path("c.pdf")).ErrorText(), QString());

    const QByteArray a = Read(Path("a.pdf"));
    EXPECT_EQ(a, Read(Path("b.pdf")));
    EXPECT_NE(a, Read(Path("c.pdf")));
    EXPECT_TRUE(a.contains("/CreationDate (D:20261210113000)")) << "the session's finish is the creation date";

    const std::string info = Poppler("pdfinfo", Path("a.pdf"));
    EXPECT_THAT(info, testing::ContainsRegex("Title: +Протокол поверки № 2026-0001\n"));
    EXPECT_THAT(info, testing::ContainsRegex("CreationDate: +Thu Dec 10 11:30:00 2026"));
    EXPECT_THAT(info, testing::ContainsRegex("Page size: +842 x 595 pts \\(A4\\)"));
    const std::string text = Poppler("pdftotext -layout", Path("a.pdf"), " -");
    for (const char* shown :
         {"Протокол поверки № 2026-0001", "12345-21", "АО «Газ»", "Таврель-3", "МП 123-2021", "периодическая",
          "3.1.ZZZ.0001.2020", "С-ВЯ/01-02-2026/123", "100.2 кПа", "Внешний осмотр", "Опробование",
          "Средство измерений пригодно к применению", "09.12.2027", "Поверитель", "Страница 1 из"}) {
        EXPECT_THAT(text, HasSubstr(shown));
    }
    const std::string unfitText = Poppler("pdftotext -layout", Path("c.pdf"), " -");
    EXPECT_THAT(unfitText, HasSubstr("непригодно к применению"));
    EXPECT_THAT(unfitText, HasSubstr("Причины: Погрешность на канале 1"));
}

// The number is given once: a second save keeps it, the next session gets the next; the journal keeps the
// digest of the file issued.
TEST_F(LabExport, Protocol_NumberIssuedOnceAndDigestIsTheFiles) {
    const std::int64_t fit = Session("1234", "2026-12-10", FitRecord(), true);
    const std::int64_t other = Session("5678", "2026-12-11", UnfitRecord(), false);
    const std::int64_t running = Session("9999", "2026-12-11", FitRecord(), true, false);
    EXPECT_EQ(app::SaveIssuedProtocol(JournalPath(), fit, Path("a.pdf")).number, "2026-0001");
    EXPECT_EQ(app::SaveIssuedProtocol(JournalPath(), fit, Path("b.pdf")).number, "2026-0001");
    EXPECT_EQ(app::SaveIssuedProtocol(JournalPath(), other, Path("c.pdf")).number, "2026-0002");
    const app::IssuedProtocol unfinished = app::SaveIssuedProtocol(JournalPath(), running, Path("d.pdf"));
    EXPECT_EQ(unfinished.ErrorText(), QString());
    EXPECT_EQ(unfinished.number, "");
    EXPECT_EQ(Stored(running).protocolNumber, "");
    EXPECT_EQ(Stored(fit).protocolSha256, Sha256Of(Read(Path("a.pdf"))));
    EXPECT_EQ(Stored(other).protocolSha256, Sha256Of(Read(Path("c.pdf"))));
}

// Two sessions of the month exported with their protocols: the file validates, reads back field by field, the
// embedded PDFs are the files issued, the sessions are marked, and a second export finds none.
TEST_F(LabExport, Export_RangeWritesCheckedFileMarksSessionsAndFindsNoneAgain) {
    const std::int64_t fit = Session("1234", "2026-12-10", FitRecord(), true);
    const std::int64_t unfit = Session("5678", "2026-12-11", UnfitRecord(), false);
    Session("9999", "2026-11-30", FitRecord(), true);  // outside the dates
    ASSERT_EQ(app::SaveIssuedProtocol(JournalPath(), unfit, Path("issued.pdf")).ErrorText(), QString());

    const app::ArshinOutcome outcome = app::ExportToArshinFile(JournalPath(), Request("export.xml", true));
    ASSERT_EQ(outcome.error, QString());
    EXPECT_EQ(outcome.exported, (std::vector<std::int64_t>{fit, unfit}));
    const std::string file = Path("export.xml").toStdString();
    EXPECT_EQ(xml::SchemaErrors(file), "");

    // Each element's text by its result and the names below it, '/' between them.
    const auto field = [&file](int result, const std::string& names) {
        std::string path = "(//*[local-name()='result'])[" + std::to_string(result) + "]";
        for (const QString& name : QString::fromStdString(names).split(QLatin1Char('/'))) {
            path += "//*[local-name()='" + name.toStdString() + "']";
        }
        return xml::XPathText(file, path);
    };
    const struct {
        int result;
        const char* names;
        const char* text;
    } expected[] = {
        {1, "mitypeNumber", "12345-21"},
        {1, "singleMI/manufactureNum", "1234"},
        {1, "manufactureYear", "2021"},
        {1, "modification", "Таврель-3"},
        {1, "signCipher", "АБВ"},
        {1, "miOwner", "АО «Газ»"},
        {1, "vrfDate", "2026-12-10"},
        {1, "validDate", "2027-12-09"},
        {1, "type", "2"},
        {1, "calibration", "false"},
        {1, "applicable/stickerNum", "12345678901"},
        {1, "signPass", "true"},
        {1, "signMi", "false"},
        {1, "docTitle", "МП 123-2021. Таврели. Методика поверки"},
        {1, "metrologist", "Иванов И. И."},
        {1, "mieta/number", "3.1.ZZZ.0001.2020"},
        {1, "mis/typeNum", "61000-15"},
        {1, "mis/manufactureNum", "MY123"},
        {1, "temperature", "21.5 °C"},
        {1, "pressure", "100.2 кПа"},
        {1, "hymidity", "45 %"},
        {2, "singleMI/manufactureNum", "5678"},
        {2, "type", "1"},
        {2, "validDate", ""},
        {2, "applicable", ""},
        {2, "inapplicable/reasons", "Погрешность на канале 1 превышает допускаемую"},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(field(e.result, e.names), e.text) << "result " << e.result << ": " << e.names;
    }
    EXPECT_THAT(field(1, "additional_info"), HasSubstr("2026-0002"));
    EXPECT_THAT(field(2, "additional_info"), HasSubstr("2026-0001"));

    // The protocol saved before the export is the one embedded; the other was issued by the export.
    EXPECT_EQ(xml::XPathText(file, "(//*[local-name()='protocol'])[2]/@filename"), "Протокол 2026-0001.pdf");
    const auto embedded = [&field](int result) {
        return QByteArray::fromBase64(QByteArray::fromStdString(field(result, "protocol")));
    };
    EXPECT_EQ(embedded(2), Read(Path("issued.pdf")));
    EXPECT_EQ(Sha256Of(embedded(1)), Stored(fit).protocolSha256);
    EXPECT_EQ(Stored(fit).protocolNumber, "2026-0002");

    for (const std::int64_t id : {fit, unfit}) {
        ASSERT_EQ(Stored(id).exports.size(), 1u);
        EXPECT_EQ(Stored(id).exports[0], (journal::ExportMark{"2026-12-12 08:00:00", file}));
    }
    const QByteArray written = Read(Path("export.xml"));
    const app::ArshinOutcome again = app::ExportToArshinFile(JournalPath(), Request("again.xml", false));
    EXPECT_THAT(again.error.toStdString(), HasSubstr("Нет завершённых сеансов"));
    EXPECT_FALSE(QFile::exists(Path("again.xml")));

    // The file a lab gets from the same records is the same, its embedded protocols included.
    app::ArshinRequest repeat = Request("repeat.xml", true);
    repeat.sessions = {fit, unfit};
    ASSERT_EQ(app::ExportToArshinFile(JournalPath(), repeat).error, QString());
    EXPECT_EQ(Read(Path("repeat.xml")), written);

    // The sample in docs/ is this file; the PDFs in it depend on the fonts of the machine that drew them.
    if (std::getenv("TAVREL_WRITE_ARSHIN_SAMPLE") != nullptr) {
        QFile sample(QStringLiteral(TAVREL_ARSHIN_SAMPLE));
        ASSERT_TRUE(sample.open(QIODevice::WriteOnly) && sample.write(written) == written.size());
    }
    EXPECT_EQ(xml::SchemaErrors(TAVREL_ARSHIN_SAMPLE), "");
    EXPECT_EQ(WithoutProtocols(Read(QStringLiteral(TAVREL_ARSHIN_SAMPLE))), WithoutProtocols(written))
        << "docs/arshin/sample-export.xml is stale: run this test with TAVREL_WRITE_ARSHIN_SAMPLE=1";
}

struct RefusedCase {
    const char* name;
    void (*plant)(journal::Journal& journal, std::int64_t id);
    verify::SessionRecord (*record)();
    bool finished;
    const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class ExportRefused : public LabExport, public testing::WithParamInterface<RefusedCase> {};

// One session that cannot be exported stops the whole file: it is named with the reason, nothing is written and
// no session is marked.
TEST_P(ExportRefused, SessionNamedWithItsReasonAndNothingWritten) {
    const std::int64_t good = Session("1234", "2026-12-10", FitRecord(), true);
    const std::int64_t bad = Session("5678", "2026-12-11", GetParam().record(), false, GetParam().finished);
    if (GetParam().plant != nullptr) {
        GetParam().plant(*Journal, bad);
    }
    app::ArshinRequest request = Request("export.xml", true);
    request.sessions = {good, bad};
    const app::ArshinOutcome outcome = app::ExportToArshinFile(JournalPath(), request);
    EXPECT_THAT(outcome.error.toStdString(), HasSubstr("Выгрузка не записана"));
    EXPECT_THAT(outcome.error.toStdString(), HasSubstr("5678"));
    EXPECT_THAT(outcome.error.toStdString(), HasSubstr(GetParam().message));
    EXPECT_THAT(outcome.error.toStdString(), testing::Not(HasSubstr("1234")));
    EXPECT_TRUE(outcome.exported.empty());
    EXPECT_FALSE(QFile::exists(Path("export.xml")));
    EXPECT_TRUE(Stored(good).exports.empty());
    EXPECT_TRUE(Stored(bad).exports.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportRefused,
    testing::Values(RefusedCase{"MissingOwner", nullptr,
                                [] {
                                    verify::SessionRecord r = UnfitRecord();
                                    r.owner.clear();
                                    return r;
                                },
                                true, "Владелец"},
                    RefusedCase{"MissingPressure", nullptr,
                                [] {
                                    verify::SessionRecord r = UnfitRecord();
                                    r.conditions.pressure.reset();
                                    return r;
                                },
                                true, "Давление"},
                    RefusedCase{"NoLabRecord", nullptr, [] { return verify::SessionRecord{}; }, true,
                                "нет записи лаборатории"},
                    RefusedCase{"Unfinished", nullptr, UnfitRecord, false, "не завершён"},
                    // A protocol issued with other bytes than the one drawn now cannot be embedded as that protocol.
                    RefusedCase{"IssuedProtocolDiffers",
                                [](journal::Journal& journal, std::int64_t id) {
                                    ASSERT_TRUE(journal.IssueProtocol(id, 2026).ok());
                                    ASSERT_TRUE(journal.RecordProtocolDigest(id, std::string(64, 'a')).ok());
                                },
                                UnfitRecord, true, "отличается от выданного"}),
    [](const testing::TestParamInfo<RefusedCase>& c) { return std::string(c.param.name); });

}  // namespace
