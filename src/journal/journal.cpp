/*
 * Keeps calibration sessions in an SQLite file. Open refuses a newer schema, sets WAL, full sync
 * and foreign keys, then applies any pending kMigrations steps. Each query goes through a
 * Statement with positional binding, and Fail or FailWrite turns a result code into a user-facing
 * message. A session is written unfinished (BeginSession, SavePoint, CorrectHeader) until
 * FinishSession sets finished_at; after that the triggers reject changes. Correct copies a
 * finished session into a new row linked to the old one; Search lists only the newest row of each
 * chain, and History walks the chain in both directions.
 */
#include "journal/journal.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <sqlite3.h>

namespace tavrel::journal {

namespace {

// Each step takes the schema from version i to i + 1, in one transaction with the version number.
// Version 1 kept the calibrator in one text; version 2 splits type and serial, adds humidity and the
// indexes the search by serial number and date runs on.
constexpr const char* kMigrations[] = {
    R"sql(
CREATE TABLE sessions(
    id INTEGER PRIMARY KEY,
    serial TEXT NOT NULL,
    production TEXT,
    firmware TEXT,
    operator TEXT,
    calibrator TEXT,
    temperature REAL,
    plan TEXT NOT NULL,
    started_at TEXT NOT NULL,
    finished_at TEXT,
    verdict TEXT);
CREATE TABLE points(
    session INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    idx INTEGER NOT NULL,
    data TEXT NOT NULL,
    PRIMARY KEY(session, idx));
)sql",
    R"sql(
ALTER TABLE sessions RENAME COLUMN calibrator TO calibrator_type;
ALTER TABLE sessions ADD COLUMN calibrator_serial TEXT;
ALTER TABLE sessions ADD COLUMN humidity REAL;
CREATE INDEX sessions_serial ON sessions(serial, started_at);
CREATE INDEX sessions_started ON sessions(started_at);
)sql",
    // Version 3: corrections of a session's header, each a row of its own; the session keeps its first header.
    R"sql(
CREATE TABLE corrections(
    id INTEGER PRIMARY KEY,
    session INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
    corrected_at TEXT NOT NULL,
    operator TEXT,
    calibrator_type TEXT,
    calibrator_serial TEXT,
    temperature REAL,
    humidity REAL);
CREATE INDEX corrections_session ON corrections(session, id);
)sql",
    // Version 4: the lab's record. A finished session is frozen by triggers (a later migration that has to
    // rewrite finished rows drops them first); a correction is a new row pointing at the one it corrects.
    R"sql(
ALTER TABLE sessions ADD COLUMN record TEXT;
ALTER TABLE sessions ADD COLUMN version INTEGER;
ALTER TABLE sessions ADD COLUMN corrects INTEGER REFERENCES sessions(id);
ALTER TABLE sessions ADD COLUMN corrected_at TEXT;
ALTER TABLE sessions ADD COLUMN correction TEXT;
CREATE UNIQUE INDEX sessions_corrects ON sessions(corrects) WHERE corrects IS NOT NULL;
CREATE TABLE standards(
    id INTEGER PRIMARY KEY,
    data TEXT NOT NULL);
CREATE TABLE session_standards(
    session INTEGER NOT NULL REFERENCES sessions(id),
    standard INTEGER NOT NULL REFERENCES standards(id),
    data TEXT NOT NULL,
    PRIMARY KEY(session, standard));
CREATE INDEX session_standards_standard ON session_standards(standard, session);
CREATE TABLE protocols(
    session INTEGER PRIMARY KEY REFERENCES sessions(id),
    year INTEGER NOT NULL,
    seq INTEGER NOT NULL,
    sha256 TEXT,
    UNIQUE(year, seq));
CREATE TABLE exports(
    session INTEGER NOT NULL REFERENCES sessions(id),
    exported_at TEXT NOT NULL,
    file TEXT NOT NULL);
CREATE INDEX exports_session ON exports(session, exported_at);
CREATE TABLE settings(
    name TEXT PRIMARY KEY,
    value TEXT NOT NULL);
CREATE TRIGGER sessions_frozen_update BEFORE UPDATE ON sessions WHEN coalesce(OLD.finished_at, '') <> ''
    BEGIN SELECT RAISE(ABORT, 'finished'); END;
CREATE TRIGGER sessions_frozen_delete BEFORE DELETE ON sessions WHEN coalesce(OLD.finished_at, '') <> ''
    BEGIN SELECT RAISE(ABORT, 'finished'); END;
CREATE TRIGGER points_frozen_insert BEFORE INSERT ON points
    WHEN (SELECT coalesce(finished_at, '') FROM sessions WHERE id = NEW.session) <> ''
    BEGIN SELECT RAISE(ABORT, 'finished'); END;
CREATE TRIGGER points_frozen_update BEFORE UPDATE ON points
    WHEN (SELECT coalesce(finished_at, '') FROM sessions WHERE id = OLD.session) <> ''
    BEGIN SELECT RAISE(ABORT, 'finished'); END;
CREATE TRIGGER points_frozen_delete BEFORE DELETE ON points
    WHEN (SELECT coalesce(finished_at, '') FROM sessions WHERE id = OLD.session) <> ''
    BEGIN SELECT RAISE(ABORT, 'finished'); END;
