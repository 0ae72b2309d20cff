#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "verify/arithmetic.h"
#include "verify/civil_date.h"

// What a verification lab files about a session beyond the points: its own settings, the kind of
// verification, the owner, the conditions, the stages and the conclusion.
namespace tavrel::verify {

// Entered once by the lab and remembered; the tool invents none of these, so each is empty until entered.
struct LabSettings {
    std::string signCipher;    // условный шифр знака поверки: 1 to 3 capitals А..Я
    std::string owner;         // the owner a new session starts with
    std::string typeNumber;    // the instrument type's number in the Federal register, 1–32 characters
    std::string modification;  // 1–128
    std::string procedure;     // title of the verification procedure, 1–128
    std::optional<int> intervalMonths;
    bool operator==(const LabSettings&) const = default;
};

inline constexpr int kMaxIntervalMonths = 240;

// One Russian sentence per missing or malformed field; empty when the settings are complete.
std::vector<std::string> LabSettingsProblems(const LabSettings& settings);
std::string LabSettingsToJson(const LabSettings& settings);
// Empty optional and a Russian message in `error` when the text is no settings object.
std::optional<LabSettings> LabSettingsFromJson(std::string_view json, std::string* error);

enum class VerificationKind : std::uint8_t { Primary = 1, Periodic = 2 };  // the export's codes
enum class StageResult : std::uint8_t { NotDone, Passed, Failed };

struct Conditions {
    std::optional<double> temperature;  // °C
    std::optional<double> pressure;     // kPa
    std::optional<double> humidity;     // %
    bool operator==(const Conditions&) const = default;
};

// "21.5 °C", "100.2 кПа", "45 %"; empty when not entered.
std::string TemperatureText(const Conditions& conditions);
std::string PressureText(const Conditions& conditions);
std::string HumidityText(const Conditions& conditions);

// "2021" from the production date the instrument reports ("07.2021"); empty when it holds no year.
std::string YearOfProduction(const std::string& production);

// The session's own part of the record, written to the journal with it.
struct SessionRecord {
    LabSettings lab;  // as they were when the session started: a later change of the settings leaves it alone
    std::optional<VerificationKind> kind;
    std::string owner;
    std::string date;  // day of verification, "YYYY-MM-DD"
    Conditions conditions;
    std::string otherConditions;  // optional free text
    StageResult inspection = StageResult::NotDone;
    StageResult testing = StageResult::NotDone;
    StageResult software = StageResult::NotDone;  // the engineer's mark, used when the plan names no version
    std::string firmwareExpected;                 // the version the plan names; empty when it names none
    std::string stickerNumber;                    // optional, 11 digits
    bool signPass = false;                        // the mark is put in the passport
    bool signMi = false;                          // the mark is put on the instrument
    std::string reasons;                          // why it is unfit; required then
    std::string additionalInfo;                   // optional
    bool operator==(const SessionRecord&) const = default;
};

// One Russian sentence per field of the session's own part that is missing (those the export needs: "…: не
// заполнено.") or malformed, each naming the field as the export does. The reasons are not asked for here: they
// are needed only once the verdict is «не годен».
std::vector<std::string> SessionRecordProblems(const SessionRecord& record);

std::string SessionRecordToJson(const SessionRecord& record);
std::optional<SessionRecord> SessionRecordFromJson(std::string_view json, std::string* error);

struct Stages {
    StageResult inspection = StageResult::NotDone;
    StageResult testing = StageResult::NotDone;
    StageResult software = StageResult::NotDone;
    StageResult metrology = StageResult::NotDone;
    bool operator==(const Stages&) const = default;
};

// The software stage compares the version read with the plan's when the plan names one; the metrological
// characteristics follow the points' overall verdict.
Stages EvaluateStages(const SessionRecord& record, std::string_view firmwareRead, Verdict points);

enum class Conclusion : std::uint8_t { Undecided, Fit, Unfit };
// Unfit when any stage failed, fit when all passed, undecided otherwise.
Conclusion Conclude(const Stages& stages);

// Stage and result as the protocol shows them: {"Внешний осмотр", "соответствует"}, …
std::vector<std::pair<std::string, std::string>> StageRows(const Stages& stages, std::string_view firmwareRead,
                                                           std::string_view firmwareExpected);
// Names of the stages with this result, in the order of the protocol.
std::vector<std::string> StagesWith(const Stages& stages, StageResult result);
// "Заключение не вынесено: не выполнены этапы «Внешний осмотр», «Опробование»."
std::string UndecidedText(const Stages& stages);
// A starting text for the reasons of an unfit conclusion: the stages that failed.
std::string DefaultReasons(const Stages& stages);

// The last day the result is valid: none when unfit, without an interval or without a valid date.
std::optional<CivilDate> ValidUntil(const SessionRecord& record, Conclusion conclusion);

std::string KindText(VerificationKind kind);  // "первичная", "периодическая"

}  // namespace tavrel::verify
