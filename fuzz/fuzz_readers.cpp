// Fuzz targets for the readers of outside input, one branch per reader, picked by the target's
// number. Compiled once: each target's own entry (fuzz_entry.cpp) passes its number in.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz_reader.h"

#include "core/checks.h"
#include "app_typing/typing_pass.h"
#include "bridge/transport.h"
#include "catalogue/commands.h"
#include "catalogue/card.h"
#include "catalogue/entry.h"
#include "common/base64.h"
#include "common/json.h"
#include "common/unicode.h"
#include "common/url.h"
#include "common/utf8.h"
#include "install/claude_find.h"
#include "install/claude_flow.h"
#include "install/claude_state.h"
#include "install/marketplace_settings.h"
#include "localnet/discover.h"
#include "localnet/disks.h"
#include "localnet/fallback_poll.h"
#include "localnet/system.h"
#include "localnet/watch.h"
#include "pairing/code_request.h"
#include "pairing/pair.h"
#include "release/app_update_check.h"
#include "release/app_updater.h"
#include "release/archive_end.h"
#include "platform/gtk/ipc_shim.h"
#include "core/plugin_cmd.h"
#include "release/plugin_archive.h"
#include "install/release_info.h"
#include "renderer/looks.h"
#include "renderer/module.h"
#include "renderer/pets.h"
#include "renderer/qr.h"
#include "renderer/screens.h"
#include "renderer/settings.h"
#include "renderer/status.h"
#include "renderer/zones.h"
#include "screen/blobs.h"
#include "suggest/suggest.h"
#include "tools/agents.h"
#include "tools/detection.h"

