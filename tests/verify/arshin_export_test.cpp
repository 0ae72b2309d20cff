/*
 * Checks the export of verification sessions to the XML that xmllint validates against the
 * project's schema, and the lab protocol built from the same record. BuildArshinResult turns one
 * ExportSource into an ArshinResult or a list of problems, CheckArshinResult judges a result that
 * already exists, ArshinXml writes results, and ExportToArshin does a whole batch and refuses it
 * if any session fails. FitSession is the clean baseline; each parameterized case changes or
 * spoils one thing in it and names the outcome or message expected. The Xml fixture writes each
 * text to a numbered file in a temporary directory so xmllint can validate it and read single
 * elements back by XPath.
 */
#include "verify/arshin_export.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "arshin_xmllint.h"
#include "temp_dir.h"
#include "verify/digest.h"
#include "verify/lab_protocol.h"

namespace tavrel::verify {
namespace {

using testing::HasSubstr;

// A session as a lab would export it: fit, one registered standard and one measuring instrument.
ExportSource FitSession() {
    // A fit periodic session dated 2026-12-10 with a 12-month interval, so the result runs to
    // 2027-12-09; the production "07.2021" gives the year 2021.
    ExportSource s;
    s.serial = "1234";
    s.production = "07.2021";
    s.firmware = "01.05";
    s.metrologist = "Иванов И. И.";
    SessionRecord& r = s.record;
    r.lab = {"АБВ", "ООО «Ордалит»", "12345-21", "Таврель-3", "МП 123-2021. Таврели. Методика поверки", 12};
    r.kind = VerificationKind::Periodic;
    r.owner = "АО «Газ»";
    r.date = "2026-12-10";
    r.conditions = {21.5, 100.2, 45};
    r.inspection = StageResult::Passed;
    r.testing = StageResult::Passed;
    r.firmwareExpected = "01.05";
    r.stickerNumber = "12345678901";
    r.signPass = true;
    // The first entry goes out as an etalon by its registration number, the second as a measuring
    // instrument by its type number and serial.
    s.standards = {
        {ReferenceStandard::Kind::Standard, "Калибратор Fluke 5522A", "1234567", "3.1.ZZZ.0001.2020", "",
         "С-ВЯ/01-02-2026/123", "2027-02-01"},
        {ReferenceStandard::Kind::Instrument, "Мультиметр 34465A", "MY123", "", "61000-15", "С-1/2026", "2027-03-01"}};
    s.points = Verdict::Pass;
    s.protocolNumber = "2026-0007";
    return s;
}

// Fails on the points with reasons given, and embeds a PDF so the protocol element and its checks
// have something to work on.
ExportSource UnfitSession() {
    ExportSource s = FitSession();
    s.serial = "5678";
    s.points = Verdict::Fail;
    s.record.reasons = "Погрешность на канале 2 превышает допускаемую";
    s.protocolNumber = "2026-0008";
    // The explicit length keeps all fifteen bytes, raw ones above 0x7F included, which the base64
    // check below reads back.
    s.protocol = EmbeddedProtocol{"Протокол 2026-0008.pdf", std::string("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n", 15)};
    return s;
}

ArshinResult Built(const ExportSource& s) {
    ArshinBuild b = BuildArshinResult(s);
    // The problem list is streamed only when the expectation fails, so front() is read only when
    // the list has an element; the empty result lets later checks run after a failure.
    EXPECT_TRUE(b.problems.empty()) << b.problems.front();
    return b.result.value_or(ArshinResult{});
}

class Xml : public testing::Test {
  protected:
    std::string Write(const std::string& xml) {
        // Numbering keeps each write in a test in its own file, so a read never meets the text of
        // an earlier write.
        const std::string path = dir_.path() + "/export-" + std::to_string(++files_) + ".xml";
        std::ofstream(path, std::ios::binary) << xml;
        return path;
    }
    // xmllint's verdict on the text against the project's schema: empty when it validates.
    std::string SchemaErrors(const std::string& xml) { return testing_xml::SchemaErrors(Write(xml)); }
    // The text of the n-th element of this name, read back by xmllint.
    static std::string Read(const std::string& file, const std::string& element, int n = 1) {
        // local-name() matches elements whatever namespace the root declares; n counts matches
        // from 1 in document order.
        return testing_xml::XPathText(file, "(//*[local-name()='" + element + "'])[" + std::to_string(n) + "]");
    }

