/*
 * Runs one verification session: checks the lab record and standards before it starts, ties the
 * session to the serial of the connected instrument, feeds readings into a PointMeasurer for the
 * current point, and once an average completes judges it against the limit that applies now and
 * accepts it into the Sequence. Each point that gets a record is queued in unwritten_, and Flush
 * writes to the RecordStore in order: the header once (which yields id_), then the lab record and
 * standards, then the queued points by ascending index. A write that fails leaves its part queued
 * for the next Flush. Close finishes the stored session only when no point is pending. applied_
 * keeps the last limit used for each range, so a changed limit is noted on the next point judged
 * under it.
 */
#include "verify/session.h"

#include <algorithm>
#include <utility>

#include "verify/arithmetic.h"
#include "verify/text_rules.h"

namespace tavrel::verify {

namespace {

// Added to every write-failure notice, since the session keeps running in memory when the store
// refuses.
const char* const kInMemory = " Поверка продолжается в памяти, протокол можно сохранить.";

// The fields the problems name: "«Вид поверки», «Давление»".
std::string FieldNames(const std::vector<std::string>& problems) {
    // Each problem's field name goes in guillemets, separated by ", "; a problem NamedField cannot
    // read adds an empty «».
    std::string names;
    for (const auto& problem : problems) {
        names += (names.empty() ? "«" : ", «") + NamedField(problem) + "»";
    }
    return names;
}

// The problems that are missing fields (`missing`), or the others.
std::vector<std::string> Only(std::vector<std::string> problems, bool missing) {
    // Takes the vector by value, so the caller's list is left as it was; with missing true, only
    // the problems ending in ": не заполнено." are kept.
    std::erase_if(problems, [missing](const std::string& p) { return IsMissing(p) != missing; });
    return problems;
}

// Joins with single spaces; an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& sentences) {
    std::string text;
    for (const auto& sentence : sentences) {
        text += (text.empty() ? "" : " ") + sentence;
    }
    return text;
}

}  // namespace

std::string RecordRefusal(const SessionLab& lab) {
    // Only malformed fields block the session here; fields that are merely missing do not refuse
    // it and are reported by StartGaps.
    if (const auto malformed = Only(SessionRecordProblems(lab.record), false); !malformed.empty()) {
        return "Данные поверки не приняты. " + Joined(malformed);
    }
    // With no standards there is no expiry to check, so the date is not needed here.
    if (lab.standards.empty()) {
        return {};
    }
    // An unparseable date refuses the session, because the standards' expiry is checked against
    // that day.
    const auto day = ParseIsoDate(lab.record.date);
    if (!day) {
        return "Укажите дату поверки: по ней проверяется срок действия эталонов.";
    }
    // The registry ids are dropped; StandardsRefusal sees only the ReferenceStandard entries.
    std::vector<ReferenceStandard> chosen;
    for (const auto& used : lab.standards) {
        chosen.push_back(used.standard);
    }
    return StandardsRefusal(chosen, *day);
}

std::string StartGaps(const SessionLab& lab) {
    std::vector<std::string> gaps;
    // Each kind of gap becomes one sentence; gaps are only reported and never stop a start.
    if (const auto settings = LabSettingsProblems(lab.record.lab); !settings.empty()) {
        gaps.push_back("Не заполнены или неверны настройки лаборатории («Лаборатория…»): " + FieldNames(settings) +
                       ".");
    }
    if (const auto missing = Only(SessionRecordProblems(lab.record), true); !missing.empty()) {
        gaps.push_back("Не заполнены данные поверки: " + FieldNames(missing) + ".");
    }
    if (lab.standards.empty()) {
        // With no standards, the sentence is whatever StandardsRefusal returns for an empty list
        // and a default date.
        gaps.push_back(StandardsRefusal({}, {}));
    }
    if (gaps.empty()) {
        return {};
    }
    return Joined(gaps) + " Без них протокол поверки неполон, а выгрузка во ФГИС «Аршин» невозможна.";
}