namespace {

std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace

namespace {

// Draws a loaded pet file in every mood, standing and walking, both ways: every frame number
// and pixel the mood table reaches is read.
void draw_every_pose(const tovik::renderer::Look& look) {
    static std::uint16_t screen[240 * 240];
    for (std::uint8_t mood = 0; mood < 6; ++mood) {
        for (std::uint32_t step = 0; step < 4; ++step) {
            tovik::renderer::pets::draw_pet(look, static_cast<tovik::renderer::pets::Mood>(mood), step, (step & 1) != 0,
                                            (step & 2) != 0, 120, 230, 1 + mood % 3, screen);
        }
    }
}

// The gadget's screens moved on by the inputs so far: every config and snapshot input is followed
// by a tick, the page clock stepping up to 264 s (high, the first byte's part above the reader's
// number, squared) and the wall clock with it from a Monday morning, so the queue, idleness,
// timers and the day's screens follow what was fed. Each tick answers a screen the module names,
// or asleep. Then the screen high picks is drawn as well, its passing screen's texts taken from
// the snapshot, so every screen's drawing meets the fuzzed texts and settings.
void tick_screens(std::uint32_t high) {
    namespace r = tovik::renderer;
    namespace sc = tovik::renderer::screens;
    static std::uint32_t clock = 0;
    clock += high * high * 500;
    const std::uint32_t wall = 1'780'304'400 + clock / 1000;
    const std::uint32_t shown = tovik_screen_tick(clock, wall);
    if (shown >= r::kScreenUnnamed && shown != r::kScreenAsleep) __builtin_trap();

    static sc::State st;
    static std::uint16_t picture[240 * 240];
    st = sc::state();
    const r::Snapshot& snap = r::status().snapshot;
    sc::Event& e = st.events[0];
    e = sc::Event{};
    e.screen = static_cast<sc::Screen>(high % r::kScreenUnnamed);
    e.shown = true;
    e.started = clock > 1000 ? clock - 1000 : 0;
    e.length = 10'000;
    e.alert_kind = static_cast<std::uint8_t>(high % 3);
    e.variant = static_cast<std::uint8_t>(high & 1);
    e.pct = static_cast<std::uint8_t>(high * 4);
    e.busy = high * 997;
    e.pet = snap.visit.pet;
    if (snap.session_count > 0) {
        const std::string_view id = snap.sessions[0].id.view();
        std::memcpy(e.sid, id.data(), id.size());
        e.sid_length = static_cast<std::uint8_t>(id.size());
    }
    const std::string_view text = high % 2 == 0 ? snap.note.text.view() : snap.host.view();
    std::memcpy(e.text.bytes, text.data(), text.size());
    e.text.length = static_cast<std::uint16_t>(text.size());
    e.from = high % 3 == 0 ? snap.note.from : snap.visit.name;
    st.event_count = 1;
    st.from_queue = true;
    st.current = e.screen;
    sc::draw(st, e.screen, wall, picture);
}

void fuzz_pets(const std::uint8_t* data, std::size_t size, std::uint32_t high) {
    namespace r = tovik::renderer;
    const std::uint32_t pet_length = static_cast<std::uint32_t>(std::min<std::size_t>(size, r::kPetFileSize));
    const std::uint32_t pick = high / 4;
    switch (high % 4) {
        case 0: {
            // The screens' pet file: empty clears, shorter than its least size is refused, a
            // refused file keeps the one before, only a "TPET" file of version 1 or 2 loads.
            const bool had = r::pet_file() != nullptr;
            std::memcpy(tovik_screen_pet_buffer(), data, pet_length);
            const std::uint32_t code = tovik_screen_pet_load(pet_length);
            const bool tpet = pet_length >= 5 && std::memcmp(data, "TPET", 4) == 0 && (data[4] == 1 || data[4] == 2);
            if (code > r::kPetBadCrc) __builtin_trap();
            if (pet_length == 0 && (code != 0 || r::pet_file() != nullptr)) __builtin_trap();
            if (pet_length > 0 && pet_length < r::kPetFileMin && code != r::kPetBadSize) __builtin_trap();
            if (pet_length > 0 && code == 0 && (!tpet || r::pet_file() == nullptr)) __builtin_trap();
            if (code != 0 && (r::pet_file() != nullptr) != had) __builtin_trap();
            r::Look look;
            look.custom_pet = true;
            look.head = static_cast<std::uint8_t>(pick * 2);
            look.face = 15;
            look.neck = 16;
            draw_every_pose(look);
            break;
        }
        case 1: {
            // The stand-alone pet file: the same loader, its own copy, its pictures and colours.
            std::memcpy(tovik_pet_buffer(), data, pet_length);
            const std::uint32_t code = tovik_pet_load(pet_length);
            if (code > r::kPetBadCrc) __builtin_trap();
            const std::uint32_t colours = tovik_pet_colors();
            if (colours > 15 || (code == 0 && pet_length > 0 && colours == 0)) __builtin_trap();
            if (tovik_look_mood(pick, pick * 7, pick % 4) != (pick < 6 ? 0u : 1u)) __builtin_trap();
            const std::uint32_t drawn = tovik_pet_render(1 + pick * 2);
            if (drawn != 0 && drawn != r::kPictureNoPet && drawn != r::kPictureBadScale) __builtin_trap();
            break;
        }
        case 2: {
            // A look text drawn on its own, with or without the stand-alone pet file.
            const std::uint32_t length = static_cast<std::uint32_t>(std::min<std::size_t>(size, r::kLookBufferSize));
            std::memcpy(tovik_look_buffer(), data, length);
            const std::uint32_t code = tovik_look_render(length, pick & 1, 1 + pick);
            r::Look look;
            const bool valid = length < r::kLookBufferSize &&
                               r::read_look(std::string_view(reinterpret_cast<const char*>(data), length), false, look);
            if (code != (valid ? 0u : 1u)) __builtin_trap();
            break;
        }
        default: {
            // The live widget: a strip's geometry, then a cell of the last snapshot's sessions.
            const std::uint32_t count = size > 0 ? data[0] % 10 : 0;
            const std::uint32_t width = size > 1 ? data[1] + (size > 2 ? data[2] % 2 : 0) * 256 : 0;
            const std::uint32_t geom = tovik_screen_strip_geom(count, width);
            const std::uint32_t cell = geom & 0xFFFF;
            if (geom != 0 && (cell < r::kStripCellMin || cell * count + r::kStripGap * (count - 1) > width ||
                              geom >> 16 != r::kStripCellHeight)) {
                __builtin_trap();
            }
            const std::uint32_t drawn = tovik_screen_strip_cell(pick, geom != 0 ? cell : width);
            if (drawn > 2 || (geom != 0 && drawn == r::kPictureRefused)) __builtin_trap();
            break;
        }
    }
}

}  // namespace

int tovik_fuzz_reader(int number, const std::uint8_t* data, std::size_t size) {
    // The renderer's readers take the bytes themselves.
    [[maybe_unused]] const std::string_view text = as_text(data, size);
    if (number == 1) {
        // The plugin command reader; what it accepts must read back the same from its JSON form.
        if (auto cmd = tovik::read_plugin_cmd_text(text)) {
            auto again = tovik::read_plugin_cmd(tovik::plugin_cmd_json(*cmd));
            if (!again || !(*again == *cmd)) __builtin_trap();
        }
    } else if (number == 2) {
        // The JSON reader and the quick check agree on what is JSON (numbers out of a double's range
        // aside, which only the reader refuses).
        const bool quick = tovik::is_json_text(text);
        auto value = tovik::parse_json(text);
        if (value && !quick) __builtin_trap();
        (void)tovik::parse_json(text, {.refuse_duplicate_keys = true});
    } else if (number == 3) {
        // A URL written back parses to the same text.
        if (auto url = tovik::parse_url(text)) {
            auto again = tovik::parse_url(url->href());
            if (!again || again->href() != url->href()) __builtin_trap();
        }
    } else if (number == 4) {
        // Decoding is lossless on valid input and always yields valid UTF-8.
        const std::string decoded = tovik::decode_lossy(text);
        if (!tovik::is_valid_utf8(decoded)) __builtin_trap();
        if (tovik::is_valid_utf8(text) && decoded != text) __builtin_trap();
        if (auto bytes = tovik::base64_decode(text)) {
            if (tovik::base64_encode(*bytes) != text) __builtin_trap();
        }
    } else if (number == 5) {
        // The bridge answer parser never gives a body past its cap.
        if (auto answer = tovik::parse_http_answer(text)) {
            if (answer->body.size() > tovik::kMaxAnswerBody) __builtin_trap();
        }
    } else if (number == 6) {
        // A page message: a call read from it keeps its arguments inside the message, and a command
        // comes only with the arguments that follow it.
        if (auto call = tovik::read_shim_call(text)) {
            if (!call->args.empty() &&
                (call->args.data() < text.data() || call->args.data() + call->args.size() > text.data() + text.size())) {
                __builtin_trap();
            }
            if (call->command && !text.ends_with('}')) __builtin_trap();
        }
    } else if (number == 13) {
        // The bridge status and take answers of phone-reply typing: nothing throws (a harness is any
        // member name, never a JSON pointer), and what is read stays within its bounds.
        if (auto value = tovik::parse_json(text)) {
            const auto requests = tovik::typing_requests(*value);
            if (requests.size() > tovik::kMaxTypingRequests) __builtin_trap();
            for (const auto& request : requests) {
                if (request.pid < 2 || !request.tty.starts_with("tty") || request.session.empty()) {
                    __builtin_trap();
                }
            }
            (void)tovik::read_typing_request(*value);
            (void)tovik::replies_on(*value);
            (void)tovik::harness_types_replies(*value, text);
            if (const auto caps = value->find("capabilities"); value->is_object() && caps != value->end() &&
                                                               caps->is_object()) {
                for (const auto& item : caps->items()) (void)tovik::harness_types_replies(*value, item.key());
            }
            if (tovik::taken_replies(*value).size() > tovik::kMaxTakenReplies) __builtin_trap();
            (void)tovik::only_phone_name(*value);
        }
    } else if (number == 7) {
        // Claude Code's plugin list: a picked entry is the user's Tovik object of that list, and so
        // also counts for the id.
        if (auto list = tovik::parse_json(text)) {
            const tovik::Json* entry = tovik::find_plugin_entry(*list);
            const bool has_id = tovik::has_plugin_id(*list);
            if (entry && (!has_id || !entry->is_object() || (*entry)["id"] != "tovik@tovik")) __builtin_trap();
            if (const auto copy = tovik::clone_json_value(entry); entry && !tovik::json_value_eq(entry, &*copy)) {
                __builtin_trap();
            }
        }
    } else if (number == 8) {
        // installed_plugins.json: a version is found only in text that is JSON.
        if (tovik::claude_installed_plugin_version(text) && !tovik::parse_json(text)) __builtin_trap();
    } else if (number == 9) {
        // Version texts: a leading version has three numbers or more, a folder name two or more, and
        // the check of age never contradicts the comparison.
        if (auto version = tovik::parse_leading_version(text)) {
            if (version->size() < 3) __builtin_trap();
            const auto minimum = tovik::parse_leading_version(tovik::kMinClaudeVersion);
            if (tovik::claude_version_too_old(text) != (*version < *minimum)) __builtin_trap();
        } else if (tovik::claude_version_too_old(text)) {
            __builtin_trap();
        }
        if (auto folder = tovik::parse_version_folder_name(text); folder && folder->size() < 2) __builtin_trap();
    } else if (number == 10) {
        // The signed release information after its signature: what passes is a release as the
        // installer relies on it.
        if (auto release = tovik::read_release_info(text)) {
            if (!tovik::parse_xyz_version(release->version)) __builtin_trap();
            if (release->path != "plugin/tovik-plugin-" + release->version + ".zip") __builtin_trap();
            if (release->size < 1 || release->size > tovik::kMaxPluginArchive || release->sha256.size() != 64) {
                __builtin_trap();
            }
            (void)tovik::check_release_version(release->version, text);
        } else if (release.error().key != tovik::StepKey::runtimeCheck) {
            __builtin_trap();
        }
    } else if (number == 11) {
        // A marketplace.json against a fixed release: a match is JSON within the bound.
        static const tovik::ReleaseInfo release{"1.21.0", "plugin/tovik-plugin-1.21.0.zip", std::string(64, 'a'), 1};
        if (tovik::check_marketplace_copy(text, release) &&
            (text.size() > tovik::kMaxReleaseDocument || !tovik::parse_json(text))) {
            __builtin_trap();
        }
    } else if (number == 12) {
        // Claude Code's settings: a rewrite is JSON again and reads as the old document with only the
        // Tovik entry's source set (repeated names and member order included), and a second rewrite
        // changes nothing.
        constexpr std::string_view url = "https://tovik.invalid/dl/marketplace.json";
        if (auto moved = tovik::moved_settings_text(text, url); moved && *moved) {
            const std::string& out = **moved;
            if (!tovik::is_json_text(out)) __builtin_trap();
            const auto again = tovik::moved_settings_text(out, url);
            if (!again || (*again && **again != out)) __builtin_trap();
            // Numbers out of a double's range stay in the text but cannot be read back.
            if (auto before = tovik::parse_json(text)) {
                const auto after = tovik::parse_json(out);
                if (!after) __builtin_trap();
                (*before)["extraKnownMarketplaces"]["tovik"]["source"] = tovik::Json{{"source", "url"}, {"url", url}};
                if (*after != *before) __builtin_trap();
            }
        }
    } else if (number == 15) {
        // The plugin's detection output and a tool's version line, both read as decoded output: a row
        // is a known id, once, with a trimmed label of 1 to 40 characters and no control character;
        // a version is a piece of the output that starts with a digit and holds a dot.
        const std::string output = tovik::decode_lossy(text);
        std::set<std::string> ids;
        for (const tovik::AgentInfo& agent : tovik::parse_agent_lines(output)) {
            const std::size_t chars = tovik::char_count(agent.label);
            if (!tovik::find_ai_tool(agent.id) || !ids.insert(agent.id).second) __builtin_trap();
            if (chars < 1 || chars > tovik::kMaxAgentLabelChars || tovik::trim_white(agent.label) != agent.label) {
                __builtin_trap();
            }
            for (std::size_t pos = 0; pos < agent.label.size();) {
                if (tovik::is_control_char(tovik::next_char(agent.label, pos))) __builtin_trap();
            }
        }
        if (const auto version = tovik::version_from_output(output)) {
            if (version->empty() || (*version)[0] < '0' || (*version)[0] > '9' ||
                version->find('.') == std::string::npos || output.find(*version) == std::string::npos) {
                __builtin_trap();
            }
        }
    } else if (number == 14) {
        // Claude Code's marketplace list: the entry found is an object named "tovik", and the list
        // mentions a URL (the input's first line) only when that entry's text holds it quoted.
        const std::size_t cut = text.find('\n');
        const std::string_view url = cut == std::string_view::npos ? std::string_view() : text.substr(0, cut);
        const auto list = tovik::parse_json(cut == std::string_view::npos ? text : text.substr(cut + 1));
        if (list) {
            const tovik::Json* entry = tovik::find_marketplace_entry(*list);
            if (entry && (!entry->is_object() || !entry->contains("name") || (*entry)["name"] != "tovik")) {
                __builtin_trap();
            }
            if (tovik::marketplace_entry_mentions_url(*list, url) &&
                (!entry || tovik::to_json_text(*entry).find('"' + std::string(url) + '"') == std::string::npos)) {
                __builtin_trap();
            }
        }
    } else if (number == 17) {
        // What the plugin program prints when asked for a code or to pair: the first byte picks the
        // exit code (5 and up: none), the rest is standard output, a NUL, then standard error. Every
        // outcome keeps its bounds, and an error name read from the output is really there.
        tovik::RunOutput run;
        if (!text.empty()) {
            const auto code = static_cast<std::uint8_t>(text[0]) % 6;
            if (code < 5) run.code = code;
            const std::string_view rest = text.substr(1);
            const std::size_t cut = rest.find('\0');
            run.stdout_text = tovik::decode_lossy(rest.substr(0, cut));
            if (cut != std::string_view::npos) run.stderr_text = tovik::decode_lossy(rest.substr(cut + 1));
        }
        const auto trimmed_and_filled = [](const std::string& message) {
            return !message.empty() && tovik::trim_white(message) == message;
        };
        const tovik::CodeRequestOutcome request = tovik::request_outcome(run);
        if (const auto* limited = std::get_if<tovik::CodeRateLimited>(&request)) {
            if (limited->seconds > tovik::kMaxRetrySecs || run.code != 4) __builtin_trap();
        }
        if (std::holds_alternative<tovik::CodeShown>(request) &&
            (run.code != 0 || run.stdout_text.find("pairing code") == std::string::npos)) {
            __builtin_trap();
        }
        if (const auto* unreachable = std::get_if<tovik::CodeUnreachable>(&request)) {
            if (!trimmed_and_filled(unreachable->message)) __builtin_trap();
        }
        const tovik::PairOutcome pair = tovik::pair_result_parse(run);
        if (const auto* paired = std::get_if<tovik::Paired>(&pair)) {
            if (!paired->name.starts_with("Tovik") || paired->id.find_first_of("()") != std::string::npos) {
                __builtin_trap();
            }
        }
        if (std::holds_alternative<tovik::PairLocked>(pair) &&
            (run.stdout_text + run.stderr_text).find("Too many wrong codes. Try again in ") == std::string::npos) {
            __builtin_trap();
        }
        if (const auto* other = std::get_if<tovik::PairOther>(&pair)) {
            if (!trimmed_and_filled(other->message)) __builtin_trap();
        }
        const std::string& message = run.stdout_text;
        const auto name = tovik::last_error_name(message);
        if (name) {
            if (name->size() < 3 || name->size() > 16 || (*name)[0] != 'E' ||
                message.find('(' + *name + ')') == std::string::npos) {
                __builtin_trap();
            }
            for (char c : *name) {
                if (c < 'A' || c > 'Z') __builtin_trap();
            }
        }
        const bool local_refusal = name && (*name == "EHOSTUNREACH" || *name == "ENETUNREACH" || *name == "EPERM");
        if (tovik::should_use_bridge(0, "192.168.1.40", message) != local_refusal) __builtin_trap();
        if (tovik::should_use_bridge(1, "192.168.1.40", message) || tovik::should_use_bridge(0, "8.8.8.8", message)) {
            __builtin_trap();
        }
    } else if (number == 16) {
        // The archive's end, read before the reader opens it: a directory it places lies before the
        // end record and within the caps, which are small here so that the fuzzer meets them.
        constexpr std::uint64_t kFewEntries = 3;
        if (const auto ends = tovik::read_archive_ends(text, text.size(), kFewEntries)) {
            if (ends->empty()) __builtin_trap();
            for (const tovik::ArchiveDirectory& end : *ends) {
                if (end.offset > text.size() - 22 || end.size > text.size() - 22 - end.offset ||
                    end.entries > kFewEntries || end.size > tovik::max_directory_bytes(kFewEntries)) {
                    __builtin_trap();
                }
            }
        }
        const auto read_at = [&](std::uint64_t offset, std::size_t length, std::string&) {
            if (offset > text.size() || length > text.size() - offset) __builtin_trap();
            return std::expected<std::string_view, std::string>(text.substr(offset, length));
        };
        (void)tovik::check_archive_end(text.size(), read_at, kFewEntries);

        // Archive unpacking: whatever the bytes, nothing lands outside its folder. The plugin's way
        // makes nothing but folders and regular files; a bundle's way may make links, each of which
        // resolves inside the top folder it sits in.
        namespace fs = std::filesystem;
        static const struct Root {
            Root() {
                std::string pattern = (fs::temp_directory_path() / "tovik-fuzz-archive-XXXXXX").string();
                if (::mkdtemp(pattern.data()) == nullptr) __builtin_trap();
                path = pattern;
            }
            ~Root() {
                std::error_code ignored;
                fs::remove_all(path, ignored);
            }
            fs::path path;
        } folder;
        const fs::path& root = folder.path;
        const fs::path destination = root / "plugin";
        const fs::path bundle = root / "bundle";
        (void)tovik::unpack_plugin_archive_bytes(text, destination);
        (void)tovik::unpack_plugin_archive_bytes(text, bundle, {.links = tovik::ArchiveLinks::inside_top_folder});
        for (const auto& item : fs::directory_iterator(root)) {
            if (item.path() != destination && item.path() != bundle) __builtin_trap();
        }
        std::error_code error;
        if (fs::exists(destination, error)) {
            for (const auto& item : fs::recursive_directory_iterator(destination)) {
                const auto type = item.symlink_status().type();
                if (type != fs::file_type::regular && type != fs::file_type::directory) __builtin_trap();
            }
        }
        if (fs::exists(bundle, error)) {
            for (const auto& item : fs::recursive_directory_iterator(bundle)) {
                const auto type = item.symlink_status().type();
                if (type == fs::file_type::regular || type == fs::file_type::directory) continue;
                if (type != fs::file_type::symlink) __builtin_trap();
                // A link is never the top folder itself.
                const fs::path top = fs::canonical(bundle / *item.path().lexically_relative(bundle).begin(), error);
                if (error) __builtin_trap();
                // From the link's own target, so a link to nothing is judged too; a loop of links
                // resolves nowhere, which is no way out either.
                const fs::path target = fs::read_symlink(item.path(), error);
                if (error) __builtin_trap();
                const fs::path resolved = fs::weakly_canonical(item.path().parent_path() / target, error);
                if (error) continue;
                if (std::mismatch(top.begin(), top.end(), resolved.begin(), resolved.end()).first != top.end()) {
                    __builtin_trap();
                }
            }
        }
        fs::remove_all(destination, error);
        fs::remove_all(bundle, error);
    } else if (number == 20) {
        // An Info.plist from any volume, in either form: an identifier comes out as text, or nothing.
        if (const auto info = tovik::bundle_info_from_plist(text)) {
            if (!tovik::is_valid_utf8(info->identifier)) __builtin_trap();
            if (info->short_version && !tovik::is_valid_utf8(*info->short_version)) __builtin_trap();
        }
    } else if (number == 21) {
        // hdiutil's report: every entry has an image path and an absolute mount point, and the list
        // can always be written to the web interface.
        const auto images = tovik::mounted_images_from_plist(text);
        for (const auto& disk : images) {
            if (disk.image.empty() || !disk.mount.starts_with('/')) __builtin_trap();
        }
        (void)tovik::to_json_text(tovik::write_disk_list(images));
    } else if (number == 22) {
        // The discovery readers: watcher lines, one-shot discover lines and the status devices. What
        // they accept must hold to the rules the web interface relies on.
        if (tovik::is_valid_utf8(text)) {
            if (auto event = tovik::read_watch_line(text)) {
                if (event->event != "found" && event->event != "update" && event->event != "lost") __builtin_trap();
                if (!tovik::is_gadget_id(event->id) || event->name.empty()) __builtin_trap();
                if (event->event == "lost" && event->online != false) __builtin_trap();
                (void)tovik::discover_event_payload(*event);
            }
        }
        for (const auto& gadget : tovik::parse_discover_output(text)) {
            if (!tovik::is_gadget_id(gadget.id) || gadget.addr.empty()) __builtin_trap();
            if (gadget.label.find('\t') != std::string::npos) __builtin_trap();
        }
        tovik::KnownGadgets known;
        const auto devices = tovik::read_status_devices(text);
        for (const auto& device : devices) {
            if (!tovik::is_gadget_id(device.id)) __builtin_trap();
            if (!device.addr.empty() && !tovik::is_ipv4_address(device.addr)) __builtin_trap();
            if (device.name != tovik::clean_label(device.name)) __builtin_trap();
        }
        (void)tovik::compare_poll(known, tovik::parse_discover_output(text), devices);
    } else if (number == 18) {
        // The update feed after its signature: an accepted feed has an X.Y.Z version, at least one
        // platform, entries under the base, and notes of at most 2,000 characters.
        if (const auto feed = tovik::check_feed(text, "https://tovik.invalid/dl/installers/app/")) {
            if (feed->feed.platforms.empty()) __builtin_trap();
            for (const auto& [key, entry] : feed->feed.platforms) {
                if (key.empty() || !entry.url.starts_with("https://tovik.invalid/dl/installers/app/")) __builtin_trap();
            }
            if (feed->notes && tovik::char_count(*feed->notes) > 2'000) __builtin_trap();
        }
    } else if (number == 19) {
        // The updater's signature file and public-key file: no input may pass against a fixed key.
        static const std::string key_file = tovik::base64_encode(
            "untrusted comment: k\n" + tovik::base64_encode("Ed" + std::string(8, 'i') + std::string(32, '\x07')) + "\n");
        const auto key = tovik::read_minisign_key(key_file);
        if (!key) __builtin_trap();
        if (tovik::verify_minisign(std::string(64, 'd'), text, *key, "1.22.0")) __builtin_trap();
        (void)tovik::read_minisign_key(text);
    } else if (number == 23) {
        // The catalogue checks on any JSON: a card that passes fits the gadget's limit and passes again
        // as written (a look-alike slipping through the cleaning shows here), and an accepted entry
        // keeps its texts within their lengths.
        auto card_holds = [](const tovik::Json& card) {
            if (tovik::compact_json_text(card, tovik::kMaxCardBytes).size() > tovik::kMaxCardBytes) __builtin_trap();
            if (!tovik::validate_card_view(card, card.at("tool").get_ref<const std::string&>())) __builtin_trap();
        };
        if (const auto value = tovik::parse_json(text)) {
            if (const auto card = tovik::validate_card_view(*value, "Clock")) card_holds(*card);
            if (const auto entry = tovik::catalogue_item_validate(*value)) {
                // Without a name of its own the entry is named by its id, which may be longer.
                const auto name = entry->find("name");
                const auto id = entry->find("id");
                if (name != entry->end() && name->is_string() && !(id != entry->end() && *id == *name) &&
                    tovik::char_count(name->get_ref<const std::string&>()) > 40) {
                    __builtin_trap();
                }
                for (const char* language : {"pt", "en"}) {
                    if (tovik::char_count(entry->at("description").at(language).get_ref<const std::string&>()) > 2'000) {
                        __builtin_trap();
                    }
                }
                if (const auto& card = entry->at("card"); !card.is_null()) card_holds(card);
            }
        }
    } else if (number == 26) {
        // The suggestion reader on any answer (first byte: status 200 or not): at most ten options,
        // each trimmed, free of control characters and within its length, the label else the value.
        if (size > 0) {
            const std::uint16_t status = (data[0] & 1) != 0 ? 200 : 404;
            if (auto body = tovik::parse_json(text.substr(1))) {
                const auto options = tovik::read_suggest_answer(tovik::BridgeAnswer{status, std::move(*body)});
                if (options.size() > 10 || (status != 200 && !options.empty())) __builtin_trap();
                for (const auto& option : options) {
                    for (const std::string& field : {option.value, option.label}) {
                        if (field.empty() || tovik::trim_white(field) != field || tovik::has_control_char(field)) {
                            __builtin_trap();
                        }
                    }
                    if (tovik::char_count(option.value) > 100) __builtin_trap();
                    if (option.label != option.value && tovik::char_count(option.label) > 60) __builtin_trap();
                }
                if (!tovik::is_json_text(tovik::to_json_text(tovik::write_suggestions(options)))) __builtin_trap();
            }
        }
    } else if (number == 27) {
        // The place reader on any answer (first byte: status 200, 404 or 500): a place only from 200,
        // its name 1 to 40 characters and region at most 40, both trimmed and free of control
        // characters, its coordinates in range; else one of the two answer words.
        if (size > 0) {
            const std::uint16_t status = data[0] % 3 == 0 ? 200 : data[0] % 3 == 1 ? 404 : 500;
            if (auto body = tovik::parse_json(text.substr(1))) {
                const auto place = tovik::read_place_answer(tovik::BridgeAnswer{status, std::move(*body)});
                if (!place) {
                    if (place.error() != "not_found" && place.error() != "unreachable") __builtin_trap();
                } else {
                    if (status != 200 || place->name.empty()) __builtin_trap();
                    for (const std::string& field : {place->name, place->region}) {
                        if (tovik::char_count(field) > 40 || tovik::trim_white(field) != field ||
                            tovik::has_control_char(field)) {
                            __builtin_trap();
                        }
                    }
                    if (!(place->lat >= -90 && place->lat <= 90) || !(place->lon >= -180 && place->lon <= 180)) {
                        __builtin_trap();
                    }
                    if (!tovik::is_json_text(tovik::to_json_text(tovik::write_place(*place)))) __builtin_trap();
                }
            }
        }
    } else if (number == 24) {
        // The screen answer checks. The first byte picks whether the frame's trailer is made right
        // first (so the rules behind it are reached too); the rest is the answer body. What passes
        // starts with its magic and fits its limit; a frame passes as it is or not at all, and in its
        // JSON form just the same.
        if (size > 0) {
            const std::string_view body = text.substr(1);
            const std::pair<std::string_view, std::size_t> kinds[] = {{tovik::kTilesMagic, tovik::kTilesLimit},
                                                                      {tovik::kAnimMagic, tovik::kAnimLimit},
                                                                      {tovik::kPngSignature, tovik::kPreviewLimit}};
            for (const auto& [magic, limit] : kinds) {
                if (const auto blob = tovik::check_screen_body(200, body, magic, limit)) {
                    if (!blob->starts_with(magic) || blob->size() > limit) __builtin_trap();
                }
            }
            std::string frame(body);
            if ((data[0] & 1) != 0 && frame.size() >= 4) {
                const std::uint32_t crc = tovik::screen_crc32(std::string_view(frame).substr(0, frame.size() - 4));
                for (std::size_t k = 0; k < 4; ++k) {
                    frame[frame.size() - 4 + k] = static_cast<char>((crc >> (8 * k)) & 0xFF);
                }
            }
            if (tovik::is_valid_frame(frame)) {
                if (frame.size() < tovik::kFrameMinBytes || frame.size() > tovik::kFrameMaxBytes) __builtin_trap();
                if (tovik::check_frame_body(200, frame) != frame) __builtin_trap();
                const std::string encoded = tovik::base64_encode(frame);
                const std::string json = "{\"tfrm\":\"" + encoded + "\"}";
                if (encoded.size() <= tovik::kFrameTextBound && tovik::check_frame_body(200, json) != frame) {
                    __builtin_trap();
                }
            } else if (frame.starts_with(tovik::kFrameMagic) && tovik::check_frame_body(200, frame)) {
                __builtin_trap();
            }
        }
    } else if (number == 28) {
        // The catalogue answer on any body: either the one refusal text, or an answer of exactly three
        // members whose entries all end with a false "installed" (the data folders do not exist), that
        // the page can read as JSON again.
        static const tovik::CatalogueFolders folders{.data_home = "/nonexistent/tovik-fuzz/home",
                                                     .claude_config_dir = "/nonexistent/tovik-fuzz/claude"};
        const auto answer = tovik::build_catalogue_answer(folders, text, 7, "example.org");
        if (!answer) {
            if (answer.error() != "example.org sent a catalogue that is not valid.") __builtin_trap();
        } else {
            if (!answer->is_object() || answer->size() != 3 || !answer->at("items").is_array() ||
                !answer->at("more").is_boolean() || answer->at("page") != 7) {
                __builtin_trap();
            }
            for (const auto& entry : answer->at("items")) {
                if (entry.empty() || std::prev(entry.end()).key() != "installed" || entry.at("installed") != false) {
                    __builtin_trap();
                }
            }
            if (!tovik::is_json_text(tovik::to_json_text(*answer))) __builtin_trap();
        }
    } else if (number == 29) {
        // The screen module's readers through its exports (first byte: which one, and a slot or
        // turn from what is left of it): each answers one of its own codes, and a refused text input
        // leaves the state it had. The module's state carries over from input to input, so a tile
        // set loaded by one input serves the animations of the next.
        if (size > 0) {
            const std::uint32_t length = static_cast<std::uint32_t>(std::min<std::size_t>(size - 1, tovik::renderer::kInputSize - 1));
            std::memcpy(tovik_screen_input(), data + 1, length);
            const std::uint32_t blob_length = static_cast<std::uint32_t>(std::min<std::size_t>(size - 1, tovik::renderer::kBlobSize));
            const std::uint32_t high = data[0] / 11u;
            switch (data[0] % 11) {
                case 0: {
                    const std::uint32_t brightness = tovik::renderer::settings().brightness;
                    const std::uint32_t code = tovik_screen_config(length);
                    if (code > 2 || (code != 0 && tovik::renderer::settings().brightness != brightness)) __builtin_trap();
                    tick_screens(high);
                    break;
                }
                case 1: {
                    namespace r = tovik::renderer;
                    const std::uint32_t seq = r::status().snapshot.seq;
                    const std::uint32_t code = tovik_screen_feed(length, 1'000);
                    if (code > 3 || (code != 0 && r::status().snapshot.seq != seq)) __builtin_trap();
                    // The desk draws the snapshot's address as a QR code once a config input has
                    // turned deskQr on; the encoder takes an address of 1 to 122 bytes, no other.
                    static std::uint16_t desk[240 * 240];
                    r::screens::draw(r::screens::state(), r::screens::kDesk, 0, desk);
                    const std::string_view url = r::status().snapshot.dev.url.view();
                    r::qr::Symbol symbol;
                    const bool fits = !url.empty() && url.size() <= r::qr::kMaxBytes;
                    if (r::qr::encode(url, symbol) != fits ||
                        (fits && symbol.version != r::qr::version_for(static_cast<std::uint32_t>(url.size())))) {
                        __builtin_trap();
                    }
                    tick_screens(high);
                    break;
                }
                case 2:
                    if (tovik_screen_look(length, data[0] & 4) > 1) __builtin_trap();
                    break;
                case 3: {
                    tovik_screen_tz(length);
                    // A POSIX offset is at most 24:59:59 either side.
                    const std::int32_t offset = tovik::renderer::zone().offset_at(0);
                    if (offset < -90'000 || offset > 90'000) __builtin_trap();
                    break;
                }
                case 4:
                    // Slots 0 to 23; past 47 only through the bound below.
                    std::memcpy(tovik_screen_frame_buffer(), data + 1, blob_length);
                    if (tovik_screen_frame(high, blob_length) > 8) __builtin_trap();
                    break;
                case 5:
                    std::memcpy(tovik_screen_frame_buffer(), data + 1, blob_length);
                    if (tovik_screen_tiles(blob_length) > 5) __builtin_trap();
                    break;
                case 6: {
                    std::memcpy(tovik_screen_frame_buffer(), data + 1, blob_length);
                    const std::uint32_t code = tovik_screen_anim(blob_length, high & 1, high >> 1);
                    if (code > 9) __builtin_trap();
                    // A started animation shows one of its at most 64 steps at every tick; a stopped
                    // one shows none.
                    const std::uint32_t step = tovik_screen_anim_tick(high * 37);
                    if (code == 0 && blob_length == 0 && step != tovik::renderer::kNoAnimation) __builtin_trap();
                    if (code == 0 && blob_length > 0 && step >= 64) __builtin_trap();
                    if (step >= 64 && step != tovik::renderer::kNoAnimation) __builtin_trap();
                    break;
                }
                case 7: {
                    if (tovik_screen_mode7(length) > 2) __builtin_trap();
                    // The effect runs at the next tick.
                    const std::uint32_t step = tovik_screen_anim_tick(33);
                    if (step >= 64 && step != tovik::renderer::kNoAnimation) __builtin_trap();
                    break;
                }
                case 8: {
                    const std::uint32_t code = tovik_screen_card(length, high & 1);
                    if (code > 8 || (code == 0 && tovik::renderer::has_card() != (length > 0)) ||
                        (code == 1 && tovik::renderer::has_card())) {
                        __builtin_trap();
                    }
                    if (tovik_screen_fx_tick(high * 100) > 1 || tovik_screen_app(0) != 0) __builtin_trap();
                    break;
                }
                case 9: {
                    const std::uint32_t code = tovik_screen_mesh(length, (high * 45) % 1024, (high * 91) % 1024, 8 + high * 10);
                    if (code > 8 && code != 15) __builtin_trap();
                    break;
                }
                default:
                    // The pet file and the stand-alone renderers, by high % 4; high / 4 picks a
                    // scale, a pose or a cell.
                    fuzz_pets(data + 1, size - 1, high);
                    break;
            }
        }
    }
    return 0;
}
