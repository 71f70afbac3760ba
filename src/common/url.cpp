// A basic URL parser in the manner of the WHATWG URL standard, for absolute URLs only: no base
// URL, no state override, no validation-error reporting. Special hosts are ASCII only: a host
// that is not ASCII after percent-decoding would need IDNA mapping, which we do not carry, so
// it is reported invalid; "xn--" labels are kept as written without checking their Punycode.
#include "common/url.h"

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "common/utf8.h"

namespace tovik {
namespace {

// Sentinel returned past the end of input; it lies above every Unicode scalar value, so no
// character test here matches it and it never equals a real code point.
constexpr char32_t kEof = 0xFFFFFFFF;

bool is_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_hex(char32_t c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Only ASCII A–Z change; every other code point, non-ASCII letters included, comes back as it is.
char32_t lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Precondition: c is a hex digit, which every caller checks first; 'B' gives 'b' - 'a' + 10 = 11,
// and decimal or octal digits take the first branch.
int hex_value(char32_t c) {
    if (is_digit(c)) return static_cast<int>(c - '0');
    return static_cast<int>(lower(c) - 'a') + 10;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    // Each byte is widened as unsigned char, so bytes of 0x80 and above stay above 'Z' and are
    // left alone, and UTF-8 sequences pass through intact.
    for (char& c : out) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
    return out;
}

// append_utf8 writes U+FFFD for surrogates and values above U+10FFFF, so the result is always
// valid UTF-8.
std::string utf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) append_utf8(out, c);
    return out;
}

// Percent-encode sets: every code point below U+0020 or above U+007E, plus these.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

// Returns whether c must be escaped in the given set; c0_control adds nothing to the common rule,
// so there spaces and all printable ASCII stay raw.
bool in_encode_set(char32_t c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    std::string_view extra;
    switch (set) {
        case EncodeSet::c0_control:
            return false;
        case EncodeSet::fragment:
            extra = " \"<>`";
            break;
        case EncodeSet::query:
            extra = " \"#<>";
            break;
        case EncodeSet::special_query:
            extra = " \"#<>'";
            break;
        case EncodeSet::path:
            extra = " \"#<>?^`{}";
            break;
        case EncodeSet::userinfo:
            extra = " \"#<>?^`{}/:;=@[\\]|";
            break;
    }
    // Reached only for 0x20..0x7E, so narrowing to char loses nothing.
    return extra.find(static_cast<char>(c)) != std::string_view::npos;
}

// Code points in the set become one "%XX" per UTF-8 byte with upper-case hex, so U+00E9 becomes
// "%C3%A9" and a space in the path set becomes "%20"; the rest are appended as their single ASCII
// byte.
void percent_encode(std::string& out, char32_t c, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (!in_encode_set(c, set)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    std::string bytes;
    append_utf8(bytes, c);
    for (const unsigned char b : bytes) {
        out.push_back('%');
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0xF]);
    }
}

// Turns each "%" followed by two hex digits into that byte, so "%2E" gives '.' and "%41" gives
// 'A'; a "%" without two hex digits after it, such as "%4G" or a trailing "%4", is copied
// unchanged. The result can hold bytes that are not UTF-8, which parse_host then rejects.
std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // i + 2 is the index of the second hex digit, so it must lie inside the text.
        if (s[i] == '%' && i + 2 < s.size() && is_hex(static_cast<unsigned char>(s[i + 1])) &&
            is_hex(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(s[i + 1])) * 16 +
                                            hex_value(static_cast<unsigned char>(s[i + 2]))));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// Code points that may appear in no host at all; opaque hosts are checked against these alone.
bool is_forbidden_host(char32_t c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\r' ||
           std::u32string_view(U" #/:<>?@[\\]^|").find(c) != std::u32string_view::npos;
}

// Domains are checked after percent-decoding, so any "%" still present came from a "%" that did
// not start an escape; it is refused along with all C0 controls and DEL.
bool is_forbidden_domain(char32_t c) { return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// ---- IP addresses ----

// One part of an IPv4 address: decimal, "0x" hex or "0" octal. Values past 32 bits saturate.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
    // An empty part is not a number. A lone "0" stays decimal, "0x" with no digits reads as 0
    // because the loop then has nothing to check, and "09" fails as octal.
    if (s.empty()) return std::nullopt;
    std::uint64_t radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
        radix = 16;
    } else if (s.size() >= 2 && s[0] == '0') {
        s.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        const bool ok = radix == 16 ? is_hex(c) : is_digit(c) && static_cast<std::uint64_t>(c - '0') < radix;
        if (!ok) return std::nullopt;
        // Once the value reaches 2^40, later digits are still checked but no longer added, so the
        // value stays above the 32-bit limits parse_ipv4 applies and the multiplication never
        // overflows 64 bits.
        if (value < (std::uint64_t{1} << 40))
            value = value * radix + static_cast<std::uint64_t>(hex_value(c));
    }
    return value;
}

