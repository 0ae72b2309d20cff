// The lab's record in the journal: standards, stages, protocol numbers, exports and versions.
#include "verify/lab_record.h"

#include <filesystem>
#include <fstream>
#include <sqlite3.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "arshin_xmllint.h"
#include "journal/journal.h"
#include "temp_dir.h"
#include "verify/arshin_export.h"
#include "verify/reference_standard.h"

namespace tavrel::journal {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// Fixture: every test gets a fresh journal file in its own temporary folder, and the helpers below
// fix every field but the few a test varies, so results can be compared with freshly built values.
class LabJournal : public testing::Test {
  protected:
    // The default mode creates the file if needed and opens it for writing; a failed ASSERT here
    // stops the test before its body runs, so the body never sees a null j_.
    void SetUp() override {
        auto r = Journal::Open(path_);
        ASSERT_TRUE(r.ok()) << r.error();
        j_ = std::move(r.value());
    }

    // A Standard-kind registry entry in which only the serial and the certificate end date vary;
    // the export test expects the registry number "3.1.ZZZ.0001.2020" from this entry to appear as
    // the exported number.
    static verify::ReferenceStandard Calibrator(const char* serial, const char* until = "2027-02-01") {
        return {verify::ReferenceStandard::Kind::Standard,
                "Калибратор Fluke 5522A",
                serial,
                "3.1.ZZZ.0001.2020",
                "",
                "С-ВЯ/01-02-2026/123",
                until};
    }
    // One fixed session record; tests that read a record back compare it with Record() or with a
    // copy changed in a single field.
    static verify::SessionRecord Record() {
        verify::SessionRecord r;
        // These lab settings are reused as they are by the settings test.
        r.lab = {"АБВ", "ООО «Ордалит»", "12345-21", "Таврель-3", "МП 123-2021", 12};
        r.kind = verify::VerificationKind::Periodic;
        r.owner = "АО «Газ»";
        r.date = "2026-12-10";
        r.conditions = {21.5, 100.2, 45};
        r.firmwareExpected = "01.05";
        return r;
    }
    // The header stores Record() as JSON in its record field, so every session begun from it
    // starts with the same record.
    static SessionHeader Header(const std::string& serial, const std::string& startedAt) {
        SessionHeader h;
        h.serial = serial;
        h.production = "07.2021";
        h.firmware = "01.05";
        h.operatorName = "Иванов И. И.";
        h.temperature = 21.5;
        h.humidity = 45;
        h.planJson = "{}";
        h.startedAt = startedAt;
        h.record = verify::SessionRecordToJson(Record());
        return h;
    }
    // A finished session of two points that used `standards`.
    std::int64_t Finished(const std::string& serial, const std::string& startedAt,
                          const std::vector<std::int64_t>& standards = {}) {
        // Standards are linked and points saved before the session is finished, because a finished
        // session refuses both.
        const std::int64_t id = j_->BeginSession(Header(serial, startedAt)).value();
        EXPECT_TRUE(j_->UseStandards(id, standards).ok());
        EXPECT_TRUE(j_->SavePoint(id, {0, "a"}).ok());
        EXPECT_TRUE(j_->SavePoint(id, {1, "b"}).ok());
        // The finish time keeps the first 11 characters, the date and the space, and appends the
        // time: "2026-12-10 09:00:00" gives "2026-12-10 23:00:00", the finishedAt the correction
        // test expects.
        EXPECT_TRUE(j_->FinishSession(id, startedAt.substr(0, 11) + "23:00:00", "годен").ok());
        return id;
    }
    // Keeps only the serials, in the order Search returns them, so comparisons also check the
    // ordering.
    std::vector<std::string> Serials(const SearchQuery& q) const {
        std::vector<std::string> got;
        for (const auto& s : j_->Search(q).value()) {
            got.push_back(s.serial);
        }
        return got;
    }

