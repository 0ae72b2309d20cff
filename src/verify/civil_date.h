#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel::verify {

// A day of the Gregorian calendar, without time or zone: verification dates and validity limits.
struct CivilDate {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..DaysInMonth
    auto operator<=>(const CivilDate&) const = default;
};

int DaysInMonth(int year, int month);
// "YYYY-MM-DD" (also the first ten characters of "YYYY-MM-DD HH:MM:SS"); empty when it is no real day.
std::optional<CivilDate> ParseIsoDate(std::string_view text);
std::string IsoText(const CivilDate& date);      // "2026-12-10"
std::string RussianText(const CivilDate& date);  // "10.12.2026"

// The last day of validity of a verification done on `date` with an interval of `months`: the day before the
// same day `months` later, or, when that month has no such day (31 January + 1 month), its last day.
CivilDate ValidityEnd(const CivilDate& date, int months);

}  // namespace tavrel::verify
