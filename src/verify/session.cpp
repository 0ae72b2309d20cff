#include "verify/session.h"

#include <algorithm>
#include <utility>

#include "verify/arithmetic.h"

namespace tavrel::verify {

namespace {

const char* const kInMemory = " Поверка продолжается в памяти, протокол можно сохранить.";

}  // namespace

std::string LimitText(const TestPoint& point, const std::optional<Limit>& limit) {
    if (!limit) {
        return "не задан";
    }
    Outcome bare;
    bare.decimals = ValueDecimals(point);
    const Outcome judged = Judge(point, bare, *limit);
    return "±" + FormatFixed(*judged.limit, judged.decimals) + " " + UnitText(point.unit);
}

std::string ShownDateTime(const std::string& stamp) {
    // "2026-12-10 12:30:05" → "10.12.2026 12:30"
    if (stamp.size() < 16 || stamp[4] != '-' || stamp[7] != '-' || stamp[10] != ' ') {
        return stamp;
    }
    return stamp.substr(8, 2) + "." + stamp.substr(5, 2) + "." + stamp.substr(0, 4) + " " + stamp.substr(11, 5);
}

VerificationSession::VerificationSession(RecordStore* store, std::function<std::string()> now)
    : store_(store), now_(std::move(now)) {}

// ---- The instrument ----

Notice VerificationSession::Identify(const Identity& device) {
    device_ = device;
    return CheckInstrument();
}

Notice VerificationSession::CheckInstrument() {
    // A session belongs to one instrument: another one's readings never go into it.
    otherInstrument_ = active() && device_.serial != info_.serial;
    if (!otherInstrument_ || device_.serial.empty()) {
        return {};
    }
    measurer_.reset();
    return {"Подключён прибор № " + device_.serial + ", а сеанс ведётся с прибором № " + info_.serial +
                ": его показания не используются. Подключите прибор № " + info_.serial + " или начните новый сеанс.",
            true};
}

Notice VerificationSession::LineClosed() {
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
    return measurer_ && measurer_->state() != PointMeasurer::State::Done && measurer_->Restart();
}

std::optional<VerificationSession::FeedResult> VerificationSession::Feed(const Reading& reading) {
    if (!running() || otherInstrument_ || !measurer_) {
        return std::nullopt;
    }
    FeedResult result{measurer_->Feed(reading), std::nullopt, {}};
    if (result.fed == PointMeasurer::Fed::Complete) {
        const std::size_t index = sequence_->current();
        const TestPoint point = sequence_->currentPoint();
        const std::optional<Limit> limit = LimitFor(point);
        std::string before;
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
        source_.clear();
        result.accepted = index;
        result.notice = Record(index);
    }
    return result;
}

// ---- The session ----

bool VerificationSession::Start(const Plan& plan, const SessionInfo& info, Notice& notice) {
    if (device_.serial.empty()) {
        notice = {"Подключите прибор: заводской номер и версия ПО читаются из него.", true};
        return false;
    }
    if (plan.points.empty()) {
        notice = {"В плане нет точек.", true};
        return false;
    }
    sequence_.emplace(plan);
    measurer_.reset();
    id_.reset();
    unwritten_.clear();
    closed_ = false;
    startedAt_ = now_();
    info_ = info;
    info_.serial = device_.serial;
    info_.production = device_.production;
    info_.firmware = device_.firmware;
    info_.dateTime = ShownDateTime(startedAt_);
    otherInstrument_ = false;
    applied_.clear();
    for (const TestPoint& point : plan.points) {
        applied_.emplace(KeyOf(point), limits_.Find(KeyOf(point)));
    }
    notice = Flush();
    return true;
}

bool VerificationSession::Continue(Sequence sequence, const SessionInfo& info, const std::string& startedAt,
                                   std::int64_t id, Notice& notice) {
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
    info_ = info;
    info_.dateTime = ShownDateTime(startedAt_);
    applied_.clear();
    for (const TestPoint& point : sequence_->plan().points) {
        applied_.emplace(KeyOf(point), limits_.Find(KeyOf(point)));
    }
    notice = CheckInstrument();
    if (notice.text.empty()) {
        notice = {"Сеанс продолжен с точки " + std::to_string(sequence_->current() + 1) + ".", false};
    }
    return true;
}

Notice VerificationSession::CorrectHeader(const SessionInfo& info) {
    if (!active()) {
        return {};
    }
    SessionInfo corrected = info_;
    corrected.operatorName = info.operatorName;
    corrected.calibratorType = info.calibratorType;
    corrected.calibratorSerial = info.calibratorSerial;
    corrected.temperature = info.temperature;
    corrected.humidity = info.humidity;
    if (store_ && id_) {
        if (const std::string error = store_->Correct(*id_, corrected, now_()); !error.empty()) {
            return {"Исправление не записано в журнал: " + error + " Шапка протокола осталась прежней.", true};
        }
    }
    info_ = std::move(corrected);
    return {store_ && id_ ? "Исправление шапки записано в журнал." : "Шапка исправлена (сеанс ведётся в памяти).",
            false};
}

void VerificationSession::Measure(std::string source) {
    if (running()) {
        measurer_.emplace(sequence_->currentPoint());
        source_ = std::move(source);
    }
}

bool VerificationSession::Repeat() {
    if (closed_ || !sequence_ || !sequence_->Repeat()) {
        return false;
    }
    measurer_.reset();
    return true;
}

Notice VerificationSession::Skip(const std::string& reason) {
    if (!running()) {
        return {};
    }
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
    if (!sequence_ || closed_) {
        return points;
    }
    for (std::size_t i = 0; i < sequence_->records().size(); ++i) {
        const PointRecord& record = sequence_->records()[i];
        const TestPoint& point = sequence_->plan().points[i];
        const std::optional<Limit> limit = LimitFor(point);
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
        const TestPoint& point = sequence_->plan().points.at(i);
        const std::optional<Limit> limit = LimitFor(point);
        if (!limit || sequence_->records()[i].status != PointRecord::Status::Accepted) {
            continue;
        }
        Outcome judged = Judge(point, sequence_->records()[i].outcome, *limit);
        judged.limitLate = true;
        sequence_->Rejudge(i, judged);
        if (!point.limit) {
            applied_[KeyOf(point)] = limit;
        }
        if (Notice written = Record(i); !written.text.empty()) {
            notice = std::move(written);
        }
    }
    return notice;
}

// ---- The record ----

Notice VerificationSession::Record(std::size_t index) {
    unwritten_.insert(index);
    return Flush();
}

// Writes what the store does not have yet, oldest point first.
Notice VerificationSession::Flush() {
    if (!store_ || !sequence_) {
        return {};
    }
    if (!id_) {
        std::int64_t id = 0;
        if (const std::string error = store_->Begin(info_, startedAt_, sequence_->plan(), id); !error.empty()) {
            return {"Сеанс не записан в журнал: " + error + kInMemory, true};
        }
        id_ = id;
    }
    while (!unwritten_.empty()) {
        const std::size_t index = *unwritten_.begin();
        if (const std::string error = store_->SavePoint(*id_, index, sequence_->records()[index]); !error.empty()) {
            return {"Точка " + std::to_string(index + 1) + " не записана в журнал: " + error +
                        " Незаписанные точки (" + std::to_string(unwritten_.size()) +
                        ") будут записаны при следующей записи." + kInMemory,
                    true};
        }
        unwritten_.erase(unwritten_.begin());
    }
    return {};
}

Notice VerificationSession::Close() {
    if (closed_ || !sequence_) {
        return {};
    }
    if (Notice written = Flush(); written.error) {
        return written;
    }
    if (!sequence_->complete()) {
        return {};
    }
    if (store_ && id_) {
        if (const std::string error = store_->Finish(*id_, now_(), Protocol().overallText); !error.empty()) {
            return {"Завершение сеанса не записано в журнал: " + error, true};
        }
    }
    closed_ = true;
    measurer_.reset();
    return {};
}

bool VerificationSession::anyRecorded() const {
    return sequence_ && std::any_of(sequence_->records().begin(), sequence_->records().end(), [](const auto& r) {
               return r.status != PointRecord::Status::Pending;
           });
}

ProtocolData VerificationSession::Protocol() const {
    return sequence_ ? BuildProtocol(info_, *sequence_) : ProtocolData{};
}

}  // namespace tavrel::verify
