// One GET of the maker's web service for the catalogue and the app images: a fresh libcurl
// handle per call, no redirect followed, certificates checked, one time limit for the whole
// exchange and a cap on the body enforced while it arrives.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

inline constexpr std::chrono::milliseconds kWebServiceTimeLimit{15'000};
inline constexpr std::string_view kWebServiceUserAgent = "tovik-plugin";

// Where the service is and how far to trust it. The program passes service_url(),
// service_host() and its own trust; tests pass the stand-in's address, its authority and a
// shorter limit.
struct WebService {
    std::string base;                    // "https://host[:port]", no trailing slash
    std::string host;                    // as the failure texts name it
    std::optional<std::string> ca_file;  // the only authority trusted when given
    std::chrono::milliseconds time_limit = kWebServiceTimeLimit;
};

// The program's own service: service_url(), service_host(), program_https_trust(), 15 s.
WebService program_web_service();

struct WebGetRequest {
    std::string url;
    std::string accept;  // the "accept" header's value
    std::size_t max_bytes = 0;
    // Refuse an announced Content-Length above max_bytes before any body byte arrives.
    bool judge_length = false;
};

struct WebAnswer {
    long status = 0;
    bool has_location = false;
    std::string body;  // read only for a 2xx status
};

enum class WebGetFault : std::uint8_t {
    unreachable,  // no client, connection, TLS, time limit or read failure
    too_large,    // the body (or its announced length) went past max_bytes
};

std::expected<WebAnswer, WebGetFault> web_get(const WebService& service, const WebGetRequest& request);

}  // namespace tovik
