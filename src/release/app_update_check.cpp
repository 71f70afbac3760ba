/*
 * Checks for a newer version of the program. It fetches the feed and its detached signature,
 * verifies the signature, then reads and checks the feed. If the feed is newer it asks the updater
 * for an entry for this platform, and that entry must match the signed feed. run_check builds the
 * state and any pending update without touching shared state. check_app_update then stores them in
 * the app_update slot unless an install is running, emits "app-update" with the stored state, and
 * notifies once per latest version through a marker file. read_raw_feed and is_newer_version are
 * also used by the updater's own check.
 */
#include "release/app_update_check.h"

#include <filesystem>
#include <utility>

#include "common/json.h"
#include "common/small_file.h"
#include "common/unicode.h"
#include "common/url.h"
#include "common/utf8.h"
#include "config/app_config.h"
#include "core/app_state.h"
#include "core/build_settings.h"
#include "core/notification.h"
#include "localnet/system.h"
#include "platform/shell.h"
#include "release/app_updater.h"

namespace tovik {

namespace {

// Counted in decoded characters, not bytes, by clean_feed_notes.
constexpr std::size_t kMaxNotesChars = 2'000;
constexpr std::size_t kMaxPlatformKey = 40;
// Relative to the app data folder; the file holds the last version a notification was shown for.
constexpr std::string_view kMarkerFile = "update-notified";
// The marker holds one version text; anything longer is not ours.
constexpr std::size_t kMaxMarkerBytes = 256;

std::string missing(std::string_view name) { return "missing field `" + std::string(name) + "`"; }
std::string wrong_type(std::string_view name, std::string_view expected) {
    return "invalid type for `" + std::string(name) + "`, expected " + std::string(expected);
}

// A member that is present but null counts as the wrong type, not as missing.
std::expected<std::string, std::string> text_member(const Json& object, std::string_view name) {
    const auto it = object.find(name);
    if (it == object.end()) return std::unexpected(missing(name));
    if (!it->is_string()) return std::unexpected(wrong_type(name, "a string"));
    return it->get<std::string>();
}

// Platform keys are ASCII letters, digits, '-' and '_' only, so "darwin-x86_64" passes and a key
// with a space, dot or slash does not.
bool is_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// An entry passes only with a key of 1 to 40 key characters, a URL that starts with download_base
// and holds no "..", a URL with no white space or control character anywhere, and a signature that
// is not blank.
bool acceptable_entry(const std::string& key, const FeedPlatform& entry, std::string_view download_base) {
    if (key.empty() || key.size() > kMaxPlatformKey) return false;
    for (char c : key) {
        if (!is_key_char(c)) return false;
    }
    if (!entry.url.starts_with(download_base) || entry.url.find("..") != std::string::npos) return false;
    // Walks by decoded character (next_char advances pos), so a multi-byte space or control
    // character is caught as well as an ASCII one.
    for (std::size_t pos = 0; pos < entry.url.size();) {
        const char32_t c = next_char(entry.url, pos);
        if (is_white_space(c) || is_control_char(c)) return false;
    }
    return !trim_white(entry.signature).empty();
}

// The updater reads the feed again without its signature. Its answer counts only when its version
// parses to the signed version and its URL and signature equal those of some signed entry,
// whichever platform's.
bool update_matches_feed(const PendingUpdate& update, const CheckedFeed& feed) {
    const auto version = parse_xyz_version(update.version);
    if (!version || *version != feed.version) return false;
    for (const auto& [key, entry] : feed.feed.platforms) {
        if (entry.url == update.url && entry.signature == update.signature) return true;
    }
    return false;
}

// shown: a newer version is reported but cannot be installed; accepted: the updater's update
// matched the signed feed.
enum class Outcome : std::uint8_t { none, shown, accepted };

struct CheckResult {
    AppUpdateState state;
    std::optional<PendingUpdate> pending;
};

// Every failure returns a state that has checked and current set and an error, but no latest. A
// feed no newer than the running version returns that same state without an error or notes.
CheckResult run_check(AppState& app_state, const UpdateSeams& seams) {
    CheckResult result;
    result.state.current = seams.current_version;
    result.state.checked = true;
    const auto fail = [&](std::string text) {
        result.state.error = std::move(text);
        return result;
    };
    const ReleaseSource& source = app_state.app_release;

    // Both texts are fetched before anything is parsed. The signature must be valid UTF-8 before
    // it is verified.
    auto feed = fetch_feed(source.feed_url, source.allow_local_feed, seams.trust);
    if (!feed) return fail(std::move(feed.error()));
    auto signature = fetch_feed(source.feed_url + ".sig", source.allow_local_feed, seams.trust);
    if (!signature) return fail(std::move(signature.error()));
    if (!is_valid_utf8(*signature)) return fail("the feed's signature is malformed");
    if (auto verified = verify_signature(*feed, *signature, source.feed_key); !verified) {
        return fail(std::move(verified.error()));
    }
    // The feed's JSON is read only after the signature over its bytes has held.
    auto checked = check_feed(*feed, source.download_base);
    if (!checked) return fail(std::move(checked.error()));

    const std::string version = version_text(checked->version);
    // A feed at 1.4.0 against a running 1.4.0 is not newer, so nothing is stored as latest and
    // nothing is notified.
    if (!is_newer_version(version, seams.current_version)) return result;
    Outcome outcome = Outcome::shown;
    const std::string platform_key = update_platform_key(app_state.platform_code);
    // Without an entry for this platform (the exact key, or the key plus "-suffix") the version is
    // still shown, only not installable.
    if (has_platform_entry(checked->feed.platforms, platform_key)) {
        if (!parse_url(source.feed_url)) return fail("bad feed address");
        auto updater = app_updater(app_state, seams.trust);
        if (!updater) return fail(std::move(updater.error()));
        // The updater's own failure only means nothing can be installed now.
        if (auto found = updater_check(*updater, seams.current_version); found && *found) {
            // Two fetches of the feed can differ. An update the signed feed does not cover fails
            // the whole check rather than being offered.
            if (!update_matches_feed(**found, *checked) || !is_newer_version((*found)->version, seams.current_version)) {
                return fail("the update does not match the signed feed");
            }
            outcome = Outcome::accepted;
            result.pending = std::move(**found);
        }
    }
    result.state.latest = version;
    result.state.notes = checked->notes;
    result.state.installable = outcome == Outcome::accepted;
    return result;
}

// The marker holds the last version notified, and a marker whose trimmed text equals latest stops
// a repeat. Without an app data folder every call notifies. Write failures are ignored, so at
// worst a notification repeats.
void notify_once(Shell& shell, AppState& state, const std::string& latest) {
    std::optional<std::filesystem::path> marker;
    if (auto folder = shell.app_data_dir()) marker = *folder / kMarkerFile;
    if (marker) {
        const auto seen = read_small_file(*marker, kMaxMarkerBytes);
        if (seen && is_valid_utf8(*seen) && trim_white(*seen) == latest) return;
    }
    // The body is Portuguese only when the live language is exactly "pt"; any other language gets
    // English.
    const bool portuguese = state.live.with([](const LiveState& live) { return live.lang == "pt"; });
    NotificationText notification;
    titled_notification(notification);
    notification.body = portuguese ? "Nova versão do Tovik Hub (" + latest + "). Abra o Tovik Hub para atualizar."
                                   : "New Tovik Hub version (" + latest + "). Open Tovik Hub to update.";
    (void)shell.notify(notification.title, notification.body);
    if (marker) {
        (void)make_folder(marker->parent_path());
        (void)write_small_file(*marker, latest);
    }
}

}  // namespace

UpdateSeams program_update_seams() {
    return UpdateSeams{
        .current_version = std::string(program_version()),
        .trust = program_https_trust(),
        .exe_path = current_exe_path,
    };
}

// Updates are offered only for platform code 0, whose key is "darwin-x86_64". build_updater checks
// the key and the endpoint before the settings are returned.
std::expected<UpdaterSettings, std::string> app_updater(const AppState& state, const HttpsTrust& trust) {
    const ReleaseSource& source = state.app_release;
    return build_updater(UpdaterSettings{
        .endpoint = source.feed_url,
        .public_key = source.updater_key.value_or(updater_public_key()),
        .platform_key = update_platform_key(state.platform_code),
        .offers_updates = state.platform_code == 0,
        .allow_local = source.allow_local_feed,
        .trust = trust,
    });
}

std::string update_platform_key(std::uint8_t platform_code) {
    return platform_code == 0 ? "darwin-x86_64" : "linux-x86_64";
}

// The depths follow the feed's layout: the top object's members at 1, and each platform entry's
// members at 3.
std::expected<RawFeed, std::string> read_raw_feed(std::string_view text) {
    JsonReadOptions options;
    // Known members may not repeat; a platform key may, and its last value wins.
    options.refuse_duplicate = [](std::size_t depth, std::string_view key) {
        return (depth == 1 && (key == "version" || key == "notes" || key == "platforms")) ||
               (depth == 3 && (key == "url" || key == "signature"));
    };
    auto json = parse_json(text, options);
    if (!json) return std::unexpected(std::move(json.error().message));
    if (!json->is_object()) return std::unexpected(std::string("invalid type, expected an object"));

    RawFeed feed;
    auto version = text_member(*json, "version");
    if (!version) return std::unexpected(std::move(version.error()));
    feed.version = std::move(*version);
    // An absent or null notes member leaves feed.notes empty.
    if (const auto notes = json->find("notes"); notes != json->end() && !notes->is_null()) {
        if (!notes->is_string()) return std::unexpected(wrong_type("notes", "a string or null"));
        feed.notes = notes->get<std::string>();
    }
    const auto platforms = json->find("platforms");
    if (platforms == json->end()) return std::unexpected(missing("platforms"));
    if (!platforms->is_object()) return std::unexpected(wrong_type("platforms", "an object"));
    // The first entry that is not an object with string url and signature fails the whole feed. A
    // non-object entry is named by its key in the error.
    for (const auto& [key, value] : platforms->items()) {
        if (!value.is_object()) return std::unexpected(wrong_type(key, "an object"));
        auto url = text_member(value, "url");
        if (!url) return std::unexpected(std::move(url.error()));
        auto signature = text_member(value, "signature");
        if (!signature) return std::unexpected(std::move(signature.error()));
        feed.platforms[key] = FeedPlatform{std::move(*url), std::move(*signature)};
    }
    return feed;
}

// Control characters are skipped without counting toward the limit, and a line feed is kept. The
// cut falls between whole characters, never inside a UTF-8 sequence.
std::string clean_feed_notes(std::string_view notes) {
    std::string out;
    std::size_t kept = 0;
    for (std::size_t pos = 0; pos < notes.size() && kept < kMaxNotesChars;) {
        const std::size_t start = pos;
        const char32_t c = next_char(notes, pos);
        if (c != U'\n' && is_control_char(c)) continue;
        out.append(notes.substr(start, pos - start));
        ++kept;
    }
    return out;
}

// False when either side does not parse, so a malformed version is never newer.
bool is_newer_version(std::string_view a, std::string_view b) {
    const auto left = parse_xyz_version(a);
    const auto right = parse_xyz_version(b);
    return left && right && *left > *right;
}

// Matches the exact key, or a longer key that continues with '-': for "linux-x86_64",
// "linux-x86_64-appimage" matches but "linux-x86_64x" does not.
bool has_platform_entry(const std::map<std::string, FeedPlatform>& platforms, std::string_view key) {
    for (const auto& [name, entry] : platforms) {
        if (name == key) return true;
        if (name.size() > key.size() && name.starts_with(key) && name[key.size()] == '-') return true;
    }
    return false;
}

// Size is checked before parsing. The version is trimmed only when it is valid UTF-8. Every entry
// must pass acceptable_entry, not only this platform's.
std::expected<CheckedFeed, std::string> check_feed(std::string_view document, std::string_view download_base) {
    if (document.size() > kMaxFeedBytes) return std::unexpected(std::string("the feed is too big"));
    auto feed = read_raw_feed(document);
    if (!feed) return std::unexpected("the feed is not valid: " + feed.error());
    const auto version = parse_xyz_version(is_valid_utf8(feed->version) ? trim_white(feed->version) : feed->version);
    if (!version) return std::unexpected(std::string("the feed's version is not X.Y.Z"));
    if (feed->platforms.empty()) return std::unexpected(std::string("the feed lists no platform"));
    for (const auto& [key, entry] : feed->platforms) {
        if (!acceptable_entry(key, entry, download_base)) {
            return std::unexpected("the feed's entry " + key + " is not acceptable");
        }
    }
    // Notes are cleaned, then trimmed; an empty result leaves notes empty.
    std::string notes(trim_white(clean_feed_notes(feed->notes.value_or(""))));
    CheckedFeed checked{std::move(*feed), *version, std::nullopt};
    if (!notes.empty()) checked.notes = std::move(notes);
    return checked;
}

// The network check runs outside the slot's lock and only the store happens under it. While an
// install runs, the stored state is returned as it is, with no event or notification. A failed
// check replaces the state only when no latest is stored, so a failure after finding an update
// keeps that update shown.
AppUpdateState check_app_update(Shell& shell, AppState& state, const UpdateSeams& seams) {
    CheckResult result = run_check(state, seams);
    const auto stored = state.app_update.with([&](AppUpdateSlot& slot) -> std::optional<AppUpdateState> {
        if (slot.installing) return clone_app_update_state(slot.update_state);
        // A failing check does not hide an update already found.
        if (!(result.state.error && slot.update_state.latest)) {
            slot.update_state = std::move(result.state);
            slot.pending_update = std::move(result.pending);
        }
        return std::nullopt;
    });
    if (stored) return *stored;

    // Read back from the slot rather than from result, because the stored state may be the earlier
    // one kept above.
    AppUpdateState copy =
        state.app_update.with([](const AppUpdateSlot& slot) { return clone_app_update_state(slot.update_state); });
    (void)shell.emit("app-update", to_json_string(copy));
    // A latest kept from an earlier check also reaches notify_once, whose marker stops the repeat.
    if (copy.latest) notify_once(shell, state, *copy.latest);
    return copy;
}

}  // namespace tovik
