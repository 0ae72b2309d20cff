/*
 * Turns the stored instrument model into the Russian texts the windows show. Channel values are
 * read back through ChannelText and ChannelNumber, which format the stored double and reparse it
 * with the given decimal separator, so a missing key falls to the caller's default. Range and
 * reading texts then pick units and decimals from the instrument facts and the channel 3 shunt.
 * Memory texts derive free, allocated and percentage figures from the two counters, and battery
 * texts join the stored strings with their units.
 */
#include <cmath>
#include <limits>

#include "protocol/delphi_format.h"
#include "protocol/halvo.h"
#include "protocol/instrument_facts.h"
#include "protocol/tavrel.h"

namespace tavrel::protocol {
namespace {

// Shown when a value is not stored or matches no known case.
const char* const kWaiting = "Ожидание данных";
const char* const kOff = "Отключен";
const char* const kDash = "—";

std::string RangeText(const std::string& text) {
    return "Диапазон " + text + " В";
}

std::string SourcePowerName(TSourcePower v) {
    switch (v) {
        case TSourcePower::B:
            return "Блок питания";
        case TSourcePower::U:
            return "USB";
        case TSourcePower::A:
            return "Аккумулятор";
        default:
            return {};  // no name for an unknown source
    }
}

std::string AKBStateName(TAKBState v) {
    switch (v) {
        case TAKBState::C:
            return "Зарядка АКБ";
        case TAKBState::D:
            return "Разрядка АКБ";
        default:
            return {};
    }
}

// Trims only the two ends of the joined text; the line breaks inside it stay.
std::string TrimLines(const std::string& text) {
    return std::string(delphi::Trim(text));
}

// Saturating 64-bit subtraction: memory counts come from the instrument and may be anything.
std::int64_t SubSat(std::int64_t a, std::int64_t b) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // For example, a = max and b = -1 would pass the maximum, so max is returned instead of a
    // wrapped value.
    if (b < 0 && a > kMax + b) {
        return kMax;
    }
    if (b > 0 && a < kMin + b) {
        return kMin;
    }
    return a - b;
}

std::string MemoryText(std::int64_t bytes, bool isConvert, char sep) {
    if (isConvert) {
        // A negative count has no size; it is shown as 0 bytes.
        return THalvo::ConvertBytesToMeasure(bytes < 0 ? 0U : static_cast<std::uint64_t>(bytes), true, sep);
    }
    return delphi::FormatInt(bytes);
}

// free * 100 / total with total 0 counting as 1; false when the result does not fit an integer with room
// left for the "100 minus" that the callers take of it.
bool FreePercent(std::int64_t freeBytes, std::int64_t total, double& out) {
    constexpr double kLimit = static_cast<double>(std::numeric_limits<int>::max() - 100);
    const double t = total == 0 ? 1.0 : static_cast<double>(total);
    // For example, 250 free of 1000 gives 25, and a total of 0 gives free * 100.
    out = static_cast<double>(freeBytes) * 100.0 / t;
    return std::isfinite(out) && std::fabs(out) < kLimit;
}

// A shunt counts as fitted only when its magnitude reaches the tolerance. A shunt that is not
// stored reads as 0 and so counts as absent.
bool HasShunt(double h) {
    return std::fabs(h) >= instrument::kShuntTolerance;
}

// Current through the shunt for `a` volts across it, with as many decimals as the shunt's nominal value asks for.
std::string ShuntCurrentText(double a, double h, char sep) {
    const bool milliamps = instrument::ShuntShownInMilliamps(h);
    // Treats h as the shunt's current at kShuntDropVolts across it, so the current scales linearly
    // with the measured drop a: half the drop gives half of h.
    const double current = a / instrument::kShuntDropVolts * h * (milliamps ? 1000 : 1);
    return delphi::FormatFixed(current, instrument::ShuntCurrentDecimals(h), sep) + (milliamps ? " мА" : " А");
}

// "0.0000": the pattern of the current range's reading.
std::string CurrentPattern() {
    return "0." + std::string(instrument::kCurrentDecimals, '0');
}

}  // namespace

