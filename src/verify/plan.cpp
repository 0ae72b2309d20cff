/*
 * Reads, checks and writes test plans: JSON text becomes a Plan of TestPoints, each placed on a
 * channel, layout, range and optional shunt and checked against what the instrument can show.
 * ParsePlan caps the size, parses with a depth limit and reads each point through ReadPoint.
 * ReadPoint fills defaults, snaps range and shunt onto the instrument's values, and runs
 * CheckWhere before CheckValues, because the reading step depends on the place. ValidatePlan then
 * runs the checks over the whole plan again. The detail helpers are shared with the limit store,
 * and the name tables map layouts and units to their JSON names and display texts.
 */
#include "verify/plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "verify/arithmetic.h"
#include "verify/json_fields.h"
#include "verify/text_rules.h"

namespace tavrel::verify {

namespace {

using nlohmann::json;

// A point measures current on the IppCurrent layout or whenever a shunt is set. This decides both
// the default unit in ReadPoint and the unit check in CheckWhere.
bool IsCurrentPoint(const TestPoint& p) {
    return p.layout == Layout::IppCurrent || p.shunt != 0;
}

// Compares doubles exactly, which is why ReadPoint snaps range and shunt first. A Plan handed
// straight to ValidatePlan with range 0.1000001 is refused.
bool Contains(const std::vector<double>& values, double value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// For example, PointPath(2, "range") gives "points[2].range".
std::string PointPath(std::size_t i, const char* field) {
    return "points[" + std::to_string(i) + "]." + field;
}

// Where the point is measured: channel, layout, range and shunt.
std::string CheckWhere(const TestPoint& p, std::size_t i) {
    // Checks run in order and stop at the first fault, so each message can rest on the earlier
    // checks. For instance, the range message names a layout already known to measure on this
    // channel.
    if (p.channel < 1 || p.channel > 3) {
        return detail::FieldError(PointPath(i, "channel"),
                                  "канал должен быть 1, 2 или 3, а не " + std::to_string(p.channel));
    }
    const auto ranges = RangesOf(p.channel, p.layout);
    // RangesOf gives nothing for IppVoltage except on channel 2, and nothing for IppCurrent except
    // on channel 3.
    if (ranges.empty()) {
        return detail::FieldError(PointPath(i, "layout"), "в режиме «" + LayoutText(p.layout) + "» канал " +
                                                              std::to_string(p.channel) + " не измеряет");
    }
    if (!Contains(ranges, p.range)) {
        return detail::FieldError(PointPath(i, "range"), "у канала " + std::to_string(p.channel) + " в режиме «" +
                                                             LayoutText(p.layout) + "» нет диапазона " +
                                                             detail::RangeText(p.range, 0, p.layout));
    }
    if (p.shunt != 0) {
        if (p.channel != 3 || p.layout != Layout::Registrator || p.range != 0.1) {
            return detail::FieldError(PointPath(i, "shunt"), "шунт подключается только к каналу 3 на диапазоне 0.1 В");
        }
        if (!Contains(ShuntsAllowed(), p.shunt)) {
            return detail::FieldError(PointPath(i, "shunt"),
                                      "такого шунта нет в списке прибора: " + detail::NumberText(p.shunt) + " А");
        }
    }
    // A current point must not be in V, and a voltage point must be in V. Channel 3 at 0.1 with
    // shunt 5 and unit V is refused.
    if (IsCurrentPoint(p) ? p.unit == Unit::V : p.unit != Unit::V) {
        return detail::FieldError(PointPath(i, "unit"),
                                  IsCurrentPoint(p) ? "ток задаётся в мА или А" : "напряжение задаётся в В");
    }
    return {};
}

// The nominal, the limit and the band against the reading's step: what the instrument cannot show is refused.
std::string CheckValues(const TestPoint& p, std::size_t i) {
    // The nominal may exceed the range by kOverrangePercent on either sign: a range of 10 allows
    // |nominal| up to 10 × (1 + kOverrangePercent / 100). A non-finite nominal is refused first.
    if (!std::isfinite(p.nominal) ||
        std::fabs(p.nominal) > RangeInUnit(p) * (1 + protocol::instrument::kOverrangePercent / 100)) {
        return detail::FieldError(PointPath(i, "nominal"), "номинал вне диапазона");
    }
    // A nominal the readings cannot land on is refused with the value it would be shown as, rather
    // than stored rounded.
    if (!OnReadingGrid(p, p.nominal)) {
        return detail::FieldError(PointPath(i, "nominal"),
                                  "номинал " + detail::NumberText(p.nominal) + " " + UnitText(p.unit) +
                                      " не кратен шагу показаний на этом диапазоне (" + StepText(p) +
                                      "): прибор покажет его как " + NominalText(p));
    }
    if (p.limit) {
        const Limit& l = *p.limit;
        // This repeats LimitFromJson's sign and finiteness check for plans that reach ValidatePlan
        // without being parsed.
        const bool bad = l.form == Limit::Form::Absolute
                             ? !(std::isfinite(l.absolute) && l.absolute >= 0)
                             : !(std::isfinite(l.percentOfNominal) && l.percentOfNominal >= 0 &&
                                 std::isfinite(l.percentOfRange) && l.percentOfRange >= 0);
        if (bad) {
            return detail::FieldError(PointPath(i, "limit"), "предел не может быть отрицательным");
        }
        // A limit shown as zero would reject every point with any non-zero error.
        if (ShownLimit(p, l) <= 0) {
            return detail::FieldError(PointPath(i, "limit"), "предел меньше шага показаний (" + StepText(p) +
                                                                 "): он был бы ±0, и любая погрешность — браком");
        }
    }
    if (p.readings < 1 || p.readings > 1000) {
        return detail::FieldError(PointPath(i, "readings"), "число отсчётов должно быть от 1 до 1000");
    }
    if (!std::isfinite(p.band) || p.band <= 0) {
        return detail::FieldError(PointPath(i, "band"), "полоса стабильности должна быть больше нуля");
    }
    // The 1e-9 slack lets a band that equals one step, but comes out a hair below it through
    // floating rounding, still pass.
    if (p.band < Resolution(p) * (1 - 1e-9)) {
        return detail::FieldError(PointPath(i, "band"),
                                  "полоса стабильности меньше шага показаний (" + StepText(p) +
                                      "): показания, меняющиеся на один шаг, никогда не станут стабильными");
    }
    return {};
}

// The megabyte figure is kMaxPlanBytes divided down and truncated to whole MB; the byte count is
// exact.
std::string TooLarge(std::uintmax_t bytes) {
    return "Файл плана больше " + std::to_string(kMaxPlanBytes / (1024 * 1024)) + " МБ (" + std::to_string(bytes) +
           " байт): это не план поверки.";
}

// Checks one point; `i` names it in the message.
std::string ValidatePoint(const TestPoint& p, std::size_t i) {
    // CheckValues relies on a channel, layout and range that CheckWhere has already accepted.
    if (auto error = CheckWhere(p, i); !error.empty()) {
        return error;
    }
    return CheckValues(p, i);
}

// Puts a range and a shunt typed within rounding of the instrument's values onto those values, so the limit
// entered for the range is found.
void Snap(TestPoint& p) {
    // Values farther than one part per million from every allowed value stay as typed, and
    // CheckWhere then refuses them. A shunt of 0 never matches a positive table value, so 0 stays
    // 0.
    if (const auto range = detail::Canonical(RangesOf(p.channel, p.layout), p.range)) {
        p.range = *range;
    }
    if (const auto shunt = detail::Canonical(ShuntsAllowed(), p.shunt)) {
        p.shunt = *shunt;
    }
}

// Reads one field of a point object; on a fault writes the message and returns empty.
class PointReader {
  public:
    // Holds references, so the JSON object and the error string must outlive the reader. The error
    // string is the caller's own, so a fault shows up there directly.
    PointReader(const json& obj, std::size_t index, std::string& error) : obj_(obj), index_(index), error_(error) {}

    // A missing or null field takes the fallback, and with no fallback it is required. A field of
    // the wrong type returns empty and never falls back.
    std::optional<double> Number(const char* field, std::optional<double> fallback) {
        const auto it = obj_.find(field);
        if (it == obj_.end() || it->is_null()) {
            if (!fallback) {
                Fail(field, "поле обязательно");
            }
            return fallback;
        }
        if (!it->is_number()) {
            Fail(field, "должно быть числом");
            return std::nullopt;
        }
        return it->get<double>();
    }

    std::optional<int> Integer(const char* field, std::optional<int> fallback) {
        const auto it = obj_.find(field);
        if (it == obj_.end() || it->is_null()) {
            if (!fallback) {
                Fail(field, "поле обязательно");
            }
            return fallback;
        }
        if (!it->is_number_integer()) {
            Fail(field, "должно быть целым числом");
            return std::nullopt;
        }
        const auto v = it->get<std::int64_t>();
        // The ±1000000 bound keeps the cast to int from overflowing; larger values are refused
        // rather than wrapped.
        if (v < -1000000 || v > 1000000) {
            Fail(field, "число вне допустимых пределов");
            return std::nullopt;
        }
        return static_cast<int>(v);
    }

    std::optional<std::string> Text(const char* field, std::optional<std::string> fallback) {
        const auto it = obj_.find(field);
        if (it == obj_.end() || it->is_null()) {
            if (!fallback) {
                Fail(field, "поле обязательно");
            }
            return fallback;
        }
        if (!it->is_string()) {
            Fail(field, "должно быть строкой");
            return std::nullopt;
        }
        return it->get<std::string>();
    }

    // Keeps only the first fault, so several fields can be read before one failed() check.
    void Fail(const char* field, const std::string& what) {
        if (error_.empty()) {
            error_ = detail::FieldError(PointPath(index_, field), what);
        }
    }

    const json& obj() const { return obj_; }
    bool failed() const { return !error_.empty(); }

  private:
    const json& obj_;
    std::size_t index_;
    std::string& error_;
};

std::optional<TestPoint> ReadPoint(const json& obj, std::size_t i, std::string& error) {
    if (!obj.is_object()) {
        error = detail::FieldError("points[" + std::to_string(i) + "]", "точка должна быть объектом");
        return std::nullopt;
    }
    PointReader r(obj, i, error);
    TestPoint p;
    // channel, range and nominal have no fallback, so once failed() is false below, all five
    // optionals hold values and can be dereferenced.
    const auto channel = r.Integer("channel", std::nullopt);
    const auto layoutName = r.Text("layout", std::string("registrator"));
    const auto range = r.Number("range", std::nullopt);
    const auto shunt = r.Number("shunt", 0.0);
    const auto nominal = r.Number("nominal", std::nullopt);
    if (r.failed()) {
        return std::nullopt;
    }
    const auto layout = LayoutFromName(*layoutName);
    if (!layout) {
        r.Fail("layout", "неизвестный режим «" + *layoutName + "»; допустимы registrator, ipp_voltage, ipp_current");
        return std::nullopt;
    }
    p.channel = *channel;
    p.layout = *layout;
    p.range = *range;
    p.shunt = *shunt;
    p.nominal = *nominal;
    // Snapping comes before IsCurrentPoint and CheckWhere, so a shunt typed a hair off a table
    // value still counts and then passes the exact comparisons.
    Snap(p);
    // The default unit depends on the place: mA for a current point, V otherwise.
    const auto unitName = r.Text("unit", UnitName(IsCurrentPoint(p) ? Unit::mA : Unit::V));
    if (r.failed()) {
        return std::nullopt;
    }
    const auto unit = UnitFromName(*unitName);
    if (!unit) {
        r.Fail("unit", "неизвестная единица «" + *unitName + "»; допустимы V, mA, A");
        return std::nullopt;
    }
    p.unit = *unit;
    if (const auto it = obj.find("limit"); it != obj.end() && !it->is_null()) {
        // LimitFromJson writes its message straight into the caller's error on failure.
        p.limit = detail::LimitFromJson(*it, PointPath(i, "limit"), error);
        if (!p.limit) {
            return std::nullopt;
        }
    }
    // readings defaults to 5 when absent or null.
    const auto readings = r.Integer("readings", 5);
    if (r.failed()) {
        return std::nullopt;
    }
    p.readings = *readings;
    // The reading's step is known only once the point's place is.
    error = CheckWhere(p, i);
    if (!error.empty()) {
        return std::nullopt;
    }
    // A nominal within rounding of the reading's grid is stored on it; one off the grid is refused below.
    if (std::isfinite(p.nominal) && OnReadingGrid(p, p.nominal)) {
        p.nominal = RoundTo(p.nominal, ValueDecimals(p));
    }
    // The band defaults to five steps of the reading: narrow enough to mean "settled", wide enough for the
    // last digit's flicker.
    const auto band = r.Number("band", 5 * Resolution(p));
    if (r.failed()) {
        return std::nullopt;
    }
    p.band = *band;
    // CheckValues can only run now, because the band's default and the grid checks need the place
    // CheckWhere has just confirmed.
    error = CheckValues(p, i);
    if (!error.empty()) {
        return std::nullopt;
    }
    return p;
}

}  // namespace

namespace detail {

// For example, FieldError("points[0].range", "x") gives "Поле «points[0].range»: x.".
std::string FieldError(const std::string& path, const std::string& what) {
    return "Поле «" + path + "»: " + what + ".";
}

// Counts bracket depth before parsing and refuses text nested more than 8 deep without handing it
// to the parser. Brackets inside strings are skipped by following quotes and backslash escapes, so
// {"a":"[[[["} stays at depth 1.
json ParseShallow(std::string_view text) {
    constexpr int kMaxDepth = 8;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (escaped) {
            escaped = false;
        } else if (inString) {
            escaped = c == '\\';
            // An unescaped quote ends the string; an escaped one was consumed by the branch above.
            inString = c != '"';
        } else {
            inString = c == '"';
            depth += (c == '[' || c == '{') ? 1 : (c == ']' || c == '}') ? -1 : 0;
        }
        if (depth > kMaxDepth) {
            return json(json::value_t::discarded);
        }
    }
    // With exceptions off, the library returns a discarded value for text that is not JSON, which
    // every caller tests with is_discarded.
    return json::parse(text, nullptr, false);
}

// Returns the first listed value within one part per million of its own size, so 10.000001 maps to
// 10. Because the bound scales with v, a listed 0 matches only an exact 0.
std::optional<double> Canonical(const std::vector<double>& values, double value) {
    for (const double v : values) {
        if (std::fabs(value - v) <= 1e-6 * v) {
            return v;
        }
    }
    return std::nullopt;
}

std::string NumberText(double value) {
    // Shortest text that reads back, plain for ranges and shunts ("10", not "1e+01"), '.' in any locale.
    char buf[400];
    const bool plain = value == 0 || (std::fabs(value) >= 1e-6 && std::fabs(value) < 1e15);
    const auto end = plain ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr
                           : std::to_chars(buf, buf + sizeof buf, value).ptr;
    return std::string(buf, end);
}

std::string RangeText(double range, double shunt, Layout layout) {
    if (shunt != 0) {
        // Shunts up to 1 A are shown in mA: 0.5 gives "шунт 500 мА", and 5 gives "шунт 5 А".
        return "шунт " + (shunt <= 1 ? NumberText(shunt * 1000) + " мА" : NumberText(shunt) + " А");
    }
    return NumberText(range) + (layout == Layout::IppCurrent ? " мА" : " В");
}

// Only the chosen form's fields are written, which LimitFromJson requires, since it refuses an
// object carrying both forms.
json LimitToJson(const Limit& limit) {
    if (limit.form == Limit::Form::Absolute) {
        return json{{"absolute", limit.absolute}};
    }
    return json{{"percent_of_nominal", limit.percentOfNominal}, {"percent_of_range", limit.percentOfRange}};
}

std::optional<Limit> LimitFromJson(const json& j, const std::string& path, std::string& error) {
    if (!j.is_object()) {
        error = FieldError(path, "предел должен быть объектом");
        return std::nullopt;
    }
    const bool hasAbsolute = j.contains("absolute");
    const bool hasRelative = j.contains("percent_of_nominal") || j.contains("percent_of_range");
    // Refuses an object with both forms as well as one with neither.
    if (hasAbsolute == hasRelative) {
        error = FieldError(path, "укажите либо absolute, либо percent_of_nominal и percent_of_range");
        return std::nullopt;
    }
    Limit limit;
    // A missing field leaves Limit's own value in place and is not an error, so one of the two
    // percentages may be omitted.
    auto read = [&](const char* field, double& out) {
        const auto it = j.find(field);
        if (it == j.end()) {
            return true;
        }
        if (!it->is_number()) {
            error = FieldError(path + "." + field, "должно быть числом");
            return false;
        }
        out = it->get<double>();
        if (!std::isfinite(out) || out < 0) {
            error = FieldError(path + "." + field, "предел не может быть отрицательным");
            return false;
        }
        return true;
    };
    if (hasAbsolute) {
        limit.form = Limit::Form::Absolute;
        if (!read("absolute", limit.absolute)) {
            return std::nullopt;
        }
    } else if (!read("percent_of_nominal", limit.percentOfNominal) || !read("percent_of_range", limit.percentOfRange)) {
        return std::nullopt;
    }
    return limit;
}

}  // namespace detail

// Registrator offers every range of the channel, IppVoltage offers them only on channel 2, and
// IppCurrent offers the single range kCurrentRangeMilliamps only on channel 3.
std::vector<double> RangesOf(int channel, Layout layout) {
    const auto ranges = protocol::instrument::ChannelRanges(channel);
    switch (layout) {
        case Layout::Registrator:
            return {ranges.begin(), ranges.end()};
        case Layout::IppVoltage:
            return channel == 2 ? std::vector<double>(ranges.begin(), ranges.end()) : std::vector<double>{};
        case Layout::IppCurrent:
            return channel == 3 ? std::vector<double>{kCurrentRangeMilliamps} : std::vector<double>{};
    }
    return {};
}

// The shunt table's first entry is skipped; only the entries after it are offered as shunts.
std::vector<double> ShuntsAllowed() {
    const auto& table = protocol::instrument::ShuntTable();
    return {table.begin() + 1, table.end()};
}

// An empty firmware string means no version check. Any other string must count as XML characters,
// fit kMaxFirmwareChars, have no blanks at its ends and contain no tab or line break.
std::string ValidatePlan(const Plan& plan) {
    if (!plan.firmware.empty()) {
        const auto chars = XmlCharCount(plan.firmware);
        if (!chars || *chars > kMaxFirmwareChars || Trimmed(plan.firmware) != plan.firmware ||
            plan.firmware.find_first_of("\t\r\n") != std::string::npos) {
            return detail::FieldError("firmware", "версия ПО — до " + std::to_string(kMaxFirmwareChars) +
                                                      " печатных символов без пробелов по краям");
        }
    }
    if (plan.points.empty()) {
        return detail::FieldError("points", "в плане нет ни одной точки");
    }
    for (std::size_t i = 0; i < plan.points.size(); ++i) {
        if (auto error = ValidatePoint(plan.points[i], i); !error.empty()) {
            return error;
        }
    }
    return {};
}

// Stops at the first fault; result.plan is set only when result.error is empty.
PlanResult ParsePlan(std::string_view text) {
    PlanResult result;
    if (text.size() > kMaxPlanBytes) {
        result.error = TooLarge(text.size());
        return result;
    }
    const json j = detail::ParseShallow(text);
    if (j.is_discarded()) {
        result.error = "Файл плана не является JSON.";
        return result;
    }
    if (!j.is_object()) {
        result.error = "План должен быть объектом JSON с полями «name» и «points».";
        return result;
    }
    Plan plan;
    // name is optional. A null firmware counts as absent, and a given one is stored trimmed.
    if (const auto it = j.find("name"); it != j.end()) {
        if (!it->is_string()) {
            result.error = detail::FieldError("name", "должно быть строкой");
            return result;
        }
        plan.name = it->get<std::string>();
    }
    if (const auto it = j.find("firmware"); it != j.end() && !it->is_null()) {
        if (!it->is_string() || Trimmed(it->get<std::string>()).empty()) {
            result.error = detail::FieldError("firmware",
                                              "версия ПО строкой, например \"2.05\"; без проверки версии "
                                              "поле не указывают");
            return result;
        }
        plan.firmware = Trimmed(it->get<std::string>());
    }
    const auto points = j.find("points");
    if (points == j.end() || !points->is_array()) {
        result.error = detail::FieldError("points", points == j.end() ? "поле обязательно" : "должно быть массивом");
        return result;
    }
    if (points->size() > kMaxPoints) {
        result.error =
            detail::FieldError("points", "в плане " + std::to_string(points->size()) +
                                             " точек, а принимается не больше " + std::to_string(kMaxPoints));
        return result;
    }
    for (std::size_t i = 0; i < points->size(); ++i) {
        // ReadPoint writes its fault into result.error, so returning here already carries the
        // message.
        auto point = ReadPoint((*points)[i], i, result.error);
        if (!point) {
            return result;
        }
        plan.points.push_back(*point);
    }
    // ValidatePlan runs the point checks again and adds the firmware and empty-plan checks, so a
    // parsed plan passes the same gate as one built in code.
    result.error = ValidatePlan(plan);
    if (result.error.empty()) {
        result.plan = std::move(plan);
    }
    return result;
}

// The size is checked before anything is read, so an oversized file is never loaded. Binary mode
// keeps the bytes read equal to the size reported.
PlanResult ReadPlanFile(const std::filesystem::path& path) {
    std::error_code failed;
    const std::uintmax_t size = std::filesystem::file_size(path, failed);
    if (failed) {
        return {std::nullopt, "Файл плана не найден или не читается."};
    }
    if (size > kMaxPlanBytes) {
        return {std::nullopt, TooLarge(size)};
    }
    std::ifstream file(path, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!file.read(text.data(), static_cast<std::streamsize>(size))) {
        return {std::nullopt, "Файл плана не читается."};
    }
    return ParsePlan(text);
}

// shunt is written only when non-zero. A missing limit is written as null, which ReadPoint treats
// as no limit of the point's own.
std::string PlanToJson(const Plan& plan) {
    json points = json::array();
    for (const auto& p : plan.points) {
        json o{{"channel", p.channel},     {"layout", LayoutName(p.layout)}, {"range", p.range}, {"nominal", p.nominal},
               {"unit", UnitName(p.unit)}, {"readings", p.readings},         {"band", p.band}};
        if (p.shunt != 0) {
            o["shunt"] = p.shunt;
        }
        o["limit"] = p.limit ? detail::LimitToJson(*p.limit) : json(nullptr);
        points.push_back(std::move(o));
    }
    json out{{"name", plan.name}};
    if (!plan.firmware.empty()) {
        out["firmware"] = plan.firmware;
    }
    out["points"] = std::move(points);
    return out.dump(2);
}

// Six points for every layout, channel and range the instrument offers: ±10 %, ±50 % and ±90 % of
// the range. For range 10 these are 1, 5, 9, -1, -5 and -9. No point has its own limit, and each
// band is five reading steps.
Plan BuiltInTemplate() {
    Plan plan;
    plan.name = "Шаблон: 10 %, 50 % и 90 % каждого диапазона, обе полярности";
    for (const Layout layout : {Layout::Registrator, Layout::IppVoltage, Layout::IppCurrent}) {
        for (int channel = 1; channel <= 3; ++channel) {
            for (const double range : RangesOf(channel, layout)) {
                for (const double sign : {1.0, -1.0}) {
                    for (const double share : {0.1, 0.5, 0.9}) {
                        TestPoint p;
                        p.channel = channel;
                        p.layout = layout;
                        p.range = range;
                        p.unit = layout == Layout::IppCurrent ? Unit::mA : Unit::V;
                        // Rounding to the reading's decimals keeps the nominal on the grid, so
                        // OnReadingGrid accepts it.
                        p.nominal = RoundTo(sign * share * range, ValueDecimals(p));
                        p.band = 5 * Resolution(p);
                        plan.points.push_back(p);
                    }
                }
            }
        }
    }
    return plan;
}

std::string LayoutText(Layout layout) {
    switch (layout) {
        case Layout::Registrator:
            return "Регистратор";
        case Layout::IppVoltage:
            return "Uпп потенциал";
        case Layout::IppCurrent:
            return "Iп ток";
    }
    return {};
}

std::string UnitText(Unit unit) {
    switch (unit) {
        case Unit::V:
            return "В";
        case Unit::mA:
            return "мА";
        case Unit::A:
            return "А";
    }
    return {};
}

std::string LayoutName(Layout layout) {
    switch (layout) {
        case Layout::Registrator:
            return "registrator";
        case Layout::IppVoltage:
            return "ipp_voltage";
        case Layout::IppCurrent:
            return "ipp_current";
    }
    return {};
}

// Compares exactly with LayoutName, so the match is case-sensitive and "Registrator" is refused.
std::optional<Layout> LayoutFromName(std::string_view name) {
    for (const Layout l : {Layout::Registrator, Layout::IppVoltage, Layout::IppCurrent}) {
        if (name == LayoutName(l)) {
            return l;
        }
    }
    return std::nullopt;
}

std::string UnitName(Unit unit) {
    switch (unit) {
        case Unit::V:
            return "V";
        case Unit::mA:
            return "mA";
        case Unit::A:
            return "A";
    }
    return {};
}

// Compares exactly with UnitName, so "ma" or "v" is refused.
std::optional<Unit> UnitFromName(std::string_view name) {
    for (const Unit u : {Unit::V, Unit::mA, Unit::A}) {
        if (name == UnitName(u)) {
            return u;
        }
    }
    return std::nullopt;
}

}  // namespace tavrel::verify
