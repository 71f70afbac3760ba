// One row of an argument-list table: a command's JSON text and either the words it becomes or
// the message that refuses it (the reader's or the arm's).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/plugin_cmd.h"
#include "plugin/plugin_run.h"

namespace tovik::testing {

struct ArmCase {
    std::string json;
    std::vector<std::string> args;  // the words, when the command passes
    std::string message;            // the refusal, else empty
};

// Reads the command and checks its words, or its refusal when a message is expected.
inline void expect_words_or_message(const std::string& json, std::string_view marketplace_url,
                                    const std::vector<std::string>& words, const std::string& message) {
    SCOPED_TRACE(json);
    const auto cmd = read_plugin_cmd_text(json);
    const auto args = cmd ? plugin_cmd_args(*cmd, marketplace_url) : std::unexpected(cmd.error());
    if (message.empty()) {
        EXPECT_TRUE(args.has_value()) << args.error();
        if (args) {
            EXPECT_EQ(*args, words);
        }
    } else {
        EXPECT_FALSE(args.has_value()) << ::testing::PrintToString(*args);
        if (!args) {
            EXPECT_EQ(args.error(), message);
        }
    }
}

inline void expect_words_or_message(const ArmCase& c, std::string_view marketplace_url = "") {
    expect_words_or_message(c.json, marketplace_url, c.args, c.message);
}

}  // namespace tovik::testing
