/*
 * Checks the crypto helpers against fixed expected outputs, printed through hex_lower so a failing
 * digest is readable. It covers SHA-256 of three inputs and HMAC-SHA-256 with short, long and
 * empty keys. It also covers an equality check that must respect the full length in either
 * argument order, and random_bytes for its size and for two draws differing.
 */
#include "common/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik {
namespace {

TEST(Crypto, Sha256KnownVectors) {
    EXPECT_EQ(hex_lower(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex_lower(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex_lower(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// One HMAC vector: the raw key and message bytes, and the expected digest as lowercase hex.
struct HmacCase {
    std::string key;
    std::string data;
    std::string hex;
};

TEST(Crypto, HmacSha256KnownVectors) {
    const std::vector<HmacCase> cases = {
        // RFC 4231 test cases 1, 2 and 6 (key longer than the block).
        {std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    for (const auto& c : cases) {
        // Streaming c.data names the failing vector, since keys such as the 131 repeated bytes
        // print poorly.
        EXPECT_EQ(hex_lower(hmac_sha256(c.key, c.data)), c.hex) << c.data;
    }
}

TEST(Crypto, ConstantTimeEqual) {
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"", "", true},
        {"abc", "abc", true},
        {"abc", "abd", false},
        {"abc", "ab", false},
        {"", "a", false},
        {std::string("a\0b", 3), std::string("a\0c", 3), false},  // past a NUL
        {std::string("a\0b", 3), "a", false},
    };
    // Each pair is compared both ways, so a length mismatch must be caught whichever side is
    // shorter; the NUL cases show the comparison runs over the full length, not to the first NUL.
    for (const auto& [a, b, equal] : cases) {
        EXPECT_EQ(constant_time_equal(a, b), equal)
            << testing::PrintToString(a) << " vs " << testing::PrintToString(b);
        EXPECT_EQ(constant_time_equal(b, a), equal);
    }
    // Raw 32-byte digests are compared as well as short text.
    EXPECT_TRUE(constant_time_equal(sha256("x"), sha256("x")));
    EXPECT_FALSE(constant_time_equal(sha256("x"), sha256("y")));
}

TEST(Crypto, RandomBytes) {
    // A request for zero bytes still succeeds and yields an empty string.
    EXPECT_EQ(random_bytes(0).value(), "");
    const auto a = random_bytes(32);
    const auto b = random_bytes(32);
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(a->size(), 32u);
    // Two 32-byte draws matching, or one draw of all zero bytes, is taken as a broken source; a
    // working one makes either vanishingly unlikely.
    EXPECT_NE(*a, *b);
    EXPECT_NE(*a, std::string(32, '\0'));
}

TEST(Crypto, HexLower) {
    // 0x00, 0x0a, 0x7f, 0x80 and 0xff cover the low, sign-boundary and top values; each byte gives
    // two lowercase digits, and leading zeros are kept.
    EXPECT_EQ(hex_lower(std::string_view("\x00\x0a\x7f\x80\xff", 5)), "000a7f80ff");
    EXPECT_EQ(hex_lower(std::string_view()), "");
}

}  // namespace
}  // namespace tovik
