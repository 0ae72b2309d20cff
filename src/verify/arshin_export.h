#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "verify/arithmetic.h"
#include "verify/lab_record.h"
#include "verify/reference_standard.h"

// The export of verification results to the Federal information fund (ФГИС «Аршин»): an XML «заявка»
// with one <result> per session, as described in docs/arshin.md and its schema docs/arshin/verification-import.xsd.
namespace tavrel::verify {

inline constexpr const char* kArshinNamespace = "urn://fgis-arshin.gost.ru/module-verifications/import/2020-06-19";

// The issued protocol embedded in the result.
struct EmbeddedProtocol {
    std::string filename;  // 1–128 characters
    std::string pdf;       // the file's bytes
};

// Everything one result is made from: the session as the journal keeps it.
struct ExportSource {
    std::string serial;       // the instrument's serial number
    std::string production;   // "07.2021": the year of manufacture is taken from it
    std::string firmware;     // the version read from the instrument
    std::string metrologist;  // who verified (the session's operator)
    SessionRecord record;
    std::vector<ReferenceStandard> standards;  // as the session used them
    Verdict points = Verdict::None;            // the points' overall verdict
    std::string protocolNumber;                // empty: none issued
    std::optional<EmbeddedProtocol> protocol;
};

// One <result>, every text as it is written.
struct ArshinResult {
    std::string typeNumber;       // miInfo/singleMI/mitypeNumber
    std::string serial;           // …/manufactureNum
    std::string manufactureYear;  // …/manufactureYear
    std::string modification;     // …/modification
    std::string signCipher;
    std::string owner;                     // miOwner
    std::string vrfDate;                   // "YYYY-MM-DD"
    std::optional<std::string> validDate;  // absent when not applicable
    int type = 0;                          // 1 первичная, 2 периодическая
    bool applicable = false;               // <applicable> or <inapplicable>
    std::string stickerNum;                // applicable: optional, 11 digits
    bool signPass = false;
    bool signMi = false;
    std::string reasons;  // inapplicable
    std::string docTitle;
    std::string metrologist;
    std::vector<std::string> etalons;                              // means/mieta/number
    std::vector<std::pair<std::string, std::string>> instruments;  // means/mis/mi: typeNum, manufactureNum
    std::string temperature, pressure, humidity, other;            // conditions; `other` optional
    std::string additionalInfo;                                    // optional
    std::optional<EmbeddedProtocol> protocol;
    bool operator==(const ArshinResult&) const = default;
};

// The result of one session, or every reason it cannot be exported (Russian, each naming its field).
struct ArshinBuild {
    std::optional<ArshinResult> result;
    std::vector<std::string> problems;
};
ArshinBuild BuildArshinResult(const ExportSource& source);

// Every facet the result breaks, one Russian sentence each; empty when the schema accepts it.
std::vector<std::string> CheckArshinResult(const ArshinResult& result);

// The «заявка» as UTF-8 text. Writes what it is given: check each result first.
std::string ArshinXml(const std::vector<ArshinResult>& results);

// All sessions in one file, or none: the problems of every session that cannot be exported, each line
// prefixed with the instrument's serial number and the protocol number.
struct ArshinExport {
    std::string xml;  // empty when there are problems
    std::vector<std::string> problems;
};
ArshinExport ExportToArshin(const std::vector<ExportSource>& sessions);

}  // namespace tavrel::verify