CREATE TRIGGER standards_used_frozen_insert BEFORE INSERT ON session_standards
    WHEN (SELECT coalesce(finished_at, '') FROM sessions WHERE id = NEW.session) <> ''
    BEGIN SELECT RAISE(ABORT, 'finished'); END;
CREATE TRIGGER standards_used_frozen_update BEFORE UPDATE ON session_standards
    BEGIN SELECT RAISE(ABORT, 'finished'); END;
CREATE TRIGGER standards_used_frozen_delete BEFORE DELETE ON session_standards
    WHEN (SELECT coalesce(finished_at, '') FROM sessions WHERE id = OLD.session) <> ''
    BEGIN SELECT RAISE(ABORT, 'finished'); END;
CREATE TRIGGER protocols_only_finished BEFORE INSERT ON protocols
    WHEN (SELECT coalesce(finished_at, '') FROM sessions WHERE id = NEW.session) = ''
    BEGIN SELECT RAISE(ABORT, 'unfinished'); END;
CREATE TRIGGER protocols_kept BEFORE UPDATE ON protocols
    WHEN OLD.year <> NEW.year OR OLD.seq <> NEW.seq OR OLD.sha256 IS NOT NULL
    BEGIN SELECT RAISE(ABORT, 'issued'); END;
CREATE TRIGGER protocols_kept_delete BEFORE DELETE ON protocols
    BEGIN SELECT RAISE(ABORT, 'issued'); END;
CREATE TRIGGER exports_only_finished BEFORE INSERT ON exports
    WHEN (SELECT coalesce(finished_at, '') FROM sessions WHERE id = NEW.session) = ''
    BEGIN SELECT RAISE(ABORT, 'unfinished'); END;
)sql",
};
// Index v holds the step from version v to v + 1, so Migrate reads kMigrations by the stored
// user_version and this check keeps the array and kSchemaVersion in step.
static_assert(std::size(kMigrations) == kSchemaVersion);

