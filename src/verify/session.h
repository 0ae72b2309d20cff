#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "verify/arshin_export.h"
#include "verify/lab_record.h"
#include "verify/limits.h"
#include "verify/measurement.h"
#include "verify/report.h"
#include "verify/sequence.h"

namespace tavrel::verify {

// The instrument as it reported itself.
struct Identity {
    std::string serial;
    std::string production;
    std::string firmware;
};

// One of the lab's standards as a session uses it.
struct SessionStandard {
    std::int64_t id = 0;  // the registry's id of it (the store copies the registry's entry)
    ReferenceStandard standard;
    bool operator==(const SessionStandard&) const = default;
};

// What a session records beyond its header and points: the lab's record and the standards it uses.
struct SessionLab {
    SessionRecord record;
    std::vector<SessionStandard> standards;
    bool operator==(const SessionLab&) const = default;
};

// Where a session's record is kept (the journal, in the application). Each call returns an empty text or the
// Russian reason it failed.
class RecordStore {
  public:
    virtual ~RecordStore() = default;
    virtual std::string Begin(const SessionInfo& info, const std::string& startedAt, const Plan& plan,
                              std::int64_t& id) = 0;
    virtual std::string SavePoint(std::int64_t id, std::size_t index, const PointRecord& record) = 0;
    // The header as corrected during the session; the record keeps the one it replaces.
    virtual std::string Correct(std::int64_t id, const SessionInfo& info, const std::string& at) = 0;
    virtual std::string Finish(std::int64_t id, const std::string& at, const std::string& verdict) = 0;
    // The lab's record as it is now, replacing the one written before.
    virtual std::string SaveRecord(std::int64_t id, const SessionRecord& record) = 0;
    // The standards the session uses, replacing those written before.
    virtual std::string UseStandards(std::int64_t id, const std::vector<SessionStandard>& standards) = 0;
};

// A message for the operator; empty text when there is nothing to say.
struct Notice {
    std::string text;
    bool error = false;
};

// One verification session from start to finish, without a window: the instrument it belongs to, the way
// through the plan, the point being measured, the limits, and the record kept in the store. Points the store
// did not take are kept and written again on the next write and before the session is finished there; the
// session is finished in the store only once every point is in it, and only when it is closed (left, or its
// protocol saved): a finished record is never changed, so until then a point may still be measured again.
class VerificationSession {
  public:
    // `store` may be null: the session then lives in memory only. `now` gives "YYYY-MM-DD HH:MM:SS".
    VerificationSession(RecordStore* store, std::function<std::string()> now);

    // ---- The instrument ----
    Notice Identify(const Identity& device);
    // The line is gone: an incomplete average is dropped (said in the notice).
    Notice LineClosed();
    // Readings went outdated: the stability wait starts again. True when something collected was dropped.
    bool ReadingsOutdated();
    struct FeedResult {
        PointMeasurer::Fed fed;
        std::optional<std::size_t> accepted;  // the point this reading completed
        Notice notice;                        // what the record's writing said
    };
    // The current point's channel as the instrument reported it; empty while no point is being measured.
    std::optional<FeedResult> Feed(const Reading& reading);

    // ---- The session ----
    // `info` is the header, fixed from here on; the instrument is the connected one. `lab` as the engineer entered
    // it, with the lab's settings as they are now (copied: a later change leaves the session alone); an empty owner
    // becomes the lab's default one, an empty date today's. False (nothing changed) when the session cannot start
    // (a malformed field, a standard expired on the session's date); `notice` says why, or what became of writing
    // it and what the record still misses.
    bool Start(const Plan& plan, const SessionInfo& info, Notice& notice, SessionLab lab = {});
    // A session read back from the store, continued with its own header, record, start and id; false as above.
    bool Continue(Sequence sequence, const SessionInfo& info, const std::string& startedAt, std::int64_t id,
                  Notice& notice, SessionLab lab = {});
    // Writes the records the store has not taken yet and, when every point is recorded, finishes the session
    // there and closes it: a closed session takes no more measurements. Called when it is left or its protocol
    // saved; an incomplete session stays open (it can be continued).
    Notice Close();
    // An explicit correction of the header (operator, calibrator, conditions); the instrument stays. With `lab`,
    // the record's own fields fixed at the start (kind, owner, date, pressure, other conditions) and the standards
    // are corrected too; refused (nothing changed) when one is malformed or a standard has expired on the date.
    Notice CorrectHeader(const SessionInfo& info, const std::optional<SessionLab>& lab = std::nullopt);
    // What is filled in as the session goes: the stage marks, sticker, marks, reasons and additional information
    // of `entered`; the rest of the record stays. Refused once the session is closed, or when a field is malformed.
    Notice UpdateRecord(const SessionRecord& entered);
    // `source`: what the calibrator puts out for the point when the tool set it ("5 В"), kept in its record.
    void Measure(std::string source = {});
    // Drops the point's measurement in progress and stays on the point (its source went off).
    void StopMeasuring() { measurer_.reset(); }
    bool Repeat();
    Notice Skip(const std::string& reason);
    bool Back();
    bool Next();