std::string LimitText(const TestPoint& point, const std::optional<Limit>& limit) {
    if (!limit) {
        return "не задан";
    }
    // Judges an empty outcome that carries only the point's decimals, so the limit is rounded and
    // shown at the precision Judge gives it for that point.
    Outcome bare;
    bare.decimals = ValueDecimals(point);
    const Outcome judged = Judge(point, bare, *limit);
    return "±" + FormatFixed(*judged.limit, judged.decimals) + " " + UnitText(point.unit);
}

std::string ShownDateTime(const std::string& stamp) {
    // "2026-12-10 12:30:05" → "10.12.2026 12:30"
    if (stamp.size() < 16 || stamp[4] != '-' || stamp[7] != '-' || stamp[10] != ' ') {
        // A stamp shorter than 16 characters or without the dashes and the space at those
        // positions is returned unchanged; seconds are always dropped.
        return stamp;
    }
    return stamp.substr(8, 2) + "." + stamp.substr(5, 2) + "." + stamp.substr(0, 4) + " " + stamp.substr(11, 5);
}

VerificationSession::VerificationSession(RecordStore* store, std::function<std::string()> now)
    : store_(store), now_(std::move(now)) {}

// ---- The instrument ----

Notice VerificationSession::Identify(const Identity& device) {
    // The device is stored first so that CheckInstrument compares the new serial with the
    // session's.
    device_ = device;
    return CheckInstrument();
}

Notice VerificationSession::CheckInstrument() {
    // A session belongs to one instrument: another one's readings never go into it.
    otherInstrument_ = active() && device_.serial != info_.serial;
    // No notice when the serials match or when no serial was reported; in the latter case, if a
    // session is active, otherInstrument_ stays true and Feed keeps ignoring readings.
    if (!otherInstrument_ || device_.serial.empty()) {
        return {};
    }
    // Drops an average in progress so readings from the wrong instrument never complete a point.
    measurer_.reset();
    return {"Подключён прибор № " + device_.serial + ", а сеанс ведётся с прибором № " + info_.serial +
                ": его показания не используются. Подключите прибор № " + info_.serial + " или начните новый сеанс.",
            true};
}

Notice VerificationSession::LineClosed() {
    // Until Identify reports the session's serial again, otherInstrument_ stays true for an active
    // session and Feed takes nothing.
    device_ = {};
    otherInstrument_ = active();
    // The point stays in measurement: once the same instrument is back its readings are taken from the start.
    if (measurer_ && measurer_->Disconnect()) {
        return {"Связь с прибором потеряна: незавершённое усреднение отброшено. Измерение точки начнётся заново, "
                "когда прибор снова будет на связи.",
                true};
    }
    return {};
}

bool VerificationSession::ReadingsOutdated() {
    // Only an unfinished measurement is restarted; a Done measurer is left alone, and the result
    // is whatever Restart reports.
    return measurer_ && measurer_->state() != PointMeasurer::State::Done && measurer_->Restart();
}

std::optional<VerificationSession::FeedResult> VerificationSession::Feed(const Reading& reading) {
    // Readings are ignored when the session is closed or past its last point, when another
    // instrument is connected, or when Measure has not started a point.
    if (!running() || otherInstrument_ || !measurer_) {
        return std::nullopt;
    }
    FeedResult result{measurer_->Feed(reading), std::nullopt, {}};
    if (result.fed == PointMeasurer::Fed::Complete) {
        // The index and point are taken before Accept, which moves the current point on to the
        // next pending one.
        const std::size_t index = sequence_->current();
        const TestPoint point = sequence_->currentPoint();
        const std::optional<Limit> limit = LimitFor(point);
        std::string before;
        // Only points without their own limit use the range limit from the store. If that limit
        // differs from the one applied_ holds, the earlier limit's text becomes limitBefore;
        // applied_ is then updated, so only the first point judged after a change carries the
        // note.
        if (!point.limit) {
            const auto applied = applied_.find(KeyOf(point));
            if (applied != applied_.end() && applied->second != limit) {
                before = LimitText(point, applied->second);
            }
            applied_[KeyOf(point)] = limit;
        }
        Outcome outcome = Evaluate(point, measurer_->averaged(), limit);
        outcome.limitBefore = std::move(before);
        measurer_.reset();
        sequence_->Accept(outcome, now_(), std::move(source_));
        // source_ was moved into the record, so it is cleared to leave it empty for the next
        // Measure.
        source_.clear();
        result.accepted = index;
        // Queues the point and flushes; the notice reports any write failure.
        result.notice = Record(index);
    }
    return result;
}