// Owns one prepared statement; binds by position from 1.
class Statement {
  public:
    // A failed prepare is kept rather than reported, so every caller must check prepared() before
    // binding or stepping; sqlite3_finalize is a no-op on a null statement.
    Statement(sqlite3* db, const std::string& sql) { rc_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int prepared() const { return rc_; }
    void Bind(int i, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may be destroyed right after
        // Bind; the explicit size avoids a strlen and keeps any embedded zero byte.
        sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void Bind(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
    void Bind(int i, const std::variant<std::int64_t, std::string>& v) {
        // Lets ForEachRow bind a mixed list of integers and texts by sending each alternative to
        // its own overload.
        std::visit([&](const auto& value) { Bind(i, value); }, v);
    }
    void Bind(int i, const std::optional<double>& v) {
        // An empty optional is stored as SQL NULL, and Real reads NULL back as nullopt, so a
        // missing temperature or humidity survives the round trip.
        if (v) {
            sqlite3_bind_double(stmt_, i, *v);
        } else {
            sqlite3_bind_null(stmt_, i);
        }
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step() { return sqlite3_step(stmt_); }

    std::string Text(int col) const {
        const auto* p = sqlite3_column_text(stmt_, col);
        // NULL reads as an empty string, and the queries here treat an empty finished_at, verdict
        // or protocol number as not set.
        return p == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(p));
    }
    std::int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::optional<double> Real(int col) const {
        // The type check matters because sqlite3_column_double returns 0.0 for NULL, which would
        // turn a missing reading into zero.
        if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) {
            return std::nullopt;
        }
        return sqlite3_column_double(stmt_, col);
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

// The protocol number of a row `r` of protocols, as every query writes it: "2026-0007".
const std::string kProtocolNumber = "printf('%d-%04d', r.year, r.seq)";

// Eleven columns whose positions ReadSummary reads by index, so a column added here must be read
// there too; version defaults to 1 and corrects to 0 for rows that have neither.
const std::string kSummaryColumns =
    "SELECT s.id, s.serial, s.operator, s.started_at, s.finished_at, s.verdict,"
    " (SELECT count(*) FROM points p WHERE p.session = s.id), coalesce(s.version, 1), coalesce(s.corrects, 0),"
    " (SELECT " +
    kProtocolNumber +
    " FROM protocols r WHERE r.session = s.id),"
    " (SELECT max(e.exported_at) FROM exports e WHERE e.session = s.id) FROM sessions s";

SessionSummary ReadSummary(const Statement& st) {
    SessionSummary s;
    // Indexes follow kSummaryColumns; the protocol and export subqueries give NULL when there is
    // none, and Text makes that empty.
    s.id = st.Int(0);
    s.serial = st.Text(1);
    s.operatorName = st.Text(2);
    s.startedAt = st.Text(3);
    s.finishedAt = st.Text(4);
    s.verdict = st.Text(5);
    s.points = static_cast<int>(st.Int(6));
    s.version = static_cast<int>(st.Int(7));
    s.corrects = st.Int(8);
    s.protocolNumber = st.Text(9);
    s.exportedAt = st.Text(10);
    return s;
}

// Only the latest version of each record; corrected ones are reached through History.
constexpr const char* kLatest = "NOT EXISTS (SELECT 1 FROM sessions c WHERE c.corrects = s.id)";

using Arg = std::variant<std::int64_t, std::string>;

// Runs a query, calling `row` for each result row; SQLITE_DONE or the error code.
int ForEachRow(sqlite3* db, const std::string& sql, std::initializer_list<Arg> args,
               const std::function<void(const Statement&)>& row) {
    Statement st(db, sql);
    if (st.prepared() != SQLITE_OK) {
        // A prepare error is returned as the code itself, so the caller's Fail names the real
        // cause.
        return st.prepared();
    }
    int i = 1;
    for (const Arg& a : args) {
        // Arguments go to ?1, ?2 and onwards in list order.
        st.Bind(i++, a);
    }
    int rc = SQLITE_OK;
    while ((rc = st.Step()) == SQLITE_ROW) {
        row(st);
    }
    // SQLITE_DONE after the last row, otherwise the code of the step that failed; the row callback
    // cannot stop the loop early.
    return rc;
}

std::string NoSession(std::int64_t session) {
    return "В журнале нет сессии " + std::to_string(session) + ".";
}

// No UTF-8 text holds the byte 0xFF, so it closes every range of texts that start with a given prefix.
std::string PrefixEnd(const std::string& prefix) {
    // For prefix "AB" the range ["AB", "AB\xff") holds "AB12" and "AB" itself but not "AC" or
    // "AA9".
    return prefix + "\xff";
}

}  // namespace

int StoredSession::NextPointIndex() const {
    // Counts up from 0 until the first gap, relying on the points being sorted by index: indexes
    // 0, 1, 3 give 2; no points gives 0; a list starting at 1 gives 0.
    int next = 0;
    for (const auto& p : points) {  // sorted by index
        if (p.index != next) {
            break;
        }
        ++next;
    }
    return next;
}

// Takes ownership of the handle even when the open failed, because SQLite may still allocate one
// that must be closed.
Journal::Journal(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

Journal::~Journal() {
    // sqlite3_close_v2 accepts both null and a handle from a failed open.
    sqlite3_close_v2(db_);
}

Error Journal::Fail(int rc, const char* action) const {
    const std::string file = "«" + path_ + "»";
    std::string text;
    // Extended result codes are enabled in Open, so the low byte picks out the primary code: an
    // extended I/O error lands in the SQLITE_IOERR case, while the default message shows the full
    // code.
    switch (rc & 0xFF) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            text = "Файл журнала " + file + " повреждён или не является базой данных";
            break;
        case SQLITE_READONLY:
        case SQLITE_PERM:
            text = "Журнал " + file + " доступен только для чтения";
            break;
        case SQLITE_FULL:
            text = "Нет места на диске для журнала " + file;
            break;
        case SQLITE_CANTOPEN:
            text = "Не удалось открыть файл журнала " + file;
            break;
        case SQLITE_IOERR:
            text = "Ошибка ввода-вывода в журнале " + file;
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            text = "Журнал " + file + " занят другой программой";
            break;
        default:
            text = "Ошибка журнала " + file + " (код " + std::to_string(rc) + ")";
            break;
    }
    return Error{text + " (" + action + ")."};
}

Result<std::unique_ptr<Journal>> Journal::Open(const std::string& path, Mode mode) {
    sqlite3* db = nullptr;
    // A read-write open creates a missing file, which then reads user_version 0 and receives every
    // migration.
    const int flags = mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    // Owned from here on, even when the open failed, so that the handle is closed.
    std::unique_ptr<Journal> journal(new Journal(db, path));
    if (rc != SQLITE_OK) {
        return journal->Fail(rc, "открытие");
    }
    // Needed so that SQLITE_CONSTRAINT_FOREIGNKEY and SQLITE_CONSTRAINT_TRIGGER can be told apart
    // in Inserted, FailWrite and the transactions; without them step reports only plain
    // SQLITE_CONSTRAINT.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // SQLite reads the file lazily: this is where a file that is not a database shows itself.
    int version = 0;
    {
        Statement st(db, "PRAGMA user_version");
        // A prepare failure stands in for the step code, so one check covers both.
        int step = st.prepared() == SQLITE_OK ? st.Step() : st.prepared();
        if (step != SQLITE_ROW) {
            return journal->Fail(step, "чтение версии");
        }
        version = static_cast<int>(st.Int(0));
    }
    if (version > kSchemaVersion) {
        return Error{"Журнал «" + path + "» создан более новой версией программы (схема " + std::to_string(version) +
                     ")."};
    }
    if (mode == Mode::ReadOnly) {
        // A read-only handle cannot migrate, so an older schema is refused rather than read with
        // missing columns.
        if (version != kSchemaVersion) {
            return Error{"Журнал «" + path + "» старой версии (схема " + std::to_string(version) +
                         "): его нужно сначала открыть для записи."};
        }
        return journal;
    }
    if (sqlite3_db_readonly(db, "main") == 1) {
        return journal->Fail(SQLITE_READONLY, "открытие для записи");
    }
    // WAL: a reader never blocks the writer; FULL: a point is on the disk when SavePoint returns.
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) {
        if (const int prc = sqlite3_exec(db, pragma, nullptr, nullptr, nullptr); prc != SQLITE_OK) {
            return journal->Fail(prc, "настройка");
        }
    }
    if (version < kSchemaVersion) {
        if (Status s = journal->Migrate(version); !s) {
            return Error{s.error()};
        }
    }
    return journal;
}

Status Journal::Migrate(int from) {
    for (int v = from; v < kSchemaVersion; ++v) {
        // Each step and its new user_version share one transaction, so a failure leaves the file
        // fully at version v and the next Open resumes from there.
        const std::string sql = std::string("BEGIN IMMEDIATE;") + kMigrations[v] +
                                "PRAGMA user_version=" + std::to_string(v + 1) + ";COMMIT;";
        if (const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); rc != SQLITE_OK) {
            // sqlite3_exec stops at the failing statement and leaves the transaction open, so it
            // is rolled back here.
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return Fail(rc, "обновление схемы");
        }
    }
    return Done{};
}

int Journal::SchemaVersion() const {
    Statement st(db_, "PRAGMA user_version");
    return st.Step() == SQLITE_ROW ? static_cast<int>(st.Int(0)) : 0;
}

Result<std::int64_t> Journal::BeginSession(const SessionHeader& h) {
    Statement st(db_,
                 "INSERT INTO sessions(serial, production, firmware, operator, calibrator_type, calibrator_serial,"
                 " temperature, humidity, plan, started_at, finished_at, verdict, record)"
                 " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, '', '', ?11)");
    if (st.prepared() != SQLITE_OK) {
        return Fail(st.prepared(), "запись сессии");
    }
    st.Bind(1, h.serial);
    st.Bind(2, h.production);
    st.Bind(3, h.firmware);
    st.Bind(4, h.operatorName);
    st.Bind(5, h.calibratorType);
    st.Bind(6, h.calibratorSerial);
    st.Bind(7, h.temperature);
    st.Bind(8, h.humidity);
    st.Bind(9, h.planJson);
    st.Bind(10, h.startedAt);
    st.Bind(11, h.record);
    if (const int rc = st.Step(); rc != SQLITE_DONE) {
        return Fail(rc, "запись сессии");
    }
    // The new id is read on the same connection right after the insert.
    return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_));
}

