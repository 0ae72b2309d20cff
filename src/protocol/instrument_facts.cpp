/*
 * Keeps the instrument's fixed facts in constant tables and answers lookups over them. Each finder
 * is a linear search that returns a pointer into the static range table, so the pointer stays
 * valid for the whole program. The shunt display decimals are worked out by formatting values with
 * the Delphi-style formatter and counting the digits after the point.
 */
#include "protocol/instrument_facts.h"

#include <array>
#include <cmath>
#include <string>

#include "protocol/delphi_format.h"

namespace tavrel::protocol::instrument {

namespace {

// Each finder returns the first match, so entries must stay unique in volts, code and whole part.
// The whole parts are 0, 1, 10 and 100, because 0.1 truncates to 0.
constexpr std::array<TRangeFact, 4> kRanges = {{
    {0.1, '4', "0.1", true, 2},
    {1, '1', "1", true, 1},
    {10, '2', "10", false, 3},
    {100, '3', "100", false, 2},
}};

constexpr std::array<double, 3> kChannel1 = {1, 10, 100};
constexpr std::array<double, 2> kChannel2 = {1, 10};
constexpr std::array<double, 2> kChannel3 = {0.1, 1};

}  // namespace

std::span<const TRangeFact> Ranges() {
    return kRanges;
}

std::span<const double> ChannelRanges(int channel) {
    switch (channel) {
        case 1:
            return kChannel1;
        case 2:
            return kChannel2;
        case 3:
            return kChannel3;
        default:
            return {};
    }
}

// Compares doubles exactly, so 0.1 matches only a value equal to the 0.1 stored here.
const TRangeFact* RangeOfVolts(double volts) {
    for (const TRangeFact& range : kRanges) {
        if (range.volts == volts) {
            return &range;
        }
    }
    return nullptr;
}

const TRangeFact* RangeOfCode(std::uint8_t code) {
    for (const TRangeFact& range : kRanges) {
        if (range.code == code) {
            return &range;
        }
    }
    return nullptr;
}

const TRangeFact* RangeOfWholeVolts(std::int64_t whole) {
    for (const TRangeFact& range : kRanges) {
        if (static_cast<std::int64_t>(range.volts) == whole) {
            return &range;
        }
    }
    return nullptr;
}

// Example: 0.1 V shows 2 decimals in mV, plus 3 for the shift from mV to V, giving 5 decimals in
// volts. 10 V keeps its 3.
int VoltDecimals(const TRangeFact& range) {
    return range.displayDecimals + (range.millivolts ? 3 : 0);
}

const std::vector<double>& ShuntTable() {
    static const std::vector<double> kTable = {0,   0.0075, 0.075, 0.15, 5,    10,   20,   25,  30,
                                               40,  50,     60,    75,   100,  150,  200,  250, 300,
                                               400, 500,    600,   750,  1000, 1500, 2000, 2500};
    return kTable;
}

bool ShuntShownInMilliamps(double shunt) {
    return shunt <= 1;
}

// Example: shunt 0.15 is shown in mA; its fraction formats as ".15", shorter than 4, so m is 1 and
// the step ".15" gives 2 decimals. Shunt 5 is shown in A; m is 10000, 5/10000 formats as ".0005",
// giving 4.
int ShuntCurrentDecimals(double shunt) {
    // The display's step follows the digits of the nominal current: as many decimals as it has, in the unit shown.
    double m = 10000;
    if (ShuntShownInMilliamps(shunt)) {
        const double fraction = shunt - std::trunc(shunt);
        m = delphi::FormatFloat("#.0######", fraction, '.').size() < 4 ? 1 : 0.1;
    }
    const std::string step = delphi::FormatFloat("#.0######", shunt / m, '.');
    const auto dot = step.find('.');
    return dot == std::string::npos ? 0 : static_cast<int>(step.size() - dot - 1);
}

}  // namespace tavrel::protocol::instrument
