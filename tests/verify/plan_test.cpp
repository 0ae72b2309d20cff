/*
 * Checks that plan and limit text is either turned into a Plan or LimitStore whose values are ones
 * the instrument has and can show, or refused with a message naming the bad field in «» quotes.
 * Ranges, shunts and nominals that are within rounding of the instrument's values are stored as
 * those values, so a RangeKey built from a parsed point finds the limit kept for its range. Limits
 * come from a point's own limit, from the per-range LimitStore consulted by EffectiveLimit, or
 * from text an engineer types, read by ReadTypedLimit. LimitTooFine and OwnLimitsOf weigh a stored
 * limit against a plan's points. The built-in template must cover every range with six nominals.
 */
#include "verify/plan.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "verify/arithmetic.h"
#include "verify/limits.h"

namespace tavrel::verify {
namespace {

// ---- Bad plans name the bad field ------------------------------------------------------------------------

struct BadPlan {
    const char* name;
    const char* json;
    const char* field;           // must appear in the message
    const char* says = nullptr;  // and, where given, this too
};

class BadPlans : public testing::TestWithParam<BadPlan> {};

TEST_P(BadPlans, MessageNamesTheField) {
    const PlanResult r = ParsePlan(GetParam().json);
    EXPECT_FALSE(r.plan.has_value());
    // Field paths follow the JSON with zero-based indices, such as points[1].range, so the message
    // leads to the exact point and key.
    EXPECT_NE(r.error.find(std::string("«") + GetParam().field + "»"), std::string::npos) << r.error;
    if (GetParam().says != nullptr) {
        // When says is set, it pins a detail the message must quote, such as the display step or a
        // size cap.
        EXPECT_NE(r.error.find(GetParam().says), std::string::npos) << r.error;
    }
}

// Each plan differs from a valid one-point plan in a single field, so the refusal can only come
// from that field. The display step grows with the range: 0.0001 V at 1 V, 0.001 V at 10 V, 0.01 V
// at 100 V, and 0.0001 A behind the 5 A shunt. A relative limit of 0.05 % of the nominal 0.1 V
// plus 0 % of range comes to 0.00005 V, below the 0.0001 V step. The long firmware string has 34
// characters against a cap of 32.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadPlans,
    testing::Values(
        BadPlan{"NoPoints", R"({"name": "x"})", "points"}, BadPlan{"PointsNotArray", R"({"points": {}})", "points"},
        BadPlan{"EmptyPoints", R"({"points": []})", "points"},
        BadPlan{"MissingChannel", R"({"points": [{"range": 1, "nominal": 0.5}]})", "points[0].channel"},
        BadPlan{"MissingNominal", R"({"points": [{"channel": 1, "range": 1}]})", "points[0].nominal"},
        BadPlan{"MissingRange", R"({"points": [{"channel": 1, "nominal": 0.5}]})", "points[0].range"},
        BadPlan{"UnknownChannel", R"({"points": [{"channel": 4, "range": 1, "nominal": 0.5}]})", "points[0].channel"},
        BadPlan{"ChannelNotInteger", R"({"points": [{"channel": "1", "range": 1, "nominal": 0.5}]})",
                "points[0].channel"},
        // Channel 2 has no 100 V range; channel 1 has no 0.1 V range.
        BadPlan{
            "RangeChannelLacks",
            R"({"points": [{"channel": 1, "range": 1, "nominal": 0.5}, {"channel": 2, "range": 100, "nominal": 50}]})",
            "points[1].range"},
        BadPlan{"RangeOfOtherChannel", R"({"points": [{"channel": 1, "range": 0.1, "nominal": 0.05}]})",
                "points[0].range"},
        BadPlan{"LayoutWithoutChannel",
                R"({"points": [{"channel": 1, "layout": "ipp_voltage", "range": 1, "nominal": 0.5}]})",
                "points[0].layout"},
        BadPlan{"UnknownLayout", R"({"points": [{"channel": 1, "layout": "ipp", "range": 1, "nominal": 0.5}]})",
                "points[0].layout"},
        BadPlan{"NonNumericNominal", R"({"points": [{"channel": 1, "range": 1, "nominal": "0.5"}]})",
                "points[0].nominal"},
        BadPlan{"NominalOutsideRange", R"({"points": [{"channel": 1, "range": 1, "nominal": 1.2}]})",
                "points[0].nominal"},
        BadPlan{"NegativeAbsoluteLimit",
                R"({"points": [{"channel": 1, "range": 1, "nominal": 0.5, "limit": {"absolute": -0.001}}]})",
                "points[0].limit.absolute"},
        BadPlan{"NegativeRelativeLimit",
                R"({"points": [{"channel": 1, "range": 1, "nominal": 0.5,
                                "limit": {"percent_of_nominal": 0.05, "percent_of_range": -0.01}}]})",
                "points[0].limit.percent_of_range"},
        BadPlan{"BothLimitForms",
                R"({"points": [{"channel": 1, "range": 1, "nominal": 0.5,
                                "limit": {"absolute": 0.001, "percent_of_range": 0.01}}]})",
                "points[0].limit"},
        BadPlan{"ShuntOnChannelOne", R"({"points": [{"channel": 1, "range": 1, "nominal": 0.5, "shunt": 5}]})",
                "points[0].shunt"},
        BadPlan{"ShuntNotInTable",
                R"({"points": [{"channel": 3, "range": 0.1, "nominal": 1, "shunt": 7, "unit": "A"}]})",
                "points[0].shunt"},
        BadPlan{"VoltsThroughShunt",
                R"({"points": [{"channel": 3, "range": 0.1, "nominal": 1, "shunt": 5, "unit": "V"}]})",
                "points[0].unit"},
        BadPlan{"ZeroReadings", R"({"points": [{"channel": 1, "range": 1, "nominal": 0.5, "readings": 0}]})",
                "points[0].readings"},
        BadPlan{"NegativeBand", R"({"points": [{"channel": 1, "range": 1, "nominal": 0.5, "band": -1}]})",
                "points[0].band"},
        // What the instrument cannot show: the instruction would say +10.000 В while the error is taken
        // against 9.9995.
        BadPlan{"NominalOffTheDisplayGrid", R"({"points": [{"channel": 1, "range": 10, "nominal": 9.9995}]})",
                "points[0].nominal", "прибор покажет его как +10.000 В"},
        BadPlan{"CurrentOffTheGridOfItsShunt",
                R"({"points": [{"channel": 3, "range": 0.1, "shunt": 5, "unit": "A", "nominal": 2.50005}]})",
                "points[0].nominal", "(0.0001 А)"},
        BadPlan{"AbsoluteLimitBelowOneStep",
                R"({"points": [{"channel": 1, "range": 10, "nominal": 5, "limit": {"absolute": 0.0009}}]})",
                "points[0].limit", "меньше шага показаний (0.001 В)"},
        BadPlan{"RelativeLimitBelowOneStep",
                R"({"points": [{"channel": 1, "range": 1, "nominal": 0.1,
                                "limit": {"percent_of_nominal": 0.05, "percent_of_range": 0}}]})",
                "points[0].limit", "(0.0001 В)"},
        BadPlan{"ZeroLimit", R"({"points": [{"channel": 1, "range": 1, "nominal": 0.5, "limit": {"absolute": 0}}]})",
                "points[0].limit", "меньше шага"},
        BadPlan{"BandBelowOneStep", R"({"points": [{"channel": 1, "range": 100, "nominal": 50, "band": 0.005}]})",
                "points[0].band", "(0.01 В)"},
        BadPlan{"RangeNearButNotWithinRounding", R"({"points": [{"channel": 1, "range": 1.001, "nominal": 0.5}]})",
                "points[0].range"},
        BadPlan{"FirmwareNotText", R"({"firmware": 2.05, "points": [{"channel": 1, "range": 1, "nominal": 0.5}]})",
                "firmware"},
        BadPlan{"FirmwareBlank", R"({"firmware": "  ", "points": [{"channel": 1, "range": 1, "nominal": 0.5}]})",
                "firmware"},
        BadPlan{"FirmwareTooLong",
                R"({"firmware": "0123456789012345678901234567890123",
                    "points": [{"channel": 1, "range": 1, "nominal": 0.5}]})",
                "firmware", "до 32"},
        BadPlan{"FirmwareWithALineBreak",
                R"({"firmware": "2.05\n2.06", "points": [{"channel": 1, "range": 1, "nominal": 0.5}]})", "firmware"}),
    [](const auto& c) { return std::string(c.param.name); });

