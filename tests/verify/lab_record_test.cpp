/*
 * Tests the verification-record rules: the validity-term date arithmetic, field checks on lab
 * settings, session records and reference standards, their JSON round trips, and how stage results
 * and the measured-point verdict combine into a conclusion. Most checks start from a valid fixture
 * (CompleteSettings, FullRecord, Calibrator) and spoil one field, so each case expects exactly the
 * one message that field produces. Messages are compared as whole strings, so their wording and
 * their order are part of what is tested.
 */
#include "verify/lab_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "verify/reference_standard.h"

namespace tavrel::verify {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// Shorthand for a known-good ISO literal; every caller here passes a real day.
CivilDate Day(const char* iso) {
    return ParseIsoDate(iso).value();
}

// Start day, interval in months, and the expected last valid day in ISO form.
struct ValidityCase {
    const char* date;
    int months;
    const char* until;
};

class Validity : public testing::TestWithParam<ValidityCase> {};

// The end is the day before the same calendar day `months` later: 2026-12-10 plus 12 reaches
// 2027-12-10, so it is valid through 2027-12-09. When that day doesn't exist, the end is the
// target month's last day. For example, 2024-01-30 plus 1 finds no 30 February and ends
// 2024-02-29, while 2024-01-29 reaches a real 29 February and ends the day before.
TEST_P(Validity, IsTheDayBeforeTheSameDayAfterTheInterval) {
    EXPECT_EQ(IsoText(ValidityEnd(Day(GetParam().date), GetParam().months)), GetParam().until);
}

// 2024 and 2000 are leap years and 2100 is not, since it is divisible by 100 but not 400.
// 2023-03-01 plus 12 ends 2024-02-29, the day before 1 March 2024. 2024-02-29 plus 12 clamps to
// 2025-02-28, while plus 48 hits a real 2028-02-29 and so ends 2028-02-28. 240 is the longest
// interval LabSettingsProblems accepts.
INSTANTIATE_TEST_SUITE_P(
    Cases, Validity,
    testing::Values(ValidityCase{"2026-12-10", 12, "2027-12-09"}, ValidityCase{"2026-01-01", 12, "2026-12-31"},
                    ValidityCase{"2026-12-01", 1, "2026-12-31"}, ValidityCase{"2026-11-15", 2, "2027-01-14"},
                    ValidityCase{"2026-06-15", 240, "2046-06-14"},
                    // No such day in the last month: the term runs to that month's last day.
                    ValidityCase{"2026-01-31", 1, "2026-02-28"}, ValidityCase{"2026-03-31", 1, "2026-04-30"},
                    ValidityCase{"2026-01-29", 1, "2026-02-28"}, ValidityCase{"2026-01-28", 1, "2026-02-27"},
                    // Leap years, the century rule included.
                    ValidityCase{"2024-01-31", 1, "2024-02-29"}, ValidityCase{"2024-01-30", 1, "2024-02-29"},
                    ValidityCase{"2024-01-29", 1, "2024-02-28"}, ValidityCase{"2024-02-29", 12, "2025-02-28"},
                    ValidityCase{"2024-02-29", 48, "2028-02-28"}, ValidityCase{"2023-03-01", 12, "2024-02-29"},
                    ValidityCase{"2025-03-01", 12, "2026-02-28"}, ValidityCase{"2100-01-31", 1, "2100-02-28"},
                    ValidityCase{"2000-01-31", 1, "2000-02-29"}));

// A time after a space is ignored, but a "T" separator, one-digit fields, other separators, a
// sign, and impossible days such as 31 April or 29 February 2026 are refused. RussianText writes
// DD.MM.YYYY with zero padding.
TEST(CivilDate, ParsesOnlyRealDays) {
    EXPECT_EQ(ParseIsoDate("2024-02-29"), (CivilDate{2024, 2, 29}));
    EXPECT_EQ(ParseIsoDate("2026-12-10 12:30:00"), (CivilDate{2026, 12, 10}));
    for (const char* bad : {"2026-02-29", "2026-13-01", "2026-00-10", "2026-04-31", "2026-1-01", "26-12-10",
                            "2026/12/10", "+026-12-10", "2026-12-1x", "", "2026-12-10T12:00"}) {
        EXPECT_FALSE(ParseIsoDate(bad)) << bad;
    }
    EXPECT_EQ(RussianText(CivilDate{2027, 2, 1}), "01.02.2027");
}

// Positional: the values fill LabSettings' members in declaration order, so reordering those
// members silently changes this fixture. Every field here passes LabSettingsProblems.
LabSettings CompleteSettings() {
    return {"АБВ", "ООО «Ордалит»", "12345-21", "Таврель-3", "МП 123-2021. Таврели. Методика поверки", 12};
}

// The owner is missing from the list because an empty owner is accepted (see NoDefaultOwner).
// ElementsAre checks order, so problems must come out in this field order.
TEST(LabSettings, EmptyNamesEveryMissingField) {
    const auto problems = LabSettingsProblems({});
    EXPECT_THAT(problems,
                ElementsAre("Поле «Условный шифр знака поверки»: не заполнено.",
                            "Поле «Номер типа в Госреестре»: не заполнено.", "Поле «Модификация»: не заполнено.",
                            "Поле «Методика поверки»: не заполнено.", "Поле «Межповерочный интервал»: не заполнено."));
    EXPECT_TRUE(LabSettingsProblems(CompleteSettings()).empty());
}

struct SettingsCase {
    const char* name;
    // A plain function pointer, which the captureless lambdas in the table convert to.
    void (*spoil)(LabSettings&);
    const char* message;  // empty: accepted
};

class Settings : public testing::TestWithParam<SettingsCase> {};

// `n` Cyrillic letters: twice as many bytes.
std::string Letters(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += "М";
    }
    return s;
}

