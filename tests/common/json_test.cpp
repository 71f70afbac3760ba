/*
 * Exercises the JSON layer built on the nlohmann library. parse_json reads text with a nesting
 * limit of 128, optional refusal of duplicate keys and strict UTF-8, and its errors carry a kind,
 * a message and, for duplicates, the key. The writers (to_json_text, append_json_string,
 * json_string_object and JsonObjectHead) must produce the same compact text as the library's dump.
 * is_json_text is a quick validity check compared with nlohmann::json::accept on fixed, exhaustive
 * and pseudo-random inputs. JsonText holds written text, starts as null, and a failed write leaves
 * its old text whole.
 */
#include "common/json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovik {
namespace {

// A single number inside depth arrays; depth 2 gives [[1]].
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + "1" + std::string(depth, ']');
}

// depth objects each keyed k, with null innermost; depth 2 gives {"k":{"k":null}}.
std::string nested_objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"k\":";
    text += "null";
    text += std::string(depth, '}');
    return text;
}

TEST(JsonRead, DepthLimitIs128) {
    for (auto make : {nested_arrays, nested_objects}) {
        // Exactly 128 levels pass, and 129 fail with too_deep rather than a syntax error, for both
        // container kinds.
        EXPECT_TRUE(parse_json(make(128)).has_value());
        const auto deep = parse_json(make(129));
        ASSERT_FALSE(deep.has_value());
        EXPECT_EQ(deep.error().kind, JsonErrorKind::too_deep);
    }
    // Mixed containers count alike.
    std::string mixed;
    // The text is never closed, so reporting too_deep rather than syntax shows the limit trips as
    // the 129th container opens, before the missing closers are seen.
    for (int i = 0; i < 129; ++i) mixed += i % 2 ? "{\"a\":" : "[";
    const auto mixed_value = parse_json(mixed);
    ASSERT_FALSE(mixed_value.has_value());
    EXPECT_EQ(mixed_value.error().kind, JsonErrorKind::too_deep);
}

struct DuplicateCase {
    std::string text;
    std::string duplicate;  // key refused when asked; empty when the text has none
    std::string merged;     // the value read when duplicates are allowed
};

// Without the option the last value wins, but the key keeps the place of its first appearance: in
// the second case a stays ahead of b and holds 3.
TEST(JsonRead, DuplicateKeys) {
    const std::vector<DuplicateCase> cases = {
        {R"({"a":1,"a":2})", "a", R"({"a":2})"},
        {R"({"a":1,"b":2,"a":3})", "a", R"({"a":3,"b":2})"},
        {R"({"a":[1,2],"b":0,"a":{"c":1}})", "a", R"({"a":{"c":1},"b":0})"},
        {R"({"x":{"b":1,"b":2}})", "b", R"({"x":{"b":2}})"},
        {R"([{"a":1},{"a":2}])", "", R"([{"a":1},{"a":2}])"},
        {R"({"a":{"a":1}})", "", R"({"a":{"a":1}})"},
        {R"({"\u0061":1,"a":2})", "a", R"({"a":2})"},  // equal after unescaping
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto merged = parse_json(c.text);
        ASSERT_TRUE(merged.has_value()) << merged.error().message;
        EXPECT_EQ(to_json_text(*merged), c.merged);

        const auto strict = parse_json(c.text, {.refuse_duplicate_keys = true});
        if (c.duplicate.empty()) {
            ASSERT_TRUE(strict.has_value());
            // Where no key repeats within one object, strict and lenient reads agree; equal keys
            // in sibling or nested objects are not duplicates.
            EXPECT_EQ(*strict, *merged);
        } else {
            ASSERT_FALSE(strict.has_value());
            EXPECT_EQ(strict.error().kind, JsonErrorKind::duplicate_key);
            EXPECT_EQ(strict.error().key, c.duplicate);
            // The message format is fixed, for example duplicate field `a`.
            EXPECT_EQ(strict.error().message, "duplicate field `" + c.duplicate + "`");
        }
    }
}