// Within rounding of the instrument's values, a plan is stored as those values: the limit entered for the
// range is then found, and the instruction names the nominal the error is taken against.
struct SnapCase {
    const char* name;
    const char* json;
    double range;
    double shunt;
    double nominal;
    double band;
};

class SnappedPlans : public testing::TestWithParam<SnapCase> {};

TEST_P(SnappedPlans, StoredAsTheInstrumentsValues) {
    const PlanResult r = ParsePlan(GetParam().json);
    ASSERT_TRUE(r.plan) << r.error;
    const TestPoint& got = r.plan->points.at(0);
    const SnapCase& want = GetParam();
    // Exact equality is meant: the parsed values must be the instrument's own, not merely close to
    // them.
    EXPECT_EQ(got.range, want.range);
    EXPECT_EQ(got.shunt, want.shunt);
    EXPECT_EQ(got.nominal, want.nominal);
    EXPECT_EQ(got.band, want.band);
    LimitStore store;
    // The store is keyed by the exact range and shunt, so EffectiveLimit finds this entry only if
    // parsing snapped the point's values.
    store.Set(RangeKey{got.channel, got.layout, want.range, want.shunt}, Limit{Limit::Form::Absolute, 0, 0, 0.01});
    EXPECT_TRUE(EffectiveLimit(got, store).has_value()) << "the remembered limit of the range is not found";
}

