/*
 * Parses, prints and shifts calendar days. ParseIsoDate checks the text's shape, then each field
 * through Digits and DaysInMonth. IsoText and RussianText zero-pad the fields back out.
 * ValidityEnd moves a date by whole months and steps back one day with PreviousDay, or clamps to
 * the month's last day when that month has no such day.
 */
#include "verify/civil_date.h"

#include <charconv>

namespace tavrel::verify {

namespace {

bool IsLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Digits only, exactly the span given.
std::optional<int> Digits(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars alone would accept a leading minus, so the explicit digit test rejects "-1". The
    // end test rejects trailing characters such as "1a".
    if (ec != std::errc() || end != text.data() + text.size() || text.find_first_not_of("0123456789") != text.npos) {
        return std::nullopt;
    }
    return value;
}

CivilDate PreviousDay(CivilDate d) {
    if (d.day > 1) {
        --d.day;
    } else if (d.month > 1) {
        --d.month;
        d.day = DaysInMonth(d.year, d.month);
    } else {
        --d.year;
        d.month = 12;
        d.day = 31;
    }
    return d;
}

std::string Padded(int value, std::size_t width) {
    std::string text = std::to_string(value);
    return std::string(width > text.size() ? width - text.size() : 0, '0') + text;
}

}  // namespace

int DaysInMonth(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

std::optional<CivilDate> ParseIsoDate(std::string_view text) {
    // A timestamp such as "2026-12-10 14:30:00" is cut to its date part. Any other longer text
    // fails the length test below.
    if (text.size() > 10 && text[10] == ' ') {
        text = text.substr(0, 10);
    }
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const auto year = Digits(text.substr(0, 4));
    const auto month = Digits(text.substr(5, 2));
    const auto day = Digits(text.substr(8, 2));
    if (!year || !month || !day || *year < 1 || *month < 1 || *month > 12 || *day < 1 ||
        *day > DaysInMonth(*year, *month)) {
        return std::nullopt;
    }
    return CivilDate{*year, *month, *day};
}

std::string IsoText(const CivilDate& d) {
    return Padded(d.year, 4) + "-" + Padded(d.month, 2) + "-" + Padded(d.day, 2);
}

std::string RussianText(const CivilDate& d) {
    return Padded(d.day, 2) + "." + Padded(d.month, 2) + "." + Padded(d.year, 4);
}

CivilDate ValidityEnd(const CivilDate& date, int months) {
    // Counting months from year 0 lets one division carry across years. For example, 2025-11-30
    // plus 3 months gives index 2025*12+10+3 = 24313, which is year 2026, month 2.
    const int index = date.year * 12 + (date.month - 1) + months;
    CivilDate same{index / 12, index % 12 + 1, date.day};
    const int last = DaysInMonth(same.year, same.month);
    // A short target month has no same day to step back from, so its last day is the end itself:
    // 30 November 2025 plus 3 months ends on 28 February 2026.
    if (same.day > last) {
        same.day = last;
        return same;
    }
    // Otherwise validity ends the day before the same day, so 10 December 2025 plus 12 months ends
    // on 9 December 2026.
    return PreviousDay(same);
}

}  // namespace tavrel::verify