// The last dot-separated label (one trailing dot ignored) is a number: the host must be IPv4.
bool ends_in_number(std::string_view domain) {
    if (domain.ends_with('.') && domain.size() > 1) domain.remove_suffix(1);
    const std::size_t dot = domain.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
    // A last label of decimal digits counts even when it does not parse, so "a.09" goes to
    // parse_ipv4 and fails there instead of passing as a domain.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    return parse_ipv4_number(last).has_value();
}

// Reads a host that ends in a number into dotted-decimal form, accepting the short forms in which
// the last number fills all remaining bytes.
std::optional<std::string> parse_ipv4(std::string_view domain) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = domain.find('.', start);
        // Every dot starts a new part, so "1..2" yields an empty middle part that later fails to
        // parse.
        parts.push_back(domain.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // One trailing dot is allowed, as in "1.2.3.4.".
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (const std::string_view part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    // With k numbers the last one fills 5 − k bytes: a lone number may reach 2^32 − 1, while four
    // numbers need a last one below 256. k is 1 to 4 here, so the shift is 8 to 32 bits.
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out.push_back('.');
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

// Parses the text between the brackets into eight 16-bit pieces; compress holds the piece index
// just after "::", and the pieces read after it are moved to the end once input runs out.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::u32string_view in) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    auto at = [&](std::size_t i) { return i < in.size() ? in[i] : kEof; };
    // A leading colon must be part of "::"; like every "::" it takes one piece index itself, so it
    // always stands for at least one zero piece.
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (at(p) != kEof) {
        // Eight pieces already written leave no room for more text, which also rejects eight
        // explicit pieces plus a "::".
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            if (compress) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits per piece; a fifth digit makes the separator check below fail.
        while (length < 4 && is_hex(at(p))) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {  // an embedded IPv4 address fills the last two pieces
            // Length 0 means the "." has no number before it, and a piece above 6 leaves no room
            // for two more pieces.
            if (length == 0 || piece > 6) return std::nullopt;
            // Stepping back by length lets the digits just read as hex be read again as the first
            // decimal number.
            p -= length;
            int numbers_seen = 0;
            while (at(p) != kEof) {
                if (numbers_seen > 0) {
                    if (at(p) != '.' || numbers_seen >= 4) return std::nullopt;
                    ++p;
                }
                if (!is_digit(at(p))) return std::nullopt;
                std::optional<unsigned> v4;
                while (is_digit(at(p))) {
                    const unsigned digit = at(p) - '0';
                    if (!v4) {
                        v4 = digit;
                    } else if (*v4 == 0) {
                        // A number that starts with 0 may have no more digits, so "01" fails, and
                        // each number must stay at or below 255.
                        return std::nullopt;
                    } else {
                        v4 = *v4 * 10 + digit;
                    }
                    if (*v4 > 255) return std::nullopt;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *v4);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            // Exactly four numbers are required; the break then leaves the outer loop with both
            // pieces filled.
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        // A single colon must be followed by more text, so "1:2:" fails; a second colon is taken
        // as "::" at the top of the next round.
        if (at(p) == ':') {
            ++p;
            if (at(p) == kEof) return std::nullopt;
        } else if (at(p) != kEof) {
            return std::nullopt;
        }
        // The piece is stored only after its separator was accepted.
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    // For "1::2", piece 0 = 1, compress = 2, piece 2 = 2 and piece ends at 3, so one swap moves
    // slot 2 to slot 7 and leaves zeros between. Without "::", all eight pieces must have been
    // given.
    if (compress) {
        std::size_t swaps = piece - *compress;
        for (piece = 7; piece != 0 && swaps > 0; --piece, --swaps) {
            std::swap(address[piece], address[*compress + swaps - 1]);
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

// Lower-case hex pieces; the first longest run of two or more zero pieces becomes "::".
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // best_len starting at 1 means only runs of two or more zero pieces count, and the strict
    // comparison keeps the first of equal runs; best_start 8 marks that none was found.
    std::size_t best_start = 8, best_len = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best_len) {
            best_start = i;
            best_len = j - i;
        }
        // Moves past a zero run, or past one piece when none started here.
        i = j == i ? i + 1 : j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == best_start) {
            // A preceding non-zero piece has already written its ':', so one more gives "::"; a
            // run at the end gives "1::", at the start "::1".
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        std::string digits;
        // Hex digits without leading zeros, with "0" for a zero piece: 0x00AB gives "ab".
        for (unsigned v = address[i]; digits.empty() || v != 0; v >>= 4)
            digits.insert(digits.begin(), kHex[v & 0xF]);
        out += digits;
        if (i != 7) out.push_back(':');
    }
    return out;
}

// ---- hosts ----

std::optional<std::string> parse_host(std::u32string_view input, bool special) {
    // A bracketed host must be an IPv6 address; "[]" fails because no pieces are given, and the
    // written form uses the compressed serialization.
    if (input.starts_with(U'[')) {
        if (!input.ends_with(U']')) return std::nullopt;
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::nullopt;
        return "[" + serialize_ipv6(*address) + "]";
    }
    if (!special) {  // opaque host: kept as written
        std::string out;
        for (const char32_t c : input) {
            if (is_forbidden_host(c)) return std::nullopt;
            // Forbidden code points such as space have already failed, so only C0 controls and
            // non-ASCII get percent-encoded.
            percent_encode(out, c, EncodeSet::c0_control);
        }
        return out;
    }
    // Special hosts are decoded, lower-cased and must then be plain ASCII: "EXAMPLE%2Ecom" becomes
    // "example.com", while any byte of 0x80 or more, raw or decoded, fails.
    const std::string domain = ascii_lower(percent_decode(utf8(input)));
    if (domain.empty()) return std::nullopt;
    for (const char ch : domain) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 || is_forbidden_domain(c)) return std::nullopt;
    }
    // A host ending in a number is an IPv4 address or invalid, never a domain.
    if (ends_in_number(domain)) return parse_ipv4(domain);
    return domain;
}

// ---- path helpers ----

bool is_special_scheme(std::string_view s) {
    return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// A port equal to the value returned here is dropped while parsing; schemes with no value keep any
// port given.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// Dot segments may be percent-encoded in either case, so "%2E" and "%2e" both count.
bool is_single_dot(std::string_view seg) {
    const std::string s = ascii_lower(seg);
    return s == "." || s == "%2e";
}

bool is_double_dot(std::string_view seg) {
    const std::string s = ascii_lower(seg);
    return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

bool is_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

void shorten_path(Url& url) {
    if (url.scheme == "file" && url.path.size() == 1 && is_drive_letter(url.path[0]) &&
        url.path[0][1] == ':') {
        return;
    }
    if (!url.path.empty()) url.path.pop_back();
}

// Leading and trailing C0 controls and spaces go; tabs and line breaks go everywhere.
std::u32string prepare_input(std::string_view text) {
    std::u32string in;
    for (std::size_t pos = 0; pos < text.size();) {
        // next_char turns each invalid byte sequence into U+FFFD.
        const char32_t c = next_char(text, pos);
        if (c != '\t' && c != '\n' && c != '\r') in.push_back(c);
    }
    // Everything at or below U+0020 counts: all C0 controls and the space.
    const auto is_trimmed = [](char32_t c) { return c <= 0x20; };
    std::size_t b = 0, e = in.size();
    while (b < e && is_trimmed(in[b])) ++b;
    while (e > b && is_trimmed(in[e - 1])) --e;
    return in.substr(b, e - b);
}

// Only the states of an absolute parse; each round of parse_url handles one code point in one of
// them.
enum class State {
    scheme_start,
    scheme,
    special_authority_slashes,
    special_authority_ignore_slashes,
    path_or_authority,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

}  // namespace

bool Url::is_special() const { return is_special_scheme(scheme); }

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    }
    if (opaque_path) {
        out += *opaque_path;
    } else {
        // Without it "//" at the start of the path would read back as an authority.
        if (!host && path.size() > 1 && path[0].empty()) out += "/.";
        for (const std::string& segment : path) out += "/" + segment;
    }
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::optional<Url> parse_url(std::string_view text) {
    const std::u32string in = prepare_input(text);
    // p is signed because states step back by one or more code points.
    const auto n = static_cast<std::ptrdiff_t>(in.size());
    Url url;
    bool special = false;
    State state = State::scheme_start;
    std::u32string buffer;  // scheme, authority, host and port text
    std::string segment;    // the path segment being read, already percent-encoded
    // at_sign_seen and password_token_seen persist across several "@" in one authority;
    // inside_brackets keeps the colons of an IPv6 address from starting the port.
    bool at_sign_seen = false, password_token_seen = false, inside_brackets = false;

    // A state that leaves its code point to the next state lowers p so that the loop's ++p reads
    // it again. The round with p == n sees kEof, which lets states finish the last segment or
    // host.
    for (std::ptrdiff_t p = 0;; ++p) {
        const char32_t c = p < n ? in[static_cast<std::size_t>(p)] : kEof;
        // Peeks at the following code point without moving.
        const auto next_is = [&](char32_t x) {
            return p + 1 < n && in[static_cast<std::size_t>(p + 1)] == x;
        };
        // Code points that end an authority, host or port; a backslash counts only for special
        // schemes.
        const bool ends_authority = c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\');

        switch (state) {
            case State::scheme_start:
                if (!is_alpha(c)) return std::nullopt;  // no base URL to resolve against
                buffer.push_back(lower(c));
                state = State::scheme;
                break;

            case State::scheme:
                if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
                    buffer.push_back(lower(c));
                } else if (c == ':') {
                    url.scheme = utf8(buffer);
                    buffer.clear();
                    special = url.is_special();
                    if (url.scheme == "file") {
                        state = State::file;
                    } else if (special) {
                        state = State::special_authority_slashes;
                    } else if (next_is('/')) {
                        state = State::path_or_authority;
                        ++p;
                    } else {
                        url.opaque_path = "";
                        state = State::opaque_path;
                    }
                } else {
                    return std::nullopt;
                }
                break;

            case State::special_authority_slashes:
                state = State::special_authority_ignore_slashes;
                if (c == '/' && next_is('/')) {
                    ++p;
                } else {
                    --p;
                }
                break;

            case State::special_authority_ignore_slashes:
                if (c != '/' && c != '\\') {
                    state = State::authority;
                    --p;
                }
                break;

            case State::path_or_authority:
                if (c == '/') {
                    state = State::authority;
                } else {
                    state = State::path;
                    --p;
                }
                break;

            case State::authority:
                if (c == '@') {
                    // Only the last "@" ends the user information; earlier ones belong to it.
                    if (at_sign_seen) buffer.insert(0, U"%40");
                    at_sign_seen = true;
                    for (const char32_t b : buffer) {
                        // The first ':' of the whole user information splits user name from
                        // password; later colons are encoded into the password.
                        if (b == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        percent_encode(password_token_seen ? url.password : url.username, b,
                                       EncodeSet::userinfo);
                    }
                    buffer.clear();
                } else if (ends_authority) {
                    if (at_sign_seen && buffer.empty()) return std::nullopt;
                    // Read the text after the user information again, as the host.
                    p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::host;
                } else {
                    buffer.push_back(c);
                }
                break;

            case State::host:
                // A colon inside "[...]" belongs to an IPv6 address, not to the port.
                if (c == ':' && !inside_brackets) {
                    if (buffer.empty()) return std::nullopt;
                    url.host = parse_host(buffer, special);
                    if (!url.host) return std::nullopt;
                    buffer.clear();
                    state = State::port;
                } else if (ends_authority) {
                    --p;
                    if (special && buffer.empty()) return std::nullopt;
                    url.host = parse_host(buffer, special);
                    if (!url.host) return std::nullopt;
                    buffer.clear();
                    state = State::path_start;
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    buffer.push_back(c);
                }
                break;

            case State::port:
                if (is_digit(c)) {
                    buffer.push_back(c);
                } else if (ends_authority) {
                    if (!buffer.empty()) {
                        std::uint32_t port = 0;
                        for (const char32_t d : buffer) {
                            // The limit is checked after each digit, so a long run of digits fails
                            // before it can overflow.
                            port = port * 10 + (d - '0');
                            if (port > 65535) return std::nullopt;
                        }
                        const auto value = static_cast<std::uint16_t>(port);
                        if (value != default_port(url.scheme)) url.port = value;
                        buffer.clear();
                    }
                    state = State::path_start;
                    --p;
                } else {
                    return std::nullopt;
                }
                break;

            case State::file:
                // File URLs always get a host, empty unless file_host later reads one.
                url.host = "";
                if (c == '/' || c == '\\') {
                    state = State::file_slash;
                } else {
                    state = State::path;
                    --p;
                }
                break;

            case State::file_slash:
                if (c == '/' || c == '\\') {
                    state = State::file_host;
                } else {
                    state = State::path;
                    --p;
                }
                break;

            case State::file_host:
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p;
                    // "C|" also counts as a drive letter; the path state turns its '|' into ':'.
                    if (buffer.size() == 2 && is_drive_letter(utf8(buffer))) {
                        // "file://C:/x" names a drive, not a host: the letter starts the path.
                        segment = utf8(buffer);
                        buffer.clear();
                        state = State::path;
                    } else if (buffer.empty()) {
                        state = State::path_start;
                    } else {
                        url.host = parse_host(buffer, true);
                        if (!url.host) return std::nullopt;
                        if (url.host == "localhost") url.host = "";
                        buffer.clear();
                        state = State::path_start;
                    }
                } else {
                    buffer.push_back(c);
                }
                break;

            case State::path_start:
                // Special paths start after one '/' or '\', which is consumed here; any other code
                // point is read again in the path state.
                if (special) {
                    state = State::path;
                    if (c != '/' && c != '\\') --p;
                } else if (c == '?') {
                    url.query = "";
                    state = State::query;
                } else if (c == '#') {
                    url.fragment = "";
                    state = State::fragment;
                } else if (c != kEof) {
                    state = State::path;
                    if (c != '/') --p;
                }
                break;

            case State::path:
                if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
                    const bool slash = c == '/' || (special && c == '\\');
                    if (is_double_dot(segment)) {
                        shorten_path(url);
                        if (!slash) url.path.emplace_back();
                    } else if (is_single_dot(segment)) {
                        if (!slash) url.path.emplace_back();
                    } else {
                        // The first segment of a file path written "C|" is stored as "C:".
                        if (url.scheme == "file" && url.path.empty() && is_drive_letter(segment))
                            segment[1] = ':';
                        url.path.push_back(std::move(segment));
                    }
                    segment.clear();
                    if (c == '?') {
                        url.query = "";
                        state = State::query;
                    } else if (c == '#') {
                        url.fragment = "";
                        state = State::fragment;
                    }
                } else {
                    percent_encode(segment, c, EncodeSet::path);
                }
                break;

            case State::opaque_path:
                if (c == '?') {
                    url.query = "";
                    state = State::query;
                } else if (c == '#') {
                    url.fragment = "";
                    state = State::fragment;
                } else if (c == ' ' && (next_is('?') || next_is('#'))) {
                    // An opaque path never ends in a bare space, so the text reads back the same
                    // even without its query and fragment.
                    *url.opaque_path += "%20";
                } else if (c != kEof) {
                    // Only C0 controls and non-ASCII are encoded here, so spaces and punctuation
                    // elsewhere in the path stay as written.
                    percent_encode(*url.opaque_path, c, EncodeSet::c0_control);
                }
                break;

            case State::query:
                if (c == '#') {
                    url.fragment = "";
                    state = State::fragment;
                } else if (c != kEof) {
                    // The special_query set also encodes the apostrophe.
                    percent_encode(*url.query, c, special ? EncodeSet::special_query : EncodeSet::query);
                }
                break;

            case State::fragment:
                if (c != kEof) percent_encode(*url.fragment, c, EncodeSet::fragment);
                break;
        }
        // The loop stops only after a round at or past the end that did not step back; a state
        // that passes kEof on with --p gets one more round in its new state.
        if (p >= n) break;
    }
    return url;
}

bool same_http_origin(const Url& first, const Url& target) {
    constexpr std::uint16_t kHttpPort = 80;
    return target.scheme == "http" && first.scheme == "http" && target.host && first.host &&
           *target.host == *first.host && target.port.value_or(kHttpPort) == first.port.value_or(kHttpPort) &&
           target.username.empty() && target.password.empty();
}

bool same_http_origin(std::string_view first, std::string_view target) {
    // Each text is parsed on its own; if either parse fails the result is false.
    const auto first_url = parse_url(first);
    const auto target_url = parse_url(target);
    return first_url && target_url && same_http_origin(*first_url, *target_url);
}

}  // namespace tovik