// The default band follows the range and shunt: 0.0005 V at 1 V, 0.00005 V at 0.1 V, and 0.0005 A
// behind the 5 A shunt. The nominal 0.30000000000000004 is stored as 0.3. The last case accepts a
// band and a limit of exactly one 0.001 V step at 10 V.
INSTANTIATE_TEST_SUITE_P(
    Cases, SnappedPlans,
    testing::Values(
        SnapCase{"RangeAHairBelowOneVolt", R"({"points": [{"channel": 1, "range": 0.9999999999, "nominal": 0.5}]})", 1,
                 0, 0.5, 0.0005},
        SnapCase{"RangeAHairAboveTenthOfAVolt",
                 R"({"points": [{"channel": 3, "range": 0.10000000001, "nominal": 0.05}]})", 0.1, 0, 0.05, 0.00005},
        SnapCase{"ShuntAHairAboveFiveAmperes",
                 R"({"points": [{"channel": 3, "range": 0.1, "shunt": 5.0000000001, "unit": "A", "nominal": 2.5}]})",
                 0.1, 5, 2.5, 0.0005},
        SnapCase{"NominalWithBinaryNoise",
                 R"({"points": [{"channel": 1, "range": 1, "nominal": 0.30000000000000004}]})", 1, 0, 0.3, 0.0005},
        SnapCase{
            "BandAndLimitOfExactlyOneStep",
            R"({"points": [{"channel": 1, "range": 10, "nominal": 5, "band": 0.001, "limit": {"absolute": 0.001}}]})",
            10, 0, 5, 0.001}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(ParsePlan, MorePointsThanTheCapAreRefused) {
    std::string json = R"({"points": [)";
    // The bound is inclusive, so the loop writes kMaxPoints + 1 points, one past the cap.
    for (std::size_t i = 0; i <= kMaxPoints; ++i) {
        json += std::string(i == 0 ? "" : ",") + R"({"channel": 1, "range": 1, "nominal": 0.5})";
    }
    json += "]}";
    const PlanResult r = ParsePlan(json);
    EXPECT_FALSE(r.plan);
    EXPECT_NE(r.error.find("«points»"), std::string::npos) << r.error;
    // The message must quote the cap itself.
    EXPECT_NE(r.error.find(std::to_string(kMaxPoints)), std::string::npos) << r.error;
}

// A plan file is refused by its size before a byte of it is read: a sparse file of the cap plus one byte.
TEST(ReadPlanFile, RefusesByItsSizeAndReadsAPlan) {
    const auto dir = std::filesystem::path(testing::TempDir()) / "read_plan_file";
    std::filesystem::create_directories(dir);
    const auto big = dir / "big.json";
    { std::ofstream(big) << R"({"points": [{"channel": 1, "range": 1, "nominal": 0.5}]})"; }
    // The second ReadPlanFile call runs only to print the error when the first call fails.
    EXPECT_TRUE(ReadPlanFile(big).plan) << ReadPlanFile(big).error;
    // resize_file pads the valid JSON with zero bytes. Getting the size message rather than the
    // not-JSON one shows the file was refused by its size.
    std::filesystem::resize_file(big, kMaxPlanBytes + 1);
    const PlanResult r = ReadPlanFile(big);
    EXPECT_FALSE(r.plan);
    EXPECT_NE(r.error.find("больше 10 МБ"), std::string::npos) << r.error;
    // A missing file gives a result without a plan.
    EXPECT_FALSE(ReadPlanFile(dir / "absent.json").plan);
    std::filesystem::remove_all(dir);
}

// A hundred thousand nested brackets are refused before a value is built; brackets inside text are text.
TEST(ParsePlan, DeepNestingIsNotBuiltButBracketsInTextAre) {
    // The brackets are balanced, so the text is well-formed JSON refused only for its depth, yet
    // the message is the plain not-JSON one.
    const std::string deep = R"({"points": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_EQ(ParsePlan(deep).error, "Файл плана не является JSON.");
    // The store refuses deep, unbalanced nesting as well, and takes nullptr when no message is
    // wanted.
    EXPECT_FALSE(LimitStore::FromJson(R"({"limits": )" + std::string(100000, '[') + "]}", nullptr));
    const PlanResult named =
        ParsePlan(R"({"name": "\\\"[[[[[[[[[[{{{{{{{{{", "points": [{"channel": 1, "range": 1, "nominal": 0.5}]})");
    ASSERT_TRUE(named.plan) << named.error;
    EXPECT_EQ(named.plan->name, "\\\"[[[[[[[[[[{{{{{{{{{");
}

TEST(ParsePlan, NotJsonSaysSo) {
    // An unquoted key in truncated text gives the same fixed message as over-deep nesting.
    const PlanResult r = ParsePlan("{points: ");
    EXPECT_FALSE(r.plan);
    EXPECT_EQ(r.error, "Файл плана не является JSON.");
}

TEST(ParsePlan, DefaultsAndBothLimitForms) {
    // Besides both limit forms, the third point uses the current layout with its own readings and
    // band, and no limit; a negative nominal such as -27 on the 30 range is accepted.
    const PlanResult r = ParsePlan(R"({"name": "Короткий", "points": [
        {"channel": 1, "range": 1, "nominal": 0.9, "limit": {"percent_of_nominal": 0.05, "percent_of_range": 0.01}},
        {"channel": 3, "range": 0.1, "shunt": 5, "unit": "A", "nominal": 2.5, "limit": {"absolute": 0.001}},
        {"channel": 3, "layout": "ipp_current", "range": 30, "nominal": -27, "readings": 3, "band": 0.002}]})");
    ASSERT_TRUE(r.plan) << r.error;
    const auto& pts = r.plan->points;
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[0].layout, Layout::Registrator);
    EXPECT_EQ(pts[0].unit, Unit::V);
    EXPECT_EQ(pts[0].readings, 5);
    EXPECT_DOUBLE_EQ(pts[0].band, 0.0005);  // five steps of 0.1 mV
    EXPECT_EQ(pts[0].limit, (Limit{Limit::Form::Relative, 0.05, 0.01, 0}));
    EXPECT_EQ(pts[1].limit, (Limit{Limit::Form::Absolute, 0, 0, 0.001}));
    EXPECT_EQ(pts[2].unit, Unit::mA);  // currents default to mA
    EXPECT_EQ(pts[2].readings, 3);
    // A point without a limit keeps the optional empty, and EffectiveLimit then falls back to the
    // store.
    EXPECT_FALSE(pts[2].limit);
}