TEST(JsonRead, ManyKeysKeepOrderAndIndex) {
    std::string text = "{";
    // Keys k999 down to k0, then k500 again. The size stays 1000, the first key is k999 (insertion
    // order, not sorted), and k500 takes the later -1.
    for (int i = 999; i >= 0; --i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k500\":-1}";
    const auto value = parse_json(text);
    ASSERT_TRUE(value.has_value());
    ASSERT_EQ(value->size(), 1000u);
    EXPECT_EQ(value->begin().key(), "k999");
    EXPECT_EQ((*value)["k500"], -1);
    EXPECT_EQ((*value)["k0"], 0);
    const auto strict = parse_json(text, {.refuse_duplicate_keys = true});
    ASSERT_FALSE(strict.has_value());
    // The strict read names k500, the only key repeated among the thousand.
    EXPECT_EQ(strict.error().key, "k500");
}

TEST(JsonRead, KeepsOrderAndNumberKinds) {
    const std::string text = R"({"z":1,"a":1.0,"m":[-1,1e2,18446744073709551615,0.5,-0],"":"x"})";
    const auto value = parse_json(text);
    ASSERT_TRUE(value.has_value());
    // 1.0 stays a float and prints as 1.0; 1e2 prints as 100.0; the largest 64-bit unsigned value
    // keeps every digit; -0 prints as 0; and an empty key is allowed.
    EXPECT_EQ(to_json_text(*value), R"({"z":1,"a":1.0,"m":[-1,100.0,18446744073709551615,0.5,0],"":"x"})");
    EXPECT_TRUE((*value)["z"].is_number_integer());
    EXPECT_TRUE((*value)["a"].is_number_float());
    EXPECT_NE((*value)["z"].type(), (*value)["a"].type());
}

TEST(JsonRead, RefusesMalformedText) {
    // Every entry must fail with kind syntax and a message: nothing at all, trailing text,
    // trailing commas, comments, leading zeros, an out-of-range exponent, single quotes, raw
    // control bytes, bad UTF-8 and lone or reversed surrogate escapes.
    const std::vector<std::string> cases = {
        "",
        "   ",
        "{} x",
        "{}{}",
        "[1,]",
        "{\"a\":1,}",
        "/* c */ 1",
        "NaN",
        "01",
        "1e400",
        "'a'",
        "\"a\nb\"",  // raw control character
        "\"\xFF\"",
        "\"\xC0\xAF\"",      // overlong
        "\"\xED\xA0\x80\"",  // encoded surrogate
        "{\"\xE2\x82\":1}",  // truncated, in a key
        "\"\\uD800\"",       // unpaired escape
        "\"\\uDC00\\uD800\"",
    };
    for (const auto& text : cases) {
        const auto value = parse_json(text);
        ASSERT_FALSE(value.has_value()) << testing::PrintToString(text);
        EXPECT_EQ(value.error().kind, JsonErrorKind::syntax);
        EXPECT_FALSE(value.error().message.empty());
    }
}

TEST(JsonRead, AcceptsScalarsAndSurroundingWhiteSpace) {
    EXPECT_EQ(parse_json(" \n\t{}\r\n").value(), Json::object());
    // A surrogate-pair escape becomes one four-byte UTF-8 sequence, while a raw two-byte sequence
    // passes through unchanged.
    EXPECT_EQ(parse_json("\"\\uD83D\\uDE00\"").value(), "\xF0\x9F\x98\x80");
    EXPECT_EQ(parse_json("null").value(), nullptr);
    EXPECT_EQ(parse_json("\"\xC3\xA9\"").value(), "\xC3\xA9");
}

TEST(JsonWrite, CompactAndReplacesInvalidUtf8) {
    Json v = Json::object();
    v["b"] =
        "a\xFF"
        "b";
    v["a"] = Json::array({1, 2.5, true, nullptr});
    std::string text;
    // An invalid byte does not throw; it is written as the three-byte replacement sequence, and
    // the keys keep insertion order, b before a.
    ASSERT_NO_THROW(text = to_json_text(v));
    EXPECT_EQ(text,
              "{\"b\":\"a\xEF\xBF\xBD"
              "b\",\"a\":[1,2.5,true,null]}");
}

}  // namespace
}  // namespace tovik

