/*
 * Tracks the progress of a verification session over a Plan and stores each point's result as
 * JSON. Sequence keeps one PointRecord per plan point at the same index, a cursor current_ on the
 * point being worked, and lastRecorded_ for Repeat. Accept and Skip write the record under the
 * cursor and then move to the next pending point, wrapping to earlier ones, while Next, Back and
 * Repeat move the cursor without writing. When nothing is pending, MoveToNextPending parks the
 * cursor at the point count. RecordToJson and RecordFromJson handle one record per call, Restore
 * puts such a record back, and OverallVerdict and LimitNote read the records for the report.
 */
#include "verify/sequence.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

namespace tavrel::verify {

using nlohmann::json;

namespace {

// The switch covers every enumerator, and a value outside them is written as "pending".
const char* StatusName(PointRecord::Status status) {
    switch (status) {
        case PointRecord::Status::Pending:
            return "pending";
        case PointRecord::Status::Accepted:
            return "accepted";
        case PointRecord::Status::Skipped:
            return "skipped";
    }
    return "pending";
}

// A value outside the enumerators is written as "none".
const char* VerdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::None:
            return "none";
        case Verdict::Pass:
            return "pass";
        case Verdict::Fail:
            return "fail";
    }
    return "none";
}

}  // namespace

// Only the fields of the record's status are written: the reason for a skip, the outcome for an
// accepted point. The limit is written as null when absent, and limit_late, limit_before and
// source only when set, so RecordFromJson supplies their defaults.
std::string RecordToJson(const PointRecord& r) {
    json j{{"status", StatusName(r.status)}, {"time", r.time}};

    if (r.status == PointRecord::Status::Skipped) {
        j["reason"] = r.skipReason;
    }
    if (r.status == PointRecord::Status::Accepted) {
        const Outcome& o = r.outcome;
        j["outcome"] = {{"count", o.count},
                        {"mean", o.mean},
                        {"std_dev", o.stdDev},
                        {"error", o.error},
                        {"error_percent", o.errorPercent},
                        {"limit", o.limit ? json(*o.limit) : json(nullptr)},
                        {"verdict", VerdictName(o.verdict)},
                        {"decimals", o.decimals},
                        {"percent_decimals", o.percentDecimals}};
        if (o.limitLate) {
            j["outcome"]["limit_late"] = true;
        }
        if (!o.limitBefore.empty()) {
            j["outcome"]["limit_before"] = o.limitBefore;
        }
    }
    if (!r.source.empty()) {
        j["source"] = r.source;
    }
    return j.dump();
}

// Returns nothing for text that is not a JSON object, for an unknown status, or when a required
// field is missing or has the wrong type, because at and get throw and the throw is caught below.
// Time, source and the optional outcome fields get defaults when absent, and an unknown verdict
// string reads as None.
std::optional<PointRecord> RecordFromJson(std::string_view text) {
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        return std::nullopt;
    }
    try {
        PointRecord r;
        const std::string status = j.at("status").get<std::string>();
        r.time = j.value("time", std::string());
        r.source = j.value("source", std::string());
        if (status == "skipped") {
            r.status = PointRecord::Status::Skipped;
            r.skipReason = j.at("reason").get<std::string>();
        } else if (status == "accepted") {
            r.status = PointRecord::Status::Accepted;
            const json& o = j.at("outcome");
            r.outcome.count = o.at("count").get<int>();
            r.outcome.mean = o.at("mean").get<double>();
            r.outcome.stdDev = o.at("std_dev").get<double>();
            r.outcome.error = o.at("error").get<double>();
            r.outcome.errorPercent = o.at("error_percent").get<double>();
            if (!o.at("limit").is_null()) {
                r.outcome.limit = o.at("limit").get<double>();
            }
            const std::string verdict = o.at("verdict").get<std::string>();
            r.outcome.verdict = verdict == "pass" ? Verdict::Pass : verdict == "fail" ? Verdict::Fail : Verdict::None;
            r.outcome.decimals = o.at("decimals").get<int>();
            r.outcome.percentDecimals = o.at("percent_decimals").get<int>();
            r.outcome.limitLate = o.value("limit_late", false);
            r.outcome.limitBefore = o.value("limit_before", std::string());
        } else if (status != "pending") {
            return std::nullopt;
        }
        return r;
    } catch (const json::exception&) {
        // A record written by another build or damaged by hand: the caller treats the point as not measured.
        return std::nullopt;
    }
}

// Every point starts with a default record, so the record count always equals the point count.
Sequence::Sequence(Plan plan) : plan_(std::move(plan)), records_(plan_.points.size()) {}

// at throws once the cursor has been parked past the last point.
const TestPoint& Sequence::currentPoint() const {
    return plan_.points.at(current_);
}

