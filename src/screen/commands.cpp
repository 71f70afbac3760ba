/*
 * Fetches one item of the bridge's screen material per command and answers it as base64 text or
 * null. Each item follows the same path: build the slot or preview path, send a body-less GET
 * through bridge_exchange, and hand the raw status and body to the checks in blobs. Whatever
 * passes those checks is then encoded. The work functions look the bridge up on every call. The
 * command bodies only capture the state and arguments by value and hand the work to
 * answer_from_pool.
 */
#include "screen/commands.h"

#include <optional>
#include <string>

#include "common/base64.h"
#include "core/app_state.h"
#include "core/command_answer.h"
#include "screen/blobs.h"

namespace tovik {

namespace {

constexpr std::string_view kScreenPath = "/sdk/v1/screen/";
constexpr std::string_view kGet = "GET";

// A refused or missing blob becomes JSON null, never an empty string.
Json as_answer(const std::optional<std::string>& blob) {
    if (!blob) return nullptr;
    return base64_encode(*blob);
}

std::string slot_path(std::string_view kind, std::uint8_t slot) {
    // to_string takes the slot as a number, so tiles slot 7 gives /sdk/v1/screen/tiles/7 rather
    // than a raw byte.
    return std::string(kScreenPath) + std::string(kind) + "/" + std::to_string(slot);
}

// A GET with no body; the answer's status and bytes, unjudged.
std::optional<BridgeRawAnswer> ask(const BridgeEndpoint& endpoint, std::string_view path) {
    return bridge_exchange(endpoint, kGet, path, std::nullopt);
}

}  // namespace

Json screen_fetch(const BridgeEndpoint& endpoint, std::string_view kind, std::uint8_t slot,
                  std::string_view magic, std::size_t limit) {
    // Checked before ask, so a slot of 48 or more sends no request.
    if (slot >= kScreenSlots) return nullptr;
    const auto answer = ask(endpoint, slot_path(kind, slot));
    if (!answer) return nullptr;
    return as_answer(check_screen_body(answer->status, answer->body, magic, limit));
}

Json screen_frame(AppState& state, std::uint8_t slot) {
    const auto endpoint = bridge_endpoint(state);
    // Frames do not go through screen_fetch because their check is check_frame_body, with its own
    // text bound and the frame structure.
    if (!endpoint || slot >= kScreenSlots) return nullptr;
    const auto answer = ask(*endpoint, slot_path("frames", slot));
    if (!answer) return nullptr;
    return as_answer(check_frame_body(answer->status, answer->body));
}

Json screen_tiles(AppState& state, std::uint8_t slot) {
    const auto endpoint = bridge_endpoint(state);
    if (!endpoint) return nullptr;
    return screen_fetch(*endpoint, "tiles", slot, kTilesMagic, kTilesLimit);
}

Json screen_anim(AppState& state, std::uint8_t slot) {
    const auto endpoint = bridge_endpoint(state);
    if (!endpoint) return nullptr;
    return screen_fetch(*endpoint, "anim", slot, kAnimMagic, kAnimLimit);
}

Json screen_preview(AppState& state) {
    const auto endpoint = bridge_endpoint(state);
    if (!endpoint) return nullptr;
    // The preview has no slot: one fixed path, accepted only as a PNG signature start and at most
    // 524,288 bytes.
    const auto answer = ask(*endpoint, std::string(kScreenPath) + "preview");
    if (!answer) return nullptr;
    return as_answer(check_screen_body(answer->status, answer->body, kPngSignature, kPreviewLimit));
}

void screen_frame_body(App& app, const CommandArgs& args, const Responder& responder) {
    // The captures are copies, so the work does not refer to args after the body returns.
    answer_from_pool(responder, [state = app.state, slot = args.small_number("slot")]() -> Outcome<Json> {
        return screen_frame(*state, slot);
    });
}

void screen_tiles_body(App& app, const CommandArgs& args, const Responder& responder) {
    answer_from_pool(responder, [state = app.state, slot = args.small_number("slot")]() -> Outcome<Json> {
        return screen_tiles(*state, slot);
    });
}

void screen_anim_body(App& app, const CommandArgs& args, const Responder& responder) {
    answer_from_pool(responder, [state = app.state, slot = args.small_number("slot")]() -> Outcome<Json> {
        return screen_anim(*state, slot);
    });
}

void screen_preview_body(App& app, const CommandArgs&, const Responder& responder) {
    answer_from_pool(responder, [state = app.state]() -> Outcome<Json> { return screen_preview(*state); });
}

}  // namespace tovik
