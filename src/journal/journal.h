#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;

// The journal of verification sessions: one SQLite file per user.
namespace tavrel::journal {

// A failure the caller shows to the user: always a Russian sentence.
struct Error {
    std::string message;
};

// A value or the failure that stopped it.
template <class T>
class Result {
  public:
    Result(T value) : v_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
    Result(Error error) : v_(std::move(error)) {}  // NOLINT(google-explicit-constructor)
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    // From a temporary the value is moved out, so `for (x : Search(q).value())` does not dangle.
    T value() && { return std::get<0>(std::move(v_)); }
    const std::string& error() const { return std::get<1>(v_).message; }

  private:
    std::variant<T, Error> v_;
};

struct Done {};
using Status = Result<Done>;

// Schema version this build writes; older files are migrated step by step when opened for writing.
inline constexpr int kSchemaVersion = 4;
// How long a write waits for another program holding the file before it fails as busy.
inline constexpr int kBusyTimeoutMs = 1000;

struct SessionHeader {
    std::string serial;      // instrument identity as read from it
    std::string production;  // "07.2021"
    std::string firmware;
    std::string operatorName;
    std::string calibratorType;
    std::string calibratorSerial;
    std::optional<double> temperature;  // °C
    std::optional<double> humidity;     // %
    std::string planJson;               // the plan the session follows
    std::string startedAt;              // local time "YYYY-MM-DD HH:MM:SS"
    // The lab's record of the session (JSON of the verification library); initialised so that the callers
    // that list every field above still compile.
    std::string record{};
    bool operator==(const SessionHeader&) const = default;
};

// One accepted or skipped point; `data` is the record's JSON written by the verification library.
struct PointEntry {
    int index = 0;  // position in the plan
    std::string data;
    bool operator==(const PointEntry&) const = default;
};

struct SessionSummary {
    std::int64_t id = 0;
    std::string serial;
    std::string operatorName;
    std::string startedAt;
    std::string finishedAt;      // empty while unfinished
    std::string verdict;         // overall verdict text; empty while unfinished or without one
    int points = 0;              // points recorded
    int version = 1;             // 1 for the session as recorded, 2 for its first correction, …
    std::int64_t corrects = 0;   // the version this one corrects; 0 for the first
    std::string protocolNumber;  // empty until a protocol is issued
    std::string exportedAt;      // the last export to the Federal fund; empty when never exported
};

// A standard of the lab's registry; `data` is its JSON written by the verification library.
struct StandardEntry {
    std::int64_t id = 0;
    std::string data;
    bool operator==(const StandardEntry&) const = default;
};

struct ExportMark {
    std::string exportedAt;
    std::string file;
    bool operator==(const ExportMark&) const = default;
};

struct StoredSession {
    std::int64_t id = 0;
    SessionHeader header;
    std::string finishedAt;
    std::string verdict;
    // When the header was corrected during the session, oldest first; `header` is as corrected last.
    std::vector<std::string> headerCorrectedAt;
    std::vector<PointEntry> points;        // by index
    std::vector<StandardEntry> standards;  // as the session used them (the registry's id, the data then)
    int version = 1;
    std::int64_t corrects = 0;  // the version this one corrects; 0 for the first
    std::string correctedAt;    // when this correction was made
    std::string correction;     // what it corrects and why
    std::string protocolNumber;
    std::string protocolSha256;       // of the protocol issued; empty until it is recorded
    std::vector<ExportMark> exports;  // oldest first
    bool finished() const { return !finishedAt.empty(); }
    // The first plan index without a recorded point: where an unfinished session continues.
    int NextPointIndex() const;
};

struct SearchQuery {
    std::string serialPrefix;  // empty: any
    std::string dateFrom;      // "YYYY-MM-DD", inclusive; empty: open
    std::string dateTo;        // "YYYY-MM-DD", inclusive; empty: open
    int limit = 500;
    std::int64_t standard = 0;  // a registry id: only sessions that used it; 0: any
    bool forExport = false;     // only finished sessions never exported
};

// A correction of a finished session: what the new version holds instead.
struct Correction {
    SessionHeader header;                 // the whole header as it should have been (points stay as recorded)
    std::vector<std::int64_t> standards;  // the registry's standards it used; empty: as the corrected version
    std::string correctedAt;
    std::string reason;  // what is corrected and why, for the history
};

class Journal {
  public:
    enum class Mode : std::uint8_t { ReadWrite, ReadOnly };