    // dir_ and path_ are initialised from temp_ in declaration order, so temp_ must stay declared
    // first.
    verify::testing_files::TempDir temp_{"tavrel-lab-journal"};
    const std::string dir_ = temp_.path();
    const std::string path_ = dir_ + "/journal.sqlite";
    std::unique_ptr<Journal> j_;  // closed before the folder goes
};

// A journal written by the previous version (schema 2: tests/journal/data/journal-v2.sqlite, made by that
// code with one finished session of three points and one unfinished of two) opens and keeps every session.
TEST_F(LabJournal, PreviousVersionFileKeepsAllItsSessions) {
    // Opening in write mode upgrades the schema, so the test works on a copy of the stored file.
    const std::string old = dir_ + "/v2.sqlite";
    fs::copy_file(TAVREL_JOURNAL_V2, old);
    // Read-only mode refuses an old-schema file instead of upgrading it, and the error names the
    // schema number.
    const auto ro = Journal::Open(old, Journal::Mode::ReadOnly);
    ASSERT_FALSE(ro.ok());
    EXPECT_THAT(ro.error(), HasSubstr("старой версии (схема 2)"));
    // The default mode upgrades the file, after which SchemaVersion reports kSchemaVersion.
    auto opened = Journal::Open(old);
    ASSERT_TRUE(opened.ok()) << opened.error();
    Journal& j = *opened.value();
    EXPECT_EQ(j.SchemaVersion(), kSchemaVersion);

    const auto first = j.Load(1);
    ASSERT_TRUE(first.ok()) << first.error();
    // The last field, the record, is expected to be empty because the old file stored no record.
    const SessionHeader expected{"1234",
                                 "07.2021",
                                 "01.05",
                                 "Иванов И. И.",
                                 "Fluke 5522A",
                                 "98765",
                                 21.5,
                                 45.0,
                                 R"({"name":"Шаблон","points":[]})",
                                 "2026-11-20 10:00:00",
                                 ""};
    EXPECT_EQ(first.value().header, expected);
    EXPECT_EQ(first.value().finishedAt, "2026-11-20 10:40:00");
    EXPECT_EQ(first.value().verdict, "годен");
    ASSERT_EQ(first.value().points.size(), 3u);
    EXPECT_EQ(first.value().points[2].data, R"({"status":"accepted","n":2})");
    // A session carried over from the old file counts as version 1 and has no linked standards.
    EXPECT_EQ(first.value().version, 1);
    EXPECT_TRUE(first.value().standards.empty());

    const auto second = j.Load(2);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_FALSE(second.value().finished());
    // Humidity is optional, and this session carries none.
    EXPECT_FALSE(second.value().header.humidity);
    // Points 0 and 1 exist, so the next index is 2.
    EXPECT_EQ(second.value().NextPointIndex(), 2);
    EXPECT_EQ(j.Search({}).value().size(), 2u);
    ASSERT_EQ(j.Unfinished().value().size(), 1u);
    // The old finished session is now part of the frozen record; the unfinished one goes on.
    EXPECT_THAT(j.SavePoint(1, {3, "x"}).error(), HasSubstr("завершена"));
    EXPECT_TRUE(j.SavePoint(2, {2, "c"}).ok());
    EXPECT_TRUE(j.FinishSession(2, "2026-11-21 09:30:00", "не годен").ok());
}

TEST_F(LabJournal, SessionWithStandardsAndStagesRoundTrip) {
    // AddStandard returns the registry id, which UseStandards and UpdateStandard later take.
    const std::int64_t cal = j_->AddStandard(verify::StandardToJson(Calibrator("1234567"))).value();
    const verify::ReferenceStandard meter{verify::ReferenceStandard::Kind::Instrument,
                                          "Мультиметр 34465A",
                                          "MY123",
                                          "",
                                          "61000-15",
                                          "С-1/2026",
                                          "2027-03-01"};
    const std::int64_t dmm = j_->AddStandard(verify::StandardToJson(meter)).value();
    const SessionHeader h = Header("1234", "2026-12-10 09:00:00");
    const std::int64_t id = j_->BeginSession(h).value();
    // They are linked as {dmm, cal}, and Load returns them in that order rather than by id, as the
    // index-0 check shows.
    ASSERT_TRUE(j_->UseStandards(id, {dmm, cal}).ok());
    // The stages are filled in as they are done.
    verify::SessionRecord rec = Record();
    rec.inspection = verify::StageResult::Passed;
    rec.testing = verify::StageResult::Passed;
    rec.stickerNumber = "12345678901";
    // SaveRecord replaces the record JSON while the session is still open.
    ASSERT_TRUE(j_->SaveRecord(id, verify::SessionRecordToJson(rec)).ok());
    ASSERT_TRUE(j_->SavePoint(id, {0, "a"}).ok());
    ASSERT_TRUE(j_->FinishSession(id, "2026-12-10 10:00:00", "годен").ok());
    // The number is the year, a dash and a four-digit counter; this is the first protocol of 2026.
    EXPECT_EQ(j_->IssueProtocol(id, 2026).value(), "2026-0001");
    // 64 characters, the length of a hex SHA-256 digest.
    const std::string sha(64, 'a');
    ASSERT_TRUE(j_->RecordProtocolDigest(id, sha).ok());
    // A renewed certificate changes the registry, not what the session used.
    ASSERT_TRUE(j_->UpdateStandard(cal, verify::StandardToJson(Calibrator("1234567", "2028-02-01"))).ok());
    // Closes the writing journal before it is reopened read-only.
    j_.reset();

    auto ro = Journal::Open(path_, Journal::Mode::ReadOnly);
    ASSERT_TRUE(ro.ok()) << ro.error();
    const auto s = ro.value()->Load(id);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(verify::SessionRecordFromJson(s.value().header.record, nullptr), rec);
    ASSERT_EQ(s.value().standards.size(), 2u);
    EXPECT_EQ(s.value().standards[0].id, dmm);
    EXPECT_EQ(verify::StandardFromJson(s.value().standards[0].data, nullptr), meter);
    EXPECT_EQ(verify::StandardFromJson(s.value().standards[1].data, nullptr), Calibrator("1234567"));
    EXPECT_EQ(s.value().protocolNumber, "2026-0001");
    EXPECT_EQ(s.value().protocolSha256, sha);
    // The calibrator was added first, so it is registry entry 0, and it now shows the renewed
    // date.
    EXPECT_EQ(verify::StandardFromJson(ro.value()->Standards().value()[0].data, nullptr)->validUntil, "2028-02-01");

    // What the journal holds is enough to export the session.
    verify::ExportSource src;
    // Everything the export needs is filled from the loaded session alone, not from the fixture's
    // values.
    src.serial = s.value().header.serial;
    src.production = s.value().header.production;
    src.firmware = s.value().header.firmware;
    src.metrologist = s.value().header.operatorName;
    src.record = *verify::SessionRecordFromJson(s.value().header.record, nullptr);
    for (const auto& used : s.value().standards) {
        src.standards.push_back(*verify::StandardFromJson(used.data, nullptr));
    }
    src.points = verify::Verdict::Pass;
    src.protocolNumber = s.value().protocolNumber;
    const auto exported = verify::ExportToArshin({src});
    // The streamed message is evaluated only on failure, when problems is non-empty and front() is
    // valid.
    ASSERT_TRUE(exported.problems.empty()) << exported.problems.front();
    const std::string file = dir_ + "/export.xml";
    // The temporary stream is flushed and closed at the end of this statement, before the schema
    // check reads the file.
    std::ofstream(file, std::ios::binary) << exported.xml;
    // An empty string means the file validated against the schema.
    EXPECT_EQ(verify::testing_xml::SchemaErrors(file), "");
    // local-name() matches the element whatever namespace the export uses.
    EXPECT_EQ(verify::testing_xml::XPathText(file, "//*[local-name()='number']"), "3.1.ZZZ.0001.2020");
    EXPECT_EQ(verify::testing_xml::XPathText(file, "//*[local-name()='typeNum']"), "61000-15");
    EXPECT_EQ(verify::testing_xml::XPathText(file, "//*[local-name()='stickerNum']"), "12345678901");
}

// Neither the library's calls nor plain SQL on the file change a finished session.
TEST_F(LabJournal, FinishedSessionIsNeverChanged) {
    const std::int64_t cal = j_->AddStandard(verify::StandardToJson(Calibrator("1"))).value();
    const std::int64_t id = Finished("1234", "2026-12-10 09:00:00", {cal});
    // All five calls, including linking an empty list of standards, are refused with the same
    // message naming the session id.
    for (const Status& s : {j_->SavePoint(id, {0, "changed"}), j_->SavePoint(id, {5, "added"}),
                            j_->FinishSession(id, "2026-12-11 00:00:00", "не годен"), j_->SaveRecord(id, "{}"),
                            j_->UseStandards(id, {})}) {
        ASSERT_FALSE(s.ok());
        EXPECT_THAT(s.error(), HasSubstr("Сессия " + std::to_string(id) + " завершена"));
    }
    // A separate raw connection to the same file shows the refusal is kept by the database itself,
    // not only by the library's calls.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    for (const char* sql : {"UPDATE sessions SET operator = 'x'", "DELETE FROM points", "DELETE FROM sessions",
                            "UPDATE points SET data = 'x'", "DELETE FROM session_standards"}) {
        EXPECT_NE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    sqlite3_close(db);
    // Reloading confirms that none of the refused statements changed anything.
    const auto s = j_->Load(id).value();
    EXPECT_EQ(s.header.operatorName, "Иванов И. И.");
    EXPECT_EQ(s.points, (std::vector<PointEntry>{{0, "a"}, {1, "b"}}));
    EXPECT_EQ(s.verdict, "годен");
    EXPECT_EQ(s.standards.size(), 1u);
}