// Formats the stored double with FormatGeneral, or gives empty text when the key was never stored.
std::string TTavrel::ChannelText(TChannelProperties key, char sep) const {
    const auto it = FDicChannel.find(key);
    return it == FDicChannel.end() ? std::string() : delphi::FormatGeneral(it->second, sep);
}

// Reparses ChannelText with the same separator; a key that is not stored hands empty text to
// StrToFloatSafeDef together with `def`.
double TTavrel::ChannelNumber(TChannelProperties key, double def, char sep) const {
    return THalvo::StrToFloatSafeDef(ChannelText(key, sep), def, sep);
}

std::string TTavrel::GetChannelProperties(TChannelProperties ChannelProperties) const {
    return GetChannelProperties(ChannelProperties, THalvo::DecimalSeparator());
}

std::string TTavrel::GetChannelProperties(TChannelProperties ChannelProperties, char sep) const {
    // Any comma in the final text becomes a dot, whatever separator formatted it.
    return delphi::ReplaceChar(ChannelPropertiesText(ChannelProperties, sep), ',', '.');
}

std::string TTavrel::ChannelPropertiesText(TChannelProperties key, char sep) const {
    using CP = TChannelProperties;
    const double h = ChannelNumber(CP::chpCh3Shunt, 0, sep);
    switch (key) {
        case CP::chpCh1Range:
        case CP::chpCh2Range:
        case CP::chpCh3Range:
            return RangePropertyText(key, h, sep);
        case CP::chpCh1Value:
        case CP::chpCh2Value:
        case CP::chpCh3Value:
            return ReadingPropertyText(key, h, sep);
        // chpCh3Shunt and any other key get the waiting text.
        default:
            return kWaiting;
    }
}

std::string TTavrel::RangePropertyText(TChannelProperties key, double h, char sep) const {
    const double r = ChannelNumber(key, -1, sep);
    // The range is compared in tenths, so 0.1 gives 1 and 1.0 gives 10; a range that is not stored
    // reads as -1.
    const std::int64_t t = delphi::TruncSat(r * 10);
    // Channels 1 and 2 only tell an off channel from an active range.
    if (key != TChannelProperties::chpCh3Range) {
        return t == 0 ? kOff : RangeText(ChannelText(key, sep));
    }
    switch (t) {
        case 0:
            return kOff;
        case 1:
            // On channel 3, range 0.1 with a shunt set shows the shunt's nominal value in mA or A,
            // as ShuntShownInMilliamps chooses. Without a shunt it shows the plain range text.
            if (HasShunt(h)) {
                const std::string text = instrument::ShuntShownInMilliamps(h)
                                             ? delphi::FormatFloat("#.######", h * 1000, sep) + " мА"
                                             : delphi::FormatFloat("#.######", h, sep) + " А";
                return "Шунт " + delphi::ReplaceChar(text, ',', '.');
            }
            return RangeText(ChannelText(key, sep));
        case 10:
            return RangeText(ChannelText(key, sep));
        // The current range gives empty text. Its tenths must differ from 0, 1 and 10, since
        // duplicate case labels do not compile.
        case static_cast<std::int64_t>(instrument::kCurrentRangeStored * 10):
            return {};
        default:
            return kWaiting;
    }
}

