/*
 * Turns progress reports and step failures into the JSON objects the web interface reads, one
 * visitor case per report kind.
 */
#include "install/install_progress.h"

#include <array>
#include <cstddef>

namespace tovik {

namespace {

// Indexed by the StepKey value, so this order must match the enum's: runtimeDownload is 0,
// noClaude 9.
constexpr std::array<std::string_view, 10> kStepKeyNames = {
    "runtimeDownload", "runtimeCheck",  "runtimeNode",   "runtimeInstall", "runtimeUpdate",
    "marketplaceAdd",  "marketplaceMove", "pluginInstall", "pluginUpdate",   "noClaude",
};

// std::visit picks the overload that matches the type the variant holds.
struct ProgressWriter {
    Json operator()(const ProgressStep& step) const {
        Json out = Json::object();
        out["kind"] = "step";
        out["key"] = step.key;
        return out;
    }
    Json operator()(const ProgressNote& note) const {
        Json out = Json::object();
        out["kind"] = "note";
        out["key"] = note.key;
        out["warn"] = note.warn;
        return out;
    }
    Json operator()(const ProgressLog& log) const {
        Json out = Json::object();
        out["kind"] = "log";
        out["line"] = log.line;
        return out;
    }
};

}  // namespace

Json install_progress_json(const InstallProgress& report) { return std::visit(ProgressWriter{}, report); }

// at throws std::out_of_range for a value outside the ten names instead of reading past the array.
std::string_view step_key_name(StepKey key) { return kStepKeyNames.at(static_cast<std::size_t>(key)); }

Json write_step_error(const StepError& error) {
    Json out = Json::object();
    out["key"] = step_key_name(error.key);
    out["details"] = error.details;
    return out;
}

}  // namespace tovik