Status Journal::SavePoint(std::int64_t session, const PointEntry& point) {
    // One statement in autocommit mode: its own transaction, committed (and synced) before Step returns.
    Statement st(db_, "INSERT OR REPLACE INTO points(session, idx, data) VALUES(?1, ?2, ?3)");
    if (st.prepared() != SQLITE_OK) {
        return Fail(st.prepared(), "запись точки");
    }
    st.Bind(1, session);
    st.Bind(2, static_cast<std::int64_t>(point.index));
    st.Bind(3, point.data);
    return Inserted(st.Step(), session, "запись точки");
}

Status Journal::CorrectHeader(std::int64_t session, const SessionHeader& h, const std::string& correctedAt) {
    // Each correction is a new row; Load applies them in id order, so the last one wins while the
    // session row keeps its first header.
    Statement st(db_,
                 "INSERT INTO corrections(session, corrected_at, operator, calibrator_type, calibrator_serial,"
                 " temperature, humidity) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (st.prepared() != SQLITE_OK) {
        return Fail(st.prepared(), "запись исправления");
    }
    st.Bind(1, session);
    st.Bind(2, correctedAt);
    st.Bind(3, h.operatorName);
    st.Bind(4, h.calibratorType);
    st.Bind(5, h.calibratorSerial);
    st.Bind(6, h.temperature);
    st.Bind(7, h.humidity);
    return Inserted(st.Step(), session, "запись исправления");
}

// A row of a session's: a session the foreign key does not find is named as missing.
Status Journal::Inserted(int rc, std::int64_t session, const char* action) const {
    // Relies on foreign keys and extended codes both being on, which Open sets.
    if (rc == SQLITE_CONSTRAINT_FOREIGNKEY) {
        return Error{"В журнале нет сессии " + std::to_string(session) + "."};
    }
    if (rc != SQLITE_DONE) {
        return FailWrite(rc, session, action);
    }
    return Done{};
}

Status Journal::FinishSession(std::int64_t session, const std::string& finishedAt, const std::string& verdict) {
    // An unknown id matches no row and still ends with SQLITE_DONE, hence the change count below;
    // finishing an already finished row is aborted by the update trigger.
    Statement st(db_, "UPDATE sessions SET finished_at = ?2, verdict = ?3 WHERE id = ?1");
    if (st.prepared() != SQLITE_OK) {
        return Fail(st.prepared(), "завершение сессии");
    }
    st.Bind(1, session);
    st.Bind(2, finishedAt);
    st.Bind(3, verdict);
    if (const int rc = st.Step(); rc != SQLITE_DONE) {
        return FailWrite(rc, session, "завершение сессии");
    }
    if (sqlite3_changes(db_) != 1) {
        return Error{"В журнале нет сессии " + std::to_string(session) + "."};
    }
    return Done{};
}

