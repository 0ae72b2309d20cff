/*
 * Exercises the SQLite-backed Journal: sessions with a header and per-point records, header
 * corrections, search, recovery of unfinished sessions, schema migration and refusal, and the
 * messages for corrupt, read-only, full and missing files. The fixture gives each test a fresh
 * temporary directory and journal path. Many tests then reopen the file, read-only or with raw
 * sqlite3 calls, to see what was really stored. Child processes are forked to kill a writer
 * between points and to drop privileges, and a registered SQLite VFS makes writes fail as on a
 * full disk.
 */
#include "journal/journal.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tavrel::journal {
namespace {

namespace fs = std::filesystem;

class JournalTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so templ then holds the created directory's name.
        char templ[] = "/tmp/tavrel-journal-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        path_ = dir_ + "/journal.sqlite";
    }
    void TearDown() override {
        // ReadOnlyFileGivesAMessage leaves the directory at 0555; without write permission back,
        // remove_all could not delete the entries.
        chmod(dir_.c_str(), 0700);
        fs::remove_all(dir_);
    }

    // On failure the error is recorded through EXPECT and null is returned, so callers check the
    // pointer with ASSERT.
    std::unique_ptr<Journal> OpenOk(Journal::Mode mode = Journal::Mode::ReadWrite) {
        auto r = Journal::Open(path_, mode);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
        return r.ok() ? std::move(r.value()) : nullptr;
    }

    // Humidity is left unset, so tests that need it set it themselves before comparing loaded
    // headers with operator==.
    static SessionHeader Header(const std::string& serial, const std::string& startedAt) {
        SessionHeader h;
        h.serial = serial;
        h.production = "07.2021";
        h.firmware = "01.05";
        h.operatorName = "Иванов И. И.";
        h.calibratorType = "Fluke 5522A";
        h.calibratorSerial = "98765";
        h.temperature = 21.5;
        h.planJson = R"({"points": []})";
        h.startedAt = startedAt;
        return h;
    }

    // Runs `body` in a child process and returns what it wrote to the pipe; the child's exit status in `status`.
    template <class F>
    std::string InChild(F body, int* status = nullptr) {
        // The child writes into the pipe's write end and leaves with _exit, which skips atexit
        // handlers and stdio flushing inherited from the parent, including gtest's.
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            body(fds[1]);
            _exit(0);
        }
        // The parent must close its copy of the write end; otherwise read would never see end of
        // file after the child exits.
        close(fds[1]);
        std::string out;
        char buf[512];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
            out.append(buf, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        int st = 0;
        waitpid(pid, &st, 0);
        if (status != nullptr) {
            *status = st;
        }
        return out;
    }

    // The (void)! form discards write's result, which the declaration asks callers to use.
    static void Say(int fd, const std::string& text) { (void)!write(fd, text.data(), text.size()); }

    std::string dir_;
    std::string path_;
};

TEST_F(JournalTest, SessionRoundTrip) {
    auto j = OpenOk();
    ASSERT_TRUE(j);
    EXPECT_EQ(j->SchemaVersion(), kSchemaVersion);
    SessionHeader h = Header("1234", "2026-12-10 12:00:00");
    h.humidity = 45;
    const auto id = j->BeginSession(h);
    ASSERT_TRUE(id.ok()) << id.error();
    ASSERT_TRUE(j->SavePoint(id.value(), {0, R"({"status":"accepted"})"}).ok());
    ASSERT_TRUE(j->SavePoint(id.value(), {1, R"({"status":"skipped"})"}).ok());
    // A repeated point replaces its earlier record.
    ASSERT_TRUE(j->SavePoint(id.value(), {0, R"({"status":"accepted","again":1})"}).ok());
    ASSERT_TRUE(j->FinishSession(id.value(), "2026-12-10 12:30:00", "годен").ok());
    // Closes the writer before the read-only open.
    j.reset();

    auto ro = OpenOk(Journal::Mode::ReadOnly);
    ASSERT_TRUE(ro);
    const auto s = ro->Load(id.value());
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s.value().header, h);
    EXPECT_EQ(s.value().finishedAt, "2026-12-10 12:30:00");
    EXPECT_EQ(s.value().verdict, "годен");
    ASSERT_EQ(s.value().points.size(), 2u);
    EXPECT_EQ(s.value().points[0], (PointEntry{0, R"({"status":"accepted","again":1})"}));
    EXPECT_TRUE(s.value().finished());
    // Read-only means read-only.
    EXPECT_FALSE(ro->BeginSession(h).ok());
    EXPECT_NE(ro->BeginSession(h).error().find("только для чтения"), std::string::npos);
}

