// The AI coding tools besides Claude Code that the plugin program can be connected to: one table
// that detection, the plugin's detection output and the setup command all check ids against.
#pragma once

#include <array>
#include <string_view>

namespace tovik {

struct AiTool {
    std::string_view id;  // compared exactly, case and all
    std::string_view label;
    std::string_view program;  // the command-line program's file name
};

// In the order every answer keeps.
inline constexpr std::array<AiTool, 5> kAiTools = {{
    {"codex", "Codex", "codex"},
    {"copilot", "GitHub Copilot CLI", "copilot"},
    {"gemini", "Gemini CLI", "gemini"},
    {"opencode", "OpenCode", "opencode"},
    {"cursor", "Cursor", "cursor"},
}};

// The row of an id, or null for anything outside the table.
constexpr const AiTool* find_ai_tool(std::string_view id) {
    for (const AiTool& tool : kAiTools) {
        if (tool.id == id) return &tool;
    }
    return nullptr;
}

}  // namespace tovik
