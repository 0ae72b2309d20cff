/*
 * Adapts the journal to the verification session's RecordStore: each call turns the session's data
 * into the journal's form (the plan, points and record as JSON, the standards as their ids) and
 * returns an empty string on success or the journal's error text. Begin yields the session id that
 * the other calls take.
 */
#include "app/journal_record_store.h"

#include "verify/plan.h"

namespace tavrel::app {

// Braced in SessionHeader's field order, with the plan's JSON and the start time last; Correct
// passes both empty.
journal::SessionHeader HeaderOf(const verify::SessionInfo& info, const std::string& startedAt,
                                const std::string& planJson) {
    return {info.serial,         info.production,       info.firmware,    info.operatorName, info.calibratorType,
            info.calibratorSerial, info.temperature,    info.humidity,    planJson,          startedAt};
}

std::string TJournalRecordStore::Begin(const verify::SessionInfo& info, const std::string& startedAt,
                                       const verify::Plan& plan, std::int64_t& id) {
    auto begun = FJournal.BeginSession(HeaderOf(info, startedAt, verify::PlanToJson(plan)));
    if (!begun) {
        return begun.error();
    }
    // id is written only on success; on failure it keeps what the caller passed.
    id = begun.value();
    return {};
}

std::string TJournalRecordStore::SavePoint(std::int64_t id, std::size_t index, const verify::PointRecord& record) {
    // The point's index is narrowed to int for the journal.
    const auto saved = FJournal.SavePoint(id, {static_cast<int>(index), verify::RecordToJson(record)});
    return saved ? std::string() : saved.error();
}

std::string TJournalRecordStore::Correct(std::int64_t id, const verify::SessionInfo& info, const std::string& at) {
    const auto corrected = FJournal.CorrectHeader(id, HeaderOf(info, {}, {}), at);
    return corrected ? std::string() : corrected.error();
}

std::string TJournalRecordStore::Finish(std::int64_t id, const std::string& at, const std::string& verdict) {
    const auto finished = FJournal.FinishSession(id, at, verdict);
    return finished ? std::string() : finished.error();
}

std::string TJournalRecordStore::SaveRecord(std::int64_t id, const verify::SessionRecord& record) {
    const auto saved = FJournal.SaveRecord(id, verify::SessionRecordToJson(record));
    return saved ? std::string() : saved.error();
}

std::string TJournalRecordStore::UseStandards(std::int64_t id, const std::vector<verify::SessionStandard>& standards) {
    // Only the standards' ids reach the journal.
    std::vector<std::int64_t> ids;
    for (const auto& used : standards) {
        ids.push_back(used.id);
    }
    const auto used = FJournal.UseStandards(id, ids);
    return used ? std::string() : used.error();
}

// An empty stored record leaves lab.record default-built; the first record or standard that fails
// to read ends the call with the parser's error.
std::optional<verify::SessionLab> LabOf(const journal::StoredSession& stored, std::string& error) {
    verify::SessionLab lab;
    if (!stored.header.record.empty()) {
        auto record = verify::SessionRecordFromJson(stored.header.record, &error);
        if (!record) {
            return std::nullopt;
        }
        lab.record = std::move(*record);
    }
    for (const journal::StandardEntry& entry : stored.standards) {
        auto standard = verify::StandardFromJson(entry.data, &error);
        if (!standard) {
            return std::nullopt;
        }
        lab.standards.push_back({entry.id, std::move(*standard)});
    }
    return lab;
}

}  // namespace tavrel::app
