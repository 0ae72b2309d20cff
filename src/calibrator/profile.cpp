/*
 * Turns a lab's JSON profile into a command table, checking it field by field. ParseProfile
 * rejects unknown top-level keys, then runs the readers in a fixed order (header, commands,
 * status, settled) and stops at the first error message; ReadSettled must follow ReadStatus
 * because it looks at the settled bit that status may set. Every message names the offending field
 * as a dotted path. LoadProfile reads a file whole and puts its path in front of any error.
 */
#include "calibrator/profile.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <regex>
#include <utility>

#include <nlohmann/json.hpp>

namespace tavrel::calibrator {
namespace {

using nlohmann::json;

// One row of the commands table: the JSON key, the TCommandTable member it fills through a
// pointer-to-member, whether it must be present, and the placeholders its text must contain.
struct TCommandField {
    const char* Key;
    std::string TCommandTable::*Field;
    bool Required;
    const char* Placeholders;  // each "{name}" the template must contain, space-separated
};

// Drives both the unknown-key check and the reading in ReadCommands: only keys listed here are
// accepted under commands.
const TCommandField kCommands[] = {
    {"identify", &TCommandTable::Identify, true, ""},
    {"reset", &TCommandTable::Reset, false, ""},
    {"clear_status", &TCommandTable::ClearStatus, false, ""},
    {"remote", &TCommandTable::Remote, false, ""},
    {"local", &TCommandTable::Local, false, ""},
    {"set_voltage", &TCommandTable::SetVoltage, false, "{value}"},
    {"set_current", &TCommandTable::SetCurrent, false, "{value}"},
    {"operate", &TCommandTable::Operate, true, ""},
    {"standby", &TCommandTable::Standby, true, ""},
    {"complete", &TCommandTable::Complete, false, ""},
    {"read_error", &TCommandTable::ReadError, true, ""},
    {"output", &TCommandTable::OutputQuery, false, ""},
    {"limit_voltage", &TCommandTable::LimitVoltage, false, "{high} {low}"},
    {"limit_current", &TCommandTable::LimitCurrent, false, "{high} {low}"},
};

std::string FieldError(const std::string& Path, const std::string& What) {
    return "Поле «" + Path + "»: " + What;
}

TProfileResult Failed(std::string Error) {
    return {std::nullopt, std::move(Error)};
}

// Reads the string at Key into Field; empty message when it is fine or absent and not required.
std::string ReadText(const json& Object, const std::string& Path, const char* Key, bool Required,
                     std::string& Field) {
    // An absent optional key leaves Field untouched, so it keeps its default empty value, which
    // the table reads as no such command.
    const auto it = Object.find(Key);
    if (it == Object.end()) {
        return Required ? FieldError(Path + Key, "обязательное поле не задано") : std::string();
    }
    if (!it->is_string() || it->get<std::string>().empty()) {
        return FieldError(Path + Key, "должно быть непустой строкой");
    }
    Field = it->get<std::string>();
    // A line break inside the text would split one command into several lines once Send appends CR
    // LF; Field is already assigned here, but ParseProfile drops the whole table on any error.
    if (Field.find_first_of("\r\n") != std::string::npos) {
        return FieldError(Path + Key, "команда должна быть одной строкой");
    }
    return {};
}

std::string CheckPlaceholders(const std::string& Path, const std::string& Text, const std::string& Needed) {
    // Needed is a space-separated list: for "{high} {low}" the first pass takes "{high}" (start 0,
    // end 6) and the next "{low}" (start 7, end clipped to 12). An empty list checks nothing, and
    // each name only has to appear somewhere in Text.
    for (std::size_t start = 0; start < Needed.size();) {
        const std::size_t end = std::min(Needed.find(' ', start), Needed.size());
        const std::string name = Needed.substr(start, end - start);
        if (Text.find(name) == std::string::npos) {
            return FieldError(Path, "в команде нет подстановки " + name);
        }
        start = end + 1;
    }
    return {};
}

std::string ReadUnknownKeys(const json& Object, const std::string& Path, std::initializer_list<const char*> Known) {
    for (const auto& [key, value] : Object.items()) {
        if (std::find_if(Known.begin(), Known.end(), [&key](const char* k) { return key == k; }) == Known.end()) {
            return FieldError(Path + key, "неизвестное поле");
        }
    }
    return {};
}

std::string ReadCommands(const json& Root, TCommandTable& Table) {
    const auto it = Root.find("commands");
    if (it == Root.end() || !it->is_object()) {
        return FieldError("commands", "должно быть объектом с командами");
    }
    // Unknown command keys are rejected before any command is read, so a misspelt key is reported
    // as unknown rather than as a missing required command.
    for (const auto& [key, value] : it->items()) {
        const auto known = std::find_if(std::begin(kCommands), std::end(kCommands),
                                        [&key](const TCommandField& f) { return key == f.Key; });
        if (known == std::end(kCommands)) {
            return FieldError("commands." + key, "неизвестная команда");
        }
    }
    for (const TCommandField& field : kCommands) {
        std::string& text = Table.*field.Field;
        if (std::string error = ReadText(*it, "commands.", field.Key, field.Required, text); !error.empty()) {
            return error;
        }
        // Placeholders are checked only for commands that were given; absent optional ones stay
        // empty.
        if (!text.empty()) {
            if (std::string error = CheckPlaceholders(std::string("commands.") + field.Key, text, field.Placeholders);
                !error.empty()) {
                return error;
            }
        }
    }
    // At least one command that puts out a value must exist; the message is attached to
    // set_voltage.
    if (Table.SetVoltage.empty() && Table.SetCurrent.empty()) {
        return FieldError("commands.set_voltage", "нужна хотя бы одна из команд set_voltage и set_current");
    }
    return {};
}

std::string ReadBit(const json& Object, const char* Key, int& Bit) {
    const auto it = Object.find(Key);
    if (it == Object.end()) {
        return {};
    }
    // Reading as long long first rejects values beyond int range instead of letting them wrap;
    // only 0 to 31 is accepted, and an absent key keeps -1.
    if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > 31) {
        return FieldError(std::string("status.") + Key, "должно быть номером бита от 0 до 31");
    }
    Bit = it->get<int>();
    return {};
}

std::string ReadStatus(const json& Root, TCommandTable& Table) {
    const auto it = Root.find("status");
    // Without a status object the table keeps an empty status query and every bit at -1.
    if (it == Root.end()) {
        return {};
    }
    if (!it->is_object()) {
        return FieldError("status", "должно быть объектом");
    }
    std::string error = ReadUnknownKeys(*it, "status.", {"query", "operate_bit", "settled_bit", "high_voltage_bit"});
    if (error.empty()) {
        error = ReadText(*it, "status.", "query", true, Table.Status);
    }
    // Each bit reader runs only while no earlier error was found, so the first error wins.
    for (const auto& [key, bit] : {std::pair{"operate_bit", &Table.OperateBit}, std::pair{"settled_bit", &Table.SettledBit},
                                   std::pair{"high_voltage_bit", &Table.HighVoltageBit}}) {
        if (error.empty()) {
            error = ReadBit(*it, key, *bit);
        }
    }
    return error;
}

std::string ReadSettled(const json& Root, TCommandTable& Table) {
    const auto it = Root.find("settled");
    // Exactly one way to detect settling is accepted: the settled bit from status, or a settled
    // object with query and answer; neither and both are errors.
    const bool byBit = Table.SettledBit >= 0;
    if (it == Root.end()) {
        return byBit ? std::string()
                     : FieldError("settled", "задайте status.settled_bit или settled с полями query и answer");
    }
    if (byBit) {
        return FieldError("settled", "задано вместе с status.settled_bit: оставьте одно из двух");
    }
    if (!it->is_object()) {
        return FieldError("settled", "должно быть объектом с полями query и answer");
    }
    std::string error = ReadUnknownKeys(*it, "settled.", {"query", "answer"});
    if (error.empty()) {
        error = ReadText(*it, "settled.", "query", true, Table.SettledQuery);
    }
    if (error.empty()) {
        error = ReadText(*it, "settled.", "answer", true, Table.SettledAnswer);
    }
    return error;
}

std::string ReadHeader(const json& Root, TCommandTable& Table) {
    std::string error = ReadText(Root, "", "name", true, Table.Name);
    if (error.empty()) {
        error = ReadText(Root, "", "identity", true, Table.IdentityPattern);
    }
    if (error.empty()) {
        try {
            // The pattern is compiled only to prove that it is valid; the compiled object is then
            // dropped.
            const std::regex check(Table.IdentityPattern, std::regex::ECMAScript);
        } catch (const std::regex_error&) {
            error = FieldError("identity", "не является регулярным выражением");
        }
    }
    if (const auto it = Root.find("reset_timeout_ms"); error.empty() && it != Root.end()) {
        // Range 100 ms to 600000 ms; an absent key keeps the table's default of 10000.
        if (!it->is_number_integer() || it->get<long long>() < 100 || it->get<long long>() > 600000) {
            error = FieldError("reset_timeout_ms", "должно быть целым числом миллисекунд от 100 до 600000");
        } else {
            Table.ResetTimeoutMs = it->get<int>();
        }
    }
    return error;
}

}  // namespace