// A correction of the header is a row of its own: the session keeps the header it began with, Load gives the
// header as corrected last.
TEST_F(JournalTest, HeaderCorrectionKeptBesideTheFirstHeader) {
    auto j = OpenOk();
    ASSERT_TRUE(j);
    const SessionHeader first = Header("1234", "2026-12-10 12:00:00");
    const std::int64_t id = j->BeginSession(first).value();
    SessionHeader corrected = first;
    corrected.operatorName = "Сидоров С. С.";
    corrected.temperature = 22.0;
    corrected.humidity.reset();
    ASSERT_TRUE(j->CorrectHeader(id, corrected, "2026-12-10 12:10:00"));
    corrected.calibratorSerial = "11111";
    ASSERT_TRUE(j->CorrectHeader(id, corrected, "2026-12-10 12:20:00"));
    // A correction for a session that does not exist is refused.
    EXPECT_FALSE(j->CorrectHeader(id + 1, corrected, "2026-12-10 12:30:00"));

    const StoredSession s = j->Load(id).value();
    EXPECT_EQ(s.header, corrected);
    EXPECT_EQ(s.headerCorrectedAt, (std::vector<std::string>{"2026-12-10 12:10:00", "2026-12-10 12:20:00"}));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    // Read directly, the sessions row still holds the first operator; only Load applies the
    // corrections.
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT operator FROM sessions", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "Иванов И. И.");
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// Another program holding the write lock for a moment delays a point instead of losing it.
TEST_F(JournalTest, BusyFileWaitsForTheOtherWriter) {
    auto j = OpenOk();
    ASSERT_TRUE(j);
    const std::int64_t id = j->BeginSession(Header("1234", "2026-12-10 12:00:00")).value();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once. The thread releases it after a quarter of
    // kBusyTimeoutMs, so SavePoint must wait inside its busy time-out instead of failing with
    // SQLITE_BUSY.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kBusyTimeoutMs / 4));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    const Status saved = j->SavePoint(id, {0, "{}"});
    release.join();
    sqlite3_close(other);
    EXPECT_TRUE(saved) << (saved ? "" : saved.error());
}

// Search takes a serial prefix, a first and a last day, and a row limit; results come newest start
// first.
TEST_F(JournalTest, SearchBySerialPrefixAndDate) {
    auto j = OpenOk();
    ASSERT_TRUE(j);
    for (const auto& [serial, day] : {std::pair{"1234", "2026-12-01"}, std::pair{"1235", "2026-12-02"},
                                      std::pair{"1234", "2026-12-03"}, std::pair{"2234", "2026-12-03"}}) {
        ASSERT_TRUE(j->BeginSession(Header(serial, std::string(day) + " 09:15:00")).ok());
    }
    auto serials = [&](const SearchQuery& q) {
        std::vector<std::string> got;
        for (const auto& s : j->Search(q).value()) {
            got.push_back(s.serial + "@" + s.startedAt.substr(0, 10));
        }
        return got;
    };
    // '1234' matches only the two 1234 sessions, while '123' also takes 1235.
    EXPECT_EQ(serials({"1234", "", "", 100}), (std::vector<std::string>{"1234@2026-12-03", "1234@2026-12-01"}));
    EXPECT_EQ(serials({"123", "", "", 100}),
              (std::vector<std::string>{"1234@2026-12-03", "1235@2026-12-02", "1234@2026-12-01"}));
    // The last day is included whole.
    EXPECT_EQ(serials({"", "2026-12-02", "2026-12-03", 100}),
              (std::vector<std::string>{"2234@2026-12-03", "1234@2026-12-03", "1235@2026-12-02"}));
    // The prefix "1" on a single day drops 2234, whose serial starts differently.
    EXPECT_EQ(serials({"1", "2026-12-03", "2026-12-03", 100}), (std::vector<std::string>{"1234@2026-12-03"}));
    EXPECT_EQ(serials({"", "", "", 1}).size(), 1u);
    EXPECT_TRUE(serials({"9", "", "", 100}).empty());
}

// The process dies between two points: every point written before is there, and the session goes on from
// the next one.
TEST_F(JournalTest, KilledBetweenPointsKeepsTheFinishedOnes) {
    constexpr int kWritten = 4;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The child writes the points, signals over the pipe and waits. SIGKILL then ends it with the
    // journal open, so no destructor or close runs.
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        auto r = Journal::Open(path_);
        if (!r.ok()) {
            _exit(2);
        }
        const auto id = r.value()->BeginSession(Header("555", "2026-12-10 10:00:00"));
        for (int i = 0; i < kWritten; ++i) {
            // The exit codes 2 and 3 tell which step failed; the parent sees either as a missing
            // "ok".
            if (!r.value()->SavePoint(id.value(), {i, "{\"n\":" + std::to_string(i) + "}"}).ok()) {
                _exit(3);
            }
        }
        Say(ready[1], "ok");
        pause();  // waits for the kill, the journal still open
        _exit(0);
    }
    close(ready[1]);
    char buf[2];
    // If the child exits early, its write end closes and read returns 0, so the assertion fails
    // with this message.
    ASSERT_EQ(read(ready[0], buf, 2), 2) << "the child could not write its points";
    close(ready[0]);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto j = OpenOk();
    ASSERT_TRUE(j);
    const auto unfinished = j->Unfinished();
    ASSERT_TRUE(unfinished.ok());
    ASSERT_EQ(unfinished.value().size(), 1u);
    EXPECT_EQ(unfinished.value()[0].points, kWritten);
    auto s = j->Load(unfinished.value()[0].id);
    ASSERT_TRUE(s.ok());
    EXPECT_FALSE(s.value().finished());
    ASSERT_EQ(s.value().points.size(), static_cast<std::size_t>(kWritten));
    EXPECT_EQ(s.value().points[3].data, "{\"n\":3}");
    // Points 0 to 3 were stored, so the next index is 4.
    EXPECT_EQ(s.value().NextPointIndex(), kWritten);
    // Continued: the next point goes into the same session.
    ASSERT_TRUE(j->SavePoint(s.value().id, {kWritten, "{}"}).ok());
    EXPECT_EQ(j->Load(s.value().id).value().NextPointIndex(), kWritten + 1);
}