TEST_F(LabJournal, CorrectionIsANewVersionAndTheLatestIsShownWithItsHistory) {
    const std::int64_t cal = j_->AddStandard(verify::StandardToJson(Calibrator("1"))).value();
    const std::int64_t other = j_->AddStandard(verify::StandardToJson(Calibrator("2"))).value();
    const std::int64_t first = Finished("1234", "2026-12-10 09:00:00", {cal});
    ASSERT_EQ(j_->IssueProtocol(first, 2026).value(), "2026-0001");

    // The fields are header, standards, correction time and reason; an empty standards list makes
    // the new version keep the original's standards.
    Correction c{Header("1234", "2026-12-10 09:00:00"), {}, "2026-12-12 08:00:00", "Опечатка в имени владельца"};
    verify::SessionRecord rec = Record();
    rec.owner = "АО «Газпром»";
    c.header.record = verify::SessionRecordToJson(rec);
    const auto second = j_->Correct(first, c);
    ASSERT_TRUE(second.ok()) << second.error();
    const auto s = j_->Load(second.value()).value();
    EXPECT_TRUE(s.finished());
    // Finish time and verdict come from the corrected session, not from the correction time.
    EXPECT_EQ(s.finishedAt, "2026-12-10 23:00:00");
    EXPECT_EQ(s.verdict, "годен");
    EXPECT_EQ(s.version, 2);
    EXPECT_EQ(s.corrects, first);
    EXPECT_EQ(s.correction, "Опечатка в имени владельца");
    EXPECT_EQ(s.correctedAt, "2026-12-12 08:00:00");
    EXPECT_EQ(s.points, j_->Load(first).value().points);
    ASSERT_EQ(s.standards.size(), 1u);
    EXPECT_EQ(s.standards[0].id, cal);
    EXPECT_EQ(verify::SessionRecordFromJson(s.header.record, nullptr)->owner, "АО «Газпром»");
    EXPECT_EQ(s.protocolNumber, "");  // the corrected record gets a protocol of its own
    // The counter continues from the first protocol of 2026.
    EXPECT_EQ(j_->IssueProtocol(second.value(), 2026).value(), "2026-0002");
    // The original is untouched; the journal's search shows the latest, the history both.
    EXPECT_EQ(verify::SessionRecordFromJson(j_->Load(first).value().header.record, nullptr)->owner, "АО «Газ»");
    // Search shows only the latest version of each chain of corrections.
    const auto found = j_->Search({}).value();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, second.value());
    EXPECT_EQ(found[0].version, 2);
    EXPECT_EQ(found[0].protocolNumber, "2026-0002");
    // History gives the same chain from either end, newest first, each version with its own
    // protocol number.
    for (const std::int64_t from : {first, second.value()}) {
        const auto history = j_->History(from).value();
        ASSERT_EQ(history.size(), 2u);
        EXPECT_EQ(history[0].id, second.value());
        EXPECT_EQ(history[1].id, first);
        EXPECT_EQ(history[1].protocolNumber, "2026-0001");
    }
    // Only the latest version is corrected; a correction may name other standards.
    EXPECT_THAT(j_->Correct(first, c).error(), HasSubstr("уже исправлена: исправляется последняя версия"));
    // A non-empty list replaces the standards for the new version.
    c.standards = {other};
    const auto third = j_->Correct(second.value(), c);
    ASSERT_TRUE(third.ok()) << third.error();
    EXPECT_EQ(j_->Load(third.value()).value().version, 3);
    EXPECT_EQ(j_->Load(third.value()).value().standards[0].id, other);
    EXPECT_EQ(j_->History(first).value().size(), 3u);
    // An unfinished session is continued, not corrected; nothing is left behind by a refused correction.
    const std::int64_t open = j_->BeginSession(Header("9", "2026-12-13 09:00:00")).value();
    EXPECT_THAT(j_->Correct(open, c).error(), HasSubstr("не завершена"));
    EXPECT_THAT(j_->Correct(first, c).error(), HasSubstr("уже исправлена"));
    // The chain's latest version plus the open session: the refused corrections added no rows.
    EXPECT_EQ(j_->Search({}).value().size(), 2u);
    // An unknown id is an error rather than an empty history.
    EXPECT_FALSE(j_->History(777).ok());
}