TProfileResult ParseProfile(std::string_view Json) {
    // Parsing with exceptions off: invalid JSON yields a discarded value instead of throwing.
    const json root = json::parse(Json, nullptr, false);
    if (root.is_discarded()) {
        return Failed("Файл профиля калибратора не является документом JSON");
    }
    if (!root.is_object()) {
        return Failed("Профиль калибратора должен быть объектом JSON");
    }
    TCommandTable table;
    std::string error =
        ReadUnknownKeys(root, "", {"name", "identity", "commands", "status", "settled", "reset_timeout_ms"});
    // Runs each reader on the same table in this order; once one fails, the remaining ones are
    // skipped.
    for (const auto step : {&ReadHeader, &ReadCommands, &ReadStatus, &ReadSettled}) {
        if (error.empty()) {
            error = step(root, table);
        }
    }
    // Without either, nothing tells the tool that STBY has taken.
    if (error.empty() && table.Complete.empty() && table.OperateBit < 0) {
        error = FieldError("commands.complete", "нужна команда complete или status.operate_bit: без них нельзя "
                                                "убедиться, что выход калибратора выключен");
    }
    return error.empty() ? TProfileResult{std::move(table), {}} : Failed(std::move(error));
}

TProfileResult LoadProfile(const std::string& Path) {
    std::ifstream file(Path, std::ios::binary);
    if (!file) {
        return Failed("Не удалось открыть профиль калибратора " + Path);
    }
    // Reads the whole file in binary so the JSON parser sees the bytes unchanged.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    TProfileResult result = ParseProfile(text);
    if (!result.Error.empty()) {
        result.Error = Path + ": " + result.Error;
    }
    return result;
}

}  // namespace tavrel::calibrator
