// Downloads of the program's own update feed, its signature and the update archive: our own
// HTTPS client over libcurl, with our redirect rule, one deadline and a size cap.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// Largest feed or signature document read; the cap is tested after every chunk.
inline constexpr std::size_t kMaxFeedBytes = 65'536;
inline constexpr std::chrono::seconds kFeedDeadline{30};

// Extra certificate authority the client trusts beside the system's; none in the shipped
// program. Tests pass the stand-in service's throwaway authority.
struct HttpsTrust {
    std::optional<std::string> ca_file;
};

// What the program trusts: the system's authorities only. The tests-only program links another
// unit here that adds the stand-in service's authority (src/https_trust.cpp).
HttpsTrust program_https_trust();

// The user agent of every request: "Tovik/" and the program's version.
std::string feed_user_agent();

// Whether url may be fetched: no white space or control character, "https://", or with
// allow_local a plain "http://127.0.0.1:PORT/" address without user name or password.
bool allowed_feed_url(bool allow_local, std::string_view url);

enum class RedirectStep : std::uint8_t { follow, stop };

// visited counts the addresses requested before this redirect, the first one included.
RedirectStep feed_redirect_policy(bool allow_local, std::size_t visited, std::string_view target);

struct HttpGetOptions {
    bool allow_local = false;
    std::chrono::milliseconds deadline = kFeedDeadline;  // for the whole exchange, redirects included
    std::size_t max_bytes = kMaxFeedBytes;
    HttpsTrust trust;
    // Called for every chunk of the final answer with its length and the announced total; the
    // body is then not kept (streaming into a file is the caller's).
    std::function<bool(std::string_view chunk, std::optional<std::uint64_t> total)> on_chunk;
};

// GET url under our redirect rule. Errors: "URL: not an allowed address", "URL: HTTP N" (a
// stopped redirect included), "URL: too big", or the client's own text. Blocking.
std::expected<std::string, std::string> http_get(std::string_view url, const HttpGetOptions& options);

// The feed or its signature: at most 65,536 bytes within 30 s.
std::expected<std::string, std::string> fetch_feed(std::string_view url, bool allow_local,
                                                   const HttpsTrust& trust = program_https_trust());

}  // namespace tovik