    // ---- Limits ----
    const LimitStore& limits() const { return limits_; }
    // The limits as entered now; a range whose limit changed is noted on the next point judged under it.
    void SetLimits(LimitStore limits);
    // Measured points whose recorded limit differs from the one that applies now.
    std::vector<std::size_t> JudgeableAgain() const;
    // Judges those points' recorded errors against the limit that applies now, marked as given afterwards.
    Notice JudgeAgain(const std::vector<std::size_t>& points);

    // ---- What there is to show ----
    bool active() const { return sequence_.has_value(); }
    bool running() const { return sequence_ && !sequence_->finished() && !closed_; }
    bool closed() const { return closed_; }
    const std::optional<Sequence>& sequence() const { return sequence_; }
    const std::optional<PointMeasurer>& measurer() const { return measurer_; }
    const SessionInfo& info() const { return info_; }
    const std::string& startedAt() const { return startedAt_; }
    std::optional<std::int64_t> id() const { return id_; }
    // Records not yet in the store, by plan index.
    const std::set<std::size_t>& unwritten() const { return unwritten_; }
    // Nothing of the session reaches the store: no store, or the session could not be written there.
    bool inMemoryOnly() const { return !store_ || !id_; }
    bool otherInstrument() const { return otherInstrument_; }
    const Identity& device() const { return device_; }
    bool anyRecorded() const;
    const SessionRecord& record() const { return lab_.record; }
    const std::vector<SessionStandard>& standards() const { return lab_.standards; }
    // The stages as they stand: the software against the plan's version, the metrology after the points.
    Stages CurrentStages() const;
    // Made from the session's own header and records, as the store's copy makes it; carries LabSource().
    ProtocolData Protocol() const;
    // The lab's protocol and the export are made from this (no protocol number or file in it yet).
    ExportSource LabSource() const;

  private:
    Notice Record(std::size_t index);
    Notice Flush();
    Notice CheckInstrument();
    // The lab's part written to the store when it has not taken it yet; empty or why not.
    std::string WriteLab();
    std::optional<Limit> LimitFor(const TestPoint& point) const;

    RecordStore* store_;
    std::function<std::string()> now_;
    LimitStore limits_;
    std::optional<Sequence> sequence_;
    std::optional<PointMeasurer> measurer_;
    std::string source_;  // of the point being measured
    std::optional<std::int64_t> id_;
    SessionInfo info_;
    std::string startedAt_;
    Identity device_;  // the connected instrument; empty serial while none is
    bool otherInstrument_ = false;
    std::set<std::size_t> unwritten_;
    SessionLab lab_;
    bool recordUnwritten_ = false;
    bool standardsUnwritten_ = false;
    bool closed_ = false;
    // Per range, the limit the session last judged a point under (or began with).
    std::map<RangeKey, std::optional<Limit>> applied_;
};

// Why a session cannot take this record and these standards: its malformed fields, then a standard expired on the
// record's date; empty when it can. The missing fields are left to StartGaps.
std::string RecordRefusal(const SessionLab& lab);
// What a started session still misses for the protocol and the export (the lab's settings, the record's fields,
// the standards), in one Russian paragraph; empty when nothing.
std::string StartGaps(const SessionLab& lab);

// "±0.0014 В" for a point's limit; "не задан" without one.
std::string LimitText(const TestPoint& point, const std::optional<Limit>& limit);
// "2026-12-10 12:30:05" as the protocol shows it: "10.12.2026 12:30".
std::string ShownDateTime(const std::string& stamp);

}  // namespace tavrel::verify
