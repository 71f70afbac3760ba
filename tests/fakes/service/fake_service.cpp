/*
 * Runs a throwaway HTTPS file server for tests. The constructor makes a fresh P-256 authority and
 * a server certificate for the listen address, signed instead by a second authority of the same
 * name when the service is untrusted. It writes the authority to ca.pem, binds a socket and starts
 * an acceptor thread last. accept_loop gives each connection its own thread running serve, which
 * does the TLS handshake, reads the request head and passes method and target to answer. answer
 * sends /_control/ targets to control and otherwise applies scripted answers and per-path faults
 * before serving a file. mutex_ guards every shared table.
 */
#include "fakes/service/fake_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <stdexcept>

#include "common/json.h"

namespace tovik::testing {

namespace {

// Bounds how long a client that stops mid-request can hold its thread.
constexpr int kSocketTimeoutSeconds = 10;
// Upper bound on the bytes read while looking for the blank line that ends a request head; reading
// stops there even if the head is incomplete.
constexpr std::size_t kMaxHead = 64 * 1024;
// Step of the sleeps in delays and stalls, so a stopping service ends a wait within about this
// long instead of after the whole delay.
constexpr auto kStopPoll = std::chrono::milliseconds(20);

// Adds the oldest queued OpenSSL error to the message, so each failed OpenSSL call below reports
// its cause.
[[noreturn]] void fail(std::string_view what) {
    throw std::runtime_error("fake service: " + std::string(what) + " (" + ERR_error_string(ERR_get_error(), nullptr) + ")");
}

// Deleters, so keys and certificates are freed with OpenSSL's own free functions when their
// unique_ptr goes out of scope, including when fail throws.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

// Each call makes a new key on the NIST P-256 curve, so every service instance has keys of its
// own.
Pkey new_key() {
    Pkey key(EVP_EC_gen("P-256"));
    if (!key) fail("no key");
    return key;
}

// Builds one v3 extension from its configuration text, with issuer and subject set in the context
// because the key identifier extensions read them. It then appends the extension to cert and frees
// the local copy.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension) fail("bad extension");
    const int added = X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
    if (added != 1) fail("extension not added");
}

// A certificate for key with common name cn, signed by issuer_key (self-signed without issuer);
// one signed by an issuer is for the IP address cn.
Cert make_certificate(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuer_key) {
    Cert cert(X509_new());
    if (!cert) fail("no certificate");
    // A random 64-bit serial makes it unlikely that two certificates made in one run share issuer
    // and serial.
    BIGNUM* serial = BN_new();
    if (!serial || !BN_rand(serial, 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
        !BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get()))) {
        BN_free(serial);
        fail("no serial");
    }
    BN_free(serial);
    // Version value 2 means X.509 v3, which the extensions below need.
    X509_set_version(cert.get(), 2);
    // Valid from an hour ago, so small clock differences are tolerated, until a week from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                               0);
    // Without an issuer the certificate names itself as issuer, and issuer_key must then be key.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (!issuer) {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        add_extension(cert.get(), signer, NID_subject_alt_name, ("IP:" + cn).c_str());
        // "keyid" copies the issuer's subject key identifier, which the authority gets from "hash"
        // above.
        add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid");
    }
    if (X509_sign(cert.get(), issuer_key, EVP_sha256()) <= 0) fail("not signed");
    return cert;
}

// Reason phrases for the statuses this service sends; any other status gets the word "Status".
std::string_view reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "Status";
    }
}

std::string status_line(int status) {
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) + "\r\n";
}

// Each piece of up to 16 KiB is sent as its length in hex, CRLF, the bytes and CRLF, and a zero
// chunk ends the body. A 20000-byte body gives "4000" with 16384 bytes, then "e20" with 3616
// bytes, then "0\r\n\r\n".
std::string chunked(std::string_view body) {
    constexpr std::size_t kChunk = 16 * 1024;
    std::string out;
    char size[32];
    while (!body.empty()) {
        const auto piece = body.substr(0, kChunk);
        const int n = std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        out.append(size, static_cast<std::size_t>(n));
        out.append(piece);
        out += "\r\n";
        body.remove_prefix(piece.size());
    }
    return out + "0\r\n\r\n";
}

// With with_body false the Content-Length still counts the whole body but no byte of it is added,
// for HEAD and for answers that append part of the body themselves.
std::string response(int status, std::string_view body, bool with_body = true) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) +
                      "\r\nContent-Length: " + std::to_string(body.size()) +
                      "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
    if (with_body) out += body;
    return out;
}