namespace tovik {
namespace {

TEST(AppendJsonString, WritesWhatTheReaderReadsBack) {
    // Empty text, quote and backslash, an embedded NUL, control bytes, multi-byte UTF-8, and DEL
    // followed by a two-byte sequence. Each is written inside an array, so the result must parse
    // back to the same string.
    const std::string cases[] = {"",
                                 "plain",
                                 "quote \" and back\\slash",
                                 std::string("nul\0x", 5),
                                 "\x01\x1f\t\n\r\b\f",
                                 "caf\u00e9 \u2026 \U0001F600",
                                 "\x7f\xC2\x85"};
    for (const auto& text : cases) {
        std::string out = "[";
        append_json_string(out, text);
        out += "]";
        auto back = parse_json(out);
        ASSERT_TRUE(back.has_value()) << out;
        EXPECT_EQ((*back)[0].get<std::string>(), text) << out;
        EXPECT_EQ(out, Json::array({text}).dump()) << out;  // the same text the library writes
    }
}

// The writer and the checker test eight bytes at a time: put each kind of byte at every place
// of strings of many lengths, so that it falls in a whole word, in the last few bytes and on
// every boundary between them.
TEST(AppendJsonString, EveryByteKindAtEveryPlace) {
    // Quote and backslash need escapes, NUL, 0x1f and newline are control bytes, space and DEL
    // pass raw, and two multi-byte kinds check that UTF-8 is copied whole.
    const std::string kinds[] = {"\"",     "\\",    std::string(1, '\0'), "\x1f", "\n", " ", "\x7f",
                                 "\u00e9", "\u20ac"};
    for (std::size_t length = 1; length <= 20; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const std::string& kind : kinds) {
                // For example, length 3, at 1 and kind quote give a"b; multi-byte kinds make the
                // text longer than length, shifting the word boundaries further.
                const std::string text = std::string(at, 'a') + kind + std::string(length - at - 1, 'b');
                std::string out;
                append_json_string(out, text);
                // ASSERT stops at the first mismatch, so one wrong position does not flood the
                // output across the thousands of combinations.
                ASSERT_EQ(out, Json(text).dump()) << length << " " << at;
                ASSERT_TRUE(is_json_text(out)) << out;
            }
        }
    }
}

TEST(JsonStringObject, WritesTheMembersOrRefusesInvalidText) {
    // Each case adds one key and value after a fixed job member; written says whether
    // json_string_object must accept them.
    const struct {
        std::string key;
        std::string value;
        bool written;
    } cases[] = {
        {"line", "progress line 12 of the bench", true},
        {"id", "", true},
        {"", "x", true},
        {"quote\"", "back\\slash\ttab and a longer tail", true},
        {"line", "caf\u00e9 \u2026 \U0001F600", true},
        {"line", std::string("nul\0in the middle", 18), true},
        {"line", "ends badly \xC3", false},
        {"k\xFF", "v", false},
    };
    for (const auto& c : cases) {
        const auto text = json_string_object({{"job", "id-1"}, {c.key, c.value}});
        ASSERT_EQ(text.has_value(), c.written) << c.value;
        if (!text) continue;
        Json expected = Json::object();
        expected["job"] = "id-1";
        expected[c.key] = c.value;
        EXPECT_EQ(text->text(), expected.dump()) << c.value;
        EXPECT_TRUE(is_json_text(text->text()));
    }
    // An empty member list writes {}.
    EXPECT_EQ(json_string_object({})->text(), "{}");
}

