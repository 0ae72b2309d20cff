// Feeds arbitrary text to the plan reader, or (input starting with 'L') to the remembered limits reader. A refusal
// must name a field the format has (or be one of the whole-file messages); an accepted plan or store must write
// itself back to the same value, and every accepted point must be one the instrument can show.
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "verify/arithmetic.h"
#include "verify/limits.h"
#include "verify/plan.h"

namespace {

using namespace tavrel::verify;

// Aborting makes the fuzzer record the current input as a crash, with the reason and the offending
// text on stderr.
[[noreturn]] void Bug(const char* what, const std::string& detail) {
    std::fprintf(stderr, "plan_fuzzer: %s\n%s\n", what, detail.c_str());
    std::abort();
}

// The names allowed after "points[N]." in a refusal message.
constexpr std::array<std::string_view, 9> kPointFields = {"channel", "layout", "range",    "shunt", "nominal",
                                                          "unit",    "limit",  "readings", "band"};
// The names allowed after ".limit." in either list. EntryPath checks this prefix before the list's
// own fields, so "limits[0].limit.absolute" is accepted too.
constexpr std::array<std::string_view, 3> kLimitFields = {"absolute", "percent_of_nominal", "percent_of_range"};
// The names allowed after "limits[N]." in a refusal from the limits reader.
constexpr std::array<std::string_view, 5> kStoredFields = {"channel", "layout", "range", "shunt", "limit"};

// Exact, case-sensitive linear search; an empty list gives false.
bool OneOf(std::string_view word, std::span<const std::string_view> words) {
    for (const std::string_view w : words) {
        if (w == word) {
            return true;
        }
    }
    return false;
}

// "list[N]", "list[N].field" or "list[N].limit.form": the fields of one entry of `list`.
bool EntryPath(std::string_view path, std::string_view list, std::span<const std::string_view> fields) {
    // Example "points[3].limit.absolute": "points[" is removed, giving "3].limit.absolute"; one
    // digit is followed by ']'; the rest ".limit.absolute" loses its dot, starts with "limit.",
    // and "absolute" is in kLimitFields, so the result is true.
    if (path.substr(0, list.size() + 1) != std::string(list) + "[") {
        return false;
    }
    path.remove_prefix(list.size() + 1);
    std::size_t digits = 0;
    while (digits < path.size() && std::isdigit(static_cast<unsigned char>(path[digits])) != 0) {
        ++digits;
    }
    // No digits rejects "points[]"; running out of text rejects an unterminated "points[12".
    if (digits == 0 || digits >= path.size() || path[digits] != ']') {
        return false;
    }
    path.remove_prefix(digits + 1);
    if (path.empty()) {
        return true;
    }
    if (path[0] != '.') {
        return false;
    }
    path.remove_prefix(1);
    constexpr std::string_view kLimit = "limit.";
    if (path.substr(0, kLimit.size()) == kLimit) {
        return OneOf(path.substr(kLimit.size()), kLimitFields);
    }
    // A bare "limit" (no form) matches here as a point or stored field.
    return OneOf(path, fields);
}

// The field a "Поле «path»: ..." message names; empty when the message has another form.
std::string_view NamedField(std::string_view message) {
    // The message must start with exactly this head; the field is everything up to the first "»:
    // ". Without that closing, the result is empty.
    constexpr std::string_view kHead = "Поле «";
    if (message.substr(0, kHead.size()) != kHead) {
        return {};
    }
    message.remove_prefix(kHead.size());
    const std::size_t end = message.find("»: ");
    return end == std::string_view::npos ? std::string_view() : message.substr(0, end);
}

void CheckPlanRefusal(const std::string& error) {
    // These two messages refuse the whole file and name no field.
    if (error == "Файл плана не является JSON." ||
        error == "План должен быть объектом JSON с полями «name» и «points».") {
        return;
    }
    const std::string_view field = NamedField(error);
    // An empty field, which comes from a message of another form, fails every comparison, and
    // EntryPath rejects it because it lacks the "points[" prefix.
    if (field != "name" && field != "firmware" && field != "points" && !EntryPath(field, "points", kPointFields)) {
        Bug("a refused plan names no field of the format", error);
    }
}

void CheckPoint(const TestPoint& p, const std::string& json) {
    if (!OnReadingGrid(p, p.nominal)) {
        Bug("an accepted nominal is off the reading's grid", json);
    }
    // The 1e-9 relative slack keeps a band of exactly one step from failing through floating-point
    // rounding.
    if (p.band < Resolution(p) * (1 - 1e-9)) {
        Bug("an accepted band is below one step", json);
    }
    // A reading equal to the nominal is always within any accepted limit.
    const double reading = ToPointUnit(p, NominalReported(p));
    const Outcome o = Evaluate(p, std::span<const double>(&reading, 1), p.limit);
    // Checked only for points that have a limit: the evaluated limit must be positive, and the
    // nominal must pass it.
    if (p.limit && (o.limit <= 0.0 || o.verdict != Verdict::Pass)) {
        Bug("the nominal itself is not within an accepted limit", json);
    }
    if (InstructionText(p).empty() || NominalText(p).empty()) {
        Bug("an accepted point has no instruction", json);
    }
}

void CheckPlan(std::string_view text) {
    const PlanResult r = ParsePlan(text);
    if (!r.plan) {
        // A refusal must always come with a message.
        if (r.error.empty()) {
            Bug("a refused plan without a message", std::string(text));
        }
        CheckPlanRefusal(r.error);
        return;
    }
    // An accepted plan must come with an empty error and must also pass ValidatePlan; the message
    // repeats the validation text.
    if (!r.error.empty() || !ValidatePlan(*r.plan).empty()) {
        Bug("an accepted plan carries an error", r.error + ValidatePlan(*r.plan));
    }
    const std::string json = PlanToJson(*r.plan);
    // Round trip: the written JSON must parse again to a plan equal to the accepted one.
    const PlanResult back = ParsePlan(json);
    if (!back.plan || !(*back.plan == *r.plan)) {
        Bug("an accepted plan does not read back as itself", json + "\n" + back.error);
    }
    for (const TestPoint& p : r.plan->points) {
        CheckPoint(p, json);
    }
}

void CheckLimits(std::string_view text) {
    std::string error;
    const auto store = LimitStore::FromJson(text, &error);
    if (!store) {
        const std::string_view field = NamedField(error);
        // Apart from the one whole-file message, a refusal must name a "limits[N]" path whose
        // field is a stored field or a limit form.
        if (error != "Сохранённые пределы повреждены: нет списка «limits»." &&
            !EntryPath(field, "limits", kStoredFields)) {
            Bug("a refused limits file names no field of the format", error);
        }
        return;
    }
    const std::string json = store->ToJson();
    // `error` is reused, so on a failed read-back the report shows the message from the second
    // read.
    const auto back = LimitStore::FromJson(json, &error);
    if (!back || !(*back == *store)) {
        Bug("accepted limits do not read back as themselves", json + "\n" + error);
    }
    for (const auto& [key, limit] : store->All()) {
        // Each remembered key's range must equal one of the ranges its channel and layout offer
        // exactly; the comparison is exact double equality, with no tolerance.
        const auto ranges = RangesOf(key.channel, key.layout);
        bool known = false;
        for (const double range : ranges) {
            known = known || range == key.range;
        }
        if (!known) {
            Bug("a remembered limit for a range the channel does not have", json);
        }
    }
}

}  // namespace

// libFuzzer calls this for each input; it always returns 0, and failures end the process through
// Bug.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A leading 'L' selects the limits reader and is stripped off first; empty input goes to the
    // plan reader.
    if (!text.empty() && text[0] == 'L') {
        CheckLimits(text.substr(1));
    } else {
        CheckPlan(text);
    }
    return 0;
}