// ---- The session ----

bool VerificationSession::Start(const Plan& plan, const SessionInfo& info, Notice& notice, SessionLab lab) {
    // The serial, production and firmware recorded in the header come from the instrument, so one
    // must be connected.
    if (device_.serial.empty()) {
        notice = {"Подключите прибор: заводской номер и версия ПО читаются из него.", true};
        return false;
    }
    if (plan.points.empty()) {
        notice = {"В плане нет точек.", true};
        return false;
    }
    // A single clock reading serves both the default date (its first 10 characters, "YYYY-MM-DD")
    // and startedAt_, so the two agree.
    const std::string now = now_();
    SessionRecord& record = lab.record;
    if (record.owner.empty()) {
        record.owner = record.lab.owner;
    }
    if (record.date.empty()) {
        record.date = now.substr(0, 10);
    }
    record.conditions.temperature = info.temperature;
    record.conditions.humidity = info.humidity;
    record.firmwareExpected = plan.firmware;
    // Every check runs before any member changes, so a refusal leaves a session already under way
    // as it was.
    if (const std::string refusal = RecordRefusal(lab); !refusal.empty()) {
        notice = {refusal, true};
        return false;
    }
    sequence_.emplace(plan);
    measurer_.reset();
    // Clearing id_ makes the next Flush begin a new session record in the store.
    id_.reset();
    unwritten_.clear();
    closed_ = false;
    startedAt_ = now;
    lab_ = std::move(lab);
    // Both flags are set so that the first Flush writes the record and the standards.
    recordUnwritten_ = true;
    standardsUnwritten_ = true;
    info_ = info;
    info_.serial = device_.serial;
    info_.production = device_.production;
    info_.firmware = device_.firmware;
    info_.dateTime = ShownDateTime(startedAt_);
    otherInstrument_ = false;
    applied_.clear();
    // Seeds each range with its stored limit; emplace keeps the first entry when points share a
    // range.
    for (const TestPoint& point : plan.points) {
        applied_.emplace(KeyOf(point), limits_.Find(KeyOf(point)));
    }
    // Flush writes the new session to the store; its failure text comes first and the gaps are
    // appended after it.
    notice = Flush();
    if (const std::string gaps = StartGaps(lab_); !gaps.empty()) {
        notice.text += (notice.text.empty() ? "" : " ") + gaps;
    }
    return true;
}

bool VerificationSession::Continue(Sequence sequence, const SessionInfo& info, const std::string& startedAt,
                                   std::int64_t id, Notice& notice, SessionLab lab) {
    // A serial mismatch refuses only while an instrument is connected; with none, CheckInstrument
    // checks again once one is identified.
    if (!device_.serial.empty() && device_.serial != info.serial) {
        notice = {"Подключён прибор № " + device_.serial + ", а сеанс начат с прибором № " + info.serial + ".", true};
        return false;
    }
    sequence_ = std::move(sequence);
    measurer_.reset();
    id_ = id;
    unwritten_.clear();
    closed_ = false;
    startedAt_ = startedAt;
    lab_ = std::move(lab);
    lab_.record.firmwareExpected = sequence_->plan().firmware;
    // The record and standards were read back from the store and id_ is known, so Flush writes
    // neither again and does not call Begin.
    recordUnwritten_ = false;
    standardsUnwritten_ = false;
    info_ = info;
    info_.dateTime = ShownDateTime(startedAt_);
    applied_.clear();
    for (const TestPoint& point : sequence_->plan().points) {
        applied_.emplace(KeyOf(point), limits_.Find(KeyOf(point)));
    }
    notice = CheckInstrument();
    if (notice.text.empty()) {
        // The point number is shown from 1; an instrument notice from CheckInstrument takes its
        // place.
        notice = {"Сеанс продолжен с точки " + std::to_string(sequence_->current() + 1) + ".", false};
    }
    return true;
}

