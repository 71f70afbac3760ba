/*
 * Performs one HTTPS GET with libcurl and sorts the outcome into an answer or a fault. web_get
 * builds a fresh handle for each call and points both libcurl callbacks at one Exchange on its
 * stack, then runs the transfer. on_header reads each header line; at the blank line ending the
 * final head it records the status and may abort. on_body appends chunks under the byte cap. Once
 * curl_easy_perform returns, the flags the callbacks left decide the result: oversize first, then
 * a refused status, then transport errors.
 */
#include "catalogue/web_get.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <mutex>

#include "core/build_settings.h"
#include "release/feed_download.h"

namespace tovik {

namespace {

// Deleter that cleans up the easy handle on every early return from web_get.
struct CurlFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlFree>;

// Frees the whole header list that curl_slist_append built.
struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

// call_once runs the global init once, however many threads call web_get; later calls return at
// once.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Lower-cases only the text's ASCII capitals, so the prefix must be given in lower case;
// "Content-Length: 5" matches "content-length:". Text shorter than the prefix never matches.
bool starts_with_no_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Strips spaces and tabs in front, and spaces, tabs and line endings behind. "content-length:
// 12\r\n" after the prefix leaves "12", and the bare "\r\n" that ends a head becomes empty.
std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// The exchange as it arrives. The verdict on the head is given at its blank line, so neither a
// failure status nor an announced oversize lets a single body byte in.
struct Exchange {
    // The handle that is asked for the response code once a head ends.
    CURL* curl = nullptr;
    // Gives the callbacks max_bytes and judge_length; it points at the caller's request for the
    // whole transfer.
    const WebGetRequest* request = nullptr;
    WebAnswer answer;
    // The current head's Content-Length, kept only when the whole value parsed as a decimal
    // number.
    std::optional<std::uint64_t> announced;
    // Set only at the end of a final (non-1xx) head; a transfer that never sets it counts as
    // unreachable.
    bool head_done = false;
    bool refused_status = false;
    bool too_large = false;
};

// libcurl calls this once per header line, status lines included. Returning anything other than
// length makes libcurl abort the transfer, which is how a refused status or an announced oversize
// stops before the body.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // A new head (after an interim 1xx one): only the final head's fields count.
        exchange.answer.has_location = false;
        exchange.announced.reset();
        return length;
    }
    if (starts_with_no_case(line, "location:")) {
        exchange.answer.has_location = true;
    } else if (starts_with_no_case(line, "content-length:")) {
        // 15 is the length of "content-length:". A value with trailing text, a sign or too many
        // digits fails from_chars or the end check, and announced stays empty.
        const auto value = trim_spaces(line.substr(15));
        std::uint64_t number = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (error == std::errc{} && end == value.data() + value.size()) exchange.announced = number;
    } else if (trim_spaces(line).empty()) {
        // A blank line ends a head; only now is the status known.
        long status = 0;
        curl_easy_getinfo(exchange.curl, CURLINFO_RESPONSE_CODE, &status);
        // An interim head such as 100 ends here too; the final head follows, so nothing is decided
        // yet.
        if (status >= 100 && status < 200) return length;
        exchange.answer.status = status;
        exchange.head_done = true;
        // Any non-2xx status, for example 404 or a 301 with has_location set, is recorded and the
        // transfer is cut. web_get still returns the answer, with an empty body.
        if (status < 200 || status > 299) {
            exchange.refused_status = true;
            return 0;
        }
        // Applied only when the request asks for it: a head announcing 2000 bytes against
        // max_bytes 1000 aborts here. An absent or unparsed length falls through to on_body's
        // running check.
        if (exchange.request->judge_length && exchange.announced && *exchange.announced > exchange.request->max_bytes) {
            exchange.too_large = true;
            return 0;
        }
    }
    return length;
}

// Refuses the chunk that would take the body past max_bytes, so at most max_bytes bytes are ever
// stored. With a cap of 1000 and 900 already held, a 200-byte chunk aborts.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    if (exchange.answer.body.size() + length > exchange.request->max_bytes) {
        exchange.too_large = true;
        return 0;
    }
    exchange.answer.body.append(data, length);
    return length;
}

}  // namespace

// Fills the service from the program's settings; time_limit keeps its default.
WebService program_web_service() {
    return WebService{.base = service_url(), .host = service_host(), .ca_file = program_https_trust().ca_file};
}

std::expected<WebAnswer, WebGetFault> web_get(const WebService& service, const WebGetRequest& request) {
    init_curl_once();
    CurlHandle curl(curl_easy_init());
    if (!curl) return std::unexpected(WebGetFault::unreachable);
    // The list holds a single line: the accept header built from the caller's value.
    const std::string accept = "accept: " + request.accept;
    HeaderList headers(curl_slist_append(nullptr, accept.c_str()));
    if (!headers) return std::unexpected(WebGetFault::unreachable);
    const std::string agent(kWebServiceUserAgent);

    // Both callbacks get this object's address, so it lives on this frame until curl_easy_perform
    // has returned.
    Exchange exchange{.curl = curl.get(), .request = &request};
    CURL* c = curl.get();
    // Each setopt runs only while all before it succeeded; the first failure skips the rest and
    // the call reports unreachable.
    bool built = curl_easy_setopt(c, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
    // Only the https scheme is allowed.
    built = built && curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
    built = built && curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str()) == CURLE_OK;
    built = built && curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
    // A redirect is never followed; the 3xx comes back as an answer with has_location set.
    built = built && curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    built = built && curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    // One limit for the whole exchange, connection included.
    built = built && curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(service.time_limit.count())) == CURLE_OK;
    built = built && curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    // 2 makes libcurl check that the certificate names the host.
    built = built && curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    // Without a ca_file, libcurl's default trust store applies.
    if (service.ca_file) built = built && curl_easy_setopt(c, CURLOPT_CAINFO, service.ca_file->c_str()) == CURLE_OK;
    built = built && curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK;
    built = built && curl_easy_setopt(c, CURLOPT_HEADERDATA, &exchange) == CURLE_OK;
    built = built && curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK;
    built = built && curl_easy_setopt(c, CURLOPT_WRITEDATA, &exchange) == CURLE_OK;
    if (!built) return std::unexpected(WebGetFault::unreachable);

    const CURLcode done = curl_easy_perform(c);
    // Tested first because a cap abort also makes perform fail, so too_large takes precedence over
    // unreachable.
    if (exchange.too_large) return std::unexpected(WebGetFault::too_large);
    // A refused status also ends perform with an error code, but the status and has_location it
    // carries are complete.
    if (exchange.refused_status) return std::move(exchange.answer);
    // Covers any transport failure, and a perform that returned OK yet never saw a final head.
    if (done != CURLE_OK || !exchange.head_done) return std::unexpected(WebGetFault::unreachable);
    return std::move(exchange.answer);
}

}  // namespace tovik