    testing_files::TempDir dir_{"tavrel-arshin"};
    int files_ = 0;
};

TEST_F(Xml, FitSessionValidatesAndReadsBackFieldByField) {
    const ArshinResult r = Built(FitSession());
    const std::string xml = ArshinXml({r});
    ASSERT_EQ(SchemaErrors(xml), "");
    const std::string file = Write(xml);
    // Each pair is an element and the text it must hold; validDate is one day short of a year on,
    // and type 2 is periodic.
    const std::pair<const char*, const char*> fields[] = {
        {"mitypeNumber", "12345-21"},
        {"manufactureNum", "1234"},
        {"manufactureYear", "2021"},
        {"modification", "Таврель-3"},
        {"signCipher", "АБВ"},
        {"miOwner", "АО «Газ»"},
        {"vrfDate", "2026-12-10"},
        {"validDate", "2027-12-09"},
        {"type", "2"},
        {"calibration", "false"},
        {"stickerNum", "12345678901"},
        {"signPass", "true"},
        {"signMi", "false"},
        {"docTitle", "МП 123-2021. Таврели. Методика поверки"},
        {"metrologist", "Иванов И. И."},
        {"number", "3.1.ZZZ.0001.2020"},
        {"typeNum", "61000-15"},
        {"temperature", "21.5 °C"},
        {"pressure", "100.2 кПа"},
        {"hymidity", "45 %"},
        {"additional_info", "Протокол поверки № 2026-0007."},
    };
    for (const auto& [element, value] : fields) {
        EXPECT_EQ(Read(file, element), value) << element;
    }
    // manufactureNum appears twice: the instrument's, then the measuring instrument's among the means.
    EXPECT_EQ(Read(file, "manufactureNum", 2), "MY123");
    // A fit session without a PDF reads back empty for both.
    EXPECT_EQ(Read(file, "inapplicable"), "");
    EXPECT_EQ(Read(file, "protocol"), "");
    // The declaration and the namespaced root must open the text exactly, each on its own line.
    EXPECT_THAT(xml, testing::StartsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<application xmlns=\"urn://"
                                         "fgis-arshin.gost.ru/module-verifications/import/2020-06-19\">\n"));
}

// The same record gives the same bytes, those of the file kept in tests/verify/data.
TEST_F(Xml, ReExportIsByteIdenticalAndIsTheKeptFile) {
    const auto first = ExportToArshin({FitSession(), UnfitSession()});
    ASSERT_TRUE(first.problems.empty()) << first.problems.front();
    // Building the same two sessions again must give the same text.
    EXPECT_EQ(ExportToArshin({FitSession(), UnfitSession()}).xml, first.xml);
    EXPECT_EQ(SchemaErrors(first.xml), "");
    // With the variable set, the kept file is rewritten from this run before it is read, so the
    // comparison then passes and the file is renewed.
    if (std::getenv("TAVREL_WRITE_ARSHIN_SAMPLE") != nullptr) {
        std::ofstream(TAVREL_ARSHIN_SAMPLE, std::ios::binary) << first.xml;
    }
    std::ifstream sample(TAVREL_ARSHIN_SAMPLE, std::ios::binary);
    std::stringstream text;
    text << sample.rdbuf();
    EXPECT_EQ(text.str(), first.xml) << "tests/verify/data/arshin-export.xml is stale: run this test with "
                                        "TAVREL_WRITE_ARSHIN_SAMPLE=1";
}

TEST_F(Xml, EmbeddedProtocolIsItsBase64AndTextsReadBackAsWritten) {
    ExportSource s = UnfitSession();
    // The owner holds quotes, an ampersand and angle brackets; the filename a tab and quotes
    // inside an attribute; the reasons CR LF and a tab. An XML reader turns a raw CR LF into LF
    // and a raw tab or newline in an attribute into a space, so reading them back unchanged shows
    // they were written as escapes.
    s.record.owner = R"(ООО "Рога & <Копыта>")";
    s.protocol->filename = "a&b\t\"1\".pdf";
    s.record.reasons = "Строка 1\r\n\tстрока 2";
    const std::string xml = ArshinXml({Built(s)});
    ASSERT_EQ(SchemaErrors(xml), "");
    const std::string file = Write(xml);
    EXPECT_EQ(Read(file, "miOwner"), s.record.owner);
    EXPECT_EQ(Read(file, "protocol"), Base64(s.protocol->pdf));
    EXPECT_EQ(Read(file, "reasons"), s.record.reasons);
    EXPECT_EQ(testing_xml::XPathText(file, "//*[local-name()='protocol']/@filename"), s.protocol->filename);
    EXPECT_THAT(xml, HasSubstr("mimetype=\"application/pdf\""));
}

// change edits a fit session; validDate is the expected date, empty for none; type is 1 for
// primary or 2 for periodic; sticker says whether stickerNum is written.
struct ApplicableCase {
    const char* name;
    void (*change)(ExportSource&);
    bool applicable;
    const char* validDate;  // empty: absent
    int type;
    bool sticker;
};

class Applicable : public Xml, public testing::WithParamInterface<ApplicableCase> {};

TEST_P(Applicable, ConclusionDecidesTheElements) {
    ExportSource s = FitSession();
    GetParam().change(s);
    const ArshinResult r = Built(s);
    EXPECT_EQ(r.applicable, GetParam().applicable);
    EXPECT_EQ(r.validDate.value_or(""), GetParam().validDate);
    EXPECT_EQ(r.type, GetParam().type);
    const std::string xml = ArshinXml({r});
    ASSERT_EQ(SchemaErrors(xml), "");
    // Exactly one of applicable and inapplicable is written, and validDate and stickerNum only
    // when the case expects them.
    EXPECT_EQ(xml.find("<applicable>") != std::string::npos, GetParam().applicable);
    EXPECT_EQ(xml.find("<inapplicable>") != std::string::npos, !GetParam().applicable);
    EXPECT_EQ(xml.find("<validDate>") != std::string::npos, *GetParam().validDate != '\0');
    EXPECT_EQ(xml.find("<stickerNum>") != std::string::npos, GetParam().sticker);
}

// A primary session with 24 months runs to 2028-12-09 as type 1 and, without a sticker, writes
// none. An unfit session writes neither date nor sticker though its record keeps the sticker
// number; firmware 01.04 against the planned 01.05 alone makes it unfit, and an unfit session
// needs no interval.
INSTANTIATE_TEST_SUITE_P(Cases, Applicable,
                         testing::Values(ApplicableCase{"Fit", [](ExportSource&) {}, true, "2027-12-09", 2, true},
                                         ApplicableCase{"FitPrimaryWithoutSticker",
                                                        [](ExportSource& s) {
                                                            s.record.kind = VerificationKind::Primary;
                                                            s.record.stickerNumber.clear();
                                                            s.record.lab.intervalMonths = 24;
                                                        },
                                                        true, "2028-12-09", 1, false},
                                         ApplicableCase{"UnfitByPoints",
                                                        [](ExportSource& s) {
                                                            s.points = Verdict::Fail;
                                                            s.record.reasons = "Погрешность превышает допускаемую";
                                                        },
                                                        false, "", 2, false},
                                         ApplicableCase{"UnfitByFirmware",
                                                        [](ExportSource& s) {
                                                            s.firmware = "01.04";
                                                            s.record.reasons = "Версия ПО не соответствует";
                                                        },
                                                        false, "", 2, false},
                                         ApplicableCase{"UnfitWithoutAnInterval",
                                                        [](ExportSource& s) {
                                                            s.record.inspection = StageResult::Failed;
                                                            s.record.lab.intervalMonths.reset();
                                                            s.record.reasons = "Трещина корпуса";
                                                        },
                                                        false, "", 2, false}),
                         [](const auto& c) { return std::string(c.param.name); });

// spoil breaks one rule of a clean result; message is the only problem CheckArshinResult may
// report; schemaRejects says whether the schema refuses the written text too.
struct FacetCase {
    const char* name;
    void (*spoil)(ArshinResult&);
    const char* message;
    bool schemaRejects;  // a few rules (blank texts, an empty file) are the tool's own
};

class Facet : public Xml, public testing::WithParamInterface<FacetCase> {};

// Each violation is refused with its message, and the schema refuses it too when written anyway.
TEST_P(Facet, ViolationIsNamedAndTheSchemaAgrees) {
    // Starting from the unfit session keeps its embedded protocol for the file-name cases; the
    // lines below turn it fit so that one spoil breaks exactly one rule.
    ArshinResult r = Built(UnfitSession());
    r.applicable = true;  // most cases start from a fit result
    r.validDate = "2027-12-09";
    r.stickerNum = "12345678901";
    r.reasons.clear();
    // A clean start makes the single message below come from the spoil alone.
    ASSERT_TRUE(CheckArshinResult(r).empty());
    GetParam().spoil(r);
    EXPECT_THAT(CheckArshinResult(r), testing::ElementsAre(GetParam().message));
    // Two cases pass the schema yet are refused here: an unfit result with a date, and an empty
    // PDF.
    EXPECT_EQ(SchemaErrors(ArshinXml({r})).empty(), !GetParam().schemaRejects);
}

// Each "ж" is two bytes in UTF-8, so Cyrillic(129) is 258 bytes; the messages count 129, so the
// limits count characters.
std::string Cyrillic(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += "ж";
    }
    return s;
}

