/*
 * Builds a JSON report of the app's location and automation permission states. os_permissions
 * reads location state from a backend and runs one automation check per target application. Each
 * check runs on a detached thread, and its result is waited for only up to a time limit. The raw
 * integer statuses are then turned into words by location_word and automation_word. Process-wide
 * busy flags, shared with those threads, stop a slow check from being started again while one is
 * still running. os_permissions_body answers at once for any platform code other than 0 and
 * otherwise builds the report through spawn_blocking.
 */
#include "app_typing/permissions.h"

#include <pthread.h>

#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "app_typing/terminal.h"
#include "core/app_state.h"
#include "core/command_answer.h"
#include "runtime/runtime.h"

namespace tovik {

namespace {

using BusyFlag = std::atomic<bool> PermissionCheckFlags::*;

// One automation check on a thread of its own, waited for at most `wait`. A flag already set
// means a thread for that application still runs: no second one is started.
std::optional<std::int32_t> automation_check(const std::shared_ptr<PermissionBackend>& backend,
                                             const std::shared_ptr<PermissionCheckFlags>& flags,
                                             BusyFlag busy, std::string_view bundle_id) {
    // exchange returns the previous value, so only the caller that turns the flag from false to
    // true starts a thread, and that thread clears the flag when it finishes.
    if ((*flags.*busy).exchange(true)) return std::nullopt;
    std::promise<std::int32_t> sent;
    std::future<std::int32_t> received = sent.get_future();
    try {
        std::thread([backend, flags, busy, bundle = std::string(bundle_id),
                     sent = std::move(sent)]() mutable {
            (void)::pthread_setname_np(::pthread_self(), "os-perms");
            const std::int32_t status = backend->automation_permission(bundle);
            (*flags.*busy).store(false);
            // A caller that stopped waiting has dropped its end; the value goes nowhere.
            sent.set_value(status);
        }).detach();
    } catch (const std::system_error&) {
        (*flags.*busy).store(false);
        return std::nullopt;
    }
    // On timeout the thread keeps running with its flag still set, so later reports get nullopt
    // for that application until the thread finishes.
    if (received.wait_for(kAutomationWait) != std::future_status::ready) return std::nullopt;
    return received.get();
}

Json automation_entry(std::string_view app, std::string_view word) {
    Json entry = Json::object();
    entry["app"] = app;
    entry["state"] = word;
    return entry;
}

Json permission_report(std::string_view platform, std::string_view location, std::string_view terminal,
                       std::string_view iterm) {
    Json report = Json::object();
    report["platform"] = platform;
    report["location"] = location;
    report["automation"] =
        Json::array({automation_entry("terminal", terminal), automation_entry("iterm", iterm)});
    return report;
}

}  // namespace

std::shared_ptr<PermissionBackend> system_permission_backend() {
    // Only macOS has the location manager and Apple Events; elsewhere every entry is unknown.
    return nullptr;
}

std::shared_ptr<PermissionCheckFlags> process_permission_flags() {
    // One flags object, built on first use, is shared by every call in the process.
    static const auto flags = std::make_shared<PermissionCheckFlags>();
    return flags;
}

// For example, enabled services with status 3 give "allowed", while disabled services give
// "denied" whatever the status.
std::string_view location_word(bool services_enabled, std::int32_t status) {
    if (!services_enabled) return "denied";
    switch (status) {
        case 0:
            return "ask";
        case 1:
        case 2:
            return "denied";
        case 3:
        case 4:
            return "allowed";
        default:
            return "unknown";
    }
}

// nullopt comes from a skipped, failed or timed-out check and maps to "unknown", as does any
// status not listed.
std::string_view automation_word(std::optional<std::int32_t> status) {
    if (!status) return "unknown";
    switch (*status) {
        case 0:
            return "allowed";
        case -1744:
            return "ask";
        case -1743:
            return "denied";
        case -600:
            return "notRunning";
        default:
            return "unknown";
    }
}

Json os_permissions(const AppState& state, const std::shared_ptr<PermissionBackend>& backend,
                    const std::shared_ptr<PermissionCheckFlags>& flags) {
    const std::string_view platform = platform_os_name(state.platform_code);
    // A null backend, which system_permission_backend returns, or null flags also gives a report
    // of all "unknown".
    if (state.platform_code != 0 || !backend || !flags) {
        return permission_report(platform, "unknown", "unknown", "unknown");
    }
    const bool enabled = backend->location_services_enabled();
    const std::int32_t status = backend->location_authorization_status();
    // The two checks run one after the other, so a single call can block for up to twice
    // kAutomationWait.
    const auto terminal =
        automation_check(backend, flags, &PermissionCheckFlags::terminal, kTerminalBundleId);
    const auto iterm = automation_check(backend, flags, &PermissionCheckFlags::iterm, kITermBundleId);
    return permission_report(platform, location_word(enabled, status), automation_word(terminal),
                             automation_word(iterm));
}

void os_permissions_body(App& app, const CommandArgs&, const Responder& responder) {
    // Nothing to ask where the system has no such services: answered at once.
    if (app.state->platform_code != 0) {
        responder.resolve(to_json_text(os_permissions(*app.state, nullptr, nullptr)));
        return;
    }
    // The backend calls may block, so they run through spawn_blocking, and answer_outcome later
    // sends either the report or the failure to the responder.
    spawn_blocking([state = app.state] {
        return os_permissions(*state, system_permission_backend(), process_permission_flags());
    }).then([responder](Outcome<Json> outcome) { answer_outcome(responder, std::move(outcome)); });
}

}  // namespace tovik