TEST_F(LabJournal, ProtocolNumbersAreUniqueAndDigestsKept) {
    const std::int64_t a = Finished("1", "2026-12-01 09:00:00");
    const std::int64_t b = Finished("2", "2026-12-02 09:00:00");
    const std::int64_t c = Finished("3", "2027-01-02 09:00:00");
    EXPECT_EQ(j_->IssueProtocol(a, 2026).value(), "2026-0001");
    EXPECT_EQ(j_->IssueProtocol(b, 2026).value(), "2026-0002");
    EXPECT_EQ(j_->IssueProtocol(a, 2026).value(), "2026-0001");  // given once, kept
    // The counter is kept per year, so 2027 starts again at 0001.
    EXPECT_EQ(j_->IssueProtocol(c, 2027).value(), "2027-0001");
    const std::int64_t open = j_->BeginSession(Header("4", "2027-01-03 09:00:00")).value();
    EXPECT_THAT(j_->IssueProtocol(open, 2027).error(), HasSubstr("не завершена"));
    EXPECT_EQ(j_->IssueProtocol(999, 2027).error(), "В журнале нет сессии 999.");

    // A digest can be recorded only after a protocol has been issued.
    EXPECT_THAT(j_->RecordProtocolDigest(open, "x").error(), HasSubstr("ещё не выдан"));
    ASSERT_TRUE(j_->RecordProtocolDigest(a, "d1").ok());
    // Recording the same digest again succeeds; a different one is refused, and the first is kept.
    EXPECT_TRUE(j_->RecordProtocolDigest(a, "d1").ok());  // the same file saved again
    EXPECT_THAT(j_->RecordProtocolDigest(a, "d2").error(), HasSubstr("уже выдан с другим содержимым"));
    EXPECT_EQ(j_->Load(a).value().protocolSha256, "d1");
}