TEST(JsonStringObject, WritingOverAnOldTextReplacesItAllOrNothing) {
    JsonText text;
    // A fresh JsonText holds null.
    EXPECT_EQ(text.text(), "null");
    ASSERT_TRUE(write_json_string_object(text, {{"line", std::string(100, 'x')}}));
    ASSERT_TRUE(write_json_string_object(text, {{"a", "b"}}));
    EXPECT_EQ(text.text(), R"({"a":"b"})");  // nothing left of the longer text
    // A refused write returns false and leaves the previous text, not a partial or empty one.
    EXPECT_FALSE(write_json_string_object(text, {{"a", "\xFF"}}));
    EXPECT_EQ(text.text(), R"({"a":"b"})");
}

}  // namespace
}  // namespace tovik

namespace tovik {
namespace {

TEST(IsJsonText, AgreesWithTheFullReader) {
    const std::string cases[] = {
        "null", " true ", "false", "0", "-0", "1.5e-3", "-12E+2", "\"\"", "\"a\\u00e9\\ud83d\\ude00\"", "[]",
        "{}", R"({"a":[1,{"b":null}],"c":"d"})", "[1,2 , 3]", "\t{\n}\r\n",
        // refused
        "", " ", "01", "1.", ".5", "-", "+1", "1e", "tru", "nul", "[1,]", "{\"a\":}", "{\"a\" 1}", "{a:1}",
        "[1]x", "\"\\x\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"tab\there\"", "\"\xff\"",
        "\"\xc3\"", "'a'", "[", "]", "{\"a\":1,}", "NaN", "Infinity", "/**/1", std::string("\"a\0b\"", 5)};
    for (const auto& text : cases) {
        // Accepted and refused inputs alike must get the library's answer.
        EXPECT_EQ(is_json_text(text), nlohmann::json::accept(text)) << text;
    }
    EXPECT_FALSE(is_json_text(std::string("1\0", 2)));  // a NUL is not the end of the text
}

TEST(IsJsonText, StringContentIsCheckedAtEveryPlace) {
    // Escapes, a raw tab and NUL (refused inside strings), a complete two-byte sequence, a
    // truncated one, a bad lead byte, an encoded surrogate and DEL (allowed raw).
    const std::string kinds[] = {"\"",       "\\",   "\\n",  "\\u00e9",      "\t",  std::string(1, '\0'),
                                 "\xC3\xA9", "\xC3", "\xFF", "\xED\xA0\x80", "\x7f"};
    for (std::size_t length = 1; length <= 20; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (const std::string& kind : kinds) {
                const std::string text =
                    "[\"" + std::string(at, 'a') + kind + std::string(length - at - 1, 'b') + "\"]";
                ASSERT_EQ(is_json_text(text), nlohmann::json::accept(text)) << testing::PrintToString(text);
            }
        }
    }
}

TEST(IsJsonText, RefusesNestingBeyondTheLimit) {
    // 128 nested arrays pass and 129 fail, the same limit parse_json uses.
    EXPECT_TRUE(is_json_text(std::string(128, '[') + std::string(128, ']')));
    EXPECT_FALSE(is_json_text(std::string(129, '[') + std::string(129, ']')));
    EXPECT_FALSE(is_json_text(std::string(100000, '[')));  // no stack exhaustion
}

TEST(IsJsonText, AgreesWithTheFullReaderOnRandomText) {
    // Short strings over JSON's own alphabet find the grammar's corners quickly. No exponents:
    // the library refuses numbers beyond a double's range, which are still JSON.
    const std::string alphabet = "{}[]\",:0123456789.-+trufalsn \\u\xc3\xa9\x01";
    // A fixed seed for this linear congruential generator makes every run check the same 200000
    // strings, so a failure reproduces.
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        // Each string has 0 to 11 characters; the index uses bits above the lowest eight, since an
        // LCG's low bits repeat with a short period.
        for (std::uint32_t n = next() % 12; n > 0; --n) text += alphabet[(next() >> 8) % alphabet.size()];
        ASSERT_EQ(is_json_text(text), nlohmann::json::accept(text)) << text;
    }
}

}  // namespace
}  // namespace tovik

