/*
 * Keeps the limits an engineer enters for each range, keyed by channel, layout, range and shunt,
 * and turns them to and from the JSON kept between sessions. FromJson checks each saved entry
 * against the instrument's ranges and shunts and snaps the numbers onto them, so a key read back
 * equals the one KeyOf builds from a point. EffectiveLimit prefers a point's own limit over the
 * stored one. ReadTypedLimit turns the typed texts into a Limit or a Russian message. LimitTooFine
 * and OwnLimitsOf check a candidate limit against the plan's points of one range.
 */
#include "verify/limits.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "verify/arithmetic.h"
#include "verify/json_fields.h"

namespace tavrel::verify {

using nlohmann::json;

// Only the four fields that place a point go into the key, so points that differ only in nominal,
// band, readings or limit share one stored limit.
RangeKey KeyOf(const TestPoint& point) {
    return {point.channel, point.layout, point.range, point.shunt};
}

std::string RangeKeyText(const RangeKey& key) {
    return "Канал " + std::to_string(key.channel) + ", " + LayoutText(key.layout) + ", " +
           detail::RangeText(key.range, key.shunt, key.layout);
}

// Overwrites any limit already stored for the key, so a key holds at most one entry.
void LimitStore::Set(const RangeKey& key, const Limit& limit) {
    limits_[key] = limit;
}

void LimitStore::Clear(const RangeKey& key) {
    limits_.erase(key);
}

std::optional<Limit> LimitStore::Find(const RangeKey& key) const {
    const auto it = limits_.find(key);
    if (it == limits_.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Entries come out in the map's order, which is the defaulted key comparison: channel, then
// layout, range, shunt. Equal stores therefore give equal text. The shunt is always written, as 0
// when the range has none.
std::string LimitStore::ToJson() const {
    json list = json::array();
    for (const auto& [key, limit] : limits_) {
        list.push_back({{"channel", key.channel},
                        {"layout", LayoutName(key.layout)},
                        {"range", key.range},
                        {"shunt", key.shunt},
                        {"limit", detail::LimitToJson(limit)}});
    }
    return json{{"limits", std::move(list)}}.dump(2);
}

// Stops at the first bad entry and returns no store at all, so one corrupt entry drops every saved
// limit. The message names the entry by path, such as limits[2].range.
std::optional<LimitStore> LimitStore::FromJson(std::string_view text, std::string* error) {
    std::string message;
    auto fail = [&](std::string m) -> std::optional<LimitStore> {
        if (error != nullptr) {
            *error = std::move(m);
        }
        return std::nullopt;
    };
    const json j = detail::ParseShallow(text);
    if (j.is_discarded() || !j.is_object() || !j.contains("limits") || !j["limits"].is_array()) {
        return fail("Сохранённые пределы повреждены: нет списка «limits».");
    }
    LimitStore store;
    const json& list = j["limits"];
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& e = list[i];
        const std::string path = "limits[" + std::to_string(i) + "]";
        if (!e.is_object() || !e.contains("channel") || !e["channel"].is_number_integer() || !e.contains("layout") ||
            !e["layout"].is_string() || !e.contains("range") || !e["range"].is_number() ||
            (e.contains("shunt") && !e["shunt"].is_number()) || !e.contains("limit")) {
            return fail(detail::FieldError(path, "запись должна содержать channel, layout, range и limit"));
        }
        const auto layout = LayoutFromName(e["layout"].get<std::string>());
        if (!layout) {
            return fail(detail::FieldError(path + ".layout", "неизвестный режим"));
        }
        const auto channel = e["channel"].get<std::int64_t>();
        // The channel is checked against 1..3 before the cast to int, so a huge stored integer
        // cannot wrap into a valid channel. Canonical then moves a range within one part per
        // million of an instrument range onto it, so 0.1000000001 becomes 0.1 and the key compares
        // equal to KeyOf's.
        const auto range =
            channel >= 1 && channel <= 3
                ? detail::Canonical(RangesOf(static_cast<int>(channel), *layout), e["range"].get<double>())
                : std::nullopt;
        if (!range) {
            return fail(detail::FieldError(path + ".range", "у канала нет такого диапазона"));
        }
        // A missing shunt reads as 0. A non-zero shunt must match ShuntsAllowed within the same
        // tolerance, and it is accepted only on channel 3, Registrator, range 0.1. CheckWhere
        // applies the same rule to plan points.
        const double shuntTyped = e.value("shunt", 0.0);
        const auto shunt = shuntTyped == 0 ? std::optional<double>(0) : detail::Canonical(ShuntsAllowed(), shuntTyped);
        if (!shunt || (*shunt != 0 && (channel != 3 || *layout != Layout::Registrator || *range != 0.1))) {
            return fail(detail::FieldError(path + ".shunt", "такого шунта у канала нет"));
        }
        const auto limit = detail::LimitFromJson(e["limit"], path + ".limit", message);
        if (!limit) {
            return fail(message);
        }
        const RangeKey key{static_cast<int>(channel), *layout, *range, *shunt};
        // A later entry with the same key replaces the earlier one through Set.
        store.Set(key, *limit);
    }
    return store;
}

std::optional<Limit> EffectiveLimit(const TestPoint& point, const LimitStore& store) {
    if (point.limit) {
        return point.limit;
    }
    return store.Find(KeyOf(point));
}

namespace {

// Empty is kept apart from Number so that a relative limit may leave one of its two numbers blank.
enum class Typed : std::uint8_t { Empty, Number, NotANumber, Negative };

// Reads one typed number: surrounding blanks dropped, a decimal comma taken as a point.
Typed ReadTypedNumber(std::string text, double& value) {
    // The text is taken by value, so the trimming and comma replacement below leave the caller's
    // string alone. Text that is empty or all blanks gives Empty with value 0, which is how a
    // blank relative part counts as zero.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        value = 0;
        return Typed::Empty;
    }
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    for (char& c : text) {
        c = c == ',' ? '.' : c;
    }
    // from_chars ignores the locale, hence the comma replacement above. The whole text must be
    // consumed, so "0,05 В" fails on its unit. "inf" and "nan" parse but isfinite refuses them,
    // and a value out of double's range fails with an error code.
    const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failed != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return Typed::NotANumber;
    }
    // "-0" compares equal to 0, so it reads as Number; the zero check in ReadTypedLimit then
    // refuses it.
    return value < 0 ? Typed::Negative : Typed::Number;
}

// Empty, or what is wrong with the number called `name`.
std::string TypedNumberError(Typed typed, const std::string& text, const char* name) {
    switch (typed) {
        case Typed::NotANumber:
            return std::string(name) + " «" + text + "» — не число: введите число без знака ± и единиц, например 0,05";
        case Typed::Negative:
            return std::string(name) + " «" + text + "» — отрицательное: предел задаётся без знака";
        default:
            return {};
    }
}

}  // namespace

