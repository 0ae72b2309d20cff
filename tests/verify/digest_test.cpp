/*
 * Checks Base64 and Sha256Hex against fixed input/output pairs. Each pair runs as its own
 * parameterized case, so a failure names the vector that broke. Both suites share the Vector pair
 * of input bytes and the exact text the function must return.
 */
#include "verify/digest.h"

#include <string>

#include <gtest/gtest.h>

namespace tavrel::verify {
namespace {

struct Vector {
    // A std::string rather than a char pointer, so an input can hold zero bytes, as the last
    // Base64 vector does.
    std::string input;
    const char* output;
};

class Base64Vectors : public testing::TestWithParam<Vector> {};
TEST_P(Base64Vectors, MatchRfc4648) {
    EXPECT_EQ(Base64(GetParam().input), GetParam().output);
}
// Padding follows the input length mod 3. "f" (1 byte) gives two characters plus "==", "fo" gives
// three plus "=", and "foo" gives four with none. The Cyrillic word checks that multi-byte UTF-8
// is encoded as plain bytes. The three-byte vector starts with a zero byte, which a C-string path
// would cut off.
INSTANTIATE_TEST_SUITE_P(Rfc4648, Base64Vectors,
                         testing::Values(Vector{"", ""}, Vector{"f", "Zg=="}, Vector{"fo", "Zm8="},
                                         Vector{"foo", "Zm9v"}, Vector{"foob", "Zm9vYg=="}, Vector{"fooba", "Zm9vYmE="},
                                         Vector{"foobar", "Zm9vYmFy"}, Vector{"Таврель", "0KLQsNCy0YDQtdC70Yw="},
                                         Vector{std::string("\0\xff\xfe", 3), "AP/+"}));

// A 55-byte input is the longest that fits one 64-byte block with the 0x80 marker and the 8-byte
// length (55+1+8=64). At 56 bytes a second block is needed, and 119 is the same limit for two
// blocks (64+55).
class Sha256Vectors : public testing::TestWithParam<Vector> {};
TEST_P(Sha256Vectors, MatchTheStandardAndSha256sum) {
    EXPECT_EQ(Sha256Hex(GetParam().input), GetParam().output);
}
// FIPS 180-4 examples, and lengths around the padding's block boundary (55, 56, 64, 119 bytes; digests from
// coreutils' sha256sum).
INSTANTIATE_TEST_SUITE_P(
    Fips180, Sha256Vectors,
    testing::Values(Vector{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                    Vector{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                    Vector{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                           "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
                    Vector{std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
                    Vector{std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
                    Vector{std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
                    Vector{std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
                    Vector{std::string(1000000, 'a'),
                           "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
                    Vector{"Таврель", "e740f977297ec01f24bb2eca440b7551acea20429fecb588da008b4267f459d8"}));

}  // namespace
}  // namespace tavrel::verify