Result<std::vector<SessionSummary>> Journal::Search(const SearchQuery& q) const {
    // Only the conditions asked for go into the text, so the planner can use the index of each.
    std::string sql = kSummaryColumns;
    std::vector<std::string> args;
    // The placeholder number is the argument count after the push, so text and bindings stay in
    // step: a serial prefix plus dateFrom gives ?1, ?2 and ?3.
    auto where = [&](const std::string& condition, std::string arg) {
        sql += args.empty() ? " WHERE " : " AND ";
        args.push_back(std::move(arg));
        sql += condition + std::to_string(args.size());
    };
    if (!q.serialPrefix.empty()) {
        where("s.serial >= ?", q.serialPrefix);
        where("s.serial < ?", PrefixEnd(q.serialPrefix));
    }
    if (!q.dateFrom.empty()) {
        where("s.started_at >= ?", q.dateFrom);
    }
    if (!q.dateTo.empty()) {
        where("s.started_at < ?", PrefixEnd(q.dateTo));
    }
    if (q.standard != 0) {
        sql += args.empty() ? " WHERE " : " AND ";
        // Summaries binds only texts, so the standard id goes in as text and the CAST turns it
        // back into an integer to match the column.
        args.push_back(std::to_string(q.standard));
        sql += "EXISTS (SELECT 1 FROM session_standards u WHERE u.session = s.id AND u.standard = CAST(?" +
               std::to_string(args.size()) + " AS INTEGER))";
    }
    // Always added, so older versions of a corrected session never appear in a search.
    sql += (args.empty() ? " WHERE " : " AND ") + std::string(kLatest);
    if (q.forExport) {
        sql += " AND coalesce(s.finished_at, '') <> '' AND NOT EXISTS (SELECT 1 FROM exports e WHERE e.session = s.id)";
    }
    // SQLite treats a negative LIMIT as no limit; clamping makes limit -1 give LIMIT 0 and an
    // empty result instead.
    sql += " ORDER BY s.started_at DESC, s.id DESC LIMIT " + std::to_string(std::max(0, q.limit));
    return Summaries(sql, args, "поиск");
}

Result<std::vector<SessionSummary>> Journal::Unfinished() const {
    // Unlike Search, this query has no latest-version filter, and it orders newest first.
    return Summaries(
        std::string(kSummaryColumns) + " WHERE coalesce(s.finished_at, '') = '' ORDER BY s.started_at DESC, s.id DESC",
        {}, "поиск незавершённых сессий");
}

Result<std::vector<SessionSummary>> Journal::Summaries(const std::string& sql, const std::vector<std::string>& args,
                                                       const char* action) const {
    Statement st(db_, sql);
    if (st.prepared() != SQLITE_OK) {
        return Fail(st.prepared(), action);
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Every argument is bound as text, at position i + 1.
        st.Bind(static_cast<int>(i + 1), args[i]);
    }
    std::vector<SessionSummary> found;
    int rc = SQLITE_OK;
    while ((rc = st.Step()) == SQLITE_ROW) {
        found.push_back(ReadSummary(st));
    }
    if (rc != SQLITE_DONE) {
        return Fail(rc, action);
    }
    return found;
}

Result<StoredSession> Journal::Load(std::int64_t session) const {
    StoredSession s;
    {
        Statement st(db_,
                     "SELECT serial, production, firmware, operator, calibrator_type, calibrator_serial,"
                     " temperature, humidity, plan, started_at, finished_at, verdict, record FROM sessions"
                     " WHERE id = ?1");
        if (st.prepared() != SQLITE_OK) {
            return Fail(st.prepared(), "чтение сессии");
        }
        st.Bind(1, session);
        const int rc = st.Step();
        if (rc == SQLITE_DONE) {
            return Error{"В журнале нет сессии " + std::to_string(session) + "."};
        }
        if (rc != SQLITE_ROW) {
            return Fail(rc, "чтение сессии");
        }
        s.id = session;
        // The brace list is positional, so it must follow SessionHeader's field order; columns 10
        // and 11 go to finishedAt and verdict, not into the header.
        s.header = {st.Text(0), st.Text(1), st.Text(2), st.Text(3), st.Text(4), st.Text(5),
                    st.Real(6), st.Real(7), st.Text(8), st.Text(9), st.Text(12)};
        s.finishedAt = st.Text(10);
        s.verdict = st.Text(11);
    }
    if (Status corrected = LoadCorrections(s); !corrected) {
        return Error{corrected.error()};
    }
    Statement st(db_, "SELECT idx, data FROM points WHERE session = ?1 ORDER BY idx");
    if (st.prepared() != SQLITE_OK) {
        return Fail(st.prepared(), "чтение точек");
    }
    st.Bind(1, session);
    int rc = SQLITE_OK;
    while ((rc = st.Step()) == SQLITE_ROW) {
        // Rows come ordered by idx, which NextPointIndex relies on.
        s.points.push_back({static_cast<int>(st.Int(0)), st.Text(1)});
    }
    if (rc != SQLITE_DONE) {
        return Fail(rc, "чтение точек");
    }
    if (Status lab = LoadLabRecord(s); !lab) {
        return Error{lab.error()};
    }
    return s;
}

