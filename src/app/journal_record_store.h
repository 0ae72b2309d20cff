#pragma once

#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "verify/session.h"

namespace tavrel::app {

// The verification session's record kept in the journal.
class TJournalRecordStore : public verify::RecordStore {
  public:
    explicit TJournalRecordStore(journal::Journal& journal) : FJournal(journal) {}

    std::string Begin(const verify::SessionInfo& info, const std::string& startedAt, const verify::Plan& plan,
                      std::int64_t& id) override;
    std::string SavePoint(std::int64_t id, std::size_t index, const verify::PointRecord& record) override;
    std::string Correct(std::int64_t id, const verify::SessionInfo& info, const std::string& at) override;
    std::string Finish(std::int64_t id, const std::string& at, const std::string& verdict) override;
    std::string SaveRecord(std::int64_t id, const verify::SessionRecord& record) override;
    std::string UseStandards(std::int64_t id, const std::vector<verify::SessionStandard>& standards) override;

  private:
    journal::Journal& FJournal;
};

// The lab's record and standards of a session read back from the journal; empty and the reason in `error`
// when one of them does not read (a session of an older journal has none: an empty record).
std::optional<verify::SessionLab> LabOf(const journal::StoredSession& stored, std::string& error);

// The journal's header of a session.
journal::SessionHeader HeaderOf(const verify::SessionInfo& info, const std::string& startedAt,
                                const std::string& planJson);

}  // namespace tavrel::app