TEST_F(JournalTest, OpensAVersionOneDatabase) {
    {
        // The schema as the previous release wrote it, with one session in it.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        // A version-1 file has a single calibrator column, no calibrator serial and no humidity,
        // and marks itself with user_version 1.
        const char* v1 = R"sql(
            CREATE TABLE sessions(id INTEGER PRIMARY KEY, serial TEXT NOT NULL, production TEXT, firmware TEXT,
                operator TEXT, calibrator TEXT, temperature REAL, plan TEXT NOT NULL, started_at TEXT NOT NULL,
                finished_at TEXT, verdict TEXT);
            CREATE TABLE points(session INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
                idx INTEGER NOT NULL, data TEXT NOT NULL, PRIMARY KEY(session, idx));
            INSERT INTO sessions VALUES(7, '4321', '03.2020', '01.02', 'Петров', 'Fluke 5520A', 20.0, '{}',
                '2025-05-05 08:00:00', NULL, NULL);
            INSERT INTO points VALUES(7, 0, 'a'), (7, 1, 'b');
            PRAGMA user_version = 1;)sql";
        ASSERT_EQ(sqlite3_exec(db, v1, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // A read-only open cannot migrate and says so.
    const auto ro = Journal::Open(path_, Journal::Mode::ReadOnly);
    ASSERT_FALSE(ro.ok());
    EXPECT_NE(ro.error().find("старой версии"), std::string::npos) << ro.error();

    auto j = OpenOk();
    ASSERT_TRUE(j);
    EXPECT_EQ(j->SchemaVersion(), kSchemaVersion);
    const auto s = j->Load(7);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s.value().header.serial, "4321");
    // After migration the old single calibrator column appears as the calibrator type, and the
    // serial is empty.
    EXPECT_EQ(s.value().header.calibratorType, "Fluke 5520A");
    EXPECT_EQ(s.value().header.calibratorSerial, "");
    EXPECT_FALSE(s.value().header.humidity);
    EXPECT_EQ(s.value().header.temperature, 20.0);
    EXPECT_FALSE(s.value().finished());
    // Points 0 and 1 exist, so the session would go on at 2.
    EXPECT_EQ(s.value().NextPointIndex(), 2);
    EXPECT_EQ(j->Search({"43", "", "", 10}).value().size(), 1u);
    EXPECT_EQ(j->Unfinished().value().size(), 1u);
    // Both new sessions and points added to the migrated session must be writable.
    ASSERT_TRUE(j->BeginSession(Header("4321", "2026-01-01 00:00:00")).ok());
    ASSERT_TRUE(j->SavePoint(7, {2, "c"}).ok());
}

TEST_F(JournalTest, NewerSchemaIsRefused) {
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        // A user_version this build does not know is treated as written by a newer program.
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 9", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const auto r = Journal::Open(path_);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("более новой версией"), std::string::npos) << r.error();
}

struct CorruptCase {
    const char* name;
    bool keepHeader;  // a real journal whose pages after the header are overwritten
};

class Corrupt : public JournalTest, public testing::WithParamInterface<CorruptCase> {};

TEST_P(Corrupt, FileThatIsNotAJournalGivesAMessage) {
    if (GetParam().keepHeader) {
        {
            auto j = OpenOk();
            ASSERT_TRUE(j);
            // Fifty sessions make the file run past its first page. Overwriting from byte 100,
            // just after SQLite's 100-byte file header, then damages data while the header still
            // reads as a database.
            for (int i = 0; i < 50; ++i) {
                ASSERT_TRUE(j->BeginSession(Header(std::to_string(i), "2026-12-10 12:00:00")).ok());
            }
        }
        std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(100);
        const std::string junk(8000, '\x5a');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    } else {
        // A file with no database header at all.
        std::ofstream(path_, std::ios::binary) << std::string(4096, '\x17') << "not a database";
    }
    // Opening or the first search fails; either way it is a value with the Russian message.
    auto r = Journal::Open(path_);
    std::string message;
    if (r.ok()) {
        const auto found = r.value()->Search({});
        ASSERT_FALSE(found.ok());
        message = found.error();
    } else {
        message = r.error();
    }
    EXPECT_NE(message.find("повреждён или не является базой данных"), std::string::npos) << message;
    // The message must also name the file.
    EXPECT_NE(message.find(path_), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Cases, Corrupt,
                         testing::Values(CorruptCase{"Garbage", false}, CorruptCase{"DamagedPages", true}),
                         [](const auto& c) { return std::string(c.param.name); });

// A journal file the user may not write: open for writing fails with a message. Root writes anything,
// so under root the check runs in a child that drops to an ordinary user.
TEST_F(JournalTest, ReadOnlyFileGivesAMessage) {
    {
        auto j = OpenOk();
        ASSERT_TRUE(j);
        ASSERT_TRUE(j->BeginSession(Header("1", "2026-12-10 12:00:00")).ok());
    }
    // The WAL side files are made read-only too, in case they are left beside the database.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        chmod((path_ + suffix).c_str(), 0444);
    }
    // A read-only directory also prevents new side files from being created next to the journal.
    chmod(dir_.c_str(), 0555);
    // Privileges are dropped only in the child, so the parent keeps them for TearDown.
    const std::string out = InChild([this](int fd) {
        // If setuid fails the child says so instead, and the check below fails on that text.
        if (geteuid() == 0 && setuid(65534) != 0) {
            Say(fd, "setuid failed");
            return;
        }
        auto r = Journal::Open(path_);
        Say(fd, r.ok() ? std::string("opened") : r.error());
    });
    EXPECT_NE(out.find("только для чтения"), std::string::npos) << out;
}

// Stands in for a full disk: the default SQLite file system, except that while `full` is set every write
// answers SQLITE_FULL, as the OS layer does on ENOSPC.
class FullDiskVfs {
  public:
    // Copies the default VFS, swaps in its own xOpen and registers the copy as the new default,
    // with a second argument of 1, so Journal::Open uses it unchanged.
    FullDiskVfs() {
        real_ = sqlite3_vfs_find(nullptr);
        vfs_ = *real_;
        vfs_.zName = "tavrel-full-disk";
        vfs_.xOpen = &Open;
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~FullDiskVfs() { sqlite3_vfs_unregister(&vfs_); }
    FullDiskVfs(const FullDiskVfs&) = delete;
    FullDiskVfs& operator=(const FullDiskVfs&) = delete;

    static inline bool full = false;

  private:
    // Opens through the real VFS. Each distinct method table is copied once with xWrite replaced,
    // and the real xWrite is stored under the copy's address, which is what the file's pMethods
    // points to afterwards.
    static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
        const int rc = real_->xOpen(real_, name, file, flags, outFlags);
        if (rc == SQLITE_OK && file->pMethods != nullptr) {
            // std::map never moves its elements, so pointers to the copies stay valid as more
            // tables are added.
            auto [it, added] = patched_.try_emplace(file->pMethods, *file->pMethods);
            if (added) {
                writes_[&it->second] = it->second.xWrite;
                it->second.xWrite = &Write;
            }
            file->pMethods = &it->second;
        }
        return rc;
    }
    static int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
        // While full is set, every write fails with SQLITE_FULL and nothing is written.
        return full ? SQLITE_FULL : writes_.at(file->pMethods)(file, data, amount, offset);
    }

    static inline sqlite3_vfs* real_ = nullptr;
    static inline sqlite3_vfs vfs_{};
    static inline std::map<const sqlite3_io_methods*, sqlite3_io_methods> patched_;
    // Keyed by the patched tables, so Write finds the real function from file->pMethods alone.
    static inline std::map<const sqlite3_io_methods*, int (*)(sqlite3_file*, const void*, int, sqlite3_int64)> writes_;
};