Status Journal::LoadCorrections(StoredSession& s) const {
    Statement st(db_,
                 "SELECT corrected_at, operator, calibrator_type, calibrator_serial, temperature, humidity"
                 " FROM corrections WHERE session = ?1 ORDER BY id");
    if (st.prepared() != SQLITE_OK) {
        return Fail(st.prepared(), "чтение исправлений");
    }
    st.Bind(1, s.id);
    int rc = SQLITE_OK;
    // Every row overwrites the five corrected fields, so the header ends with the latest
    // correction while headerCorrectedAt collects every correction time in order; a correction
    // with no temperature resets it to empty.
    while ((rc = st.Step()) == SQLITE_ROW) {
        s.headerCorrectedAt.push_back(st.Text(0));
        s.header.operatorName = st.Text(1);
        s.header.calibratorType = st.Text(2);
        s.header.calibratorSerial = st.Text(3);
        s.header.temperature = st.Real(4);
        s.header.humidity = st.Real(5);
    }
    if (rc != SQLITE_DONE) {
        return Fail(rc, "чтение исправлений");
    }
    return Done{};
}

// ---- The lab's record ----

Error Journal::FailWrite(int rc, std::int64_t session, const char* action) const {
    // Only trigger aborts get specific messages; the RAISE text comes back as the error message,
    // so it is compared verbatim.
    if (rc != SQLITE_CONSTRAINT_TRIGGER) {
        return Fail(rc, action);
    }
    const std::string rule = sqlite3_errmsg(db_);
    const std::string which = "Сессия " + std::to_string(session);
    if (rule == "finished") {
        return Error{which + " завершена, её запись не изменяется: исправление записывается новой версией (" + action +
                     ")."};
    }
    if (rule == "unfinished") {
        return Error{which + " не завершена (" + std::string(action) + ")."};
    }
    // Any other trigger message is reported as an issued protocol.
    return Error{"Протокол сессии " + std::to_string(session) + " уже выдан и не изменяется (" + action + ")."};
}

int Journal::Exec(const std::string& sql, std::initializer_list<Arg> args) {
    // Runs a statement whose rows are not needed; SQLITE_DONE means success.
    return ForEachRow(db_, sql, args, [](const Statement&) {});
}

template <class T, class F>
Result<T> Journal::InTransaction(const char* action, F body) {
    // IMMEDIATE takes the write lock at the start, so what the body reads (finished state, the
    // newest version, max(seq)) cannot change before its writes.
    if (const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); rc != SQLITE_OK) {
        return Fail(rc, action);
    }
    Result<T> result = body();
    // COMMIT is tried only when the body succeeded; a failed body or a failed commit is rolled
    // back, and a commit failure replaces the body's result.
    const int rc = result.ok() ? sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) : SQLITE_OK;
    if (!result.ok() || rc != SQLITE_OK) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        return Fail(rc, action);
    }
    return result;
}

Result<bool> Journal::IsFinished(std::int64_t session) const {
    std::optional<bool> finished;
    const int rc = ForEachRow(db_, "SELECT coalesce(finished_at, '') <> '' FROM sessions WHERE id = ?1", {session},
                              [&](const Statement& st) { finished = st.Int(0) != 0; });
    if (rc != SQLITE_DONE) {
        return Fail(rc, "чтение сессии");
    }
    if (!finished) {
        return Error{NoSession(session)};
    }
    return *finished;
}

Status Journal::SaveRecord(std::int64_t session, const std::string& record) {
    // On a finished session the update trigger aborts, and FailWrite names it.
    if (const int rc = Exec("UPDATE sessions SET record = ?2 WHERE id = ?1", {session, record}); rc != SQLITE_DONE) {
        return FailWrite(rc, session, "запись сведений о поверке");
    }
    if (sqlite3_changes(db_) != 1) {
        return Error{NoSession(session)};
    }
    return Done{};
}

Status Journal::CopyStandard(std::int64_t session, std::int64_t standard) {
    // Copies the registry's data into the session as a snapshot, so a later UpdateStandard leaves
    // sessions as they were.
    const int rc = Exec(
        "INSERT INTO session_standards(session, standard, data)"
        " SELECT ?1, id, data FROM standards WHERE id = ?2",
        {session, standard});
    if (rc != SQLITE_DONE) {
        return FailWrite(rc, session, "запись эталонов сессии");
    }
    // No row copied means no standard with that id; listing an id twice breaks the (session,
    // standard) key and is reported through Fail.
    if (sqlite3_changes(db_) != 1) {
        return Error{"В реестре нет эталона " + std::to_string(standard) + "."};
    }
    return Done{};
}

Status Journal::UseStandards(std::int64_t session, const std::vector<std::int64_t>& standards) {
    return InTransaction<Done>("запись эталонов сессии", [&]() -> Status {
        // Only existence is checked here; a finished session is refused by the session_standards
        // triggers on the delete or the insert.
        const auto finished = IsFinished(session);
        if (!finished) {
            return Error{finished.error()};
        }
        // The old set is dropped and rebuilt in one transaction, so a failure part way restores
        // it.
        if (const int rc = Exec("DELETE FROM session_standards WHERE session = ?1", {session}); rc != SQLITE_DONE) {
            return FailWrite(rc, session, "запись эталонов сессии");
        }
        for (const std::int64_t id : standards) {
            if (Status s = CopyStandard(session, id); !s) {
                return s;
            }
        }
        return Done{};
    });
}

