// Absolute URLs read the way web browsers read them: whether a text is a URL at all, and the
// standard text form a browser writes it back in (scheme in lower case, special hosts in lower
// case, default ports dropped, "." and ".." segments resolved, unsafe bytes percent-encoded).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik {

struct Url {
    std::string scheme;    // lower case, without the ":"
    std::string username;  // percent-encoded, like every text below
    std::string password;
    // Written form: domain, IPv4 address, "[IPv6 address]", opaque host, or "" (empty host).
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;  // none when absent or the scheme's default
    // "mailto:x"-style URLs have one opaque path text instead of segments.
    std::optional<std::string> opaque_path;
    std::vector<std::string> path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // http, https, ws, wss, ftp and file.
    bool is_special() const;
    // The standard text form.
    std::string href() const;

    friend bool operator==(const Url&, const Url&) = default;
};

// Reads an absolute URL (no base). Nothing when the text is not a valid URL. Bytes that are not
// UTF-8 read as U+FFFD.
std::optional<Url> parse_url(std::string_view text);

// Whether target may be shown in a window that first showed `first`: the http scheme, the same
// host and port (80 when absent), and no user name or password. Pure; any thread.
bool same_http_origin(const Url& first, const Url& target);
// The same on address texts; false when either does not parse.
bool same_http_origin(std::string_view first, std::string_view target);

}  // namespace tovik