TEST_P(Settings, EachFieldIsChecked) {
    LabSettings s = CompleteSettings();
    GetParam().spoil(s);
    const auto problems = LabSettingsProblems(s);
    if (std::string(GetParam().message).empty()) {
        // The streamed problems.front() is evaluated only when the expectation fails, that is when
        // problems is non-empty, so it never reads an empty vector.
        EXPECT_TRUE(problems.empty()) << problems.front();
    } else {
        EXPECT_THAT(problems, ElementsAre(GetParam().message));
    }
}

// The cipher must be one to three uppercase letters from А to Я. Ё lies outside that range and is
// refused, as are Latin, lowercase and four-letter ciphers. A string cut mid-character and a
// control character share one message. The interval bounds 1 and 240 are inclusive. The last
// argument names each case after `name`.
INSTANTIATE_TEST_SUITE_P(
    Cases, Settings,
    testing::Values(
        SettingsCase{"LatinCipher", [](LabSettings& s) { s.signCipher = "ABC"; },
                     "Поле «Условный шифр знака поверки»: от одной до трёх заглавных русских букв А–Я, а не «ABC»."},
        SettingsCase{"CipherWithYo", [](LabSettings& s) { s.signCipher = "ЁЖ"; },
                     "Поле «Условный шифр знака поверки»: от одной до трёх заглавных русских букв А–Я, а не «ЁЖ»."},
        SettingsCase{"LowerCaseCipher", [](LabSettings& s) { s.signCipher = "аб"; },
                     "Поле «Условный шифр знака поверки»: от одной до трёх заглавных русских букв А–Я, а не «аб»."},
        SettingsCase{"FourLetterCipher", [](LabSettings& s) { s.signCipher = "АБВГ"; },
                     "Поле «Условный шифр знака поверки»: от одной до трёх заглавных русских букв А–Я, а не «АБВГ»."},
        SettingsCase{"OneLetterCipher", [](LabSettings& s) { s.signCipher = "Я"; }, ""},
        SettingsCase{"NoDefaultOwner", [](LabSettings& s) { s.owner.clear(); }, ""},
        SettingsCase{"LongTypeNumber", [](LabSettings& s) { s.typeNumber = std::string(33, '1'); },
                     "Поле «Номер типа в Госреестре»: длиннее 32 символов (33)."},
        // Lengths are characters, not bytes: 128 Cyrillic letters are 256 bytes and fit.
        SettingsCase{"CyrillicProcedureAtTheLimit", [](LabSettings& s) { s.procedure = Letters(128); }, ""},
        SettingsCase{"CyrillicProcedureOverTheLimit", [](LabSettings& s) { s.procedure = Letters(129); },
                     "Поле «Методика поверки»: длиннее 128 символов (129)."},
        SettingsCase{"BrokenUtf8", [](LabSettings& s) { s.modification = "Таврель\xd0"; },
                     "Поле «Модификация»: недопустимые символы."},
        SettingsCase{"ControlCharacter", [](LabSettings& s) { s.modification = std::string("Т\x01"); },
                     "Поле «Модификация»: недопустимые символы."},
        SettingsCase{"ZeroInterval", [](LabSettings& s) { s.intervalMonths = 0; },
                     "Поле «Межповерочный интервал»: от 1 до 240 месяцев, а не 0."},
        SettingsCase{"LongInterval", [](LabSettings& s) { s.intervalMonths = 241; },
                     "Поле «Межповерочный интервал»: от 1 до 240 месяцев, а не 241."}),
    [](const auto& c) { return std::string(c.param.name); });