// name=value pairs of a query, without percent decoding (the switches need none).
ControlQuery query_values(std::string_view query) {
    // A name without '=' maps to "", and a repeated name keeps its last value:
    // "path=/x&count=2&flag" gives path "/x", count "2" and flag "".
    ControlQuery values;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto pair = query.substr(0, amp);
        const auto eq = pair.find('=');
        values[std::string(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : std::string(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return values;
}

// The whole text must be a decimal integer: "12" gives 12, while "", "12ms" and "+3" give nothing.
std::optional<long long> number(std::string_view text) {
    long long value = 0;
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (err != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A path that stays inside the served folder: no empty, "." or ".." segment.
bool is_plain_path(std::string_view path) {
    // At least one character must follow the leading slash: "/dl/a" passes, while "/", "/dl//a",
    // "/dl/../x" and "/dl/" fail on an empty or dot segment.
    if (!path.starts_with('/') || path.size() < 2) return false;
    path.remove_prefix(1);
    while (true) {
        const auto slash = path.find('/');
        const auto segment = path.substr(0, slash);
        if (segment.empty() || segment == "." || segment == ".." || segment.find('\0') != std::string_view::npos) {
            return false;
        }
        if (slash == std::string_view::npos) return true;
        path.remove_prefix(slash + 1);
    }
}

}  // namespace

// Holds the SSL_CTX that each connection's SSL is made from. It is freed with tls_ after the
// destructor body has joined every thread.
struct FakeService::Tls {
    SSL_CTX* ctx = nullptr;
    ~Tls() { SSL_CTX_free(ctx); }
};

// Certificates, ca.pem and the TLS context are ready before the socket listens, and the acceptor
// starts last, so no connection is served without a context.
FakeService::FakeService(std::filesystem::path folder, ServiceCertificate certificate, std::string address)
    : folder_(std::move(folder)), address_(std::move(address)), tls_(std::make_unique<Tls>()) {
    sockaddr_in listen_on{};
    listen_on.sin_family = AF_INET;
    // Only dotted IPv4 text is accepted here.
    if (::inet_pton(AF_INET, address_.c_str(), &listen_on.sin_addr) != 1) {
        throw std::runtime_error("fake service: not an IPv4 address: " + address_);
    }
    const Pkey ca_key = new_key();
    const Cert ca = make_certificate(ca_key.get(), "Tovik test authority", nullptr, ca_key.get());
    const Pkey server_key = new_key();
    // The untrusted service's signer has the same name as the authority in ca.pem but another key.
    const Pkey other_key = certificate == ServiceCertificate::untrusted ? new_key() : Pkey{};
    const Cert other = other_key ? make_certificate(other_key.get(), "Tovik test authority", nullptr, other_key.get()) : Cert{};
    // With another authority, the server certificate is signed by it, so a client that trusts only
    // ca.pem rejects it even though the issuer name matches.
    const Cert server = other ? make_certificate(server_key.get(), address_, other.get(), other_key.get())
                              : make_certificate(server_key.get(), address_, ca.get(), ca_key.get());

    {
        // ca.pem sits in the served folder, so GET /ca.pem serves it like any other file.
        BIO* out = BIO_new_file(ca_file().c_str(), "w");
        if (!out) fail("cannot write ca.pem");
        const int written = PEM_write_bio_X509(out, ca.get());
        BIO_free(out);
        if (written != 1) fail("cannot write ca.pem");
    }

    // SSL_CTX_check_private_key confirms that the server key matches the certificate just
    // installed.
    tls_->ctx = SSL_CTX_new(TLS_server_method());
    if (!tls_->ctx || SSL_CTX_use_certificate(tls_->ctx, server.get()) != 1 ||
        SSL_CTX_use_PrivateKey(tls_->ctx, server_key.get()) != 1 || SSL_CTX_check_private_key(tls_->ctx) != 1) {
        fail("no TLS context");
    }

    // CLOEXEC keeps these descriptors from being inherited by programs the tests exec.
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (listen_fd_ < 0 || stop_fd_ < 0) throw std::runtime_error("fake service: no socket");
    socklen_t length = sizeof listen_on;
    // listen_on has port 0, so the system picks a port, and getsockname writes the chosen port
    // back into listen_on.
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&listen_on), sizeof listen_on) != 0 ||
        ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&listen_on), &length) != 0) {
        throw std::runtime_error("fake service: cannot listen on " + address_);
    }
    port_ = ntohs(listen_on.sin_port);
    // The thread uses this object, so the destructor joins it before any member goes away.
    acceptor_ = std::thread([this] { accept_loop(); });
}

