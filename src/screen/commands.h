// The screen commands: one item of the bridge's screen material each, fetched through the
// authenticated bridge client, checked, and answered as base64 text or null. Every refusal is a
// plain null (the page keeps what it had); nothing is kept between calls. The work blocks: the
// command bodies move it to the blocking pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/exchange.h"
#include "common/json.h"
#include "core/app.h"
#include "core/command_args.h"
#include "platform/shell.h"

namespace tovik {

class AppState;

// GET /sdk/v1/screen/{kind}/{slot}, checked by check_screen_body; null for a slot past 47
// (nothing is asked) and for every refusal.
Json screen_fetch(const BridgeEndpoint& endpoint, std::string_view kind, std::uint8_t slot,
                  std::string_view magic, std::size_t limit);

// The commands' work, the bridge looked up afresh each call.
Json screen_frame(AppState& state, std::uint8_t slot);
Json screen_tiles(AppState& state, std::uint8_t slot);
Json screen_anim(AppState& state, std::uint8_t slot);
Json screen_preview(AppState& state);

// ---- command bodies (arguments as the command table declares them) ----

void screen_frame_body(App& app, const CommandArgs& args, const Responder& responder);
void screen_tiles_body(App& app, const CommandArgs& args, const Responder& responder);
void screen_anim_body(App& app, const CommandArgs& args, const Responder& responder);
void screen_preview_body(App& app, const CommandArgs& args, const Responder& responder);

}  // namespace tovik