Notice VerificationSession::CorrectHeader(const SessionInfo& info, const std::optional<SessionLab>& lab) {
    if (!active()) {
        return {};
    }
    // Only the operator, calibrator and conditions come from `info`; the serial, firmware and
    // start time stay the session's own.
    SessionInfo corrected = info_;
    corrected.operatorName = info.operatorName;
    corrected.calibratorType = info.calibratorType;
    corrected.calibratorSerial = info.calibratorSerial;
    corrected.temperature = info.temperature;
    corrected.humidity = info.humidity;
    SessionLab next = lab_;
    if (lab) {
        SessionRecord& r = next.record;
        r.kind = lab->record.kind;
        r.owner = lab->record.owner;
        // An empty date in the correction keeps the recorded one.
        r.date = lab->record.date.empty() ? r.date : lab->record.date;
        r.conditions.pressure = lab->record.conditions.pressure;
        r.otherConditions = lab->record.otherConditions;
        next.standards = lab->standards;
    }
    // The record's temperature and humidity always follow the corrected header.
    next.record.conditions.temperature = corrected.temperature;
    next.record.conditions.humidity = corrected.humidity;
    if (const std::string refusal = RecordRefusal(next); !refusal.empty()) {
        return {refusal + " Шапка протокола осталась прежней.", true};
    }
    // The store takes the correction before memory changes, so a store failure leaves the header
    // as it was; a session kept in memory skips this step.
    if (store_ && id_) {
        if (const std::string error = store_->Correct(*id_, corrected, now_()); !error.empty()) {
            return {"Исправление не записано в журнал: " + error + " Шапка протокола осталась прежней.", true};
        }
    }
    info_ = std::move(corrected);
    // The flags are ORed so that a change still unwritten from earlier is not lost; a flag is set
    // only when its part actually changed.
    recordUnwritten_ = recordUnwritten_ || next.record != lab_.record;
    standardsUnwritten_ = standardsUnwritten_ || next.standards != lab_.standards;
    lab_ = std::move(next);
    if (Notice written = Flush(); written.error) {
        return written;
    }
    return {store_ && id_ ? "Исправление шапки записано в журнал." : "Шапка исправлена (сеанс ведётся в памяти).",
            false};
}

Notice VerificationSession::UpdateRecord(const SessionRecord& entered) {
    // The same refusal applies when no session is active.
    if (!active() || closed_) {
        return {"Сеанс закрыт: его запись больше не изменяется.", true};
    }
    SessionRecord r = lab_.record;
    r.inspection = entered.inspection;
    r.testing = entered.testing;
    r.software = entered.software;
    r.stickerNumber = entered.stickerNumber;
    r.signPass = entered.signPass;
    r.signMi = entered.signMi;
    r.reasons = entered.reasons;
    r.additionalInfo = entered.additionalInfo;
    if (const auto malformed = Only(SessionRecordProblems(r), false); !malformed.empty()) {
        return {"Данные поверки не приняты. " + Joined(malformed), true};
    }
    // An unchanged record gives an empty notice and writes nothing.
    if (r == lab_.record) {
        return {};
    }
    lab_.record = std::move(r);
    recordUnwritten_ = true;
    if (Notice written = Flush(); written.error) {
        return written;
    }
    return {store_ && id_ ? "Данные поверки записаны в журнал." : "Данные поверки приняты (сеанс ведётся в памяти).",
            false};
}

