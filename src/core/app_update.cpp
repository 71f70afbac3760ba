/*
 * Serializes the update state for the web interface, writing each absent optional text as JSON
 * null. It also tells whether the executable path lies on a mounted volume or in a translocated
 * copy.
 */
#include "core/app_update.h"

#include "common/json.h"

namespace tovik {

namespace {

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

AppUpdateState clone_app_update_state(const AppUpdateState& state) { return state; }

std::string to_json_string(const AppUpdateState& state) {
    Json out = Json::object();
    out["current"] = state.current;
    out["latest"] = optional_text(state.latest);
    out["notes"] = optional_text(state.notes);
    out["installable"] = state.installable;
    out["error"] = optional_text(state.error);
    out["checked"] = state.checked;
    return to_json_text(out);
}

// Any platform code other than 0 answers false without looking at the path.
bool runs_from_temporary_place(std::uint8_t platform_code, std::string_view exe_path) {
    if (platform_code != 0) return false;
    // A mounted disk image, or the read-only copy the system runs a quarantined program from.
    return exe_path.starts_with("/Volumes/") || exe_path.find("/AppTranslocation/") != std::string_view::npos;
}

}  // namespace tovik