Result<std::int64_t> Journal::Correct(std::int64_t session, const Correction& c) {
    return InTransaction<std::int64_t>("исправление сессии", [&]() -> Result<std::int64_t> {
        const auto finished = IsFinished(session);
        if (!finished) {
            return Error{finished.error()};
        }
        if (!finished.value()) {
            return Error{"Сессия " + std::to_string(session) + " не завершена: её продолжают, а не исправляют."};
        }
        std::int64_t newer = 0;
        // One row can correct a given session, as the unique index on corrects requires.
        if (const int rc = ForEachRow(db_, "SELECT id FROM sessions WHERE corrects = ?1", {session},
                                      [&](const Statement& st) { newer = st.Int(0); });
            rc != SQLITE_DONE) {
            return Fail(rc, "исправление сессии");
        }
        // Only the newest version may be corrected, so each chain stays a single line.
        if (newer != 0) {
            return Error{"Сессия " + std::to_string(session) + " уже исправлена: исправляется последняя версия (" +
                         std::to_string(newer) + ")."};
        }
        // Written unfinished, filled, then finished: the triggers keep finished rows as they are.
        auto id = BeginSession(c.header);
        if (!id) {
            return id;
        }
        const std::int64_t fresh = id.value();
        // Copies the verdict and links the new row; a row without a version counts as 1, so
        // correcting it gives version 2, and correcting version 2 gives 3.
        int rc = Exec(
            "UPDATE sessions SET verdict = (SELECT verdict FROM sessions WHERE id = ?2),"
            " version = (SELECT coalesce(version, 1) + 1 FROM sessions WHERE id = ?2), corrects = ?2,"
            " corrected_at = ?3, correction = ?4 WHERE id = ?1",
            {fresh, session, c.correctedAt, c.reason});
        if (rc == SQLITE_DONE) {
            rc = Exec("INSERT INTO points(session, idx, data) SELECT ?1, idx, data FROM points WHERE session = ?2",
                      {fresh, session});
        }
        // An empty list keeps the old session's standards in their order; a non-empty list
        // replaces them.
        if (rc == SQLITE_DONE && c.standards.empty()) {
            rc = Exec(
                "INSERT INTO session_standards(session, standard, data)"
                " SELECT ?1, standard, data FROM session_standards WHERE session = ?2 ORDER BY rowid",
                {fresh, session});
        }
        for (std::size_t i = 0; rc == SQLITE_DONE && i < c.standards.size(); ++i) {
            if (Status s = CopyStandard(fresh, c.standards[i]); !s) {
                // Returning an error rolls the whole transaction back, so no half-built version
                // remains.
                return Error{s.error()};
            }
        }
        if (rc == SQLITE_DONE) {
            // finished_at is copied last because from that update on the triggers freeze the new
            // row.
            rc =
                Exec("UPDATE sessions SET finished_at = (SELECT finished_at FROM sessions WHERE id = ?2) WHERE id = ?1",
                     {fresh, session});
        }
        if (rc != SQLITE_DONE) {
            return Fail(rc, "исправление сессии");
        }
        return fresh;
    });
}

Result<std::vector<SessionSummary>> Journal::History(std::int64_t session) const {
    auto found = Summaries(
        "WITH RECURSIVE"
        " up(id) AS (SELECT CAST(?1 AS INTEGER) UNION SELECT s.corrects FROM sessions s JOIN up ON s.id = up.id"
        " WHERE s.corrects IS NOT NULL),"
        " down(id) AS (SELECT CAST(?1 AS INTEGER) UNION SELECT s.id FROM sessions s JOIN down ON s.corrects = "
        "down.id) " +
            kSummaryColumns + " WHERE s.id IN (SELECT id FROM up UNION SELECT id FROM down) ORDER BY s.id DESC",
        {std::to_string(session)}, "чтение истории сессии");
    // Both walks always include the start id, so an empty result means the session does not exist.
    if (found && found.value().empty()) {
        return Error{NoSession(session)};
    }
    return found;
}

Result<std::string> Journal::IssueProtocol(std::int64_t session, int year) {
    return InTransaction<std::string>("выдача номера протокола", [&]() -> Result<std::string> {
        auto number = [&]() {
            std::string text;
            ForEachRow(db_, "SELECT " + kProtocolNumber + " FROM protocols r WHERE r.session = ?1", {session},
                       [&](const Statement& st) { text = st.Text(0); });
            return text;
        };
        // A session that already has a number gets it back unchanged, so repeating the call is
        // harmless.
        if (std::string issued = number(); !issued.empty()) {
            return issued;
        }
        const int rc = Exec(
            "INSERT INTO protocols(session, year, seq)"
            " SELECT ?1, ?2, coalesce(max(seq), 0) + 1 FROM protocols WHERE year = ?2",
            {session, std::int64_t{year}});
        if (rc == SQLITE_CONSTRAINT_FOREIGNKEY) {
            return Error{NoSession(session)};
        }
        if (rc != SQLITE_DONE) {
            // An unfinished session is refused by the protocols_only_finished trigger.
            return FailWrite(rc, session, "выдача номера протокола");
        }
        return number();
    });
}

