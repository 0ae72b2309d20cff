#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Encodings of files the lab record refers to: the protocol embedded in the export and its fingerprint.
namespace tavrel::verify {

// Base64 of RFC 4648 (the standard alphabet, padded with '=', no line breaks).
std::string Base64(std::string_view bytes);

// SHA-256 of FIPS 180-4.
std::array<std::uint8_t, 32> Sha256(std::string_view bytes);
// The same as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace tavrel::verify
