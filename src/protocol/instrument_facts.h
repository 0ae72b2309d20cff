#pragma once

#include <cstdint>
#include <span>
#include <vector>

// What the instrument is, in one place: its voltage ranges with their command codes and display digits, the
// shunts of channel 3 and the current range of the IPP current layout. Every layer reads these instead of
// keeping its own copy.
namespace tavrel::protocol::instrument {

// One voltage range of the channel command.
struct TRangeFact {
    double volts;         // as a measurement answer reports it
    std::uint8_t code;    // range byte of setChannelParameters
    const char* text;     // as a measurement answer writes it
    bool millivolts;      // the display shows the reading in mV
    int displayDecimals;  // decimals on the display, in its unit: 0.1 V is "00.00 мВ"
};

inline constexpr std::uint8_t kRangeOffCode = '0';

// Readings are shown up to the range plus this share of it; beyond it the display says «Превышение».
inline constexpr double kOverrangePercent = 10;

// Every range the command knows, and the ranges of channel 1, 2 or 3 in the order the settings dialog lists
// them (empty for another channel).
std::span<const TRangeFact> Ranges();
std::span<const double> ChannelRanges(int channel);
// The range of these volts (exactly), of this command code, or of this whole part of the volts (0 for 0.1 V,
// as the display tells them apart); null when there is none.
const TRangeFact* RangeOfVolts(double volts);
const TRangeFact* RangeOfCode(std::uint8_t code);
const TRangeFact* RangeOfWholeVolts(std::int64_t whole);
// Decimals of the reading in volts: 5 on 0.1 V, 4 on 1 V, 3 on 10 V, 2 on 100 V.
int VoltDecimals(const TRangeFact& range);

// Shunts of channel 3 (0.1 V range): nominal currents in amperes, index 0 meaning none, each dropping 75 mV
// at its nominal current. Shunt values closer than the tolerance are one entry, and a shunt below it is none.
const std::vector<double>& ShuntTable();
inline constexpr double kShuntDropVolts = 0.075;
inline constexpr double kShuntTolerance = 0.001;
// The channel command sends the shunt in units of 0.1 mA.
inline constexpr double kShuntCommandScale = 10000;
// The display shows the current through a shunt of up to 1 A in mA, through a larger one in A.
bool ShuntShownInMilliamps(double shunt);
// Decimals of that current in the unit it is shown in.
int ShuntCurrentDecimals(double shunt);

// Channel 3 in the IPP current layout reads mA on one range, which the answer writes as "30" and the device
// model stores as 255; the display shows it with four decimals.
inline constexpr const char* kCurrentRangeText = "30";
inline constexpr double kCurrentRangeStored = 255;
inline constexpr double kCurrentRangeMilliamps = 30;
inline constexpr int kCurrentDecimals = 4;

}  // namespace tavrel::protocol::instrument