TEST(ParsePlan, RoundTripThroughJson) {
    Plan plan = BuiltInTemplate();
    // The same plan is reused, so both an empty and a set firmware must come back from the JSON
    // unchanged.
    for (const char* firmware : {"", "01.05"}) {
        plan.firmware = firmware;
        const PlanResult back = ParsePlan(PlanToJson(plan));
        ASSERT_TRUE(back.plan) << back.error;
        EXPECT_EQ(*back.plan, plan);
    }
}

// The version the instrument must report: optional, kept without the spaces around it.
TEST(ParsePlan, FirmwareIsOptionalAndTrimmed) {
    const PlanResult none = ParsePlan(R"({"points": [{"channel": 1, "range": 1, "nominal": 0.5}]})");
    ASSERT_TRUE(none.plan) << none.error;
    EXPECT_EQ(none.plan->firmware, "");
    const PlanResult named =
        ParsePlan(R"({"firmware": " 01.05 ", "points": [{"channel": 1, "range": 1, "nominal": 0.5}]})");
    ASSERT_TRUE(named.plan) << named.error;
    EXPECT_EQ(named.plan->firmware, "01.05");
    Plan spaced = *named.plan;
    spaced.firmware = "01.05 ";
    // Trimming happens only in ParsePlan. ValidatePlan refuses a plan built in code whose firmware
    // keeps a trailing space, so such text must be trimmed before it is set.
    EXPECT_NE(ValidatePlan(spaced).find("«firmware»"), std::string::npos) << ValidatePlan(spaced);
}