// Does nothing once finished. The record replaces whatever sat at the cursor, so a point revisited
// with Back or Repeat is overwritten. The search then starts after it: with four points, the
// cursor on 2 and only 1 still pending, it checks 3, wraps to 0, and stops at 1.
void Sequence::Accept(const Outcome& outcome, std::string time, std::string source) {
    if (finished()) {
        return;
    }
    records_[current_] = PointRecord{PointRecord::Status::Accepted, outcome, {}, std::move(time), std::move(source)};
    lastRecorded_ = current_;
    MoveToNextPending(current_ + 1);
}

// Replaces only the outcome of an accepted point, keeping its time and source. Indexes out of
// range, and pending or skipped points, are ignored, and the cursor does not move.
void Sequence::Rejudge(std::size_t index, const Outcome& outcome) {
    if (index < records_.size() && records_[index].status == PointRecord::Status::Accepted) {
        records_[index].outcome = outcome;
    }
}

// A reason that is empty or holds only spaces, tabs or line breaks is refused with false and the
// record is left alone. The skip record carries no outcome and no source.
bool Sequence::Skip(std::string reason, std::string time) {
    if (finished() || reason.find_first_not_of(" \t\r\n") == std::string::npos) {
        return false;
    }
    records_[current_] = PointRecord{PointRecord::Status::Skipped, {}, std::move(reason), std::move(time)};
    lastRecorded_ = current_;
    MoveToNextPending(current_ + 1);
    return true;
}

// Moves to the following index whatever its status. Only from the last point does it wrap, and
// then to the first pending point rather than to index 0.
bool Sequence::Next() {
    const std::size_t n = records_.size();
    if (finished()) {
        return false;
    }
    if (current_ + 1 < n) {
        ++current_;
        return true;
    }
    const std::size_t last = current_;
    MoveToNextPending(0);
    if (current_ == last) {  // the only pending point: nowhere else to go
        return false;
    }
    return true;
}

// A plan with no points counts as complete.
bool Sequence::complete() const {
    return pendingCount() == 0;
}

std::size_t Sequence::pendingCount() const {
    return static_cast<std::size_t>(std::count_if(records_.begin(), records_.end(), [](const PointRecord& r) {
        return r.status == PointRecord::Status::Pending;
    }));
}

// Moves one index back whatever the status. Once the cursor is parked at the point count, Back
// returns it to the last point.
bool Sequence::Back() {
    if (current_ == 0) {
        return false;
    }
    --current_;
    return true;
}

// Returns to the point last accepted or skipped, so it can be measured again, and gives false
// before anything has been recorded. Restore does not set it.
bool Sequence::Repeat() {
    if (!lastRecorded_) {
        return false;
    }
    current_ = *lastRecorded_;
    return true;
}

// Out-of-range indexes are ignored. The cursor is searched again from index 0, so after saved
// records are restored one by one it rests on the first pending point.
void Sequence::Restore(std::size_t index, PointRecord record) {
    if (index >= records_.size()) {
        return;
    }
    records_[index] = std::move(record);
    MoveToNextPending(0);
}

// The first pending point at or after `from`, wrapping round to earlier ones; past the end when none is left.
void Sequence::MoveToNextPending(std::size_t from) {
    const std::size_t n = records_.size();
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (from + k) % n;
        if (records_[i].status == PointRecord::Status::Pending) {
            current_ = i;
            return;
        }
    }
    current_ = n;
}

// Empty unless the record is accepted. Both remarks can appear, joined with "; ".
std::string LimitNote(const PointRecord& record) {
    const Outcome& o = record.outcome;
    std::string note;
    if (record.status == PointRecord::Status::Accepted && o.limitLate) {
        note = "предел задан после измерения";
    }
    if (record.status == PointRecord::Status::Accepted && !o.limitBefore.empty()) {
        note += (note.empty() ? "" : "; ") + std::string("предел изменён в ходе сеанса, прежний: ") + o.limitBefore;
    }
    return note;
}

// An accepted Fail decides Fail at once, even with points still pending. Pass needs a non-empty
// list in which every record is accepted with Pass. Example: Pass and Skipped give None, while
// Pass, Pending and Fail give Fail.
Verdict OverallVerdict(const std::vector<PointRecord>& records) {
    bool complete = !records.empty();
    for (const auto& r : records) {
        if (r.status == PointRecord::Status::Accepted && r.outcome.verdict == Verdict::Fail) {
            return Verdict::Fail;
        }
        if (r.status != PointRecord::Status::Accepted || r.outcome.verdict != Verdict::Pass) {
            complete = false;
        }
    }
    return complete ? Verdict::Pass : Verdict::None;
}

}  // namespace tavrel::verify