Status Journal::RecordProtocolDigest(std::int64_t session, const std::string& sha256) {
    if (const int rc =
            Exec("UPDATE protocols SET sha256 = ?2 WHERE session = ?1 AND sha256 IS NULL", {session, sha256});
        rc != SQLITE_DONE) {
        return FailWrite(rc, session, "запись контрольной суммы протокола");
    }
    if (sqlite3_changes(db_) == 1) {
        return Done{};
    }
    // No change: either no protocol exists, or it already holds a digest; the same digest repeated
    // counts as success.
    std::optional<std::string> kept;
    ForEachRow(db_, "SELECT coalesce(sha256, '') FROM protocols WHERE session = ?1", {session},
               [&](const Statement& st) { kept = st.Text(0); });
    if (!kept) {
        return Error{"Протокол сессии " + std::to_string(session) + " ещё не выдан: у него нет номера."};
    }
    if (*kept != sha256) {
        return Error{"Протокол сессии " + std::to_string(session) +
                     " уже выдан с другим содержимым: выданный протокол не меняется."};
    }
    return Done{};
}

Status Journal::MarkExported(const std::vector<std::int64_t>& sessions, const std::string& exportedAt,
                             const std::string& file) {
    // All sessions are marked or none; an unfinished one is refused by the exports trigger.
    return InTransaction<Done>("отметка о выгрузке", [&]() -> Status {
        for (const std::int64_t session : sessions) {
            const int rc =
                Exec("INSERT INTO exports(session, exported_at, file) VALUES(?1, ?2, ?3)", {session, exportedAt, file});
            if (rc == SQLITE_CONSTRAINT_FOREIGNKEY) {
                return Error{NoSession(session)};
            }
            if (rc != SQLITE_DONE) {
                // The action text states the rule that the trigger enforced.
                return FailWrite(rc, session, "выгружаются только завершённые сессии");
            }
        }
        return Done{};
    });
}

Result<std::int64_t> Journal::AddStandard(const std::string& data) {
    // The new registry entry's id is returned for later CopyStandard calls.
    if (const int rc = Exec("INSERT INTO standards(data) VALUES(?1)", {data}); rc != SQLITE_DONE) {
        return Fail(rc, "запись эталона");
    }
    return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_));
}

Status Journal::UpdateStandard(std::int64_t id, const std::string& data) {
    // Changes the registry only; sessions keep the copies made earlier.
    if (const int rc = Exec("UPDATE standards SET data = ?2 WHERE id = ?1", {id, data}); rc != SQLITE_DONE) {
        return Fail(rc, "запись эталона");
    }
    if (sqlite3_changes(db_) != 1) {
        return Error{"В реестре нет эталона " + std::to_string(id) + "."};
    }
    return Done{};
}

Result<std::vector<StandardEntry>> Journal::Standards() const {
    std::vector<StandardEntry> found;
    const int rc = ForEachRow(db_, "SELECT id, data FROM standards ORDER BY id", {}, [&](const Statement& st) {
        found.push_back({st.Int(0), st.Text(1)});
    });
    if (rc != SQLITE_DONE) {
        return Fail(rc, "чтение реестра эталонов");
    }
    return found;
}

Status Journal::SaveSetting(const std::string& name, const std::string& value) {
    // A name saved again replaces its value.
    if (const int rc = Exec("INSERT OR REPLACE INTO settings(name, value) VALUES(?1, ?2)", {name, value});
        rc != SQLITE_DONE) {
        return Fail(rc, "запись настроек");
    }
    return Done{};
}

Result<std::string> Journal::Setting(const std::string& name) const {
    std::string value;
    // A missing name gives an empty string, the same as a value saved empty.
    const int rc = ForEachRow(db_, "SELECT value FROM settings WHERE name = ?1", {name},
                              [&](const Statement& st) { value = st.Text(0); });
    if (rc != SQLITE_DONE) {
        return Fail(rc, "чтение настроек");
    }
    return value;
}

Status Journal::LoadLabRecord(StoredSession& s) const {
    const std::int64_t id = s.id;
    // All four queries run before any code is checked; the first failing one is reported.
    const int rcs[] = {
        ForEachRow(db_,
                   "SELECT coalesce(version, 1), coalesce(corrects, 0), coalesce(corrected_at, ''),"
                   " coalesce(correction, '') FROM sessions WHERE id = ?1",
                   {id},
                   [&](const Statement& st) {
                       // Rows never corrected read as version 1 and corrects 0.
                       s.version = static_cast<int>(st.Int(0));
                       s.corrects = st.Int(1);
                       s.correctedAt = st.Text(2);
                       s.correction = st.Text(3);
                   }),
        ForEachRow(db_, "SELECT standard, data FROM session_standards WHERE session = ?1 ORDER BY rowid", {id},
                   [&](const Statement& st) {
                       s.standards.push_back({st.Int(0), st.Text(1)});
                   }),
        ForEachRow(db_, "SELECT " + kProtocolNumber + ", coalesce(r.sha256, '') FROM protocols r WHERE r.session = ?1",
                   {id},
                   [&](const Statement& st) {
                       s.protocolNumber = st.Text(0);
                       s.protocolSha256 = st.Text(1);
                   }),
        ForEachRow(db_, "SELECT exported_at, file FROM exports WHERE session = ?1 ORDER BY exported_at, rowid", {id},
                   [&](const Statement& st) {
                       s.exports.push_back({st.Text(0), st.Text(1)});
                   }),
    };
    for (const int rc : rcs) {
        if (rc != SQLITE_DONE) {
            return Fail(rc, "чтение сведений о поверке");
        }
    }
    return Done{};
}

}  // namespace tavrel::journal