TEST_F(LabJournal, SearchByStandardBetweenDates) {
    const std::int64_t s1 = j_->AddStandard(verify::StandardToJson(Calibrator("1"))).value();
    const std::int64_t s2 = j_->AddStandard(verify::StandardToJson(Calibrator("2"))).value();
    Finished("A", "2026-11-30 09:00:00", {s1});
    Finished("B", "2026-12-01 09:00:00", {s1, s2});
    Finished("C", "2026-12-05 09:00:00", {s2});
    Finished("D", "2026-12-10 18:00:00", {s1});
    Finished("E", "2026-12-11 09:00:00", {s1});
    // The fields are text, from, to, limit and standard id; D starts at 18:00 on the "to" day and
    // is still found, so the upper bound covers the whole day, while A and E fall outside the
    // range.
    EXPECT_EQ(Serials({"", "2026-12-01", "2026-12-10", 100, s1}), (std::vector<std::string>{"D", "B"}));
    EXPECT_EQ(Serials({"", "2026-12-01", "2026-12-10", 100, s2}), (std::vector<std::string>{"C", "B"}));
    // With no dates, every session that used s1 is returned, newest first.
    EXPECT_EQ(Serials({"", "", "", 100, s1}), (std::vector<std::string>{"E", "D", "B", "A"}));
    // An unknown standard gives an empty result, not an error.
    EXPECT_TRUE(Serials({"", "", "", 100, 999}).empty());
}