    // Opens (or, for writing, creates) the file, migrating an older schema when writing.
    static Result<std::unique_ptr<Journal>> Open(const std::string& path, Mode mode = Mode::ReadWrite);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Writes a new session; returns its id.
    Result<std::int64_t> BeginSession(const SessionHeader& header);
    // Writes (or replaces) one point in its own transaction, durable when this returns.
    Status SavePoint(std::int64_t session, const PointEntry& point);
    // A correction of the header (operator, calibrator, conditions) made during the session; the session's
    // own row keeps the header it began with.
    Status CorrectHeader(std::int64_t session, const SessionHeader& header, const std::string& correctedAt);
    // Refused once the session is finished: the finished record is never changed (see Correct).
    Status FinishSession(std::int64_t session, const std::string& finishedAt, const std::string& verdict);

    // Newest first; of a corrected record only its latest version.
    Result<std::vector<SessionSummary>> Search(const SearchQuery& query) const;
    Result<std::vector<SessionSummary>> Unfinished() const;
    Result<StoredSession> Load(std::int64_t session) const;

    // ---- The lab's record ----
    // A session's record while it runs (the stages are filled in as they are done); refused once finished.
    Status SaveRecord(std::int64_t session, const std::string& record);
    // The standards the session uses, copied from the registry as they are now; refused once finished.
    Status UseStandards(std::int64_t session, const std::vector<std::int64_t>& standards);

    // A finished session is never changed: a correction is a new finished version pointing at the one it
    // corrects, with the same points. Only the latest version can be corrected. Returns the new id.
    Result<std::int64_t> Correct(std::int64_t session, const Correction& correction);
    // Every version of the session's record, the latest first.
    Result<std::vector<SessionSummary>> History(std::int64_t session) const;

    // The protocol number of a finished session, "2026-0007": given once, the next in the year, kept.
    Result<std::string> IssueProtocol(std::int64_t session, int year);
    // The SHA-256 of the protocol issued; once recorded, only the same digest is accepted again.
    Status RecordProtocolDigest(std::int64_t session, const std::string& sha256);
    // Marks finished sessions as exported in one transaction.
    Status MarkExported(const std::vector<std::int64_t>& sessions, const std::string& exportedAt,
                        const std::string& file);

    // The registry of the lab's standards. A change (a renewed certificate) leaves the copies sessions keep.
    Result<std::int64_t> AddStandard(const std::string& data);
    Status UpdateStandard(std::int64_t id, const std::string& data);
    Result<std::vector<StandardEntry>> Standards() const;

    // Settings of the lab kept with its record (for example "lab": the lab's settings as JSON); empty when unset.
    Status SaveSetting(const std::string& name, const std::string& value);
    Result<std::string> Setting(const std::string& name) const;

    int SchemaVersion() const;

  private:
    Journal(sqlite3* db, std::string path);
    Status Migrate(int from);
    // Runs a query of kSummaryColumns with text arguments bound from ?1.
    Result<std::vector<SessionSummary>> Summaries(const std::string& sql, const std::vector<std::string>& args,
                                                  const char* action) const;
    Error Fail(int rc, const char* action) const;
    // What the step `rc` of an insert into a session's rows came to.
    Status Inserted(int rc, std::int64_t session, const char* action) const;
    // Applies the session's header corrections, in order, to `s.header`.
    Status LoadCorrections(StoredSession& s) const;
    // The record's parts beyond the header and points: versions, standards used, protocol, exports.
    Status LoadLabRecord(StoredSession& s) const;
    // Whether the session is finished; an error when there is no such session.
    Result<bool> IsFinished(std::int64_t session) const;
    Status CopyStandard(std::int64_t session, std::int64_t standard);
    // Fail, except that a write refused by the journal's own rules (a finished session) says so.
    Error FailWrite(int rc, std::int64_t session, const char* action) const;
    // Runs one statement binding `args`; SQLITE_DONE or the error code.
    int Exec(const std::string& sql, std::initializer_list<std::variant<std::int64_t, std::string>> args);
    // `body` between BEGIN IMMEDIATE and COMMIT, rolled back when it fails.
    template <class T, class F>
    Result<T> InTransaction(const char* action, F body);

    sqlite3* db_;
    std::string path_;
};

}  // namespace tavrel::journal
