// Refusals that quote what the caller sent: whole when it is short, only its first 200
// characters and "…" when it is long, so a huge argument never comes back as a huge message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge/relays.h"
#include "common/json.h"
#include "common/utf8.h"
#include "core/command_args.h"
#include "core/plugin_cmd.h"
#include "support/test_support.h"

namespace tovik {
namespace {

const std::string kEllipsis = "\xE2\x80\xA6";

struct EchoRefusal {
    const char* name;
    // Written before the echoed filler, so the cut lands inside the filler (an input such as a
    // route must start with its fixed part to reach the refusal at all).
    std::string lead;
    // The refusal for an input; empty when the input was not refused.
    std::function<std::string(const std::string&)> refuse;
};

template <typename T>
std::string refusal_of(const std::expected<T, std::string>& result) {
    return result ? std::string() : result.error();
}

std::vector<EchoRefusal> echo_refusals(AppState& state) {
    const ArgDef flag_arg{"on", ArgKind::flag};
    return {
        {"webhooks_route_path", "/plus/hooks/",
         [&](const std::string& in) { return refusal_of(hooks_call(state, "GET", in, std::nullopt)); }},
        {"webhooks_route_method", "",
         [&](const std::string& in) {
             return refusal_of(hooks_call(state, in, "/plus/hooks", std::nullopt));
         }},
        {"approval_op", "",
         [&](const std::string& in) { return refusal_of(approval_call(state, in, std::nullopt)); }},
        {"command_argument_of_the_wrong_type", "",
         [=](const std::string& in) {
             return refusal_of(
                 read_command_args("autostart", {&flag_arg, 1}, to_json_text(Json{{"on", in}})));
         }},
        {"plugin_command_unknown_variant", "",
         [](const std::string& in) {
             return refusal_of(read_plugin_cmd(Json{{"cmd", in}}));
         }},
        {"plugin_command_field_of_the_wrong_type", "",
         [](const std::string& in) {
             return refusal_of(read_plugin_cmd(Json{{"cmd", "accountLink"}, {"open", in}}));
         }},
        // An unterminated string: the reader's message quotes the token from its opening quote on.
        {"plugin_command_text_not_json", "\"",
         [](const std::string& in) { return refusal_of(read_plugin_cmd_text("{\"cmd\": " + in)); }},
        {"json_duplicate_key", "",
         [](const std::string& in) {
             const std::string text = to_json_text(Json(in));
             auto read = parse_json("{" + text + ":1," + text + ":2}", {.refuse_duplicate_keys = true});
             return read ? std::string() : read.error().message;
         }},
    };
}

TEST(EchoRefusals, LongInputIsCutShortInputIsWhole) {
    const auto state = testing::make_test_state();
    // Ten megabytes of a two-byte character: a cut that split one would leave invalid text.
    std::string filler;
    filler.reserve(10'000'000);
    while (filler.size() < 10'000'000) filler += "\xC3\xA9";

    for (const auto& c : echo_refusals(*state)) {
        SCOPED_TRACE(c.name);
        const std::string short_input = c.lead + "\xC3\xA9z";
        const std::string short_refusal = c.refuse(short_input);
        ASSERT_FALSE(short_refusal.empty());
        EXPECT_THAT(short_refusal, ::testing::HasSubstr(short_input));
        EXPECT_THAT(short_refusal, ::testing::Not(::testing::HasSubstr(kEllipsis)));

        const std::string long_input = c.lead + filler;
        const std::string long_refusal = c.refuse(long_input);
        ASSERT_FALSE(long_refusal.empty());
        // Some refusals carry a long fixed text (the list of plugin commands); the echo adds
        // at most a few hundred bytes to it.
        EXPECT_LT(long_refusal.size(), short_refusal.size() + 1024u);
        EXPECT_TRUE(is_valid_utf8(long_refusal));
        EXPECT_THAT(long_refusal, ::testing::HasSubstr(truncate_chars(long_input, 200) + kEllipsis));
        EXPECT_THAT(long_refusal, ::testing::Not(::testing::HasSubstr(truncate_chars(long_input, 201))));
    }
}

// The texts fixed for short input stay as they were.
TEST(EchoRefusals, ShortInputKeepsTheFixedTexts) {
    const auto state = testing::make_test_state();
    EXPECT_EQ(hooks_call(*state, "DELETE", "/plus/hooks", std::nullopt).error(),
              "not a webhooks route: DELETE /plus/hooks");
    EXPECT_EQ(approval_call(*state, "Status", std::nullopt).error(), "not an approval call: Status");
    EXPECT_EQ(describe_json_value(Json("a\"b")), "string \"a\\\"b\"");
    EXPECT_EQ(describe_json_value(Json(std::string(201, 'x'))),
              "string \"" + std::string(200, 'x') + kEllipsis + "\"");
}

}  // namespace
}  // namespace tovik