// Only the numbers of the chosen form are read; the others keep Limit's defaults. For example, a
// relative limit typed as a "0,5" and b "" gives percentOfNominal 0.5 and percentOfRange 0.
LimitRead ReadTypedLimit(const TypedLimit& typed) {
    Limit limit;
    limit.form = typed.form;
    if (typed.form == Limit::Form::Absolute) {
        const Typed a = ReadTypedNumber(typed.absolute, limit.absolute);
        if (a == Typed::Empty) {
            return {std::nullopt, "введите абсолютный предел"};
        }
        if (auto error = TypedNumberError(a, typed.absolute, "Абсолютный предел"); !error.empty()) {
            return {std::nullopt, error};
        }
        if (limit.absolute == 0) {
            return {std::nullopt, "предел должен быть больше нуля"};
        }
        return {limit, {}};
    }
    const Typed a = ReadTypedNumber(typed.percentOfNominal, limit.percentOfNominal);
    const Typed b = ReadTypedNumber(typed.percentOfRange, limit.percentOfRange);
    if (a == Typed::Empty && b == Typed::Empty) {
        return {std::nullopt, "введите a (% номинала) и/или b (% диапазона)"};
    }
    // a's message is checked before b's, so when both texts are wrong only a's is shown.
    for (auto error : {TypedNumberError(a, typed.percentOfNominal, "Число a"),
                       TypedNumberError(b, typed.percentOfRange, "Число b")}) {
        if (!error.empty()) {
            return {std::nullopt, error};
        }
    }
    // This refuses both numbers being zero, and also one zero with the other blank, since blank
    // reads as 0.
    if (limit.percentOfNominal == 0 && limit.percentOfRange == 0) {
        return {std::nullopt, "предел должен быть больше нуля"};
    }
    return {limit, {}};
}

// Only points without their own limit are checked, because only they would take the range's limit.
// The first such point in plan order whose shown limit is not above zero names the message.
std::string LimitTooFine(const Plan& plan, const RangeKey& key, const Limit& limit) {
    for (const TestPoint& p : plan.points) {
        if (!p.limit && KeyOf(p) == key && ShownLimit(p, limit) <= 0) {
            return "предел меньше шага показаний (" + StepText(p) + ") при номинале " + NominalText(p) +
                   ": он был бы ±0";
        }
    }
    return {};
}

// When own equals points, every point of the range overrides the entered limit and it serves none
// of them.
OwnLimits OwnLimitsOf(const Plan& plan, const RangeKey& key) {
    OwnLimits counts;
    for (const TestPoint& p : plan.points) {
        if (KeyOf(p) == key) {
            ++counts.points;
            counts.own += p.limit ? 1 : 0;
        }
    }
    return counts;
}

}  // namespace tavrel::verify