std::string TTavrel::ReadingPropertyText(TChannelProperties key, double h, char sep) const {
    using CP = TChannelProperties;
    // Each value key sits three places before its range key in the enum, so chpCh2Value maps to
    // chpCh2Range.
    const auto rangeKey = static_cast<CP>(static_cast<std::uint8_t>(key) + 3);
    const double r = ChannelNumber(rangeKey, -1, sep);
    const double v = ChannelNumber(key, 0, sep);
    const char* sign = v < 0 ? "-" : "+";
    // The current range is tested first and shows |v| in mA with the current pattern.
    if (delphi::TruncSat(r) == static_cast<std::int64_t>(instrument::kCurrentRangeStored)) {
        return sign + delphi::FormatFloat(CurrentPattern(), std::fabs(v), sep) + " мА";
    }
    if (r < 0) {
        return kWaiting;
    }
    // A range that truncates to 0 tenths is the off state, so the reading is a dash.
    if (delphi::TruncSat(r * 10) == 0) {
        return kDash;
    }
    // A reading may pass its range by kOverrangePercent of it. Range r with margin e allows -r - e
    // up to r + e, and anything outside that shows the exceedance with the sign of the side it
    // passed.
    const double e = std::fabs(r * instrument::kOverrangePercent / 100);
    const double low = -r - e;
    const double high = r + e;
    if (v < low || v > high) {
        return std::string(low >= v ? "-" : "+") + "Превышение";
    }
    const double a = std::fabs(v);
    const std::int64_t f = delphi::TruncSat(r);
    // Below 1 V on channel 3 with a shunt fitted, the drop is shown as current instead of volts.
    if (f == 0 && key == CP::chpCh3Value && HasShunt(h)) {
        return sign + ShuntCurrentText(a, h, sep);
    }
    const instrument::TRangeFact* range = instrument::RangeOfWholeVolts(f);
    if (range == nullptr) {
        return kWaiting;
    }
    const std::string text = delphi::FormatFixed(range->millivolts ? a * 1000 : a, range->displayDecimals, sep, 5);
    // Every space in the signed text, such as padding from FormatFixed, turns into '0', so digits
    // follow the sign directly.
    return delphi::ReplaceChar(sign + text, ' ', '0') + (range->millivolts ? " мВ" : " В");
}

std::vector<double> TTavrel::GetRangeOfChannels() const {
    return GetRangeOfChannels(THalvo::DecimalSeparator());
}

std::vector<double> TTavrel::GetRangeOfChannels(char sep) const {
    using CP = TChannelProperties;
    // The order is the ranges of channels 1, 2 and 3, then the shunt, each -1 when not stored.
    return {ChannelNumber(CP::chpCh1Range, -1, sep), ChannelNumber(CP::chpCh2Range, -1, sep),
            ChannelNumber(CP::chpCh3Range, -1, sep), ChannelNumber(CP::chpCh3Shunt, -1, sep)};
}

std::vector<std::string> TTavrel::GetListShunts() {
    return GetListShunts(THalvo::DecimalSeparator());
}

std::vector<std::string> TTavrel::GetListShunts(char sep) {
    std::vector<std::string> list;
    for (const double a : instrument::ShuntTable()) {
        // Values below 1 but at least 0.00001 are listed in mA: 0.5 becomes 500 мА, while 2 stays
        // 2 А.
        if (a < 1 && delphi::TruncSat(a * 100000) != 0) {
            list.push_back(delphi::FormatGeneral(a * 1000, sep) + " мА");
        } else {
            list.push_back(delphi::FormatGeneral(a, sep) + " А");
        }
    }
    return list;
}

std::string TTavrel::GetNumberDevice(std::string_view Text) const {
    // Trim removes outer blanks, so a padded Text loses them in the result.
    return std::string(delphi::Trim(std::string(Text) + delphi::FormatInt(FNumberDevice)));
}

std::string TTavrel::GetMonthAndYearDevice(std::string_view Text) const {
    return std::string(
        delphi::Trim(std::string(Text) + delphi::FormatInt(FMonthDevice, 2) + "." + delphi::FormatInt(FYearDevice)));
}

std::string TTavrel::GetFirmwareDevice(std::string_view Text) const {
    return std::string(Text) + FFirmwareDevice + "        ";
}

std::string TTavrel::DateTimeOnDevice() const {
    datetime::TParts p{};
    // A value that DecodeDateTime rejects, because it is not finite or lies outside years 1..9999,
    // is shown as day 0, the 30.12.1899 00:00:00 start of the scale.
    if (!datetime::DecodeDateTime(FDateTimeOnDevice, p)) {
        datetime::DecodeDateTime(0.0, p);
    }
    return "Время на приборе: " + delphi::FormatInt(p.day, 2) + "." + delphi::FormatInt(p.month, 2) + "." +
           delphi::FormatInt(p.year, 4) + " " + delphi::FormatInt(p.hour, 2) + ":" + delphi::FormatInt(p.minute, 2) +
           ":" + delphi::FormatInt(p.second, 2);
}