namespace tovik {
namespace {

TEST(ParseJson, ANulByteIsNotTheEndOfTheText) {
    // A NUL after a complete value, a NUL after {} followed by more text, and a lone NUL must all
    // be syntax errors that name the NUL byte.
    for (const std::string& text :
         {std::string("9\0", 2), std::string("{}\0garbage", 10), std::string("\0", 1)}) {
        auto value = parse_json(text);
        ASSERT_FALSE(value.has_value()) << text.size();
        EXPECT_EQ(value.error().kind, JsonErrorKind::syntax);
        EXPECT_THAT(value.error().message, ::testing::HasSubstr("NUL byte"));
    }
}

TEST(JsonObjectHead, WritesWhatTheGeneralWriterWrites) {
    // make checks and keeps the fixed members (here a job value with quotes to escape) and the
    // name of the final key. Each write supplies only that key's value and must equal
    // json_string_object given all the members.
    const auto head = JsonObjectHead::make({{"job", "id \"1\""}}, "line");
    ASSERT_TRUE(head.has_value());
    JsonText text;
    for (const std::string value : {"plain", "", "quote\" and \\", "caf\u00e9", "tab\there"}) {
        ASSERT_TRUE(head->write(text, value)) << value;
        EXPECT_EQ(text.text(), json_string_object({{"job", "id \"1\""}, {"line", value}})->text());
    }
    // write_plain is called without a result to check, and writes the value as given.
    head->write_plain(text, "ab");
    EXPECT_EQ(text.text(), R"({"job":"id \"1\"","line":"ab"})");
    // A bad value leaves the last text whole.
    EXPECT_FALSE(head->write(text, "bad \xC3"));
    EXPECT_EQ(text.text(), R"({"job":"id \"1\"","line":"ab"})");

    const auto bare = JsonObjectHead::make({}, "only");
    ASSERT_TRUE(bare.has_value());
    bare->write_plain(text, "x");
    EXPECT_EQ(text.text(), R"({"only":"x"})");

    // Invalid UTF-8 in a fixed value or in the final key makes make fail.
    EXPECT_FALSE(JsonObjectHead::make({{"job", "\xFF"}}, "line").has_value());
    EXPECT_FALSE(JsonObjectHead::make({{"job", "1"}}, "\xFF").has_value());
}

TEST(JsonText, SwappingIntoAQueueLeavesNullAndTakesTheSpareBuffer) {
    JsonText text = *json_string_object({{"a", "b"}});
    std::string slot(1000, 'x');
    const char* spare = slot.data();
    // swap_into exchanges buffers: the slot receives the text, and the JsonText shows null while
    // keeping the slot's old allocation, as the pointer check proves.
    text.swap_into(slot);
    EXPECT_EQ(slot, R"({"a":"b"})");
    EXPECT_EQ(text.text(), "null");
    EXPECT_EQ(text.text().data(), spare);  // the next write fills the queue's old buffer
}

// A leading byte-order mark is not JSON: the reader and the quick check both refuse it, where
// the library underneath would skip it.
TEST(ParseJson, RefusesALeadingByteOrderMark) {
    const std::string bom = "\xEF\xBB\xBF";
    // A leading mark alone, before each kind of value and before white space, is refused in both
    // read modes and by the quick check.
    for (const std::string& text : {bom + "{}", bom + "[1]", bom + "\"a\"", bom + " null", bom}) {
        SCOPED_TRACE(testing::PrintToString(text));
        const auto value = parse_json(text);
        ASSERT_FALSE(value.has_value());
        EXPECT_EQ(value.error().kind, JsonErrorKind::syntax);
        EXPECT_THAT(value.error().message, ::testing::HasSubstr("byte-order mark"));
        EXPECT_FALSE(parse_json(text, {.refuse_duplicate_keys = true}).has_value());
        EXPECT_FALSE(is_json_text(text));
    }
    // Inside a string, or after white space, the same bytes are ordinary text or a plain error.
    EXPECT_EQ(parse_json("\"" + bom + "\"").value(), bom);
    EXPECT_TRUE(is_json_text("\"" + bom + "\""));
    EXPECT_FALSE(parse_json(" " + bom + "{}").has_value());
    EXPECT_FALSE(is_json_text(" " + bom + "{}"));
}

