#include "common/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovik {
namespace {

struct HrefCase {
    std::string in;
    std::optional<std::string> href;  // none: not a valid URL
};

const std::vector<HrefCase> kNonSpecial = {
    // Only the scheme changes case; an opaque host and the path stay as written.
    {"TOVIK://apps/enable/a", "tovik://apps/enable/a"},
    {"ToViK://APPS/Enable/a", "tovik://APPS/Enable/a"},
    {"tovik://apps/enable/a b", "tovik://apps/enable/a%20b"},
    {"tovik://apps/enable/\xC3\xA9", "tovik://apps/enable/%C3%A9"},
    {"tovik://\xC3\xA1pps/x", "tovik://%C3%A1pps/x"},
    {"tovik://h/a\x01\x7F", "tovik://h/a%01%7F"},
    {"tovik://h/\xFF", "tovik://h/%EF%BF%BD"},
    {"tovik://h/^{}`\"<>", "tovik://h/%5E%7B%7D%60%22%3C%3E"},
    {"tovik://apps/install?id=a b&c=\"\xC3\xA9\"'#f g`\"<",
     "tovik://apps/install?id=a%20b&c=%22%C3%A9%22'#f%20g%60%22%3C"},
    // Outer C0 controls and spaces go, tabs and line breaks go everywhere.
    {" \t\x01tovik://apps/en\tab\nle/a \r\n", "tovik://apps/enable/a"},
    // Backslashes are plain text here: in a path they stay, in a host they are forbidden.
    {"tovik:\\\\apps\\x", "tovik:\\\\apps\\x"},
    {"tovik://apps/a\\b", "tovik://apps/a\\b"},
    {"tovik://apps\\x/y", std::nullopt},
    {"tovik://apps/enable/./a/../b", "tovik://apps/enable/b"},
    {"tovik://apps/%2E%2e/x", "tovik://apps/x"},
    {"tovik://user:p@ss@host:0008/x", "tovik://user:p%40ss@host:8/x"},
    {"tovik://@h/", "tovik://h/"},
    {"tovik://h:65535", "tovik://h:65535"},
    {"tovik://[0:0::1]:9/", "tovik://[::1]:9/"},
    {"tovik:", "tovik:"},
    {"mailto:a b?x", "mailto:a b?x"},
    {"mailto:a  ?x", "mailto:a %20?x"},
    {"mailto:a #x", "mailto:a%20#x"},
    {"tovik:/a", "tovik:/a"},
    {"tovik://", "tovik://"},
    {"tovik:///x", "tovik:///x"},
    {"tovik:/.//x", "tovik:/.//x"},
    {"tovik://a b/", std::nullopt},
    {"tovik://a<b/", std::nullopt},
    {"tovik://h:x/", std::nullopt},
    {"tovik://h:65536/", std::nullopt},
    {"tovik://:9/", std::nullopt},
    {"tovik://u@/", std::nullopt},
    {"", std::nullopt},
    {" \t ", std::nullopt},
    {"tovik", std::nullopt},
    {"apps/enable/a", std::nullopt},
    {"1tovik://a", std::nullopt},
    {"to vik://a", std::nullopt},
    {"tovik_x://a", std::nullopt},
    {"://a", std::nullopt},
};

const std::vector<HrefCase> kSpecial = {
    {"HTTP://EXAMPLE.com:80/a/./b/../c", "http://example.com/a/c"},
    {"https://example.com:443", "https://example.com/"},
    {"wss://h:443/x", "wss://h/x"},
    {"ftp://h:2121/", "ftp://h:2121/"},
    {"http://h:/", "http://h/"},
    {"http:\\\\example.com\\a\\b", "http://example.com/a/b"},
    {"http:example.com", "http://example.com/"},
    {"http:///x", "http://x/"},
    {"http://ex%41mple.com/", "http://example.com/"},
    {"http://a@b@c/", "http://a%40b@c/"},
    {"http://h/a?b c'#d", "http://h/a?b%20c%27#d"},
    {"http://h/..", "http://h/"},
    {"http://0x7f.1/", "http://127.0.0.1/"},
    {"http://4294967295/", "http://255.255.255.255/"},
    {"http://010.0.0.1./", "http://8.0.0.1/"},
    {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
    {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
    {"http://[1:0::]/", "http://[1::]/"},
    {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
    {"file:/etc/hosts", "file:///etc/hosts"},
    {"file://LOCALHOST/etc", "file:///etc"},
    {"file://C|/x", "file:///C:/x"},
    {"file:///C:/x/../..", "file:///C:/"},
    {"http://", std::nullopt},
    {"http://u@/", std::nullopt},
    {"http://exa mple.com/", std::nullopt},
    {"http://ex%25ample.com/", std::nullopt},
    {"http://ex\xC3\xA4mple.com/", std::nullopt},  // would need IDNA
    {"http://h:99999/", std::nullopt},
    {"http://192.168.0.257/", std::nullopt},
    {"http://1.2.3.4.5/", std::nullopt},
    {"http://4294967296/", std::nullopt},
    {"http://0x/", "http://0.0.0.0/"},
    {"http://1.09/", std::nullopt},
    {"http://[1::2::3]/", std::nullopt},
    {"http://[::1/", std::nullopt},
    {"http://[1:2:3:4:5:6:7]/", std::nullopt},
    {"http://[::1.2.3]/", std::nullopt},
    {"http://[::01.2.3.4]/", std::nullopt},
};

void check_table(const std::vector<HrefCase>& table) {
    for (const HrefCase& c : table) {
        SCOPED_TRACE(::testing::PrintToString(c.in));
        const std::optional<Url> url = parse_url(c.in);
        ASSERT_EQ(url.has_value(), c.href.has_value());
        if (!url) continue;
        EXPECT_EQ(url->href(), *c.href);
        // The standard form reads back as itself.
        const std::optional<Url> again = parse_url(*c.href);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->href(), *c.href);
    }
}

TEST(Url, NonSpecialSchemes) { check_table(kNonSpecial); }

TEST(Url, SpecialSchemes) { check_table(kSpecial); }

TEST(Url, Parts) {
    const std::optional<Url> url = parse_url("Tovik://u:p@Host:7/a/b?q#f");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->scheme, "tovik");
    EXPECT_FALSE(url->is_special());
    EXPECT_EQ(url->username, "u");
    EXPECT_EQ(url->password, "p");
    EXPECT_EQ(url->host, "Host");
    EXPECT_EQ(url->port, 7);
    EXPECT_EQ(url->path, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(url->query, "q");
    EXPECT_EQ(url->fragment, "f");
}

}  // namespace
}  // namespace tovik