// A default-constructed LabSettings must survive too, so unset fields round-trip as unset. The
// error pointer may be null. Types are strict: "12" as a string is refused, and the message names
// the JSON key rather than the Russian label.
TEST(LabSettings, JsonRoundTripAndRefusals) {
    const LabSettings s = CompleteSettings();
    EXPECT_EQ(LabSettingsFromJson(LabSettingsToJson(s), nullptr), s);
    LabSettings empty;
    EXPECT_EQ(LabSettingsFromJson(LabSettingsToJson(empty), nullptr), empty);
    std::string error;
    EXPECT_FALSE(LabSettingsFromJson("[1]", &error));
    EXPECT_THAT(error, HasSubstr("не является объектом JSON"));
    EXPECT_FALSE(LabSettingsFromJson(R"({"intervalMonths": "12"})", &error));
    EXPECT_EQ(error, "Поле «intervalMonths»: неверное значение.");
}

// SessionRecordProblems accepts this record as it stands, since each RecordFields case expects
// only its own message, even with a failed testing stage and signPass set. Its date with the
// 12-month interval gives 2027-12-09 in ValidUntil.
SessionRecord FullRecord() {
    SessionRecord r;
    r.lab = CompleteSettings();
    r.kind = VerificationKind::Primary;
    r.owner = "АО «Газ»";
    r.date = "2026-12-10";
    r.conditions = {21.5, 100.2, 45};
    r.otherConditions = "напряжение сети 220 В";
    r.inspection = StageResult::Passed;
    r.testing = StageResult::Failed;
    r.software = StageResult::Passed;
    r.firmwareExpected = "01.05";
    r.stickerNumber = "12345678901";
    r.signPass = true;
    r.reasons = "Не проходит опробование";
    r.additionalInfo = "после ремонта";
    return r;
}