// ---- The built-in template -------------------------------------------------------------------------------

TEST(Template, TenFiftyNinetyPercentOfEveryRangeBothPolaritiesNoLimits) {
    const Plan plan = BuiltInTemplate();
    EXPECT_EQ(ValidatePlan(plan), "");
    // Each range maps to the nominal/range shares of its points. The multiset keeps duplicates, so
    // a doubled nominal would show up as a seventh share.
    std::map<RangeKey, std::multiset<double>> shares;
    for (const auto& p : plan.points) {
        EXPECT_FALSE(p.limit.has_value()) << "a template point carries a limit";
        shares[KeyOf(p)].insert(p.nominal / p.range);
    }
    std::size_t ranges = 0;
    for (const Layout layout : {Layout::Registrator, Layout::IppVoltage, Layout::IppCurrent}) {
        for (int channel = 1; channel <= 3; ++channel) {
            for (const double range : RangesOf(channel, layout)) {
                ++ranges;
                // Template points are looked up with shunt 0, so a range counts only through
                // points without a shunt.
                const auto it = shares.find(RangeKey{channel, layout, range, 0});
                ASSERT_NE(it, shares.end()) << channel << " " << range;
                // The multiset is ordered, so the shares come out ascending, in the same order as
                // want.
                std::vector<double> got(it->second.begin(), it->second.end());
                const std::vector<double> want{-0.9, -0.5, -0.1, 0.1, 0.5, 0.9};
                ASSERT_EQ(got.size(), want.size());
                for (std::size_t i = 0; i < want.size(); ++i) {
                    EXPECT_NEAR(got[i], want[i], 1e-9);
                }
            }
        }
    }
    // With one key per range, no key outside RangesOf, such as a shunt range, can appear; six
    // shares per range then fixes the point count.
    EXPECT_EQ(shares.size(), ranges);
    EXPECT_EQ(plan.points.size(), 6 * ranges);
}

// ---- Limits per range ------------------------------------------------------------------------------------

TEST(LimitStore, RoundTripAndPointLimitFirst) {
    LimitStore store;
    const RangeKey oneVolt{1, Layout::Registrator, 1, 0};
    const RangeKey shunt{3, Layout::Registrator, 0.1, 0.075};
    store.Set(oneVolt, Limit{Limit::Form::Relative, 0.05, 0.01, 0});
    store.Set(shunt, Limit{Limit::Form::Absolute, 0, 0, 0.02});
    std::string error;
    // Writing the store to text and reading it back must rebuild an equal store.
    const auto back = LimitStore::FromJson(store.ToJson(), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, store);

    TestPoint p;
    p.range = 1;
    p.nominal = 0.5;
    // The point sets only range and nominal, so TestPoint's defaults must give channel 1, the
    // registrator layout and no shunt for it to land on the oneVolt key.
    EXPECT_EQ(EffectiveLimit(p, store), store.Find(oneVolt));
    p.limit = Limit{Limit::Form::Absolute, 0, 0, 0.1};
    // A point's own limit takes precedence over the one stored for its range.
    EXPECT_EQ(EffectiveLimit(p, store), p.limit);
    p.limit.reset();
    p.range = 10;
    EXPECT_FALSE(EffectiveLimit(p, store)) << "no limit entered for 10 V";
    // RangeKeyText shows the shunt of 0.075 as 75 mA.
    EXPECT_EQ(RangeKeyText(shunt), "Канал 3, Регистратор, шунт 75 мА");
}

