// The verification session without a window: its record in a store that can fail, the instrument it belongs
// to, the readings that count, limits entered late or changed, the header fixed at the start.
#include "verify/session.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_points.h"

namespace tavrel::verify {
namespace {

// Keeps what a journal would, and refuses writes while told to.
class FakeStore : public RecordStore {
  public:
    // A refusal returns a message and leaves id untouched. A successful call keeps the header and
    // start time and hands out id 7, which the continuation test passes back to Continue.
    std::string Begin(const SessionInfo& info, const std::string& startedAt, const Plan&, std::int64_t& id) override {
        if (failBegin) {
            return "нет доступа";
        }
        begun = info;
        beganAt = startedAt;
        id = 7;
        return {};
    }
    // Keeps the last JSON written for each index, and the order of successful writes, so tests see
    // which point went in when. A failing index changes neither.
    std::string SavePoint(std::int64_t, std::size_t index, const PointRecord& record) override {
        if (failing.count(index) != 0) {
            return "диск полон";
        }
        points[index] = RecordToJson(record);
        order.push_back(index);
        return {};
    }
    // Only corrections the store accepted are kept, so an empty list shows that none was applied.
    std::string Correct(std::int64_t, const SessionInfo& info, const std::string&) override {
        if (failCorrect) {
            return "диск полон";
        }
        corrections.push_back(info);
        return {};
    }
    // Pairs the verdict text with how many points the store held at that moment, showing whether
    // the session was finished before or after every point arrived.
    std::string Finish(std::int64_t, const std::string&, const std::string& verdict) override {
        finished.push_back({verdict, points.size()});
        return {};
    }
    // While refusing, the previous record, if any, is left in labRecord.
    std::string SaveRecord(std::int64_t, const SessionRecord& saved) override {
        if (failRecord) {
            return "диск полон";
        }
        labRecord = saved;
        return {};
    }
    std::string UseStandards(std::int64_t, const std::vector<SessionStandard>& used) override {
        standards = used;
        return {};
    }

    bool failBegin = false;
    bool failRecord = false;
    bool failCorrect = false;
    std::set<std::size_t> failing;  // point indexes whose writes fail
    // Stays empty until a Begin succeeds, so tests can tell whether anything reached the store.
    std::optional<SessionInfo> begun;
    std::string beganAt;
    std::map<std::size_t, std::string> points;
    std::vector<std::size_t> order;
    std::vector<SessionInfo> corrections;
    std::vector<std::pair<std::string, std::size_t>> finished;  // verdict, points in the store then
    std::optional<SessionRecord> labRecord;
    std::vector<SessionStandard> standards;
};

using test::Point;

const Limit kLoose{Limit::Form::Absolute, 0, 0, 0.002};
// An error of 0.0004 passes kLoose and fails kTight, which the limit tests rely on.
const Limit kTight{Limit::Form::Absolute, 0, 0, 0.0001};

class Session : public testing::Test {
  protected:
    // The clock yields a later second on each call, starting at 10. The first tick is taken at
    // Start and becomes the session's start time. Identify gives the session an instrument before
    // any Start, because a session without one is refused.
    Session() : session_(&store_, [this] { return "2026-12-10 12:30:" + std::to_string(10 + ticks_++); }) {
        session_.Identify({"1234", "07.2021", "01.05"});
        info_.operatorName = "Петров";
        info_.calibratorType = "Н4-7";
        info_.temperature = 21.5;
    }

    // Fails on a refused start and also on a start that succeeded with an error notice. Callers
    // wrap it in ASSERT_NO_FATAL_FAILURE so that either stops the test.
    void Start(std::vector<TestPoint> points) {
        Plan plan;
        plan.points = std::move(points);
        Notice notice;
        ASSERT_TRUE(session_.Start(plan, info_, notice)) << notice.text;
        ASSERT_FALSE(notice.error) << notice.text;
    }

    // A reading of the current point's channel, one instrument second after the last.
    Reading At(double value) {
        clock_ += 1;
        const TestPoint& p = session_.sequence()->currentPoint();
        // The same counter fills the first and last members, so each reading is one second newer
        // than the one before and none looks like a repeat.
        return Reading{clock_, p.channel, value, p.range, p.layout, 0, clock_};
    }