// A nested field error names its own key ("signCipher"), not a path through "lab". Text that is
// not JSON is refused as well.
TEST(SessionRecord, JsonRoundTripAndRefusals) {
    const SessionRecord r = FullRecord();
    EXPECT_EQ(SessionRecordFromJson(SessionRecordToJson(r), nullptr), r);
    EXPECT_EQ(SessionRecordFromJson(SessionRecordToJson({}), nullptr), SessionRecord{});
    std::string error;
    EXPECT_FALSE(SessionRecordFromJson(R"({"testing": "maybe"})", &error));
    EXPECT_EQ(error, "Поле «testing»: неверное значение.");
    EXPECT_FALSE(SessionRecordFromJson(R"({"lab": {"signCipher": 5}})", &error));
    EXPECT_EQ(error, "Поле «signCipher»: неверное значение.");
    EXPECT_FALSE(SessionRecordFromJson("not json", &error));
}

// What the engineer enters for a session: each field named as the export names it, missing ones told apart.
struct RecordCase {
    const char* name;
    void (*spoil)(SessionRecord&);
    const char* message;  // empty: accepted
};

class RecordFields : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordFields, EachFieldIsChecked) {
    SessionRecord r = FullRecord();
    GetParam().spoil(r);
    const auto problems = SessionRecordProblems(r);
    if (std::string(GetParam().message).empty()) {
        EXPECT_TRUE(problems.empty()) << problems.front();
    } else {
        EXPECT_THAT(problems, ElementsAre(GetParam().message));
    }
}

// Pressure must lie in 50–150 and humidity in 0–100, and a temperature of 60 is accepted. A date
// with a time is refused here although ParseIsoDate accepts one, so the record check is stricter.
// The sticker is either empty or exactly 11 digits. Reasons are optional but capped at 1024
// characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordFields,
    testing::Values(RecordCase{"NoKind", [](SessionRecord& r) { r.kind.reset(); }, "Поле «Вид поверки»: не заполнено."},
                    RecordCase{"NoOwner", [](SessionRecord& r) { r.owner.clear(); }, "Поле «Владелец»: не заполнено."},
                    RecordCase{"DateNotADay", [](SessionRecord& r) { r.date = "2026-02-30"; },
                               "Поле «Дата поверки»: дата ГГГГ-ММ-ДД, а не «2026-02-30»."},
                    RecordCase{"DateWithTime", [](SessionRecord& r) { r.date = "2026-12-10 12:00"; },
                               "Поле «Дата поверки»: дата ГГГГ-ММ-ДД, а не «2026-12-10 12:00»."},
                    RecordCase{"NoPressure", [](SessionRecord& r) { r.conditions.pressure.reset(); },
                               "Поле «Давление»: не заполнено."},
                    RecordCase{"PressureInMillimetres", [](SessionRecord& r) { r.conditions.pressure = 750; },
                               "Поле «Давление»: от 50 до 150, а не 750."},
                    RecordCase{"HumidityOverAHundred", [](SessionRecord& r) { r.conditions.humidity = 101; },
                               "Поле «Влажность»: от 0 до 100, а не 101."},
                    RecordCase{"TemperatureAtTheBound", [](SessionRecord& r) { r.conditions.temperature = 60; }, ""},
                    RecordCase{"TenDigitSticker", [](SessionRecord& r) { r.stickerNumber = "1234567890"; },
                               "Поле «Номер наклейки»: ровно 11 цифр, а не «1234567890»."},
                    RecordCase{"NoSticker", [](SessionRecord& r) { r.stickerNumber.clear(); }, ""},
                    RecordCase{"NoReasons", [](SessionRecord& r) { r.reasons.clear(); }, ""},
                    RecordCase{"LongReasons", [](SessionRecord& r) { r.reasons = std::string(1025, 'x'); },
                               "Поле «Причины непригодности»: длиннее 1024 символов (1025)."},
                    RecordCase{"BrokenAdditionalInfo", [](SessionRecord& r) { r.additionalInfo = "\x01"; },
                               "Поле «Дополнительные сведения»: недопустимые символы."}),
    [](const auto& c) { return std::string(c.param.name); });

