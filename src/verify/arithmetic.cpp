/*
 * Turns the readings of one test point into the numbers a verification protocol shows. Values move
 * between what the instrument reports (volts; mA on the IPP current layout; volts across a shunt
 * on the registrator's channel 3) and the point's unit. From the point it derives the decimal step
 * of a reading and rounds the mean, deviation and error to that step. Evaluate builds the rounded
 * outcome and, when a limit is given, passes it to Judge, which compares the error with the
 * truncated limit in whole steps. The text helpers print the same values with a '.' whatever the
 * locale.
 */
#include "verify/arithmetic.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "protocol/instrument_facts.h"

namespace tavrel::verify {

namespace {

namespace instrument = protocol::instrument;

// Products like 0.00045 × 10^4 land a hair below the half; a nudge far below one step of any reading keeps
// halves going away from zero.
constexpr double kNudge = 1e-7;

double Pow10(int n) {
    return std::pow(10.0, n);
}

// Only the registrator's channel 3 with a nonzero shunt reads a current as a voltage drop. A zero
// shunt makes it a plain voltage point, which also keeps the divisions by `shunt` below away from
// zero.
bool ThroughShunt(const TestPoint& p) {
    return p.layout == Layout::Registrator && p.channel == 3 && p.shunt != 0;
}

// Multiplier from the unit the instrument shows a current in to the point's unit.
double CurrentScale(Unit shown, Unit wanted) {
    if (shown == wanted) {
        return 1;
    }
    // Only A and mA reach here: A shown and mA wanted multiplies by 1000, the reverse by 0.001.
    return shown == Unit::A ? 1000 : 0.001;
}

// The unit the instrument shows a current through the shunt in.
Unit ShuntDisplayUnit(double shunt) {
    return instrument::ShuntShownInMilliamps(shunt) ? Unit::mA : Unit::A;
}

int DecimalShift(Unit shown, Unit wanted) {
    if (shown == wanted) {
        return 0;
    }
    return shown == Unit::A ? -3 : 3;  // 0.001 A shown is 1 mA
}

}  // namespace

double RangeInUnit(const TestPoint& p) {
    if (p.layout == Layout::IppCurrent) {
        return p.range * CurrentScale(Unit::mA, p.unit);
    }
    if (ThroughShunt(p)) {
        // The range voltage times the shunt's current per volt of drop gives amperes, which are
        // then scaled to the point's unit.
        return p.range * p.shunt / instrument::kShuntDropVolts * CurrentScale(Unit::A, p.unit);
    }
    return p.range;
}

int ValueDecimals(const TestPoint& p) {
    if (p.layout == Layout::IppCurrent) {
        return instrument::kCurrentDecimals + DecimalShift(Unit::mA, p.unit);
    }
    if (ThroughShunt(p)) {
        // The shunt's digits count in the unit the instrument shows, and DecimalShift moves them
        // to the point's unit. Example: 3 decimals shown in A become 0 decimals in mA.
        return instrument::ShuntCurrentDecimals(p.shunt) + DecimalShift(ShuntDisplayUnit(p.shunt), p.unit);
    }
    // Ranges ascend; a range typed off the table takes the digits of the first range above a fifth of it.
    const auto ranges = instrument::Ranges();
    // Example: a typed range of 0.5 picks the first range with 0.5 < volts × 5, that is volts
    // above 0.1. A range beyond every entry takes the last range's digits.
    const auto it = std::find_if(ranges.begin(), ranges.end(), [&](const auto& r) { return p.range < r.volts * 5; });
    return instrument::VoltDecimals(it == ranges.end() ? ranges.back() : *it);
}

double Resolution(const TestPoint& p) {
    return Pow10(-ValueDecimals(p));
}

int PercentDecimals(const TestPoint& p) {
    // Example: a 0.001 step on a range of 10 is 0.01 %, and −log10 gives 2 decimals. The epsilon
    // stops an exact power of ten from flooring one digit short. Steps coarser than 10 % clamp to
    // 0 decimals.
    const double step = Resolution(p) / RangeInUnit(p) * 100;
    return std::max(0, static_cast<int>(std::floor(-std::log10(step) + 1e-9)));
}

double ToPointUnit(const TestPoint& p, double reported) {
    if (p.layout == Layout::IppCurrent) {
        return reported * CurrentScale(Unit::mA, p.unit);
    }
    if (ThroughShunt(p)) {
        return reported * p.shunt / instrument::kShuntDropVolts * CurrentScale(Unit::A, p.unit);
    }
    return reported;
}

double NominalReported(const TestPoint& p) {
    if (ThroughShunt(p)) {
        return p.nominal / CurrentScale(Unit::A, p.unit) * instrument::kShuntDropVolts / p.shunt;
    }
    return p.nominal;
}

double Mean(std::span<const double> values) {
    if (values.empty()) {
        return 0;
    }
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

double StdDev(std::span<const double> values) {
    if (values.size() < 2) {
        return 0;
    }
    const double mean = Mean(values);
    double sum = 0;
    for (const double v : values) {
        sum += (v - mean) * (v - mean);
    }
    // Divides by n − 1, so the size check above also guards against division by zero.
    return std::sqrt(sum / static_cast<double>(values.size() - 1));
}

bool IsStable(std::span<const double> values, double band) {
    const double mean = Mean(values);
    // The slack only absorbs rounding at the band's edge. With a zero band it is scaled from a
    // millionth of the mean, so identical values still count as stable.
    const double slack = 1e-9 * std::max(band, std::fabs(mean) * 1e-6);
    return std::all_of(values.begin(), values.end(), [&](double v) { return std::fabs(v - mean) <= band + slack; });
}

double LimitHalfWidth(const Limit& limit, double nominal, double rangeInUnit) {
    if (limit.form == Limit::Form::Absolute) {
        return limit.absolute;
    }
    // Example: 0.9 V nominal with 0.05 % of nominal plus 0.01 % of a 10 V range gives 0.00045 +
    // 0.001 = 0.00145.
    return std::fabs(nominal) * limit.percentOfNominal / 100 + rangeInUnit * limit.percentOfRange / 100;
}

double ShownLimit(const TestPoint& p, const Limit& limit) {
    // Truncated, not rounded: the tool never accepts an error the instrument would show as beyond the stated
    // limit.
    const double scale = Pow10(ValueDecimals(p));
    // Example at 4 decimals: 0.00145 becomes 14.5 steps, floored to 14, giving 0.0014.
    return std::floor(LimitHalfWidth(limit, p.nominal, RangeInUnit(p)) * scale + kNudge) / scale;
}

bool OnReadingGrid(const TestPoint& p, double value) {
    const double steps = value * Pow10(ValueDecimals(p));
    // The tolerance is a millionth of a step, widened for step counts so large that doubles cannot
    // hold that precision.
    return std::fabs(steps - std::round(steps)) <= 1e-6 * std::max(1.0, std::fabs(steps) * 1e-9);
}

double RoundTo(double value, int decimals) {
    const double scaled = value * Pow10(decimals);
    // The nudge goes in the value's own direction, so a negative half lands on the same magnitude
    // as its positive twin.
    return std::round(scaled + std::copysign(kNudge, scaled)) / Pow10(decimals);
}

Outcome Evaluate(const TestPoint& p, std::span<const double> values, const std::optional<Limit>& limit) {
    Outcome o;
    o.count = static_cast<int>(values.size());
    o.decimals = ValueDecimals(p);
    o.percentDecimals = PercentDecimals(p);
    const double range = RangeInUnit(p);
    o.mean = RoundTo(Mean(values), o.decimals);
    o.stdDev = RoundTo(StdDev(values), o.decimals);
    // The error is taken from the mean as shown, so the protocol's columns agree with each other.
    o.error = RoundTo(o.mean - p.nominal, o.decimals);
    // The percentage comes from the already rounded error, so it cannot disagree with the error
    // column.
    o.errorPercent = RoundTo(o.error / range * 100, o.percentDecimals);
    return limit ? Judge(p, o, *limit) : o;
}

Outcome Judge(const TestPoint& p, Outcome o, const Limit& limit) {
    const double scale = Pow10(o.decimals);
    o.limit = ShownLimit(p, limit);
    // Both sides are compared as rounded step counts, so leftovers from scaling cannot flip the
    // verdict. An error equal to the shown limit passes, for example 14 ≤ 14 steps.
    const double steps = std::round(*o.limit * scale);
    const double errorSteps = std::round(std::fabs(o.error) * scale);
    o.verdict = errorSteps <= steps ? Verdict::Pass : Verdict::Fail;
    return o;
}

std::string FormatFixed(double value, int decimals, bool sign) {
    // Negative decimals, as for a 1000 A shunt read in mA, print no fraction; RoundTo has already
    // rounded the value to tens or hundreds.
    const int shown = std::max(0, decimals);
    double v = RoundTo(value, decimals);
    if (v == 0) {
        // Rounding a small negative value can yield −0.0, which compares equal to 0; assigning a
        // plain 0 drops the sign.
        v = 0;  // no "-0.000"
    }
    // to_chars: a '.' whatever locale the application has set.
    char buf[400];
    // The buffer holds even the largest double written out in full fixed notation.
    const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, shown).ptr;
    std::string text(buf, end);
    return sign && v >= 0 ? "+" + text : text;
}

std::string StepText(const TestPoint& p) {
    return FormatFixed(Resolution(p), std::max(0, ValueDecimals(p))) + " " + UnitText(p.unit);
}

std::string NominalText(const TestPoint& p) {
    return FormatFixed(p.nominal, ValueDecimals(p), true) + " " + UnitText(p.unit);
}

std::string InstructionText(const TestPoint& p) {
    return "Установите на калибраторе " + NominalText(p) + " и подключите к каналу " + std::to_string(p.channel);
}

std::string VerdictText(Verdict verdict) {
    switch (verdict) {
        case Verdict::Pass:
            return "годен";
        case Verdict::Fail:
            return "не годен";
        case Verdict::None:
            return {};
    }
    // Reached only by a value outside the three enumerators.
    return {};
}

}  // namespace tavrel::verify