std::string TTavrel::GetVoltAKB() const {
    return FVoltAKB + " В";
}
std::string TTavrel::GetVoltPowerAKB() const {
    return FVoltPowerAKB + " В";
}
std::string TTavrel::GetTempAKB() const {
    return FTempAKB + " °C";
}
std::string TTavrel::GetPercentAKB() const {
    return FPercentAKB + "%";
}

std::string TTavrel::AKBStateFullInfo() const {
    // An unknown source or battery state leaves an empty name after its label.
    return TrimLines("Источник питания: " + SourcePowerName(FSourcePower) + "\r\n" +
                     "Состояние аккумулятора: " + AKBStateName(FAKBState) + "\r\n" + "Напряжение АКБ: " + GetVoltAKB() +
                     "\r\n" + "Уровень заряда: " + GetPercentAKB() + "\r\n" +
                     "Напряжение питания: " + GetVoltPowerAKB() + "\r\n" + "Температура: " + GetTempAKB());
}

std::string TTavrel::GetMemoryFull(bool isConvert) const {
    return GetMemoryFull(isConvert, THalvo::DecimalSeparator());
}
std::string TTavrel::GetMemoryFree(bool isConvert) const {
    return GetMemoryFree(isConvert, THalvo::DecimalSeparator());
}
std::string TTavrel::GetMemoryAlloc(bool isConvert) const {
    return GetMemoryAlloc(isConvert, THalvo::DecimalSeparator());
}
std::string TTavrel::GetMemoryFull(bool isConvert, char sep) const {
    return MemoryText(FMemoryFull, isConvert, sep);
}
std::string TTavrel::GetMemoryFree(bool isConvert, char sep) const {
    return MemoryText(FMemoryFree, isConvert, sep);
}
std::string TTavrel::GetMemoryAlloc(bool isConvert, char sep) const {
    // Allocated is total minus free, saturating at the 64-bit limits instead of wrapping.
    return MemoryText(SubSat(FMemoryFull, FMemoryFree), isConvert, sep);
}

int TTavrel::GetMemoryFree() const {
    double p = 0;
    // Truncates toward zero: 333 free of 1000 gives 33.3 and so 33. A figure that FreePercent
    // rejects gives 0.
    return FreePercent(FMemoryFree, FMemoryFull, p) ? static_cast<int>(std::trunc(p)) : 0;
}

int TTavrel::GetMemoryAlloc() const {
    // With 333 free of 1000 this gives 100 - 33 = 67.
    return 100 - GetMemoryFree();
}

std::string TTavrel::GetMemoryUsed() const {
    double p = 0;
    if (!FreePercent(FMemoryFree, FMemoryFull, p)) {
        return "0%";
    }
    // Truncates 100 - p instead of subtracting a truncated p, so 333 free of 1000 gives 66 here,
    // where GetMemoryAlloc gives 67.
    return delphi::FormatInt(static_cast<std::int64_t>(std::trunc(100 - p))) + "%";
}

std::string TTavrel::MemoryFullInfo() const {
    return MemoryFullInfo(THalvo::DecimalSeparator());
}

std::string TTavrel::MemoryFullInfo(char sep) const {
    // The last line uses 100 - GetMemoryFree(), the GetMemoryAlloc figure, and not GetMemoryUsed.
    return TrimLines("Полный объем: " + GetMemoryFull(true, sep) + " (" + GetMemoryFull(false, sep) + " байт)\r\n" +
                     "Свободно: " + GetMemoryFree(true, sep) + " (" + GetMemoryFree(false, sep) + " байт)\r\n" +
                     "Занято: " + GetMemoryAlloc(true, sep) + " (" + GetMemoryAlloc(false, sep) + " байт)\r\n" +
                     "Использовано: " + delphi::FormatInt(100 - GetMemoryFree()) + "%");
}

}  // namespace tavrel::protocol
