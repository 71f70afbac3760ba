// The XDG base folders the GTK side keeps its own files in.
#pragma once

#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace tovik {

// variable when it holds an absolute path (a relative one is invalid and ignored), else the home
// folder joined with fallback; nothing when no absolute home folder is known either.
inline std::optional<std::filesystem::path> xdg_home(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return std::filesystem::path(value);
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') home = g_get_home_dir();
    if (!home || home[0] != '/') return std::nullopt;
    return std::filesystem::path(home) / fallback;
}

}  // namespace tovik
