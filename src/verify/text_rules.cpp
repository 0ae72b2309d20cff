/*
 * Validates the text of record fields: decodes UTF-8 strictly, counts characters allowed in XML,
 * and checks required text against a length limit in characters rather than bytes. Problems are
 * the messages built by detail::FieldError. IsMissing and NamedField read those messages back by
 * their shape, «Поле «name»: …» and the ending ": не заполнено.", so they depend on that wording.
 * The remaining checks cover the sign cipher, a year and a sticker number.
 */
#include "verify/text_rules.h"

#include <algorithm>
#include <cstdint>

#include "verify/json_fields.h"

namespace tavrel::verify {

namespace {

// Code points of UTF-8 text; empty on a malformed, overlong or surrogate sequence.
std::optional<std::vector<char32_t>> Decode(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        // Bytes 0xC0–0xC1 would only start overlong two-byte forms, bytes from 0xF5 up would
        // exceed 0x10FFFF, and continuation bytes cannot lead, so each of these gives -1.
        const int extra = lead < 0x80                   ? 0
                          : lead >= 0xC2 && lead < 0xE0 ? 1
                          : lead >= 0xE0 && lead < 0xF0 ? 2
                          : lead >= 0xF0 && lead < 0xF5 ? 3
                                                        : -1;
        // Fewer than `extra` bytes remain after the lead, so the sequence is cut off.
        if (extra < 0 || text.size() - i <= static_cast<std::size_t>(extra)) {
            return std::nullopt;
        }
        // Keeps the lead's payload bits: a mask of 0x1F, 0x0F or 0x07. For "Я" (D0 AF): 0xD0 &
        // 0x1F = 0x10, then (0x10 << 6) | 0x2F = 0x42F.
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                return std::nullopt;
            }
            c = (c << 6) | (next & 0x3F);
        }
        constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        // A value below the smallest code point for its length is an overlong form; for example,
        // E0 80 80 decodes to 0, which is below 0x800.
        if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return std::nullopt;
        }
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

bool IsXmlChar(char32_t c) {
    // The character ranges allowed in XML 1.0 documents.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           c >= 0x10000;
}

}  // namespace

std::optional<std::size_t> XmlCharCount(std::string_view utf8) {
    const auto chars = Decode(utf8);
    if (!chars || !std::all_of(chars->begin(), chars->end(), IsXmlChar)) {
        return std::nullopt;
    }
    return chars->size();
}

void Collect(std::vector<std::string>& problems, std::string message) {
    if (!message.empty()) {
        problems.push_back(std::move(message));
    }
}

std::string Trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n";
    const auto first = text.find_first_not_of(kSpace);
    // Text made only of spaces, tabs and line breaks trims to empty.
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

std::string CheckText(const std::string& label, std::string_view value, std::size_t max) {
    // Invalid characters are reported before emptiness; a value of only spaces counts as filled,
    // because it is not trimmed here.
    const auto count = XmlCharCount(value);
    if (!count) {
        return detail::FieldError(label, "недопустимые символы");
    }
    if (*count == 0) {
        return detail::FieldError(label, "не заполнено");
    }
    if (*count > max) {
        return detail::FieldError(label,
                                  "длиннее " + std::to_string(max) + " символов (" + std::to_string(*count) + ")");
    }
    return {};
}

bool IsMissing(std::string_view problem) {
    return problem.ends_with(": не заполнено.");
}

std::string NamedField(std::string_view problem) {
    constexpr std::string_view kHead = "Поле «";
    const auto end = problem.find("»: ");
    // Returns empty when the problem does not start with «Поле «» or has no "»: " after the name.
    if (!problem.starts_with(kHead) || end == std::string_view::npos) {
        return {};
    }
    return std::string(problem.substr(kHead.size(), end - kHead.size()));
}

bool IsSignCipher(std::string_view utf8) {
    const auto chars = Decode(utf8);
    // From one to three characters, each in U+0410–U+042F; Ё (U+0401) lies outside that range.
    return chars && !chars->empty() && chars->size() <= 3 &&
           std::all_of(chars->begin(), chars->end(), [](char32_t c) { return c >= U'А' && c <= U'Я'; });
}

std::string CheckSignCipher(const std::string& value) {
    if (IsSignCipher(value)) {
        return {};
    }
    return detail::FieldError(
        "Условный шифр знака поверки",
        value.empty() ? "не заполнено" : "от одной до трёх заглавных русских букв А–Я, а не «" + value + "»");
}

bool IsYear(std::string_view text) {
    // "2026" passes; "0999", "202" and "20a6" do not.
    return text.size() == 4 && text[0] != '0' && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool IsStickerNumber(std::string_view text) {
    // Exactly eleven ASCII digits; leading zeros are allowed.
    return text.size() == 11 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace tavrel::verify