TEST(LimitStore, DamagedTextIsAMessage) {
    std::string error;
    EXPECT_FALSE(LimitStore::FromJson(R"({"limits": [{"channel": 1, "layout": "registrator", "range": 1,
                                          "limit": {"absolute": -1}}]})",
                                      &error));
    // Store errors name the index and the nested key path, as plan errors do.
    EXPECT_NE(error.find("«limits[0].limit.absolute»"), std::string::npos) << error;
    // A top-level array instead of an object is also refused with a message.
    EXPECT_FALSE(LimitStore::FromJson("[]", &error));
    EXPECT_FALSE(error.empty());
}

// ---- Limits as the engineer types them ---------------------------------------------------------------------

struct TypedCase {
    const char* name;
    TypedLimit typed;
    std::optional<Limit> want;  // empty: refused
    const char* says;           // in the refusal
};

class TypedLimits : public testing::TestWithParam<TypedCase> {};

TEST_P(TypedLimits, ReadOrRefusedWithTheReason) {
    const LimitRead r = ReadTypedLimit(GetParam().typed);
    EXPECT_EQ(r.limit, GetParam().want) << r.error;
    if (!GetParam().want) {
        EXPECT_NE(r.error.find(GetParam().says), std::string::npos) << r.error;
    } else {
        EXPECT_EQ(r.error, "");
    }
}

constexpr auto kAbs = Limit::Form::Absolute;
constexpr auto kRel = Limit::Form::Relative;

// The TypedLimit fields are form, a, b and the absolute text. A comma reads as the decimal point
// and surrounding blanks are dropped. In the relative form an empty number counts as zero and the
// absolute text is ignored, just as the absolute form ignores a and b. Both numbers empty or both
// zero is refused. Signs, units, infinity and the thousands-style 1,000.5 are refused as not
// numbers, quoting the typed text where the case checks it.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedLimits,
    testing::Values(TypedCase{"DecimalComma", {kAbs, "", "", "0,05"}, Limit{kAbs, 0, 0, 0.05}, ""},
                    TypedCase{"BlanksAround", {kAbs, "", "", " 0.05\t"}, Limit{kAbs, 0, 0, 0.05}, ""},
                    TypedCase{"RelativeOneNumberLeftEmpty", {kRel, "", "0,01", ""}, Limit{kRel, 0, 0.01, 0}, ""},
                    TypedCase{"RelativeBoth", {kRel, "0.05", "0,01", "7"}, Limit{kRel, 0.05, 0.01, 0}, ""},
                    TypedCase{"PlusMinusSign", {kAbs, "", "", "±0.05"}, std::nullopt, "«±0.05» — не число"},
                    TypedCase{"Unit", {kAbs, "", "", "0,05 В"}, std::nullopt, "«0,05 В» — не число"},
                    TypedCase{"Zero", {kAbs, "", "", "0"}, std::nullopt, "больше нуля"},
                    TypedCase{"Negative", {kAbs, "", "", "-0.05"}, std::nullopt, "«-0.05» — отрицательное"},
                    TypedCase{"AbsoluteEmpty", {kAbs, "0.05", "", " "}, std::nullopt, "введите абсолютный предел"},
                    TypedCase{"RelativeBothEmpty", {kRel, "", "", "0.05"}, std::nullopt, "введите a"},
                    TypedCase{"RelativeBothZero", {kRel, "0", "0,0", ""}, std::nullopt, "больше нуля"},
                    TypedCase{"RelativeBadSecond", {kRel, "0.05", "1,000.5", ""}, std::nullopt, "Число b «1,000.5»"},
                    TypedCase{"NotFinite", {kAbs, "", "", "inf"}, std::nullopt, "не число"}),
    [](const auto& c) { return std::string(c.param.name); });

