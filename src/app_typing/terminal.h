// Typing a text into the Terminal or iTerm2 tab of a terminal device: ps says whether a process
// runs in front on that device and which terminal program hosts it, and a fixed AppleScript run
// by osascript types into the tab whose device matches. Nothing is ever typed into a tab that
// was not found by its device.
//
// Threads: every function but typing_outcome runs child processes and waits for them; call them
// from a thread of their own or the blocking pool, never the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "core/system_tools.h"
#include "runner/run_process.h"

namespace tovik {

enum class TerminalKind : std::uint8_t { Terminal, ITerm2 };

inline constexpr std::string_view kTerminalBundleId = "com.apple.Terminal";
inline constexpr std::string_view kITermBundleId = "com.googlecode.iterm2";

// "Terminal" or "iTerm2", as the user reads it.
std::string_view terminal_display_name(TerminalKind kind);

inline constexpr std::chrono::seconds kPsLimit{3};
inline constexpr std::chrono::seconds kOsascriptLimit{60};
inline constexpr std::size_t kMaxParentSteps = 32;
inline constexpr std::size_t kMaxTypedChars = 2000;

// Outcome words of a typing that did not happen.
inline constexpr std::string_view kNotTypable = "notTypable";
inline constexpr std::string_view kPermission = "permission";
inline constexpr std::string_view kNoTab = "noTab";
inline constexpr std::string_view kFailed = "failed";

// The run handlers given to osascript with "-e": the device path is item 1 of their arguments,
// the text item 2. The text never becomes part of a script's source.
extern const std::string_view kTerminalTypingScript;
extern const std::string_view kITermTypingScript;
std::string_view typing_script(TerminalKind kind);

// Every leading "/dev/" removed.
std::string_view without_dev_prefix(std::string_view tty);

// ps's "-o FIELD=" for each field, then "-p PID"; the trimmed output of a run that exited with 0,
// nothing for an empty output or any other run. A tool without a path does not start.
std::optional<std::string> ps_fields(const SystemTools& tools, const std::optional<std::string>& search_path,
                                     std::uint32_t pid, std::span<const std::string_view> fields);

// The process's terminal is that tty (a tty name without "/dev/") and its process group is the
// terminal's foreground group.
bool session_in_front(const SystemTools& tools, const std::optional<std::string>& search_path,
                      std::uint32_t pid, std::string_view tty);

// The terminal program among the process's ancestors (the process itself first), walking at
// most 32 steps and never past a parent id below 2.
std::optional<TerminalKind> find_terminal(const SystemTools& tools,
                                          const std::optional<std::string>& search_path, std::uint32_t pid);

// A text osascript may be given: not blank, at most 2000 characters, no control character and
// no line or paragraph separator.
bool is_typable(std::string_view text);

// The outcome of one osascript run: nothing when the script said it typed, otherwise
// "permission" (error -1743 or the time limit), "noTab" (ended normally without a tab) or
// "failed" (not started, or another error).
std::optional<std::string_view> typing_outcome(const std::expected<RunOutput, std::error_code>& run);

// Types the text into the tab of that tty: nothing when typed, else an outcome word;
// "notTypable" comes before anything runs. The limit is the osascript run's.
std::optional<std::string_view> type_into_tab(const SystemTools& tools,
                                              const std::optional<std::string>& search_path,
                                              TerminalKind kind, std::string_view tty, std::string_view text,
                                              std::chrono::nanoseconds limit = kOsascriptLimit);

}  // namespace tovik
