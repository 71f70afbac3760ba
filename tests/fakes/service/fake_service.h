// A stand-in for the maker's web service: HTTPS on 127.0.0.1 (or another IPv4 address of this
// machine) at a port of the system's choice, with a throwaway certificate authority made at start
// (its certificate is written to ca.pem in the served folder, for CURL_CA_BUNDLE and
// NODE_EXTRA_CA_CERTS) and a certificate for that address signed by it.
//
// GET /a/b answers the file folder/a/b. Per-path faults answer a status instead for the next n
// requests, or hold the answer back for a while. Every request is recorded. Requests under
// /_control/ drive the same switches for programs that cannot call this class:
//   /_control/fail?path=/dl/x&status=503&count=2   /_control/delay?path=/dl/x&ms=1500
//   /_control/requests (a JSON array of {"method", "path"})   /_control/reset
//   /_control/in_turn?path=/dl/x&files=dl/a,dl/b   (serve_in_turn with those files' bytes)
// and the routes a program adds with on_control.
//
// Whole targets (path and query) can also be given a scripted answer: any status, a "location"
// header, a chunked body, a length announced with nothing sent, or a stall halfway through the
// body. Made with an untrusted certificate, the service signs its own certificate with an
// authority other than the one in ca.pem.
//
// Each connection is served on a thread of its own; every method may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tovik::testing {

struct ServiceRequest {
    std::string method;
    std::string path;  // the request target as sent, query included
    bool operator==(const ServiceRequest&) const = default;
};

// The answer to one exact request target.
struct ScriptedAnswer {
    int status = 200;
    std::string body;
    std::optional<std::string> location;  // sent as a "location" header
    bool chunked = false;                 // Transfer-Encoding: chunked instead of a length
    // Announce this Content-Length but send no body byte, then close.
    std::optional<std::size_t> announce_only;
    // Send the first half of the body, then wait this long before the rest.
    std::chrono::milliseconds stall_halfway{0};
};

enum class ServiceCertificate : std::uint8_t { trusted, untrusted };

// The name=value pairs of a control request's query.
using ControlQuery = std::map<std::string, std::string, std::less<>>;
// Answers a control route with the text of a 200 answer; throws std::runtime_error for a 400.
using ControlRoute = std::function<std::string(const ControlQuery&)>;

class FakeService {
public:
    // Starts serving folder (which must exist) on address, an IPv4 address of this machine;
    // throws std::runtime_error when it cannot.
    explicit FakeService(std::filesystem::path folder, ServiceCertificate certificate = ServiceCertificate::trusted,
                         std::string address = "127.0.0.1");
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    std::uint16_t port() const { return port_; }
    const std::filesystem::path& folder() const { return folder_; }
    // The authority's certificate in PEM: what CURL_CA_BUNDLE should name.
    std::filesystem::path ca_file() const { return folder_ / "ca.pem"; }
    // "https://ADDRESS:PORT" followed by path (which begins with "/").
    std::string url(std::string_view path) const;
    // /_control/<name> answers through route from now on. Set before any request comes.
    void on_control(std::string name, ControlRoute route);

    // The next count requests for path (without query) are answered with status and no file.
    void fail_next(const std::string& path, int status, std::size_t count);
    // Every request for path waits this long before its answer (zero ends it).
    void delay(const std::string& path, std::chrono::milliseconds wait);
    void reset_faults();
    // Requests for path are sent on to location with status (a 3xx) and no file.
    void redirect(const std::string& path, std::string location, int status = 302);
    // Answers for path carry no Content-Length: the body ends with the connection.
    void without_length(const std::string& path);
    // The next count answers for path announce the whole file but stop halfway through it.
    void cut_halfway(const std::string& path, std::size_t count);
    // The next requests for path get these bodies in turn, one each, instead of the file; the
    // file again after them. Lets a second reader of one address see other bytes than the first.
    void serve_in_turn(const std::string& path, std::vector<std::string> bodies);
    // The User-Agent of every request, in order ("" when none was sent).
    std::vector<std::string> user_agents() const;
    // Requests whose target (path and query, as sent) is exactly target get this answer.
    void script(const std::string& target, ScriptedAnswer answer);
    // The head of every request as received (request line and header lines), in order.
    std::vector<std::string> request_heads() const;

    std::vector<ServiceRequest> requests() const;
    std::size_t request_count(std::string_view path) const;

private:
    struct Tls;
    struct Fault {
        int status = 0;
        std::size_t remaining = 0;
        std::chrono::milliseconds delay{0};
        std::string location;
        int redirect_status = 0;
        bool no_length = false;
        std::size_t cuts = 0;
        std::deque<std::string> bodies;
    };

    // A reply written in two parts with a pause between them (the pause is mostly zero).
    struct Reply {
        Reply(std::string text) : first(std::move(text)) {}  // NOLINT: every plain reply is one part
        std::string first;
        std::chrono::milliseconds pause{0};
        std::string rest;
    };

    void accept_loop();
    void serve(int fd);
    Reply answer(const std::string& method, const std::string& target);
    std::string control(std::string_view route, std::string_view query);

    std::filesystem::path folder_;
    std::string address_;
    std::unique_ptr<Tls> tls_;
    int listen_fd_ = -1;
    int stop_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    std::map<std::string, Fault, std::less<>> faults_;
    std::vector<ServiceRequest> requests_;
    std::vector<std::string> user_agents_;
    std::vector<std::string> request_heads_;
    std::map<std::string, ScriptedAnswer, std::less<>> scripted_;
    std::map<std::string, ControlRoute, std::less<>> routes_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace tovik::testing