// One row of the stage table: the engineer's three marks, the planned and read firmware versions,
// the verdict over measured points, and the expected software result and conclusion.
struct StageCase {
    const char* name;
    StageResult inspection, testing, software;
    const char* expected;  // the plan's firmware version
    const char* read;
    Verdict points;
    // The software stage as EvaluateStages returns it, which may differ from the engineer's mark.
    StageResult softwareResult;
    Conclusion conclusion;
};

class StagesTable : public testing::TestWithParam<StageCase> {};

TEST_P(StagesTable, SoftwareComparedAndConclusionDrawn) {
    const auto& c = GetParam();
    SessionRecord r;
    r.inspection = c.inspection;
    r.testing = c.testing;
    r.software = c.software;
    r.firmwareExpected = c.expected;
    const Stages s = EvaluateStages(r, c.read, c.points);
    EXPECT_EQ(s.software, c.softwareResult);
    EXPECT_EQ(Conclude(s), c.conclusion);
    // Default reasons exist exactly when the conclusion is Unfit.
    EXPECT_EQ(DefaultReasons(s).empty(), c.conclusion != Conclusion::Unfit);
}

// Short names keep each table row on one line.
constexpr auto P = StageResult::Passed;
constexpr auto F = StageResult::Failed;
constexpr auto N = StageResult::NotDone;

// With a planned version, the software stage is the comparison with the version read, whatever was
// marked (AllPass is marked N yet passes), and a mismatch or an empty read fails it. Without one,
// the engineer's mark stands. Any failed stage or a Fail verdict gives Unfit, even with no points
// yet. Otherwise a NotDone stage or no verdict gives Undecided, and only all passes with a Pass
// verdict give Fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, StagesTable,
    testing::Values(StageCase{"AllPass", P, P, N, "01.05", "01.05", Verdict::Pass, P, Conclusion::Fit},
                    StageCase{"OtherFirmware", P, P, P, "01.05", "01.06", Verdict::Pass, F, Conclusion::Unfit},
                    StageCase{"FirmwareNotRead", P, P, P, "01.05", "", Verdict::Pass, F, Conclusion::Unfit},
                    StageCase{"NoVersionInPlanUsesTheMark", P, P, P, "", "01.06", Verdict::Pass, P, Conclusion::Fit},
                    StageCase{"NoVersionNoMark", P, P, N, "", "01.06", Verdict::Pass, N, Conclusion::Undecided},
                    StageCase{"PointsFailed", P, P, P, "", "1", Verdict::Fail, P, Conclusion::Unfit},
                    StageCase{"PointsWithoutVerdict", P, P, P, "", "1", Verdict::None, P, Conclusion::Undecided},
                    StageCase{"InspectionNotDone", N, P, P, "", "1", Verdict::Pass, P, Conclusion::Undecided},
                    StageCase{"TestingFailedBeforeAnyPoint", P, F, P, "", "1", Verdict::None, P, Conclusion::Unfit}),
    [](const auto& c) { return std::string(c.param.name); });

// StageRows takes the version read second and the planned one third, as the software row's text
// shows. Reasons list only the failed stages, in row order.
TEST(Stages, RowsAndReasonsNameTheStages) {
    const Stages s{P, F, F, P};
    const auto rows = StageRows(s, "01.06", "01.05");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"Внешний осмотр", "соответствует"}));
    EXPECT_EQ(rows[2].second, "не соответствует; версия ПО 01.06, по плану 01.05");
    EXPECT_EQ(DefaultReasons(s), "Не соответствует по этапам: Опробование; Подтверждение соответствия ПО.");
}

// FullRecord's 2026-12-10 with its 12-month interval ends 2027-12-09. There is no term without a
// Fit conclusion, without an interval, or with a date that isn't ISO; a DD.MM.YYYY date is not
// parsed.
TEST(ValidUntil, OnlyForAFitResultWithAnInterval) {
    SessionRecord r = FullRecord();
    EXPECT_EQ(ValidUntil(r, Conclusion::Fit), Day("2027-12-09"));
    EXPECT_FALSE(ValidUntil(r, Conclusion::Unfit));
    EXPECT_FALSE(ValidUntil(r, Conclusion::Undecided));
    r.lab.intervalMonths.reset();
    EXPECT_FALSE(ValidUntil(r, Conclusion::Fit));
    r = FullRecord();
    r.date = "10.12.2026";
    EXPECT_FALSE(ValidUntil(r, Conclusion::Fit));
}