// Each limit is hit one past it: 33 for 32, 129 for 128, 513 for 512, 1025 for 1024, and the
// protocol name is 125 letters plus ".pdf", 129 in all. "2026-02-30" fails as a day that does not
// exist, "Ё" lies outside А–Я, and a control character or bytes that are not UTF-8 count as
// characters not allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, Facet,
    testing::Values(
        FacetCase{"TypeNumberLong", [](ArshinResult& r) { r.typeNumber = std::string(33, '1'); },
                  "Поле «Номер типа в Госреестре»: длиннее 32 символов (33).", true},
        FacetCase{"TypeNumberEmpty", [](ArshinResult& r) { r.typeNumber.clear(); },
                  "Поле «Номер типа в Госреестре»: не заполнено.", true},
        FacetCase{"SerialLong", [](ArshinResult& r) { r.serial = Cyrillic(129); },
                  "Поле «Заводской номер»: длиннее 128 символов (129).", true},
        FacetCase{"YearShort", [](ArshinResult& r) { r.manufactureYear = "21"; },
                  "Поле «Год выпуска»: четыре цифры, а не «21».", true},
        FacetCase{"ModificationEmpty", [](ArshinResult& r) { r.modification.clear(); },
                  "Поле «Модификация»: не заполнено.", true},
        FacetCase{"CipherLatin", [](ArshinResult& r) { r.signCipher = "ABC"; },
                  "Поле «Условный шифр знака поверки»: от одной до трёх заглавных русских букв А–Я, а не «ABC».", true},
        FacetCase{"CipherYo", [](ArshinResult& r) { r.signCipher = "Ё"; },
                  "Поле «Условный шифр знака поверки»: от одной до трёх заглавных русских букв А–Я, а не «Ё».", true},
        FacetCase{"CipherFourLetters", [](ArshinResult& r) { r.signCipher = "АБВГ"; },
                  "Поле «Условный шифр знака поверки»: от одной до трёх заглавных русских букв А–Я, а не «АБВГ».",
                  true},
        FacetCase{"OwnerLong", [](ArshinResult& r) { r.owner = Cyrillic(513); },
                  "Поле «Владелец»: длиннее 512 символов (513).", true},
        FacetCase{"OwnerWithControlCharacter", [](ArshinResult& r) { r.owner = "ООО\x07"; },
                  "Поле «Владелец»: недопустимые символы.", true},
        FacetCase{"OwnerNotUtf8", [](ArshinResult& r) { r.owner = "\xc0\xaf"; },
                  "Поле «Владелец»: недопустимые символы.", true},
        FacetCase{"VrfDateNoDay", [](ArshinResult& r) { r.vrfDate = "2026-02-30"; },
                  "Поле «Дата поверки»: дата не распознана.", true},
        FacetCase{"ValidDateRussian", [](ArshinResult& r) { r.validDate = "09.12.2027"; },
                  "Поле «Действительна до»: дата не распознана.", true},
        FacetCase{"TypeThree", [](ArshinResult& r) { r.type = 3; },
                  "Поле «Вид поверки»: 1 (первичная) или 2 (периодическая).", true},
        FacetCase{"StickerTenDigits", [](ArshinResult& r) { r.stickerNum = "1234567890"; },
                  "Поле «Номер наклейки»: ровно 11 цифр, а не «1234567890».", true},
        FacetCase{"ReasonsMissing",
                  [](ArshinResult& r) {
                      r.applicable = false;
                      r.validDate.reset();
                  },
                  "Поле «Причины непригодности»: не заполнено.", true},
        FacetCase{"ReasonsLong",
                  [](ArshinResult& r) {
                      r.applicable = false;
                      r.validDate.reset();
                      r.reasons = Cyrillic(1025);
                  },
                  "Поле «Причины непригодности»: длиннее 1024 символов (1025).", true},
        FacetCase{"UnfitWithValidDate",
                  [](ArshinResult& r) {
                      r.applicable = false;
                      r.reasons = "брак";
                  },
                  "Поле «Действительна до»: у непригодного средства измерений срока действия нет.", false},
        FacetCase{"DocTitleLong", [](ArshinResult& r) { r.docTitle = Cyrillic(129); },
                  "Поле «Методика поверки»: длиннее 128 символов (129).", true},
        FacetCase{"MetrologistEmpty", [](ArshinResult& r) { r.metrologist.clear(); },
                  "Поле «Поверитель»: не заполнено.", true},
        FacetCase{"NoMeans",
                  [](ArshinResult& r) {
                      r.etalons.clear();
                      r.instruments.clear();
                  },
                  "Поле «Эталоны»: не выбран ни один эталон.", true},
        FacetCase{"EtalonNumberLong", [](ArshinResult& r) { r.etalons[0] = std::string(33, 'Z'); },
                  "Поле «Регистрационный номер эталона»: длиннее 32 символов (33).", true},
        FacetCase{"InstrumentTypeEmpty", [](ArshinResult& r) { r.instruments[0].first.clear(); },
                  "Поле «Номер типа средства измерений»: не заполнено.", true},
        FacetCase{"InstrumentSerialLong", [](ArshinResult& r) { r.instruments[0].second = Cyrillic(129); },
                  "Поле «Заводской номер эталона»: длиннее 128 символов (129).", true},
        FacetCase{"TemperatureEmpty", [](ArshinResult& r) { r.temperature.clear(); },
                  "Поле «Температура»: не заполнено.", true},
        FacetCase{"PressureEmpty", [](ArshinResult& r) { r.pressure.clear(); }, "Поле «Давление»: не заполнено.", true},
        FacetCase{"HumidityLong", [](ArshinResult& r) { r.humidity = Cyrillic(129); },
                  "Поле «Влажность»: длиннее 128 символов (129).", true},
        FacetCase{"OtherLong", [](ArshinResult& r) { r.other = Cyrillic(1025); },
                  "Поле «Прочие условия»: длиннее 1024 символов (1025).", true},
        FacetCase{"AdditionalLong", [](ArshinResult& r) { r.additionalInfo = Cyrillic(1025); },
                  "Поле «Дополнительные сведения»: длиннее 1024 символов (1025).", true},
        FacetCase{"ProtocolNameLong", [](ArshinResult& r) { r.protocol->filename = Cyrillic(125) + ".pdf"; },
                  "Поле «Имя файла протокола»: длиннее 128 символов (129).", true},
        FacetCase{"ProtocolNameEmpty", [](ArshinResult& r) { r.protocol->filename.clear(); },
                  "Поле «Имя файла протокола»: не заполнено.", true},
        FacetCase{"ProtocolEmpty", [](ArshinResult& r) { r.protocol->pdf.clear(); }, "Поле «Протокол»: файл пуст.",
                  false}),
    [](const auto& c) { return std::string(c.param.name); });

