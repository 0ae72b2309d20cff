/*
 * Tests Sequence, which walks the points of a Plan and keeps one PointRecord per point, together
 * with the report functions built on those records. Accept and Skip record the current point and
 * move to a pending point, wrapping round to the start. Back, Next and Repeat move the cursor
 * without erasing any record. Restore fills records from a saved session and puts the cursor at
 * the first pending point. Records must survive a JSON round trip. OverallVerdict and
 * BuildProtocol turn the records into a verdict, its text and the display rows of the protocol.
 */
#include "verify/sequence.h"

#include <string>

#include <gtest/gtest.h>

#include "verify/report.h"

namespace tavrel::verify {
namespace {

// Three points on range 1 with nominals 0.1, 0.5 and 0.9 and band 0.0005. Tests that need another
// count resize the plan with copies of the first point.
Plan ThreePoints() {
    Plan plan;
    for (const double nominal : {0.1, 0.5, 0.9}) {
        TestPoint p;
        p.range = 1;
        p.nominal = nominal;
        p.band = 0.0005;
        plan.points.push_back(p);
    }
    return plan;
}

// Builds an outcome directly instead of measuring one. Mean is 0.9 plus the error for whichever
// point it is accepted at. The limit is set only for Pass or Fail, so None stands for a point
// without a limit.
Outcome WithVerdict(Verdict v, double error = 0.0001) {
    Outcome o;
    o.count = 5;
    o.mean = 0.9 + error;
    o.error = error;
    o.errorPercent = error * 100;
    o.decimals = 4;
    o.percentDecimals = 2;
    if (v != Verdict::None) {
        o.limit = 0.0005;
    }
    o.verdict = v;
    return o;
}

TEST(Sequence, AcceptSkipBackAndRepeat) {
    Sequence s(ThreePoints());
    EXPECT_EQ(s.current(), 0u);
    // At the first point there is nothing to go back to.
    EXPECT_FALSE(s.Back());
    s.Accept(WithVerdict(Verdict::Pass), "12:00");
    EXPECT_EQ(s.current(), 1u);
    // A reason made only of blanks is refused, and the cursor stays on point 1.
    EXPECT_FALSE(s.Skip("   ", "12:01")) << "a skip needs a reason";
    EXPECT_EQ(s.current(), 1u);
    EXPECT_TRUE(s.Skip("калибратор не выдаёт", "12:01"));
    EXPECT_EQ(s.records()[1].status, PointRecord::Status::Skipped);
    EXPECT_EQ(s.current(), 2u);
    // Repeat returns to the point recorded last; its record stays until a new result replaces it.
    EXPECT_TRUE(s.Repeat());
    EXPECT_EQ(s.current(), 1u);
    EXPECT_EQ(s.records()[1].status, PointRecord::Status::Skipped);
    // Accepting the repeated point replaces its skip record with a measured result and moves on to
    // point 2.
    s.Accept(WithVerdict(Verdict::Fail), "12:02");
    EXPECT_EQ(s.records()[1].status, PointRecord::Status::Accepted);
    EXPECT_EQ(s.current(), 2u);
    // Back from point 2 lands on the already recorded point 1. Next then returns to point 2 so
    // that it can be accepted.
    EXPECT_TRUE(s.Back());
    EXPECT_EQ(s.current(), 1u);
    EXPECT_TRUE(s.Next());
    s.Accept(WithVerdict(Verdict::Pass), "12:03");
    // Once all three points are recorded and the cursor is past the end, the sequence is finished
    // and Next has nowhere to go.
    EXPECT_TRUE(s.finished());
    EXPECT_FALSE(s.Next());
}

TEST(Sequence, AcceptMovesToTheNextPendingPointWrappingRound) {
    Sequence s(ThreePoints());
    // The cursor moves to the last point without recording anything.
    s.Next();
    s.Next();
    s.Accept(WithVerdict(Verdict::Pass), "t");
    EXPECT_EQ(s.current(), 0u) << "points 0 and 1 are still pending";
    // With only point 1 pending, Accept goes straight to it.
    s.Accept(WithVerdict(Verdict::Pass), "t");
    EXPECT_EQ(s.current(), 1u);
}

TEST(Sequence, RestoredFromRecordsContinuesAtTheFirstPendingPoint) {
    Sequence s(ThreePoints());
    // Restoring an accepted point 0 and a skipped point 1 leaves point 2 as the first pending
    // point.
    s.Restore(0, PointRecord{PointRecord::Status::Accepted, WithVerdict(Verdict::Pass), {}, "t"});
    s.Restore(1, PointRecord{PointRecord::Status::Skipped, {}, "нет калибратора", "t"});
    EXPECT_EQ(s.current(), 2u);
    s.Restore(7, PointRecord{});  // beyond the plan: ignored
    EXPECT_EQ(s.current(), 2u);
}

TEST(PointRecordJson, RoundTrip) {
    // Covers a failing negative error, an outcome with no limit, a record with an extra fifth
    // field, and a skip reason whose semicolon and quotes the JSON must escape.
    for (const PointRecord& r :
         {PointRecord{PointRecord::Status::Accepted, WithVerdict(Verdict::Fail, -0.0007), {}, "x"},
          PointRecord{PointRecord::Status::Accepted, WithVerdict(Verdict::None), {}, "y"},
          PointRecord{PointRecord::Status::Accepted, WithVerdict(Verdict::Pass), {}, "w", "-0.015 А"},
          PointRecord{PointRecord::Status::Skipped, {}, "причина; с \"кавычками\"", "z"}}) {
        const auto back = RecordFromJson(RecordToJson(r));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, r);
    }
    // A record missing the fields it needs, and text that is not JSON, both give an empty result
    // instead of a partial record.
    EXPECT_FALSE(RecordFromJson("{\"status\": \"accepted\"}"));
    EXPECT_FALSE(RecordFromJson("not json"));
}

// ---- Overall verdict -------------------------------------------------------------------------------------

struct OverallCase {
    const char* name;
    std::vector<PointRecord> records;
    Verdict verdict;
    const char* text;
};

// A shorthand for an accepted record carrying the canned outcome of WithVerdict.
PointRecord Accepted(Verdict v) {
    return PointRecord{PointRecord::Status::Accepted, WithVerdict(v), {}, "t"};
}

const PointRecord kSkipped{PointRecord::Status::Skipped, {}, "r", "t"};
// A default record counts as a pending point, which the NotAllMeasured case relies on.
const PointRecord kPending{};

class Overall : public testing::TestWithParam<OverallCase> {};

TEST_P(Overall, VerdictAndItsText) {
    Plan plan = ThreePoints();
    // Gives the plan one point per record in the case, so each Restore index falls inside the
    // plan.
    plan.points.resize(GetParam().records.size(), plan.points[0]);
    Sequence s(plan);
    for (std::size_t i = 0; i < GetParam().records.size(); ++i) {
        s.Restore(i, GetParam().records[i]);
    }
    EXPECT_EQ(OverallVerdict(s.records()), GetParam().verdict);
    EXPECT_EQ(BuildProtocol({}, s).overallText, GetParam().text);
}

// A Fail wins over a point without a limit. With no Fail, a point without a limit, a skipped point
// or a pending one each leave the verdict at None, and each has its own text.
INSTANTIATE_TEST_SUITE_P(
    Cases, Overall,
    testing::Values(
        OverallCase{"AllPass", {Accepted(Verdict::Pass), Accepted(Verdict::Pass)}, Verdict::Pass, "Заключение: годен"},
        OverallCase{
            "OneFail", {Accepted(Verdict::Pass), Accepted(Verdict::Fail)}, Verdict::Fail, "Заключение: не годен"},
        OverallCase{"FailWinsOverMissingLimit",
                    {Accepted(Verdict::None), Accepted(Verdict::Fail)},
                    Verdict::Fail,
                    "Заключение: не годен"},
        OverallCase{"MissingLimit",
                    {Accepted(Verdict::Pass), Accepted(Verdict::None)},
                    Verdict::None,
                    "Заключение не вынесено: не для всех точек заданы пределы"},
        OverallCase{"Skipped",
                    {Accepted(Verdict::Pass), kSkipped},
                    Verdict::None,
                    "Заключение не вынесено: есть пропущенные точки"},
        OverallCase{"NotAllMeasured",
                    {Accepted(Verdict::Pass), kPending},
                    Verdict::None,
                    "Заключение не вынесено: измерены не все точки"}),
    [](const auto& c) { return std::string(c.param.name); });

// ---- Protocol content ------------------------------------------------------------------------------------

TEST(Protocol, RowsShowTheRoundedValuesAndCsvKeepsTheNumbers) {
    // This test checks that the display rows and the CSV come from the same outcome.
    Sequence s(ThreePoints());
    Outcome o;
    o.count = 5;
    o.mean = 0.1003;
    o.stdDev = 0.0001;
    o.error = 0.0003;
    o.errorPercent = 0.03;
    o.limit = 0.0002;
    o.verdict = Verdict::Fail;
    o.decimals = 4;
    o.percentDecimals = 2;
    // The error 0.0003 exceeds the limit 0.0002, so the first point fails.
    s.Accept(o, "t");
    // The same outcome, now without a limit and a verdict, goes to the second point. Its row must
    // say the limit is not set and give no conclusion.
    o.limit.reset();
    o.verdict = Verdict::None;
    s.Accept(o, "t");
    s.Skip("нет; калибратора", "t");

    SessionInfo info;
    info.serial = "1234";
    info.calibratorType = "Fluke 5522A";
    info.calibratorSerial = "987";
    // Shown as 21.5 °C, so the header temperature is rounded to one decimal.
    info.temperature = 21.45;
    const ProtocolData d = BuildProtocol(info, s);
    ASSERT_EQ(d.rows.size(), 3u);
    const ProtocolRow& r = d.rows[0];
    // Display rows use a decimal point, a sign on signed values and the unit. The CSV rows below
    // carry the same numbers with a comma, no plus sign and no unit.
    EXPECT_EQ(r.nominal, "+0.1000 В");
    EXPECT_EQ(r.mean, "+0.1003 В");
    // A deviation is never signed, unlike the nominal, mean and error.
    EXPECT_EQ(r.deviation, "0.0001 В");
    EXPECT_EQ(r.error, "+0.0003 В");
    EXPECT_EQ(r.errorPercent, "+0.03 %");
    EXPECT_EQ(r.limit, "±0.0002 В");
    EXPECT_EQ(r.verdict, "не годен");
    EXPECT_EQ(d.rows[1].limit, "не задан");
    EXPECT_EQ(d.rows[1].verdict, "");
    EXPECT_EQ(d.rows[2].note, "пропущена: нет; калибратора");
    EXPECT_EQ(d.overall, Verdict::Fail);

    // Returns the value for a header key, or a marker string, so a missing field shows up in the
    // failure message.
    const auto field = [&d](const std::string& name) {
        for (const auto& [k, v] : d.fields) {
            if (k == name) {
                return v;
            }
        }
        return std::string("<absent>");
    };
    EXPECT_EQ(field("Средство измерений"), "Таврель, зав. № 1234");
    EXPECT_EQ(field("Калибратор"), "Fluke 5522A, зав. № 987");
    EXPECT_EQ(field("Температура"), "21.5 °C");
    EXPECT_EQ(field("Влажность"), "не указана");

    const std::string csv = ProtocolCsv(d);
    EXPECT_NE(csv.find("\r\n№;Канал;Режим;Диапазон;Единица;Номинал;Среднее;СКО;Погрешность;Погрешность, % диапазона;"
                       "Предел, ±;Заключение;Примечание\r\n"),
              std::string::npos)
        << csv;
    // The CSV row keeps the rounded values of the display row: four decimals for values and two
    // for the percent.
    EXPECT_NE(csv.find("\r\n1;1;Регистратор;1 В;В;0,1000;0,1003;0,0001;0,0003;0,03;0,0002;не годен;\r\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find(";\"пропущена: нет; калибратора\"\r\n"), std::string::npos) << csv;
}


// ---- «Далее» tells the truth: past the end only when nothing is pending ------------------------------------

struct NextCase {
    const char* name;
    std::vector<bool> recorded;  // per point
    int backs;                   // Back() calls from the first pending point (or the end)
    int nexts;                   // Next() calls before the one checked
    // The result the checked Next should return, and where the cursor should then be. A value
    // equal to the point count means past the end.
    bool moved;
    std::size_t to;
};

class NextStep : public testing::TestWithParam<NextCase> {};

TEST_P(NextStep, GoesWhereThereIsSomethingToDo) {
    const NextCase& c = GetParam();
    Plan plan = ThreePoints();
    plan.points.resize(c.recorded.size(), plan.points[0]);
    Sequence s(plan);
    for (std::size_t i = 0; i < c.recorded.size(); ++i) {
        if (c.recorded[i]) {
            // A skip is enough to make a point recorded. A Restore leaves the cursor at the first
            // pending point, or past the end when none is pending.
            s.Restore(i, PointRecord{PointRecord::Status::Skipped, {}, "r", "t"});
        }
    }
    for (int i = 0; i < c.backs; ++i) {
        ASSERT_TRUE(s.Back());
    }
    for (int i = 0; i < c.nexts; ++i) {
        ASSERT_TRUE(s.Next());
    }
    EXPECT_EQ(s.Next(), c.moved);
    EXPECT_EQ(s.current(), c.to);
    EXPECT_EQ(s.finished(), s.complete() && c.to == c.recorded.size()) << "finished only with nothing pending";
}

// OrdinaryStep: all pending, Next goes from 0 to 1. OnlyPendingPointIsTheLast: the cursor is on
// the last and only pending point, so Next stays. FromTheLastToTheFirstPending: Next steps 0 to 1
// to 2 even over the recorded point 1, then wraps to the pending point 0. AllRecordedFromTheLast:
// Back from the end to point 2, then Next goes past the end to 3.
INSTANTIATE_TEST_SUITE_P(Cases, NextStep,
                         testing::Values(NextCase{"OrdinaryStep", {false, false, false}, 0, 0, true, 1},
                                         NextCase{"OnlyPendingPointIsTheLast", {true, true, false}, 0, 0, false, 2},
                                         NextCase{"FromTheLastToTheFirstPending", {false, true, false}, 0, 2, true, 0},
                                         NextCase{"AllRecordedFromTheLast", {true, true, true}, 1, 0, true, 3}),
                         [](const testing::TestParamInfo<NextCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tavrel::verify