void VerificationSession::Measure(std::string source) {
    if (running()) {
        // Replaces any average in progress with a fresh one for the current point; outside a
        // running session the call does nothing.
        measurer_.emplace(sequence_->currentPoint());
        source_ = std::move(source);
    }
}

bool VerificationSession::Repeat() {
    if (closed_ || !sequence_ || !sequence_->Repeat()) {
        return false;
    }
    // Sequence::Repeat changed the current point, so the measurement for the old one is dropped.
    measurer_.reset();
    return true;
}

Notice VerificationSession::Skip(const std::string& reason) {
    if (!running()) {
        return {};
    }
    // The index is taken before Skip moves the current point.
    const std::size_t index = sequence_->current();
    if (!sequence_->Skip(reason, now_())) {
        return {"Укажите причину пропуска.", true};
    }
    measurer_.reset();
    return Record(index);
}

bool VerificationSession::Back() {
    if (closed_ || !sequence_ || !sequence_->Back()) {
        return false;
    }
    measurer_.reset();
    return true;
}

bool VerificationSession::Next() {
    if (!sequence_ || !sequence_->Next()) {
        return false;
    }
    measurer_.reset();
    return true;
}

// ---- Limits ----

void VerificationSession::SetLimits(LimitStore limits) {
    limits_ = std::move(limits);
}

std::optional<Limit> VerificationSession::LimitFor(const TestPoint& point) const {
    return EffectiveLimit(point, limits_);
}

std::vector<std::size_t> VerificationSession::JudgeableAgain() const {
    std::vector<std::size_t> points;
    // A closed session offers nothing, since its finished record is never changed.
    if (!sequence_ || closed_) {
        return points;
    }
    for (std::size_t i = 0; i < sequence_->records().size(); ++i) {
        const PointRecord& record = sequence_->records()[i];
        const TestPoint& point = sequence_->plan().points[i];
        const std::optional<Limit> limit = LimitFor(point);
        // Only accepted points count, and only when a limit applies now; Judge's limit for the
        // recorded outcome is compared with the one stored in it.
        if (record.status == PointRecord::Status::Accepted && limit &&
            Judge(point, record.outcome, *limit).limit != record.outcome.limit) {
            points.push_back(i);
        }
    }
    return points;
}

Notice VerificationSession::JudgeAgain(const std::vector<std::size_t>& points) {
    Notice notice;
    for (const std::size_t i : points) {
        // Indices are expected from JudgeableAgain on an active session; at() throws for an index
        // outside the plan.
        const TestPoint& point = sequence_->plan().points.at(i);
        const std::optional<Limit> limit = LimitFor(point);
        // Checked again because the limits or records may have changed since the list was made.
        if (!limit || sequence_->records()[i].status != PointRecord::Status::Accepted) {
            continue;
        }
        Outcome judged = Judge(point, sequence_->records()[i].outcome, *limit);
        // limitLate marks the judgement as made after the measurement.
        judged.limitLate = true;
        sequence_->Rejudge(i, judged);
        if (!point.limit) {
            // Updating applied_ keeps the next point in this range from being noted with a
            // limitBefore.
            applied_[KeyOf(point)] = limit;
        }
        // When several writes report something, the last non-empty notice is returned.
        if (Notice written = Record(i); !written.text.empty()) {
            notice = std::move(written);
        }
    }
    return notice;
}

// ---- The record ----

Notice VerificationSession::Record(std::size_t index) {
    // The set holds each index once and keeps them sorted, so Flush writes the lowest index first.
    unwritten_.insert(index);
    return Flush();
}

