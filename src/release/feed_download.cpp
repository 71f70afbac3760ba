/*
 * Fetches a URL over libcurl with address checks, a byte cap, one deadline for the whole fetch,
 * and optional streaming of the body. http_get refuses a disallowed URL, then loops over one
 * reused curl handle. Each pass resets the handle, sets the time still left as its timeout and
 * performs a single request, with on_write feeding a Receiver. Redirects are followed here rather
 * than by curl, each target going through feed_redirect_policy, and any status outside 2xx fails.
 */
#include "release/feed_download.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "common/unicode.h"
#include "common/url.h"
#include "common/utf8.h"
#include "core/build_settings.h"

namespace tovik {

namespace {

constexpr std::string_view kHttps = "https://";
constexpr std::string_view kLocalHttp = "http://127.0.0.1:";
constexpr std::size_t kMinLocalLength = 17;
// visited counts requests made, so at most four redirects are followed: the fifth request's
// redirect stops and fails as its HTTP status.
constexpr std::size_t kMaxRedirectsFollowed = 4;

struct CurlFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlFree>;

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One request's answer as it arrives; the cap and the chunk callback act before anything is kept.
struct Receiver {
    CURL* curl = nullptr;
    const HttpGetOptions* options = nullptr;
    std::string body;
    std::size_t received = 0;
    bool too_big = false;
    bool refused = false;  // the chunk callback asked to stop
    bool final_answer = false;

    // The announced Content-Length, or nothing when the server sent none or curl reports -1.
    std::optional<std::uint64_t> announced_total() const {
        curl_off_t length = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(length);
    }
};

bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// Returning 0 makes curl abort the transfer with a write error. The flags set before it let
// http_get report the real cause instead.
std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto& receiver = *static_cast<Receiver*>(user);
    const std::size_t length = size * count;
    long status = 0;
    // The status is read for each chunk because a redirect's body arrives under its 3xx code
    // before the next request.
    curl_easy_getinfo(receiver.curl, CURLINFO_RESPONSE_CODE, &status);
    // A redirect's own body is never part of the answer.
    if (is_redirect(status)) return length;
    receiver.received += length;
    // The cap is checked before the chunk is passed on, so bytes past max_bytes are never seen by
    // on_chunk nor kept.
    if (receiver.received > receiver.options->max_bytes) {
        receiver.too_big = true;
        return 0;
    }
    const std::string_view chunk(data, length);
    // With on_chunk set, the body stays empty and http_get returns an empty string.
    if (receiver.options->on_chunk) {
        if (!receiver.options->on_chunk(chunk, receiver.announced_total())) {
            receiver.refused = true;
            return 0;
        }
    } else {
        receiver.body.append(chunk);
    }
    return length;
}

}  // namespace

std::string feed_user_agent() { return std::string(kProductName) + "/" + std::string(program_version()); }

bool allowed_feed_url(bool allow_local, std::string_view url) {
    // Every character is decoded and checked, so whitespace or a control character anywhere
    // refuses the URL.
    for (std::size_t pos = 0; pos < url.size();) {
        const char32_t c = next_char(url, pos);
        if (is_white_space(c) || is_control_char(c)) return false;
    }
    if (url.size() < kHttps.size()) return false;
    if (url.starts_with(kHttps)) return true;
    if (!allow_local || url.size() < kMinLocalLength || !url.starts_with(kLocalHttp)) return false;
    // The text test alone would let "http://127.0.0.1:80@example.com/" reach another host.
    const auto parsed = parse_url(url);
    return parsed && parsed->scheme == "http" && parsed->host == "127.0.0.1" && parsed->username.empty() &&
           parsed->password.empty();
}

RedirectStep feed_redirect_policy(bool allow_local, std::size_t visited, std::string_view target) {
    if (visited > kMaxRedirectsFollowed) return RedirectStep::stop;
    return allowed_feed_url(allow_local, target) ? RedirectStep::follow : RedirectStep::stop;
}

std::expected<std::string, std::string> http_get(std::string_view url, const HttpGetOptions& options) {
    const std::string original(url);
    if (!allowed_feed_url(options.allow_local, url)) return std::unexpected(original + ": not an allowed address");
    init_curl_once();
    CurlHandle curl(curl_easy_init());
    if (!curl) return std::unexpected(std::string("the HTTP client could not be built"));

    const std::string agent = feed_user_agent();
    // One deadline covers the first request and every redirect; each pass gets only the time still
    // left.
    const auto deadline = std::chrono::steady_clock::now() + options.deadline;
    std::string current = original;
    for (std::size_t visited = 1;; ++visited) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::unexpected(original + ": the request took too long");
        Receiver receiver{.curl = curl.get(), .options = &options};
        // The reset clears the previous pass's options and state, so every option is set again
        // below.
        curl_easy_reset(curl.get());
        curl_easy_setopt(curl.get(), CURLOPT_URL, current.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, agent.c_str());
        // Curl does not follow redirects itself, so every target passes allowed_feed_url before it
        // is requested.
        curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 2L);
        // Without ca_file, curl's default certificate store is used.
        if (options.trust.ca_file) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, options.trust.ca_file->c_str());
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_write);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &receiver);

        const CURLcode done = curl_easy_perform(curl.get());
        // These come before the curl code because a refused write also makes curl_easy_perform
        // fail.
        if (receiver.too_big) return std::unexpected(original + ": too big");
        if (receiver.refused) return std::unexpected(original + ": the download was stopped");
        if (done != CURLE_OK) return std::unexpected(original + ": " + curl_easy_strerror(done));

        long status = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        // A redirect with no target, or one the policy stops, falls through and fails as "HTTP
        // 3xx". Error texts always name the original URL.
        if (is_redirect(status)) {
            char* target = nullptr;
            curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &target);
            if (target && feed_redirect_policy(options.allow_local, visited, target) == RedirectStep::follow) {
                current = target;
                continue;
            }
        }
        if (status < 200 || status > 299) return std::unexpected(original + ": HTTP " + std::to_string(status));
        return std::move(receiver.body);
    }
}

// Only allow_local and trust are set; the other options keep their defaults.
std::expected<std::string, std::string> fetch_feed(std::string_view url, bool allow_local, const HttpsTrust& trust) {
    return http_get(url, HttpGetOptions{.allow_local = allow_local, .trust = trust});
}

}  // namespace tovik