// An entered limit finer than the reading of a point that takes it is refused; a point with its own limit
// does not take it, and is counted as overriding it.
TEST(LimitStore, EnteredLimitAgainstThePlansPoints) {
    Plan plan;
    TestPoint own;
    own.range = 10;
    own.nominal = 5;
    own.band = 0.005;
    own.limit = Limit{kAbs, 0, 0, 0.01};
    TestPoint takes = own;
    takes.limit.reset();
    // own carries its own 0.01 V limit, while takes has none and so would use the stored one. The
    // plan starts with two copies of own and no point that takes the stored limit.
    plan.points = {own, own};
    const RangeKey ten = KeyOf(own);
    const Limit fine{kAbs, 0, 0, 0.0005};
    EXPECT_EQ(LimitTooFine(plan, ten, fine), "") << "no point of the range takes the entered limit";
    // own counts the points of the range that carry their own limit.
    EXPECT_EQ(OwnLimitsOf(plan, ten).own, 2u);
    plan.points.push_back(takes);
    // At 10 V the step is 0.001 V, so 0.0005 is finer than takes can show and is refused.
    EXPECT_NE(LimitTooFine(plan, ten, fine).find("(0.001 В)"), std::string::npos) << LimitTooFine(plan, ten, fine);
    // A limit of exactly one step is allowed.
    EXPECT_EQ(LimitTooFine(plan, ten, Limit{kAbs, 0, 0, 0.001}), "");
    EXPECT_EQ(OwnLimitsOf(plan, ten).own, 2u);
    // points counts every point of the range, whether or not it carries its own limit.
    EXPECT_EQ(OwnLimitsOf(plan, ten).points, 3u);
}

// A remembered range must be one the channel has, within rounding, and it is kept as the instrument's value.
struct StoredEntry {
    const char* entry;
    const char* field;  // empty: accepted
};

class StoredEntries : public testing::TestWithParam<StoredEntry> {};

TEST_P(StoredEntries, RefusedNamingTheFieldOrKeptCanonical) {
    std::string error;
    const auto store = LimitStore::FromJson(std::string(R"({"limits": [)") + GetParam().entry + "]}", &error);
    // An empty field marks the accepted entry. Its range and shunt, slightly off from 0.1 and 5,
    // must be stored as exactly 0.1 and 5 for Find to see them.
    if (*GetParam().field == '\0') {
        ASSERT_TRUE(store) << error;
        EXPECT_TRUE(store->Find(RangeKey{3, Layout::Registrator, 0.1, 5}).has_value());
        return;
    }
    EXPECT_FALSE(store);
    EXPECT_NE(error.find(std::string("«") + GetParam().field + "»"), std::string::npos) << error;
}

// As in the plan cases, channel 2 has no 100 V range. The entry for channel 7 is refused naming
// the range field. No name generator is given, so the cases are named by their index.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredEntries,
    testing::Values(
        StoredEntry{R"({"channel": 3, "layout": "registrator", "range": 0.1000000001, "shunt": 5.0000000001,
                        "limit": {"absolute": 0.01}})",
                    ""},
        StoredEntry{R"({"channel": 2, "layout": "registrator", "range": 100, "limit": {"absolute": 0.01}})",
                    "limits[0].range"},
        StoredEntry{R"({"channel": 7, "layout": "registrator", "range": 1, "limit": {"absolute": 0.01}})",
                    "limits[0].range"},
        StoredEntry{R"({"channel": 1, "layout": "registrator", "range": 1, "shunt": 5, "limit": {"absolute": 0.01}})",
                    "limits[0].shunt"},
        StoredEntry{R"({"channel": 3, "layout": "registrator", "range": 0.1, "shunt": 7, "limit": {"absolute": 0.01}})",
                    "limits[0].shunt"},
        StoredEntry{R"({"channel": 1, "layout": "ipp", "range": 1, "limit": {"absolute": 0.01}})",
                    "limits[0].layout"}));

}  // namespace
}  // namespace tavrel::verify