// A point refused for lack of room is a message; the points written before stay.
TEST_F(JournalTest, FullDiskIsAMessageAndEarlierPointsStay) {
    // disk is declared first, so it is unregistered only after both journal objects are gone.
    FullDiskVfs disk;
    auto j = OpenOk();
    ASSERT_TRUE(j);
    const std::int64_t id = j->BeginSession(Header("1", "2026-12-10 12:00:00")).value();
    ASSERT_TRUE(j->SavePoint(id, {0, "first"}).ok());
    // Only the second save meets the full disk; the flag is cleared before any assertion can
    // return early.
    FullDiskVfs::full = true;
    const auto s = j->SavePoint(id, {1, "second"});
    FullDiskVfs::full = false;
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().find("Нет места на диске для журнала"), std::string::npos) << s.error();
    j.reset();

    // Reopened with writes working again, the journal must hold exactly the one point saved
    // before.
    auto again = OpenOk();
    ASSERT_TRUE(again);
    const auto back = again->Load(id);
    ASSERT_TRUE(back.ok()) << back.error();
    ASSERT_EQ(back.value().points.size(), 1u);
    EXPECT_EQ(back.value().points[0].data, "first");
}

TEST_F(JournalTest, MissingFileAndUnknownSessionAreMessages) {
    // The missing directory makes the open fail, since no file can be created there.
    const auto r = Journal::Open(dir_ + "/absent/journal.sqlite");
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("Не удалось открыть файл журнала"), std::string::npos) << r.error();
    auto j = OpenOk();
    ASSERT_TRUE(j);
    // A fresh journal has no session 42, so loading, saving a point and finishing all fail, the
    // last two with the same message.
    EXPECT_FALSE(j->Load(42).ok());
    EXPECT_EQ(j->SavePoint(42, {0, "x"}).error(), "В журнале нет сессии 42.");
    EXPECT_EQ(j->FinishSession(42, "t", "годен").error(), "В журнале нет сессии 42.");
}

}  // namespace
}  // namespace tavrel::journal