// The messages quote what they choke on, but only its start: a huge key or token gives a short
// message; a short one is quoted whole.
TEST(ParseJson, MessagesQuoteOnlyTheStartOfLongInput) {
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string huge(10'000'000, 'k');
    // Of the quoted part at most 200 characters stay, the opening quote of a string token among them.
    const std::string kept_end = std::string(199, 'k') + ellipsis;
    // 201 k's in a row could appear only if the quote were not cut.
    const std::string too_much(201, 'k');
    struct Case {
        const char* name;
        std::string text;
        JsonReadOptions options;
        std::string short_quote;  // what a message of the short form holds
    };
    // duplicate("kk") gives {"kk":1,"kk":2}; unterminated("kk") gives ["kk with no closing quote.
    const auto duplicate = [](const std::string& key) { return "{\"" + key + "\":1,\"" + key + "\":2}"; };
    const auto unterminated = [](const std::string& content) { return "[\"" + content; };
    for (const bool long_input : {false, true}) {
        const std::string key = long_input ? huge : "kk";
        const std::vector<Case> cases = {
            {"duplicate_key", duplicate(key), {.refuse_duplicate_keys = true}, "duplicate field `kk`"},
            {"unterminated_string", unterminated(key), {}, "last read: '\"kk'"},
            {"control_byte_in_string", unterminated(key + "\x01\"]"), {}, "last read: '\"kk<U+0001>'"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (long_input ? " long" : " short"));
            const auto value = parse_json(c.text, c.options);
            ASSERT_FALSE(value.has_value());
            const std::string& message = value.error().message;
            if (!long_input) {
                EXPECT_THAT(message, ::testing::HasSubstr(c.short_quote));
                EXPECT_THAT(message, ::testing::Not(::testing::HasSubstr(ellipsis)));
                continue;
            }
            // Even with a 10-million-byte key the message stays under 1024 bytes.
            EXPECT_LT(message.size(), 1024u);
            EXPECT_THAT(message, ::testing::HasSubstr(kept_end));
            EXPECT_THAT(message, ::testing::Not(::testing::HasSubstr(too_much)));
        }
    }
    // The key itself is still given whole to the caller that asked for it.
    EXPECT_EQ(parse_json(duplicate(huge), {.refuse_duplicate_keys = true}).error().key, huge);
}

TEST(JsonLibraryMessage, CutsOnlyTheQuotedToken) {
    const std::string ellipsis = "\xE2\x80\xA6";
    // 300 x after an opening quote; the cut keeps the quote, 199 x and an ellipsis.
    const std::string token = "\"" + std::string(300, 'x');
    const std::string cut = "\"" + std::string(199, 'x') + ellipsis;
    const std::string lead = "[json.exception.parse_error.101] ";
    const std::string said =
        "parse error at line 1, column 302: syntax error while parsing value - invalid string: missing "
        "closing "
        "quote";
    struct Case {
        std::string what, expected;
    };
    // The cases cover: a long token alone; a long token with the expected suffix kept; a short
    // token left whole; and no quoted token, where only the library's prefix is removed. The last
    // case repeats the token after "; expected", and everything after the cut token is dropped.
    const std::vector<Case> cases = {
        {lead + said + "; last read: '" + token + "'", said + "; last read: '" + cut + "'"},
        {lead + said + "; last read: '" + token + "'; expected ']'",
         said + "; last read: '" + cut + "'; expected ']'"},
        {lead + said + "; last read: '\"ab'", said + "; last read: '\"ab'"},
        {lead + "syntax error while parsing value - unexpected ']'; expected end of input",
         "syntax error while parsing value - unexpected ']'; expected end of input"},
        // A token that itself holds the library's suffix text is cut all the same.
        {lead + said + "; last read: '" + token + "'; expected " + token + "'",
         said + "; last read: '" + cut + "'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.substr(0, 120));
        // Each message must come back without the bracketed library prefix and with any long
        // quoted token shortened.
        EXPECT_EQ(json_library_message(c.what), c.expected);
    }
}

}  // namespace
}  // namespace tovik