// stopping_ cuts short delays and stalls, and the eventfd write wakes the acceptor's poll.
// connections_ is swapped out only after the acceptor is joined, so no thread is added after the
// swap. Both sockets are closed only once every thread has finished.
FakeService::~FakeService() {
    stopping_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto woken = ::write(stop_fd_, &one, sizeof one);
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (auto& connection : connections) connection.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (stop_fd_ >= 0) ::close(stop_fd_);
}

std::string FakeService::url(std::string_view path) const {
    return "https://" + address_ + ":" + std::to_string(port_) + std::string(path);
}

void FakeService::on_control(std::string name, ControlRoute route) {
    std::lock_guard lock(mutex_);
    routes_[std::move(name)] = std::move(route);
}

// Resets the count each call; other settings of the path's fault are kept, and a count of 0 turns
// the failure off.
void FakeService::fail_next(const std::string& path, int status, std::size_t count) {
    std::lock_guard lock(mutex_);
    Fault& fault = faults_[path];
    fault.status = status;
    fault.remaining = count;
}

void FakeService::delay(const std::string& path, std::chrono::milliseconds wait) {
    std::lock_guard lock(mutex_);
    faults_[path].delay = wait;
}

// Applies to every request for path until reset_faults, unless a scripted answer or a pending
// fail_next status comes first.
void FakeService::redirect(const std::string& path, std::string location, int status) {
    std::lock_guard lock(mutex_);
    faults_[path].location = std::move(location);
    faults_[path].redirect_status = status;
}

void FakeService::without_length(const std::string& path) {
    std::lock_guard lock(mutex_);
    faults_[path].no_length = true;
}

void FakeService::cut_halfway(const std::string& path, std::size_t count) {
    std::lock_guard lock(mutex_);
    faults_[path].cuts = count;
}

// Replaces any bodies still queued for path.
void FakeService::serve_in_turn(const std::string& path, std::vector<std::string> bodies) {
    std::lock_guard lock(mutex_);
    auto& queue = faults_[path].bodies;
    queue.assign(std::make_move_iterator(bodies.begin()), std::make_move_iterator(bodies.end()));
}

// Copies are made under the lock, so callers get a snapshot that later requests do not change.
std::vector<std::string> FakeService::user_agents() const {
    std::lock_guard lock(mutex_);
    return user_agents_;
}

void FakeService::script(const std::string& target, ScriptedAnswer answer) {
    std::lock_guard lock(mutex_);
    scripted_[target] = std::move(answer);
}

std::vector<std::string> FakeService::request_heads() const {
    std::lock_guard lock(mutex_);
    return request_heads_;
}

void FakeService::reset_faults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::vector<ServiceRequest> FakeService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Compares whole targets, so "/dl/x?a=1" is not counted for "/dl/x".
std::size_t FakeService::request_count(std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& request : requests_) count += request.path == path ? 1 : 0;
    return count;
}