// Writes what the store does not have yet, oldest point first.
Notice VerificationSession::Flush() {
    if (!store_ || !sequence_) {
        return {};
    }
    // The header is written once; if it fails, nothing else is attempted and every queued point
    // stays queued.
    if (!id_) {
        std::int64_t id = 0;
        if (const std::string error = store_->Begin(info_, startedAt_, sequence_->plan(), id); !error.empty()) {
            return {"Сеанс не записан в журнал: " + error + kInMemory, true};
        }
        id_ = id;
    }
    // The lab part is written before the points, but its error is reported only after them, so a
    // lab failure does not hold back the points.
    const std::string labError = WriteLab();
    while (!unwritten_.empty()) {
        const std::size_t index = *unwritten_.begin();
        // Stops at the first point the store refuses; that point and the ones after it stay
        // queued, and the count shown includes the failed one.
        if (const std::string error = store_->SavePoint(*id_, index, sequence_->records()[index]); !error.empty()) {
            return {"Точка " + std::to_string(index + 1) + " не записана в журнал: " + error +
                        " Незаписанные точки (" + std::to_string(unwritten_.size()) +
                        ") будут записаны при следующей записи." + kInMemory,
                    true};
        }
        unwritten_.erase(unwritten_.begin());
    }
    if (!labError.empty()) {
        return {"Данные поверки не записаны в журнал: " + labError + " Они будут записаны при следующей записи." +
                    kInMemory,
                true};
    }
    return {};
}

// Runs only from Flush once id_ is set. Each flag is cleared only after its write succeeds, and
// the standards are not tried when the record fails.
std::string VerificationSession::WriteLab() {
    if (recordUnwritten_) {
        if (std::string error = store_->SaveRecord(*id_, lab_.record); !error.empty()) {
            return error;
        }
        recordUnwritten_ = false;
    }
    if (standardsUnwritten_) {
        if (std::string error = store_->UseStandards(*id_, lab_.standards); !error.empty()) {
            return error;
        }
        standardsUnwritten_ = false;
    }
    return {};
}

Notice VerificationSession::Close() {
    if (closed_ || !sequence_) {
        return {};
    }
    // Any write failure keeps the session open.
    if (Notice written = Flush(); written.error) {
        return written;
    }
    // An incomplete session stays open with no notice, so it can be continued.
    if (!sequence_->complete()) {
        return {};
    }
    // A session kept only in memory closes without a Finish call.
    if (store_ && id_) {
        if (const std::string error = store_->Finish(*id_, now_(), Protocol().overallText); !error.empty()) {
            return {"Завершение сеанса не записано в журнал: " + error, true};
        }
    }
    // Set only after Finish succeeds, so a failed Finish can be retried by calling Close again.
    closed_ = true;
    measurer_.reset();
    return {};
}

bool VerificationSession::anyRecorded() const {
    // True once any point is accepted or skipped.
    return sequence_ && std::any_of(sequence_->records().begin(), sequence_->records().end(), [](const auto& r) {
               return r.status != PointRecord::Status::Pending;
           });
}

Stages VerificationSession::CurrentStages() const {
    // Without a sequence, the metrology stage is judged with Verdict::None.
    return EvaluateStages(lab_.record, info_.firmware,
                          sequence_ ? OverallVerdict(sequence_->records()) : Verdict::None);
}

ProtocolData VerificationSession::Protocol() const {
    if (!sequence_) {
        return {};
    }
    ProtocolData protocol = BuildProtocol(info_, *sequence_);
    protocol.lab = LabSource();
    return protocol;
}

ExportSource VerificationSession::LabSource() const {
    ExportSource source;
    source.serial = info_.serial;
    source.production = info_.production;
    source.firmware = info_.firmware;
    source.metrologist = info_.operatorName;
    source.record = lab_.record;
    for (const auto& used : lab_.standards) {
        source.standards.push_back(used.standard);
    }
    // The verdict over the points is None when no session is active.
    source.points = sequence_ ? OverallVerdict(sequence_->records()) : Verdict::None;
    return source;
}

}  // namespace tavrel::verify
