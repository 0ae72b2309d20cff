#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "verify/civil_date.h"

namespace tavrel::verify {

// One of the lab's standards: the calibrator or another measuring instrument used in verification.
struct ReferenceStandard {
    enum class Kind : std::uint8_t {
        Standard,    // registered in the Federal fund as a standard: known by its registration number
        Instrument,  // a measuring instrument used in verification: known by its type number and serial
    };
    Kind kind = Kind::Standard;
    std::string type;          // "Калибратор Fluke 5522A"
    std::string serial;        // заводской номер, 1–128
    std::string registration;  // Standard: registration number in the fund, 1–32
    std::string typeNumber;    // Instrument: its type's number in the Federal register, 1–32
    std::string certificate;   // number of its own verification certificate
    std::string validUntil;    // last day its certificate is valid, "YYYY-MM-DD"
    bool operator==(const ReferenceStandard&) const = default;
};

// One Russian sentence per missing or malformed field; empty when the entry can be registered.
std::vector<std::string> StandardProblems(const ReferenceStandard& standard);
// "Калибратор Fluke 5522A, зав. № 123, рег. № 3.1.ААА.0001.2020, свидетельство № С-1/2026, до 01.02.2027".
std::string StandardText(const ReferenceStandard& standard);

// Why a session on `day` cannot start with these standards (none chosen, or one expired: the message
// names it and its date); empty when it can.
std::string StandardsRefusal(const std::vector<ReferenceStandard>& standards, const CivilDate& day);

std::string StandardToJson(const ReferenceStandard& standard);
std::optional<ReferenceStandard> StandardFromJson(std::string_view json, std::string* error);

}  // namespace tavrel::verify