// The signal mask is per thread and inherited by the threads created here, so every connection
// thread also has SIGPIPE blocked.
void FakeService::accept_loop() {
    // A client that hangs up early must cost its thread a failed write, not the process.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

    while (!stopping_) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (::poll(fds, 2, -1) < 0) continue;
        // A readable eventfd means the destructor is running, so the loop ends before accepting.
        if (fds[1].revents != 0) break;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // With these timeouts, a read or write that makes no progress for 10 seconds fails instead
        // of holding the thread.
        const timeval limit{kSocketTimeoutSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        std::lock_guard lock(mutex_);
        // Each thread stays in connections_ until the destructor joins it, including threads that
        // have already finished.
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void FakeService::serve(int fd) {
    SSL* ssl = SSL_new(tls_->ctx);
    if (ssl && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
        std::string head;
        char buffer[4096];
        // Only the head is read. Any request body, and any bytes after the blank line in the last
        // read, are ignored.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        Reply reply(std::string{});
        const auto line_end = head.find("\r\n");
        const auto first_space = head.find(' ');
        const auto second_space = first_space == std::string::npos ? first_space : head.find(' ', first_space + 1);
        // The request line needs two spaces before its first CRLF: "GET /dl/x HTTP/1.1" gives
        // method "GET" and target "/dl/x".
        if (line_end == std::string::npos || second_space == std::string::npos || second_space > line_end) {
            reply = response(400, "bad request\n");
        } else {
            std::string agent;
            if (const auto at = head.find("\r\nUser-Agent: "); at != std::string::npos) {
                // 14 is the length of "\r\nUser-Agent: ". The match is case-sensitive, so a
                // lower-case "user-agent:" header is recorded as "".
                const auto start = at + 14;
                agent = head.substr(start, head.find("\r\n", start) - start);
            }
            {
                std::lock_guard lock(mutex_);
                user_agents_.push_back(std::move(agent));
                // Keeps the CRLF of the last header line but not the blank line after it.
                request_heads_.push_back(head.substr(0, head.find("\r\n\r\n") + 2));
            }
            reply = answer(head.substr(0, first_space), head.substr(first_space + 1, second_space - first_space - 1));
        }
        // Writes pieces of at most 1 MiB, since SSL_write takes an int length, and returns false
        // when a write fails.
        const auto send = [ssl](std::string_view rest) {
            while (!rest.empty()) {
                const int n = SSL_write(ssl, rest.data(), static_cast<int>(std::min<std::size_t>(rest.size(), 1 << 20)));
                if (n <= 0) return false;
                rest.remove_prefix(static_cast<std::size_t>(n));
            }
            return true;
        };
        // The rest is sent only after the first part was written and only when there is a pause;
        // the pause ends early when the service stops.
        if (send(reply.first) && reply.pause.count() > 0) {
            for (auto until = std::chrono::steady_clock::now() + reply.pause;
                 !stopping_ && std::chrono::steady_clock::now() < until;) {
                std::this_thread::sleep_for(kStopPoll);
            }
            send(reply.rest);
        }
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
}

FakeService::Reply FakeService::answer(const std::string& method, const std::string& target) {
    const auto question = target.find('?');
    const std::string path = target.substr(0, question);
    // Control requests are not recorded and get no faults or delays. substr(10) drops
    // "/_control/", so "/_control/fail" gives "fail".
    if (path.starts_with("/_control/")) {
        const std::string_view query =
            question == std::string::npos ? std::string_view{} : std::string_view(target).substr(question + 1);
        return control(std::string_view(path).substr(10), query);
    }

    int status = 0;
    std::chrono::milliseconds wait{0};
    Fault shape;
    std::optional<std::string> body_in_turn;
    std::optional<ScriptedAnswer> scripted;
    {
        std::lock_guard lock(mutex_);
        // Records the whole target, query included. Scripts are looked up by whole target, but
        // faults by path alone.
        requests_.push_back({method, target});
        if (auto found = scripted_.find(target); found != scripted_.end()) scripted = found->second;
        if (auto fault = faults_.find(path); fault != faults_.end()) {
            if (!fault->second.bodies.empty()) {
                // One queued body is used up by each request, even when a status or scripted
                // answer is sent instead.
                body_in_turn = std::move(fault->second.bodies.front());
                fault->second.bodies.pop_front();
            }
            wait = fault->second.delay;
            // shape is copied before cuts goes down, so with cut_halfway(path, 1) the first
            // request is cut and the second is served whole.
            shape = fault->second;
            if (fault->second.cuts > 0) --fault->second.cuts;
            if (fault->second.remaining > 0) {
                --fault->second.remaining;
                status = fault->second.status;
            }
        }
    }
    // The wait runs outside the lock, so other connections are served meanwhile.
    for (auto until = std::chrono::steady_clock::now() + wait; !stopping_ && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(kStopPoll);
    }
    // A scripted answer wins over every fault except the delay, and it ignores the method and the
    // folder.
    if (scripted) {
        std::string head = status_line(scripted->status) + "Content-Type: application/octet-stream\r\nConnection: close\r\n";
        if (scripted->location) head += "location: " + *scripted->location + "\r\n";
        // announce_only sends the head alone, and serve then closes the connection.
        if (scripted->announce_only) return head + "Content-Length: " + std::to_string(*scripted->announce_only) + "\r\n\r\n";
        std::string body = scripted->body;
        if (scripted->chunked) {
            head += "Transfer-Encoding: chunked\r\n\r\n";
            body = chunked(body);
        } else {
            head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        }
        // A stall splits the encoded body: 10 bytes go out as 5, a pause, then 5. A chunked body
        // is split as coded text.
        if (scripted->stall_halfway.count() == 0) return head + body;
        Reply reply(head + body.substr(0, body.size() / 2));
        reply.pause = scripted->stall_halfway;
        reply.rest = body.substr(body.size() / 2);
        return reply;
    }
    // 204 is answered with neither length nor body.
    if (status == 204) return std::string("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    if (status != 0) return response(status, "status " + std::to_string(status) + "\n");
    if (shape.redirect_status != 0) {
        return "HTTP/1.1 " + std::to_string(shape.redirect_status) + " Redirect\r\nLocation: " + shape.location +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    // The method is checked only after failures and redirects, so those answer any method.
    if (method != "GET" && method != "HEAD") return response(405, "GET only\n");
    if (!is_plain_path(path)) return response(404, "not found\n");

    std::string body;
    if (body_in_turn) {
        body = std::move(*body_in_turn);
    } else {
        // substr(1) drops the leading slash so the join stays under folder_; is_plain_path has
        // already ruled out ".." segments.
        const auto file = folder_ / path.substr(1);
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error)) return response(404, "not found\n");
        std::ifstream in(file, std::ios::binary);
        body.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The body ends when the connection closes; HEAD gets the head alone.
    if (shape.no_length) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n" +
               (method == "GET" ? body : std::string());
    }
    // The full length is announced but only the first half is sent, for any method, so the client
    // sees the connection end early.
    if (shape.cuts > 0) {
        std::string reply = response(200, body, false);
        return reply + body.substr(0, body.size() / 2);
    }
    return response(200, body, method == "GET");
}

std::string FakeService::control(std::string_view route, std::string_view query) {
    const auto values = query_values(query);
    const auto value = [&](std::string_view name) -> std::string {
        const auto it = values.find(name);
        return it == values.end() ? std::string() : it->second;
    };
    if (route == "fail") {
        const auto status = number(value("status"));
        const auto count = number(value("count"));
        // Requires a non-empty path and two integers; a count of 0 is accepted and clears the
        // failure.
        if (value("path").empty() || !status || !count || *count < 0) return response(400, "path, status, count\n");
        fail_next(value("path"), static_cast<int>(*status), static_cast<std::size_t>(*count));
        return response(200, "ok\n");
    }
    if (route == "delay") {
        const auto ms = number(value("ms"));
        if (value("path").empty() || !ms || *ms < 0) return response(400, "path, ms\n");
        delay(value("path"), std::chrono::milliseconds(*ms));
        return response(200, "ok\n");
    }
    // Clears faults and recorded requests but keeps scripts, control routes, user agents and
    // request heads.
    if (route == "reset") {
        reset_faults();
        std::lock_guard lock(mutex_);
        requests_.clear();
        return response(200, "ok\n");
    }
    if (route == "in_turn") {
        // Read now: a later change of the files leaves the turns as they were asked for.
        std::vector<std::string> bodies;
        const std::string listed = value("files");
        // Names are split on commas and read relative to the folder: "dl/a,dl/b" reads folder/dl/a
        // and folder/dl/b. One missing or non-plain name answers 400 and queues nothing.
        for (std::string_view files = listed; !files.empty();) {
            const auto comma = files.find(',');
            const std::string name(files.substr(0, comma));
            std::ifstream in;
            if (is_plain_path("/" + name)) in.open(folder_ / name, std::ios::binary);
            if (!in) return response(400, "no file " + name + "\n");
            bodies.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            files.remove_prefix(comma == std::string_view::npos ? files.size() : comma + 1);
        }
        if (value("path").empty() || bodies.empty()) return response(400, "path, files\n");
        serve_in_turn(value("path"), std::move(bodies));
        return response(200, "ok\n");
    }
    if (route == "requests") {
        Json list = Json::array();
        // requests() takes the lock itself, so it is called here without holding it.
        for (const auto& request : requests()) list.push_back({{"method", request.method}, {"path", request.path}});
        return response(200, to_json_text(list) + "\n");
    }
    // The route is copied under the lock and called without it, so a route may call this class's
    // locking methods without deadlock.
    ControlRoute added;
    {
        std::lock_guard lock(mutex_);
        if (auto found = routes_.find(route); found != routes_.end()) added = found->second;
    }
    if (!added) return response(404, "no such control\n");
    try {
        return response(200, added(values));
    } catch (const std::runtime_error& e) {
        return response(400, std::string(e.what()) + "\n");
    }
}

}  // namespace tovik::testing