TEST_F(LabJournal, ExportMarksSelectWhatIsLeftToExport) {
    const std::int64_t a = Finished("A", "2026-12-01 09:00:00");
    const std::int64_t b = Finished("B", "2026-12-02 09:00:00");
    Finished("C", "2026-12-20 09:00:00");
    const std::int64_t open = j_->BeginSession(Header("D", "2026-12-03 09:00:00")).value();
    // With forExport set, only finished, not-yet-exported sessions in the range are returned: C is
    // after the range and D is unfinished.
    SearchQuery q{"", "2026-12-01", "2026-12-10", 100};
    q.forExport = true;
    EXPECT_EQ(Serials(q), (std::vector<std::string>{"B", "A"}));
    ASSERT_TRUE(j_->MarkExported({a}, "2026-12-11 10:00:00", "/tmp/export.xml").ok());
    EXPECT_EQ(Serials(q), (std::vector<std::string>{"B"}));
    // All or nothing: an unfinished session in the list marks none.
    const auto refused = j_->MarkExported({b, open}, "2026-12-11 11:00:00", "/tmp/x.xml");
    ASSERT_FALSE(refused.ok());
    EXPECT_THAT(refused.error(), HasSubstr("не завершена"));
    EXPECT_EQ(Serials(q), (std::vector<std::string>{"B"}));
    const auto s = j_->Load(a).value();
    // Each export is kept as a mark holding its time and file path.
    EXPECT_EQ(s.exports, (std::vector<ExportMark>{{"2026-12-11 10:00:00", "/tmp/export.xml"}}));
    // A text search on the serial with limit 1 shows the export time in the search result.
    EXPECT_EQ(j_->Search({"A", "", "", 1}).value()[0].exportedAt, "2026-12-11 10:00:00");
    // A correction of an exported session is a new record, left to export.
    Correction c{Header("A", "2026-12-01 09:00:00"), {}, "2026-12-12 08:00:00", "Владелец"};
    // The correction is a new, unexported latest version, so A is listed for export again.
    ASSERT_TRUE(j_->Correct(a, c).ok());
    EXPECT_EQ(Serials(q), (std::vector<std::string>{"B", "A"}));
}

TEST_F(LabJournal, SettingsAreKeptWithTheRecord) {
    // A setting never saved reads as an empty string, not an error.
    EXPECT_EQ(j_->Setting("lab").value(), "");
    const verify::LabSettings lab = Record().lab;
    ASSERT_TRUE(j_->SaveSetting("lab", verify::LabSettingsToJson(lab)).ok());
    // Saving the same key again overwrites it, with no duplicate error.
    ASSERT_TRUE(j_->SaveSetting("lab", verify::LabSettingsToJson(lab)).ok());
    EXPECT_EQ(verify::LabSettingsFromJson(j_->Setting("lab").value(), nullptr), lab);
    // Updating a standard that is not in the registry is refused with an exact message.
    EXPECT_EQ(j_->UpdateStandard(42, "{}").error(), "В реестре нет эталона 42.");
    const std::int64_t open = j_->BeginSession(Header("D", "2026-12-03 09:00:00")).value();
    // UseStandards checks every id against the registry before linking.
    EXPECT_EQ(j_->UseStandards(open, {42}).error(), "В реестре нет эталона 42.");
    // SaveRecord on an unknown session gives the same message format as IssueProtocol.
    EXPECT_EQ(j_->SaveRecord(777, "{}").error(), "В журнале нет сессии 777.");
}

}  // namespace
}  // namespace tavrel::journal
