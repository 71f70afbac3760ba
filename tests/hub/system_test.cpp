/*
 * Checks is_ipv4_address against a table of accepted and rejected texts, and checks that
 * current_exe_path names this test binary.
 */
#include "localnet/system.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tovik {
namespace {

// Accepted: four decimal parts of at most 255, leading zeros allowed, and an optional port from 1
// to 65535. Rejected: any sign, space, newline, empty part, hostname, IPv6 form or non-ASCII
// digit.
TEST(Ipv4Address, WholeDottedAddressWithOptionalPort) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"192.168.1.20", true},    {"0.0.0.0", true},
        {"255.255.255.255", true}, {"01.002.003.004", true},
        {"10.0.0.1:80", true},     {"10.0.0.1:1", true},
        {"10.0.0.1:65535", true},  {"10.0.0.1:00080", true},
        {"256.1.1.1", false},      {"1.2.3.256", false},
        {"1.2.3", false},          {"1.2.3.4.5", false},
        {"1..2.3", false},         {"1234.1.1.1", false},
        {"1.2.3.4:0", false},      {"1.2.3.4:65536", false},
        {"1.2.3.4:123456", false}, {"1.2.3.4:", false},
        {"1.2.3.4:+80", false},    {"1.2.3.-4", false},
        {" 1.2.3.4", false},       {"1.2.3.4 ", false},
        {"1.2.3.4\n", false},      {"", false},
        {"gadget.local", false},   {"::1", false},
        {"[::1]:80", false},       {"\u0661.2.3.4", false},
        {"1.2.3.\uFF14", false},   {"1.2.3.4:8\u0660", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_ipv4_address(c.text), c.valid) << '"' << c.text << '"';
}

TEST(CurrentExePath, NamesThisTestProgram) {
    const auto path = current_exe_path();
    // On failure the error text is printed, so a missing path says why.
    ASSERT_TRUE(path.has_value()) << path.error();
    const std::filesystem::path exe(*path);
    EXPECT_TRUE(exe.is_absolute());
    EXPECT_EQ(exe.filename(), "test_hub");
    EXPECT_TRUE(std::filesystem::is_regular_file(exe));
}

}  // namespace
}  // namespace tovik