// Positional like CompleteSettings: a registered standard with an empty type number, valid until
// `until`.
ReferenceStandard Calibrator(const char* until) {
    return {ReferenceStandard::Kind::Standard,
            "Калибратор Fluke 5522A",
            "1234567",
            "3.1.ZZZ.0001.2020",
            "",
            "С-ВЯ/01-02-2026/123",
            until};
}

// A certificate ending today still allows the session, and the day after expiry is refused, naming
// the standard and its date in DD.MM.YYYY. Only the expired standard in a list is named. An empty
// list and an empty expiry are refused too.
TEST(Standards, AnExpiredOneRefusesTheSessionWithItsDate) {
    const CivilDate today = Day("2026-12-10");
    EXPECT_EQ(StandardsRefusal({Calibrator("2026-12-10")}, today), "");
    ReferenceStandard meter{
        ReferenceStandard::Kind::Instrument, "Мультиметр 34465A", "MY123", "", "61000-15", "С-1/2026", "2026-12-09"};
    EXPECT_EQ(StandardsRefusal({Calibrator("2027-02-01"), meter}, today),
              "Срок действия свидетельства эталона «Мультиметр 34465A», зав. № MY123 истёк 09.12.2026: поверку с "
              "ним начать нельзя.");
    EXPECT_THAT(StandardsRefusal({}, today), HasSubstr("Не выбран ни один эталон"));
    EXPECT_THAT(StandardsRefusal({Calibrator("")}, today), HasSubstr("не указан срок действия"));
}

// Problems come in field order, so the registration length comes before the expiry, which fails
// because 31 February is not a day. An instrument needs the type number the fixture leaves empty.
// The text leaves out the empty type number and writes the expiry as DD.MM.YYYY.
TEST(Standards, RegisteredOnesNeedTheirNumberInstrumentsTheirType) {
    EXPECT_TRUE(StandardProblems(Calibrator("2027-02-01")).empty());
    ReferenceStandard s = Calibrator("2027-02-31");
    s.registration = std::string(33, '7');
    EXPECT_THAT(StandardProblems(s), ElementsAre("Поле «Регистрационный номер эталона»: длиннее 32 символов (33).",
                                                 "Поле «Действует до»: дата не распознана."));
    s = Calibrator("2027-02-01");
    s.kind = ReferenceStandard::Kind::Instrument;
    EXPECT_THAT(StandardProblems(s), ElementsAre("Поле «Номер типа средства измерений»: не заполнено."));
    EXPECT_EQ(StandardText(Calibrator("2027-02-01")),
              "Калибратор Fluke 5522A, зав. № 1234567, рег. № 3.1.ZZZ.0001.2020, свидетельство № "
              "С-ВЯ/01-02-2026/123, действительно до 01.02.2027");
}

// A record with missing fields is refused with one generic message, not a per-field one.
TEST(Standards, JsonRoundTrip) {
    ReferenceStandard meter{
        ReferenceStandard::Kind::Instrument, "Мультиметр", "MY1", "", "61000-15", "С-1", "2027-01-01"};
    for (const auto& s : {Calibrator("2027-02-01"), meter}) {
        EXPECT_EQ(StandardFromJson(StandardToJson(s), nullptr), s);
    }
    std::string error;
    EXPECT_FALSE(StandardFromJson(R"({"kind": "standard", "type": "x"})", &error));
    EXPECT_EQ(error, "Запись эталона повреждена.");
}

}  // namespace
}  // namespace tavrel::verify
