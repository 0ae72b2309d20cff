/*
 * Decides whether a reading belongs to a point and runs the per-point state machine WaitingStable,
 * Averaging, Done. While waiting, the last kStabilityReadings values sit in window_. Once IsStable
 * accepts them, their mean becomes the band centre, and readings within the band of it go into
 * averaged_ until point.readings of them are in. A mismatching reading, a clock gap or an
 * out-of-band value calls Restart, which clears everything collected, so no count mixes two runs.
 */
#include "verify/measurement.h"

#include <cmath>
#include <utility>

#include "protocol/instrument_facts.h"
#include "verify/arithmetic.h"

namespace tavrel::verify {

namespace instrument = protocol::instrument;

namespace {

// The instrument's clock counts whole seconds.
constexpr double kSameClock = 0.5;

// Two missing clocks never count as the same, so answers without a stamp are never dropped as
// repeats. Stamps 12 and 12 match; 12 and 13 do not.
bool SameClock(const std::optional<double>& a, const std::optional<double>& b) {
    return a && b && std::fabs(*a - *b) < kSameClock;
}

}  // namespace

bool Matches(const TestPoint& point, const Reading& reading) {
    if (reading.channel != point.channel || reading.layout != point.layout) {
        return false;
    }
    if (point.layout == Layout::IppCurrent) {
        // On the current layout only the integer part of the reported range is compared with the
        // stored code; the point's mA range is not compared.
        return std::trunc(reading.range) == instrument::kCurrentRangeStored;
    }
    if (std::fabs(reading.range - point.range) > 1e-6 * point.range) {
        return false;
    }
    // Channel 3 on 0.1 V shows a current once a shunt is set, so the shunt is part of the range.
    if (point.channel == 3 && point.range < 0.5) {
        return std::fabs(reading.shunt - point.shunt) < instrument::kShuntTolerance;
    }
    return true;
}

PointMeasurer::PointMeasurer(TestPoint point) : point_(std::move(point)) {}

PointMeasurer::Fed PointMeasurer::Feed(const Reading& reading) {
    if (reading.channel != point_.channel) {
        return Fed::OtherChannel;
    }
    if (state_ == State::Done) {
        return Fed::AlreadyDone;
    }
    if (!Matches(point_, reading)) {
        Restart();
        return Fed::Mismatch;
    }
    if (lastCounted_ && SameClock(lastCounted_->clock, reading.clock)) {
        return Fed::Repeated;
    }
    // The gap is measured from the last counted reading only; repeated and mismatching readings do
    // not refresh it.
    const bool gap = lastCounted_ && reading.time - lastCounted_->time > kMaxReadingGap;
    if (gap) {
        Restart();
    }
    lastCounted_ = reading;
    const double v = ToPointUnit(point_, reading.value);
    if (state_ == State::Averaging) {
        if (std::fabs(v - *centre_) > point_.band * (1 + 1e-9)) {
            Restart();
            // Restart clears lastCounted_, so it is set again for the next clock comparison. The
            // out-of-band value becomes the first value of a new stability window.
            lastCounted_ = reading;
            window_.push_back(v);
            return Fed::Restarted;
        }
        averaged_.push_back(v);
        if (static_cast<int>(averaged_.size()) >= point_.readings) {
            state_ = State::Done;
            return Fed::Complete;
        }
        return Fed::Averaged;
    }
    window_.push_back(v);
    if (window_.size() > static_cast<std::size_t>(kStabilityReadings)) {
        window_.erase(window_.begin());
    }
    if (window_.size() == static_cast<std::size_t>(kStabilityReadings) && IsStable(window_, point_.band)) {
        centre_ = Mean(window_);
        state_ = State::Averaging;
    }
    return gap ? Fed::AfterGap : Fed::Waiting;
}

bool PointMeasurer::Disconnect() {
    return state_ != State::Done && Restart();
}

bool PointMeasurer::Restart() {
    const bool dropped = !window_.empty() || !averaged_.empty();
    state_ = State::WaitingStable;
    window_.clear();
    averaged_.clear();
    centre_.reset();
    lastCounted_.reset();
    return dropped;
}

}  // namespace tavrel::verify
