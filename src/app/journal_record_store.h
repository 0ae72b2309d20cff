#pragma once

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

  private:
    journal::Journal& FJournal;
};

// The journal's header of a session.
journal::SessionHeader HeaderOf(const verify::SessionInfo& info, const std::string& startedAt,
                                const std::string& planJson);

}  // namespace tavrel::app
