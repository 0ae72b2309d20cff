#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Checks of the texts a lab record carries, shared by the lab's settings, its standards and the export.
namespace tavrel::verify {

// Characters (code points) of UTF-8 text; empty when the text is not UTF-8 or holds a character XML 1.0
// does not allow (control characters other than tab and line breaks).
std::optional<std::size_t> XmlCharCount(std::string_view utf8);

// Appends the message unless it is empty (a check that found nothing).
void Collect(std::vector<std::string>& problems, std::string message);

// Without leading and trailing spaces, tabs and line breaks.
std::string Trimmed(std::string_view text);

// Empty when `value` has from 1 to `max` characters allowed in XML; else the Russian message naming the field
// by `label` ("Поле «…»: не заполнено.").
std::string CheckText(const std::string& label, std::string_view value, std::size_t max);

// Whether the message (made by CheckText and its kin) says only that the field is empty.
bool IsMissing(std::string_view problem);
// The field a "Поле «…»: …" message names; empty for a message of another form.
std::string NamedField(std::string_view problem);

// The lab's sign cipher: one to three capital letters А..Я (the export's pattern, which leaves out Ё).
bool IsSignCipher(std::string_view utf8);
// Empty when it is one; else the Russian message.
std::string CheckSignCipher(const std::string& value);
// A year of four digits, the first not 0.
bool IsYear(std::string_view text);
// The sticker number: exactly eleven digits.
bool IsStickerNumber(std::string_view text);

}  // namespace tavrel::verify