    // Measures the current point with steady readings of `value`; returns the point's index.
    std::size_t MeasureAt(double value) {
        const std::size_t index = session_.sequence()->current();
        session_.Measure();
        // Feeds two more readings than kStabilityReadings. The EXPECT below checks that this is
        // enough for the point to be accepted.
        for (int i = 0; i < kStabilityReadings + 2; ++i) {
            session_.Feed(At(value));
        }
        EXPECT_EQ(session_.sequence()->records()[index].status, PointRecord::Status::Accepted);
        return index;
    }

    FakeStore store_;
    VerificationSession session_;
    SessionInfo info_;
    double clock_ = 0;
    int ticks_ = 0;
};

TEST_F(Session, Start_RefusedWithoutInstrumentOrPoints) {
    // A null store alone does not block a start, as the memory-only test shows. This session is
    // refused because nothing identified an instrument.
    VerificationSession lone(nullptr, [] { return std::string("2026-12-10 12:00:00"); });
    Notice notice;
    Plan plan;
    plan.points = {Point(1, 1, 0.5)};
    EXPECT_FALSE(lone.Start(plan, info_, notice));
    EXPECT_NE(notice.text.find("Подключите прибор"), std::string::npos) << notice.text;
    EXPECT_FALSE(lone.active());
    // An empty plan is refused even with an instrument identified.
    EXPECT_FALSE(session_.Start(Plan{}, info_, notice));
    EXPECT_EQ(notice.text, "В плане нет точек.");
}

// The header is the session's from its start: the instrument's identity and the time come with it, a later
// correction goes to the store as a correction and only then into the protocol.
TEST_F(Session, Header_FixedAtStart_ChangedOnlyByARecordedCorrection) {
    ASSERT_NO_FATAL_FAILURE(Start({Point(1, 1, 0.5), Point(1, 1, 0.9)}));
    ASSERT_TRUE(store_.begun);
    EXPECT_EQ(store_.begun->serial, "1234");
    EXPECT_EQ(store_.begun->firmware, "01.05");
    // The first clock tick is stored as the start. The header shows it as day.month.year with
    // hours and minutes and no seconds.
    EXPECT_EQ(store_.beganAt, "2026-12-10 12:30:10");
    EXPECT_EQ(session_.info().dateTime, "10.12.2026 12:30");

    SessionInfo edited = info_;
    edited.operatorName = "Сидоров";
    edited.serial = "9999";  // not the header's to change
    store_.failCorrect = true;
    // The store refused the correction, so the session's header keeps the old operator.
    EXPECT_TRUE(session_.CorrectHeader(edited).error);
    EXPECT_EQ(session_.info().operatorName, "Петров") << "a correction the store refused is not applied";

    store_.failCorrect = false;
    EXPECT_FALSE(session_.CorrectHeader(edited).error);
    ASSERT_EQ(store_.corrections.size(), 1U);
    EXPECT_EQ(store_.corrections[0].operatorName, "Сидоров");
    // The serial belongs to the identified instrument, so the correction does not change it.
    EXPECT_EQ(session_.info().serial, "1234");
    const ProtocolData protocol = session_.Protocol();
    const auto field = [&protocol](const std::string& name) {
        for (const auto& [key, value] : protocol.fields) {
            if (key == name) {
                return value;
            }
        }
        return std::string();
    };
    EXPECT_EQ(field("Поверитель"), "Сидоров");
    EXPECT_EQ(field("Средство измерений"), "Таврель, зав. № 1234");
}

// A point the store did not take is kept and written with the next write; the session is finished in the store
// only once every point is there.
TEST_F(Session, JournalGap_UnwrittenPointsWrittenLater_FinishedOnlyWhenAllAreThere) {
    ASSERT_NO_FATAL_FAILURE(Start({Point(1, 1, 0.5), Point(1, 1, 0.9), Point(1, 1, -0.9)}));
    // The write of point 0 fails. The skip is still recorded, but the notice reports an error and
    // index 0 is kept as unwritten.
    store_.failing = {0};
    EXPECT_TRUE(session_.Skip("нет калибратора").error);
    EXPECT_EQ(session_.unwritten(), std::set<std::size_t>{0});
    // On the next write the kept point 0 goes first, then point 1. The failure moves to index 2,
    // which is not yet reached.
    store_.failing = {2};
    EXPECT_FALSE(session_.Skip("нет кабеля").error);
    EXPECT_EQ(store_.order, (std::vector<std::size_t>{0, 1})) << "the kept point first";
    // The last skip completes the sequence, but its write fails. The notice names the point by its
    // one-based number.
    const Notice last = session_.Skip("нет отрицательной полярности");
    EXPECT_TRUE(last.error);
    EXPECT_NE(last.text.find("Точка 3"), std::string::npos) << last.text;
    EXPECT_TRUE(session_.sequence()->complete());
    EXPECT_TRUE(store_.finished.empty()) << "point 3 is not in the store yet";

    store_.failing.clear();
    // Close writes the kept point 2. With all three points in the store it finishes the session,
    // and Finish sees 3 points.
    EXPECT_FALSE(session_.Close().error);
    EXPECT_TRUE(session_.unwritten().empty());
    ASSERT_EQ(store_.finished.size(), 1U);
    EXPECT_EQ(store_.finished[0].second, 3U);
}

// A complete session stays open until it is closed (left or its protocol saved): a point can still be measured
// again. Once finished in the store nothing of it changes, so it takes no more measurements.
TEST_F(Session, Close_FinishesACompleteSessionOnceAndFreezesIt) {
    ASSERT_NO_FATAL_FAILURE(Start({Point(1, 1, 0.5), Point(1, 1, 0.9)}));
    // Point 1 is still pending, so this Close leaves the session unfinished.
    EXPECT_FALSE(session_.Skip("нет калибратора").error);
    EXPECT_FALSE(session_.Close().error);
    EXPECT_TRUE(store_.finished.empty()) << "an incomplete session stays unfinished, to be continued";
    EXPECT_FALSE(session_.closed());

    // Now complete, yet still open: Close has not been called since.
    EXPECT_FALSE(session_.Skip("нет кабеля").error);
    EXPECT_TRUE(store_.finished.empty()) << "complete, but not yet left";
    EXPECT_TRUE(session_.Back()) << "a point of an open session can be measured again";

    // Close on a complete session finishes it once. After that, Repeat and Back are refused, and a
    // further Close returns no error and writes nothing.
    EXPECT_FALSE(session_.Close().error);
    ASSERT_EQ(store_.finished.size(), 1U);
    EXPECT_TRUE(session_.closed());
    EXPECT_FALSE(session_.running());
    EXPECT_FALSE(session_.Repeat());
    EXPECT_FALSE(session_.Back());
    EXPECT_FALSE(session_.Close().error);
    EXPECT_EQ(store_.finished.size(), 1U) << "finished once";
}

TEST_F(Session, JournalUnavailableAtStart_SessionWrittenOnceItIsBack) {
    store_.failBegin = true;
    Plan plan;
    plan.points = {Point(1, 1, 0.5), Point(1, 1, 0.9)};
    Notice notice;
    // Start still succeeds when Begin fails. The notice reports the error, and the session runs in
    // memory.
    ASSERT_TRUE(session_.Start(plan, info_, notice));
    EXPECT_TRUE(notice.error);
    EXPECT_TRUE(session_.inMemoryOnly());
    // While Begin keeps failing, the skip is recorded but reported as an error.
    EXPECT_TRUE(session_.Skip("нет калибратора").error);
    store_.failBegin = false;
    // Once the store accepts, Begin is retried and both kept points are written in order.
    EXPECT_FALSE(session_.Skip("нет кабеля").error);
    EXPECT_FALSE(session_.inMemoryOnly());
    EXPECT_EQ(store_.order, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(store_.beganAt, "2026-12-10 12:30:10") << "the session's own start, not the time of the late write";
}

// Readings that count: new on the instrument's clock, none across a gap or a spell of «Нет данных».
TEST_F(Session, Readings_CopiesAndOutdatedSpellsDoNotCount) {
    ASSERT_NO_FATAL_FAILURE(Start({Point(1, 1, 0.5)}));
    session_.Measure();
    const Reading first = At(0.5);
    session_.Feed(first);
    Reading copy = first;
    copy.time += 0.1;  // a queued request answered with the same conversion
    // The first copy still returns a result.
    ASSERT_TRUE(session_.Feed(copy));
    // Feeding the copy again is reported as Repeated, and the window still holds only the first
    // reading.
    EXPECT_EQ(session_.Feed(copy)->fed, PointMeasurer::Fed::Repeated);
    EXPECT_EQ(session_.measurer()->window().size(), 1U);
    // After the run of copies, ReadingsOutdated reports true and the window starts over from
    // empty.
    session_.Feed(At(0.5));
    EXPECT_TRUE(session_.ReadingsOutdated());
    EXPECT_TRUE(session_.measurer()->window().empty());
    // A full stable run after that yields one averaged value.
    for (int i = 0; i < kStabilityReadings + 1; ++i) {
        session_.Feed(At(0.5));
    }
    EXPECT_EQ(session_.measurer()->averaged().size(), 1U);
    Reading late = At(0.5);
    // Together with the second added by At, this reading comes more than kMaxReadingGap after the
    // last one on the instrument clock.
    late.time += kMaxReadingGap;
    EXPECT_EQ(session_.Feed(late)->fed, PointMeasurer::Fed::AfterGap);
    EXPECT_TRUE(session_.measurer()->averaged().empty()) << "the average does not continue across the gap";
}

TEST_F(Session, AnotherInstrument_ItsReadingsAreRefusedUntilTheSessionsOneIsBack) {
    ASSERT_NO_FATAL_FAILURE(Start({Point(1, 1, 0.5)}));
    session_.Measure();
    session_.Feed(At(0.5));
    EXPECT_TRUE(session_.LineClosed().error) << "an incomplete average is dropped, and said so";
    EXPECT_TRUE(session_.measurer().has_value()) << "the point stays in measurement";
    // Identifying another serial returns a notice naming it. Readings are then refused and the
    // point's measurement is dropped.
    EXPECT_NE(session_.Identify({"5678", "", ""}).text.find("5678"), std::string::npos);
    EXPECT_FALSE(session_.Feed(At(0.5)));
    EXPECT_FALSE(session_.measurer().has_value());
    // Identifying the session's own instrument again returns an empty notice, and a new Measure
    // accepts readings.
    EXPECT_TRUE(session_.Identify({"1234", "07.2021", "01.05"}).text.empty());
    session_.Measure();
    EXPECT_TRUE(session_.Feed(At(0.5)));
}

// Limits entered after points were measured: the recorded errors are judged on request, marked as such in the
// record, the store and the protocol; the overall verdict in the store follows.
TEST_F(Session, LimitEnteredAfterMeasurement_JudgedOnRequestAndMarked) {
    ASSERT_NO_FATAL_FAILURE(Start({Point(1, 1, 0.5), Point(1, 1, 0.9)}));
    // Measured before any limit exists, so no verdict.
    const std::size_t first = MeasureAt(0.5004);
    EXPECT_EQ(session_.sequence()->records()[first].outcome.verdict, Verdict::None);
    // With no limit set, no point can be judged again.
    EXPECT_TRUE(session_.JudgeableAgain().empty());
    LimitStore limits;
    limits.Set(KeyOf(Point(1, 1, 0.5)), kLoose);
    // SetLimits only lists the point as judgeable again. Its verdict stays until JudgeAgain is
    // called.
    session_.SetLimits(limits);
    ASSERT_EQ(session_.JudgeableAgain(), std::vector<std::size_t>{first});
    EXPECT_EQ(session_.sequence()->records()[first].outcome.verdict, Verdict::None) << "not before it is asked for";
    EXPECT_FALSE(session_.JudgeAgain(session_.JudgeableAgain()).error);
    const Outcome& judged = session_.sequence()->records()[first].outcome;
    EXPECT_EQ(judged.verdict, Verdict::Pass);
    EXPECT_TRUE(judged.limitLate);
    EXPECT_DOUBLE_EQ(judged.error, 0.0004) << "the recorded error, not a new measurement";
    // The late mark reaches the stored JSON under the key limit_late.
    EXPECT_NE(store_.points[first].find("limit_late"), std::string::npos);
    EXPECT_EQ(session_.Protocol().rows[first].note, "предел задан после измерения");
    EXPECT_TRUE(session_.JudgeableAgain().empty());

    // The next point is judged under the same limit as usual: no mark.
    const std::size_t second = MeasureAt(0.9004);
    EXPECT_FALSE(session_.sequence()->records()[second].outcome.limitLate);
    EXPECT_TRUE(session_.sequence()->records()[second].outcome.limitBefore.empty());
    EXPECT_FALSE(session_.Close().error);
    ASSERT_EQ(store_.finished.size(), 1U);
    // Both points have an error of 0.0004 under kLoose, so both pass and the store is finished
    // with a pass.
    EXPECT_EQ(store_.finished[0].first, "Заключение: годен");
}

// A limit changed in the middle of a session is recorded with the first point judged under it.
TEST_F(Session, LimitChangedMidSession_RecordedWithTheFirstPointItAppliedTo) {
    LimitStore limits;
    limits.Set(KeyOf(Point(1, 1, 0.5)), kLoose);
    session_.SetLimits(limits);
    ASSERT_NO_FATAL_FAILURE(Start({Point(1, 1, 0.5), Point(1, 1, 0.9), Point(1, 1, -0.9)}));
    // The first point is judged under the limit set before the start, so there is no earlier limit
    // to record.
    EXPECT_TRUE(session_.sequence()->records()[MeasureAt(0.5)].outcome.limitBefore.empty());
    // The key is the same one. Its new limit also governs the point at 0.9, as that point's
    // verdict below shows.
    limits.Set(KeyOf(Point(1, 1, 0.5)), kTight);
    session_.SetLimits(limits);
    session_.JudgeAgain({});  // the engineer declined to judge point 1 again
    const std::size_t changed = MeasureAt(0.9004);
    // The error 0.0004 exceeds kTight's 0.0001, so the point fails. The outcome keeps the earlier
    // limit, formatted with its unit.
    EXPECT_EQ(session_.sequence()->records()[changed].outcome.limitBefore, "±0.0020 В");
    EXPECT_EQ(session_.sequence()->records()[changed].outcome.verdict, Verdict::Fail);
    EXPECT_EQ(session_.Protocol().rows[changed].note, "предел изменён в ходе сеанса, прежний: ±0.0020 В");
    EXPECT_NE(store_.points[changed].find("limit_before"), std::string::npos);
    // The third point under the same tight limit gets no mark, because the change is recorded only
    // with the first point judged under it.
    EXPECT_TRUE(session_.sequence()->records()[MeasureAt(-0.9)].outcome.limitBefore.empty());
}

// ---- The lab's record and standards ------------------------------------------------------------------------

ReferenceStandard Calibrator(const char* validUntil) {
    // The last argument is the certificate's last valid day, as the expiry cases show.
    return {
        ReferenceStandard::Kind::Standard, "Калибратор Н4-7", "321", "3.1.ААА.0001.2020", "", "С-1/2026", validUntil};
}

LabSettings Lab() {
    // The second entry becomes the default owner of a session's record, as the record test
    // expects.
    return {"ГМ", "ООО «Ромашка»", "12345-06", "Таврель-3", "МП 123-2020", 24};
}

// A session as the engineer enters it: the lab's settings, the kind, the pressure and one standard; the owner
// and the date left for the session to fill in.
SessionLab Entered(const char* validUntil = "2027-01-01") {
    SessionLab lab;
    lab.record.lab = Lab();
    lab.record.kind = VerificationKind::Periodic;
    lab.record.conditions.pressure = 100.2;
    lab.record.conditions.humidity = 45;
    // One standard, stored under id 5.
    lab.standards = {{5, Calibrator(validUntil)}};
    return lab;
}

// The record and the standards go to the store with the session, and come back with it when it is continued.
TEST_F(Session, Record_StartedWithItAndStandards_InTheStoreAndBackOnContinue) {
    info_.humidity = 45;
    Plan plan;
    plan.firmware = "01.05";
    plan.points = {Point(1, 1, 0.5)};
    Notice notice;
    ASSERT_TRUE(session_.Start(plan, info_, notice, Entered())) << notice.text;
    EXPECT_FALSE(notice.error) << notice.text;
    EXPECT_TRUE(notice.text.empty()) << "nothing is missing: " << notice.text;
    ASSERT_TRUE(store_.labRecord);
    EXPECT_EQ(store_.labRecord->owner, "ООО «Ромашка»") << "the lab's default owner";
    // The record's date is the start day taken from the clock. Its conditions join the header's
    // temperature and humidity with the entered pressure.
    EXPECT_EQ(store_.labRecord->date, "2026-12-10") << "the day of the start";
    EXPECT_EQ(store_.labRecord->conditions, (Conditions{21.5, 100.2, 45})) << "temperature and humidity of the header";
    EXPECT_EQ(store_.labRecord->firmwareExpected, "01.05");
    EXPECT_EQ(store_.standards, Entered().standards);
    EXPECT_EQ(*store_.labRecord, session_.record());

    MeasureAt(0.5);
    SessionRecord progress = session_.record();
    progress.inspection = StageResult::Passed;
    progress.testing = StageResult::Passed;
    progress.owner = "АО «Газ»";  // fixed at the start: not changed this way
    // UpdateRecord writes the stage results to the store but keeps the owner fixed at the start.
    EXPECT_FALSE(session_.UpdateRecord(progress).error);
    EXPECT_EQ(store_.labRecord->inspection, StageResult::Passed);
    EXPECT_EQ(store_.labRecord->owner, "ООО «Ромашка»");

    // A second session continues the first from its restored sequence, header, start time and
    // store id 7, with the record and standards the store holds.
    VerificationSession continued(&store_, [] { return std::string("2026-12-11 09:00:00"); });
    Sequence sequence(plan);
    sequence.Restore(0, session_.sequence()->records()[0]);
    ASSERT_TRUE(continued.Continue(std::move(sequence), session_.info(), session_.startedAt(), 7, notice,
                                   {*store_.labRecord, store_.standards}))
        << notice.text;
    EXPECT_EQ(continued.record(), session_.record());
    EXPECT_EQ(continued.standards(), session_.standards());
    const ExportSource source = continued.LabSource();
    EXPECT_EQ(source.serial, "1234");
    EXPECT_EQ(source.production, "07.2021");
    EXPECT_EQ(source.firmware, "01.05");
    EXPECT_EQ(source.metrologist, "Петров");
    EXPECT_EQ(source.record, session_.record());
    EXPECT_EQ(source.standards, std::vector<ReferenceStandard>{Calibrator("2027-01-01")});
    EXPECT_EQ(source.points, Verdict::None) << "no limit: no verdict";
    ASSERT_TRUE(continued.Protocol().lab);
    EXPECT_EQ(continued.Protocol().lab->record, source.record);
    // With no verdict for the points, the stages conclude nothing.
    EXPECT_EQ(Conclude(continued.CurrentStages()), Conclusion::Undecided);
}

TEST_F(Session, Record_WithoutAStore_KeptInMemory) {
    // Without a store, the record and its updates live only in the session, and they still reach
    // the export source.
    VerificationSession memory(nullptr, [] { return std::string("2026-12-10 12:00:00"); });
    memory.Identify({"1234", "07.2021", "01.05"});
    Plan plan;
    plan.points = {Point(1, 1, 0.5)};
    Notice notice;
    ASSERT_TRUE(memory.Start(plan, info_, notice, Entered()));
    EXPECT_EQ(memory.record().owner, "ООО «Ромашка»");
    EXPECT_EQ(memory.standards(), Entered().standards);
    SessionRecord progress = memory.record();
    progress.stickerNumber = "12345678901";
    EXPECT_FALSE(memory.UpdateRecord(progress).error);
    EXPECT_EQ(memory.LabSource().record.stickerNumber, "12345678901");
}

// What is missing is said at the start without refusing it; what is malformed refuses it, naming the field.
TEST_F(Session, Record_MissingSaidAtStart_MalformedRefused) {
    Plan plan;
    plan.points = {Point(1, 1, 0.5)};
    Notice notice;
    // An empty SessionLab starts without an error. The notice names every missing field.
    ASSERT_TRUE(session_.Start(plan, info_, notice, {}));
    EXPECT_FALSE(notice.error);
    for (const char* named : {"«Условный шифр знака поверки»", "«Межповерочный интервал»", "«Вид поверки»",
                              "«Владелец»", "«Давление»", "Не выбран ни один эталон"}) {
        EXPECT_NE(notice.text.find(named), std::string::npos) << named << " in: " << notice.text;
    }

    VerificationSession other(&store_, [] { return std::string("2026-12-10 13:00:00"); });
    other.Identify({"1234", "07.2021", "01.05"});
    SessionLab bad = Entered();
    // A three-digit sticker number is malformed, unlike the eleven-digit one accepted elsewhere.
    // The start is refused, naming the field, and the session stays inactive.
    bad.record.stickerNumber = "123";
    EXPECT_FALSE(other.Start(plan, info_, notice, bad));
    EXPECT_TRUE(notice.error);
    EXPECT_NE(notice.text.find("«Номер наклейки»"), std::string::npos) << notice.text;
    EXPECT_FALSE(other.active());
}

struct StandardDay {
    const char* name;
    const char* date;  // of the session; empty: the day it starts, 2026-12-10
    // Whether Start should accept the session on that date.
    bool starts;
};

// Joins the Session fixture with parameters, so each day runs with a fresh store and session.
class ExpiredStandard : public Session, public testing::WithParamInterface<StandardDay> {};

// The calibrator's certificate is valid up to and including 2026-12-10.
TEST_P(ExpiredStandard, RefusesTheStartNamingItAndItsDate) {
    SessionLab lab = Entered("2026-12-10");
    // An empty date leaves the session to take its start day from the clock, which here equals the
    // certificate's last day.
    lab.record.date = GetParam().date;
    Plan plan;
    plan.points = {Point(1, 1, 0.5)};
    Notice notice;
    EXPECT_EQ(session_.Start(plan, info_, notice, lab), GetParam().starts) << notice.text;
    EXPECT_EQ(session_.active(), GetParam().starts);
    if (!GetParam().starts) {
        EXPECT_TRUE(notice.error);
        EXPECT_EQ(notice.text,
                  "Срок действия свидетельства эталона «Калибратор Н4-7», зав. № 321 истёк 10.12.2026: "
                  "поверку с ним начать нельзя.");
        EXPECT_FALSE(store_.begun) << "nothing of a refused session reaches the store";
    }
}

// The certificate counts through its last day. The day before, the day itself and a start on that
// day are accepted; any later day is refused.
INSTANTIATE_TEST_SUITE_P(Days, ExpiredStandard,
                         testing::Values(StandardDay{"DayBefore", "2026-12-09", true},
                                         StandardDay{"LastValidDay", "2026-12-10", true},
                                         StandardDay{"StartedOnItsLastDay", "", true},
                                         StandardDay{"DayAfter", "2026-12-11", false},
                                         StandardDay{"NextYear", "2027-01-01", false}),
                         [](const auto& c) { return std::string(c.param.name); });

TEST_F(Session, Correction_ChecksTheStandardsAndCorrectsTheRecord) {
    Plan plan;
    plan.points = {Point(1, 1, 0.5)};
    Notice notice;
    ASSERT_TRUE(session_.Start(plan, info_, notice, Entered()));
    // The corrected standard expired before the session's date, so the whole correction is
    // refused. Nothing reaches the store and the owner stays the same.
    SessionLab corrected = Entered("2026-12-01");
    corrected.record.owner = "АО «Газ»";
    corrected.standards[0].id = 6;
    const Notice refused = session_.CorrectHeader(info_, corrected);
    EXPECT_TRUE(refused.error);
    EXPECT_NE(refused.text.find("истёк 01.12.2026"), std::string::npos) << refused.text;
    EXPECT_TRUE(store_.corrections.empty());
    EXPECT_EQ(session_.record().owner, "ООО «Ромашка»");

    // With a valid standard the correction goes through: the owner, pressure and standards change.
    // The inspection stage is progress, not header, so it stays NotDone.
    corrected.standards = {{6, Calibrator("2027-06-30")}};
    corrected.record.conditions.pressure = 99.5;
    corrected.record.inspection = StageResult::Failed;  // progress: not the correction's
    EXPECT_FALSE(session_.CorrectHeader(info_, corrected).error);
    EXPECT_EQ(store_.corrections.size(), 1U);
    EXPECT_EQ(store_.labRecord->owner, "АО «Газ»");
    EXPECT_EQ(store_.labRecord->conditions.pressure, 99.5);
    EXPECT_EQ(store_.labRecord->inspection, StageResult::NotDone);
    EXPECT_EQ(store_.standards, corrected.standards);
}

// The store refused the record: it is kept and written with the next write, and the session is not finished
// without it (a finished record is never changed).
TEST_F(Session, Record_StoreRefusedIt_WrittenLater_NotFinishedWithoutIt) {
    store_.failRecord = true;
    Plan plan;
    plan.points = {Point(1, 1, 0.5)};
    Notice notice;
    ASSERT_TRUE(session_.Start(plan, info_, notice, Entered()));
    // Start succeeds, but the notice reports that the record was not written.
    EXPECT_TRUE(notice.error);
    EXPECT_NE(notice.text.find("Данные поверки не записаны"), std::string::npos) << notice.text;
    EXPECT_TRUE(session_.Skip("нет калибратора").error) << "the record still is not in the store";
    EXPECT_EQ(store_.order, std::vector<std::size_t>{0}) << "the points are written all the same";
    // Close refuses to finish while the record is missing from the store.
    EXPECT_TRUE(session_.Close().error);
    EXPECT_TRUE(store_.finished.empty());

    store_.failRecord = false;
    // Once the store accepts, Close writes the kept record and then finishes.
    EXPECT_FALSE(session_.Close().error);
    ASSERT_TRUE(store_.labRecord);
    EXPECT_EQ(store_.labRecord->kind, VerificationKind::Periodic);
    EXPECT_EQ(store_.finished.size(), 1U);
}

struct FirmwareCase {
    const char* name;
    const char* planned;  // the plan's version; empty: none
    StageResult mark;     // the engineer's
    // The software stage expected from the planned version and the mark together.
    StageResult software;
};

// Joins the Session fixture with parameters, so each case starts a fresh session.
class FirmwareStage : public Session, public testing::WithParamInterface<FirmwareCase> {};

// The instrument reports 01.05.
TEST_P(FirmwareStage, ComparedWithThePlanOrTheEngineersMark) {
    SessionLab lab = Entered();
    lab.record.software = GetParam().mark;
    Plan plan;
    plan.firmware = GetParam().planned;
    plan.points = {Point(1, 1, 0.5)};
    Notice notice;
    ASSERT_TRUE(session_.Start(plan, info_, notice, lab)) << notice.text;
    EXPECT_EQ(session_.CurrentStages().software, GetParam().software);
    EXPECT_EQ(EvaluateStages(session_.LabSource().record, "01.05", Verdict::None).software, GetParam().software)
        << "the export and the protocol see the same";
}

// A planned version decides the stage: a match passes and a mismatch fails, whatever the mark.
// Without a planned version, the engineer's mark stands as given.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirmwareStage,
    testing::Values(FirmwareCase{"SameVersion", "01.05", StageResult::NotDone, StageResult::Passed},
                    FirmwareCase{"OtherVersionOverridesTheMark", "01.06", StageResult::Passed, StageResult::Failed},
                    FirmwareCase{"NoVersionTheMarkCounts", "", StageResult::Passed, StageResult::Passed},
                    FirmwareCase{"NoVersionNoMark", "", StageResult::NotDone, StageResult::NotDone}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace tavrel::verify
