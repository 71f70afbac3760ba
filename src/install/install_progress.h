// What the install and setup flows report while they run, and how a failed step is described.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "common/json.h"

namespace tovik {

// A phase begins.
struct ProgressStep {
    std::string key;
    bool operator==(const ProgressStep&) const = default;
};

// A sub-step or an outcome; warn marks a degraded one.
struct ProgressNote {
    std::string key;
    bool warn = false;
    bool operator==(const ProgressNote&) const = default;
};

// One log text, which may hold line breaks.
struct ProgressLog {
    std::string line;
    bool operator==(const ProgressLog&) const = default;
};

using InstallProgress = std::variant<ProgressStep, ProgressNote, ProgressLog>;

// {"kind": "step", "key": ...}, {"kind": "note", "key": ..., "warn": ...} or
// {"kind": "log", "line": ...}, members in this order.
Json install_progress_json(const InstallProgress& report);

// Called on the flow's own thread, one report at a time. An empty callback means the flow
// reports nothing (and skips building reports).
using ProgressCallback = std::function<void(const InstallProgress&)>;

inline void report_progress(const ProgressCallback& progress, const InstallProgress& item) {
    if (progress) progress(item);
}

inline void report_log(const ProgressCallback& progress, std::string line) {
    if (progress) progress(ProgressLog{std::move(line)});
}

// The steps a flow can fail in, as the web interface knows them.
enum class StepKey {
    runtimeDownload,
    runtimeCheck,
    runtimeNode,
    runtimeInstall,
    runtimeUpdate,
    marketplaceAdd,
    marketplaceMove,
    pluginInstall,
    pluginUpdate,
    noClaude,
};

// "runtimeDownload", "runtimeCheck", ...: the name the web interface looks up.
std::string_view step_key_name(StepKey key);

struct StepError {
    StepKey key = StepKey::runtimeDownload;
    std::string details;
    bool operator==(const StepError&) const = default;
};

// {"key": ..., "details": ...}, members in this order.
Json write_step_error(const StepError& error);

}  // namespace tovik
