/*
 * Checks the base64 codec both ways. Each known pair must encode to exactly the padded text and
 * decode back to the same bytes, including a NUL byte and the '+' and '/' characters. The decoder
 * must refuse any text that is not canonical padded standard-alphabet base64.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik {
namespace {

TEST(Base64, RoundTripsKnownVectors) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string(1, '\0'), "AA=="},
        {"\xFB\xFF\xBF", "+/+/"},
        {"\xFF\xFE\xFD\xFC", "//79/A=="},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(base64_encode(bytes), text);
        const auto decoded = base64_decode(text);
        // ASSERT rather than EXPECT, because the next line dereferences the result; the streamed
        // error() is only evaluated when the check fails.
        ASSERT_TRUE(decoded.has_value()) << text << ": " << decoded.error().message;
        EXPECT_EQ(*decoded, bytes) << text;
    }
}

TEST(Base64, DecodeIsStrict) {
    const std::vector<std::string> refused = {
        "Zg",  // padding missing
        "Zg=",      "Zm9vY",
        "Zh==",  // unused bits set
        "Zm9=",
        "Zg==Zg==",  // '=' before the end
        "Zm=v",     "=Zm9",     "Z===",
        "====",     "Zm9v====", "Zm9v\n",
        " Zm9",     "Zm 9",     "Zm9v\r\n",
        "Zm9-",  // URL-safe alphabet
        "Zm9_",     "Zm9\xC3",  std::string("Zm9\0", 4),
    };
    for (const auto& text : refused) {
        // PrintToString escapes the NUL, control and non-ASCII bytes, so a failing case stays
        // readable.
        EXPECT_FALSE(base64_decode(text).has_value()) << testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace tovik