struct SourceCase {
    const char* name;
    void (*spoil)(ExportSource&);
    const char* message;
};

class Source : public testing::TestWithParam<SourceCase> {};

// A session that cannot be exported says why, and nothing is written for it.
TEST_P(Source, SessionThatCannotBeExportedSaysWhy) {
    ExportSource s = FitSession();
    GetParam().spoil(s);
    // A session that cannot be built has no result, and one such session leaves the whole batch
    // without text though the other is fit. Its problems carry the session's serial and protocol
    // number as a prefix, here 1234 and 2026-0007 from FitSession.
    const ArshinBuild b = BuildArshinResult(s);
    EXPECT_FALSE(b.result);
    EXPECT_THAT(b.problems, testing::Contains(GetParam().message));
    const ArshinExport e = ExportToArshin({FitSession(), s});
    EXPECT_EQ(e.xml, "");
    EXPECT_THAT(e.problems, testing::Contains(std::string("Зав. № 1234, протокол № 2026-0007: ") + GetParam().message));
}

// An owner of blanks alone counts as not filled; lab settings reset to {} report at least the
// cipher, since Contains does not require it to be the only problem. A stage or point set with no
// result yet names the unfinished stages instead of a conclusion.
INSTANTIATE_TEST_SUITE_P(
    Cases, Source,
    testing::Values(
        SourceCase{"NoKind", [](ExportSource& s) { s.record.kind.reset(); }, "Поле «Вид поверки»: не заполнено."},
        SourceCase{"NoDate", [](ExportSource& s) { s.record.date.clear(); }, "Поле «Дата поверки»: не заполнено."},
        SourceCase{"RussianDate", [](ExportSource& s) { s.record.date = "10.12.2026"; },
                   "Поле «Дата поверки»: дата не распознана."},
        SourceCase{"NoProductionYear", [](ExportSource& s) { s.production = "неизвестно"; },
                   "Поле «Год выпуска»: не распознан в дате выпуска «неизвестно»."},
        SourceCase{"InspectionNotDone", [](ExportSource& s) { s.record.inspection = StageResult::NotDone; },
                   "Заключение не вынесено: не выполнены этапы «Внешний осмотр»."},
        SourceCase{"PointsWithoutVerdict", [](ExportSource& s) { s.points = Verdict::None; },
                   "Заключение не вынесено: не выполнены этапы «Метрологические характеристики»."},
        SourceCase{"UnfitWithoutReasons", [](ExportSource& s) { s.points = Verdict::Fail; },
                   "Поле «Причины непригодности»: не заполнено."},
        SourceCase{"FitWithoutInterval", [](ExportSource& s) { s.record.lab.intervalMonths.reset(); },
                   "Поле «Межповерочный интервал»: не заполнено."},
        SourceCase{"NoPressure", [](ExportSource& s) { s.record.conditions.pressure.reset(); },
                   "Поле «Давление»: не заполнено."},
        SourceCase{"BlankOwner", [](ExportSource& s) { s.record.owner = "  \t"; }, "Поле «Владелец»: не заполнено."},
        SourceCase{"NoStandards", [](ExportSource& s) { s.standards.clear(); },
                   "Поле «Эталоны»: не выбран ни один эталон."},
        SourceCase{"LabSettingsNeverEntered", [](ExportSource& s) { s.record.lab = {}; },
                   "Поле «Условный шифр знака поверки»: не заполнено."},
        SourceCase{"NoVerifier", [](ExportSource& s) { s.metrologist.clear(); }, "Поле «Поверитель»: не заполнено."}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(LabProtocolContent, CarriesTheRecordTheExportIsMadeFrom) {
    const ExportSource s = FitSession();
    // The protocol restates the export's record: the date as 10.12.2026, the kind in words, one
    // row per standard through StandardText and the three conditions on one row.
    const LabProtocol p = BuildLabProtocol(s);
    EXPECT_EQ(p.title, "Протокол поверки № 2026-0007");
    using Row = std::pair<std::string, std::string>;
    EXPECT_THAT(p.fields,
                testing::ElementsAre(
                    Row{"Средство измерений", "Таврель, модификация Таврель-3"}, Row{"Номер в Госреестре", "12345-21"},
                    Row{"Заводской номер", "1234"}, Row{"Год выпуска", "2021"}, Row{"Владелец", "АО «Газ»"},
                    Row{"Методика поверки", "МП 123-2021. Таврели. Методика поверки"},
                    Row{"Вид поверки", "периодическая"}, Row{"Дата поверки", "10.12.2026"},
                    Row{"Эталон", StandardText(s.standards[0])}, Row{"Эталон", StandardText(s.standards[1])},
                    Row{"Условия поверки", "температура 21.5 °C, давление 100.2 кПа, влажность 45 %"}));
    // The firmware stage shows the reported and planned versions next to its result.
    EXPECT_THAT(p.stages, testing::ElementsAre(
                              Row{"Внешний осмотр", "соответствует"}, Row{"Опробование", "соответствует"},
                              Row{"Подтверждение соответствия ПО", "соответствует; версия ПО 01.05, по плану 01.05"},
                              Row{"Метрологические характеристики", "соответствует"}));
    EXPECT_THAT(p.signatures, testing::ElementsAre("Поверитель ____________ Иванов И. И."));
}

struct ConclusionCase {
    const char* name;
    void (*change)(ExportSource&);
    const char* conclusion;
};

class Conclusions : public testing::TestWithParam<ConclusionCase> {};

TEST_P(Conclusions, ProtocolSaysFitWithTheDateOrUnfitWithTheReasons) {
    ExportSource s = FitSession();
    GetParam().change(s);
    EXPECT_EQ(BuildLabProtocol(s).conclusion, GetParam().conclusion);
}

// One month from 2024-01-31 ends on 29.02.2024, the last day of the shorter month, while twelve
// months from 2026-12-10 end on 2027-12-09. With no reasons written, an unfit session cites its
// failing stages; an unfinished stage gives no conclusion at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, Conclusions,
    testing::Values(
        ConclusionCase{"Fit", [](ExportSource&) {},
                       "Средство измерений пригодно к применению. Результаты поверки действительны до 09.12.2027 "
                       "включительно."},
        ConclusionCase{"FitAtAMonthEnd",
                       [](ExportSource& s) {
                           s.record.date = "2024-01-31";
                           s.record.lab.intervalMonths = 1;
                       },
                       "Средство измерений пригодно к применению. Результаты поверки действительны до 29.02.2024 "
                       "включительно."},
        ConclusionCase{"UnfitWithReasons",
                       [](ExportSource& s) {
                           s.points = Verdict::Fail;
                           s.record.reasons = "Погрешность превышает допускаемую.";
                       },
                       "Средство измерений непригодно к применению. Причины: Погрешность превышает допускаемую."},
        ConclusionCase{"UnfitReasonsNotYetWritten", [](ExportSource& s) { s.firmware = "01.04"; },
                       "Средство измерений непригодно к применению. Причины: Не соответствует по этапам: "
                       "Подтверждение соответствия ПО."},
        ConclusionCase{"Undecided", [](ExportSource& s) { s.record.testing = StageResult::NotDone; },
                       "Заключение не вынесено: не выполнены этапы «Опробование»."}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(Export, NothingToExportIsAMessage) {
    // An empty batch is reported as a problem, not written as an empty document.
    const ArshinExport e = ExportToArshin({});
    EXPECT_EQ(e.xml, "");
    EXPECT_THAT(e.problems, testing::ElementsAre("Нет сессий для выгрузки."));
}

}  // namespace
}  // namespace tavrel::verify
