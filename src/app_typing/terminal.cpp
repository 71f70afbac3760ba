/*
 * Finds the terminal tab a process runs in and types a text into it. ps_fields runs ps for one
 * process, and session_in_front and find_terminal build on it. session_in_front checks that the
 * process's group is its tty's foreground group; find_terminal walks up the parent processes until
 * a Terminal or iTerm2 process appears. type_into_tab checks the text with is_typable, runs
 * osascript with one of two fixed scripts, and typing_outcome maps that run to an outcome word.
 * Every child process goes through run_tool, which turns a tool without a path into a start
 * failure.
 */
#include "app_typing/terminal.h"

#include <charconv>
#include <type_traits>
#include <vector>

#include "common/unicode.h"
#include "common/utf8.h"

namespace tovik {

namespace {

constexpr std::string_view kDevPrefix = "/dev/";
constexpr std::string_view kTerminalAppPath = "/Terminal.app/Contents/MacOS/Terminal";
constexpr std::string_view kITermServerPrefix = "iTermServer";
constexpr std::size_t kMinITermServerChars = 11;
constexpr std::string_view kTypedWord = "typed";
constexpr std::string_view kPermissionError = "-1743";

// Decimal digits after one optional sign: "+", or "-" for a signed type. The whole piece must
// be the number, and it must fit.
template <typename Int>
std::optional<Int> parse_decimal(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || (std::is_signed_v<Int> && digits.front() == '-'))) {
        digits.remove_prefix(1);
    }
    // The sign is stripped only to check that a digit follows, so "", "+", "+-1", and "-1" for an
    // unsigned type are all refused here.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
    // from_chars takes a minus but not a plus.
    const std::string_view number = text.front() == '+' ? digits : text;
    Int value{};
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole text must be consumed and must fit: "12x" stops short of the end, and
    // "99999999999" is out of range for uint32.
    if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return value;
}

// Runs a tool found by its path in SystemTools; a missing path is a program that cannot start.
std::expected<RunOutput, std::error_code> run_tool(const std::optional<std::string>& tool,
                                                   const std::optional<std::string>& search_path,
                                                   const std::vector<std::string>& args,
                                                   std::chrono::nanoseconds limit) {
    if (!tool) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    return run_process(search_path, *tool, args, limit);
}

}  // namespace

// Each tab's tty is compared with item 1. The script returns "typed" after the first match and
// "none" when no tab matches.
const std::string_view kTerminalTypingScript = R"(on run argv
	set devicePath to item 1 of argv
	set replyText to item 2 of argv
	tell application id "com.apple.Terminal"
		repeat with w in windows
			repeat with t in tabs of w
				if (tty of t) is devicePath then
					do script replyText in t
					return "typed"
				end if
			end repeat
		end repeat
	end tell
	return "none"
end run)";

// In iTerm2 the tty belongs to sessions inside tabs, hence the third loop. "write text" sends the
// text to the matching session.
const std::string_view kITermTypingScript = R"(on run argv
	set devicePath to item 1 of argv
	set replyText to item 2 of argv
	tell application id "com.googlecode.iterm2"
		repeat with w in windows
			repeat with t in tabs of w
				repeat with s in sessions of t
					if (tty of s) is devicePath then
						tell s to write text replyText
						return "typed"
					end if
				end repeat
			end repeat
		end repeat
	end tell
	return "none"
end run)";

std::string_view terminal_display_name(TerminalKind kind) {
    return kind == TerminalKind::ITerm2 ? "iTerm2" : "Terminal";
}

std::string_view typing_script(TerminalKind kind) {
    return kind == TerminalKind::ITerm2 ? kITermTypingScript : kTerminalTypingScript;
}

std::string_view without_dev_prefix(std::string_view tty) {
    while (tty.starts_with(kDevPrefix)) tty.remove_prefix(kDevPrefix.size());
    return tty;
}

std::optional<std::string> ps_fields(const SystemTools& tools, const std::optional<std::string>& search_path,
                                     std::uint32_t pid, std::span<const std::string_view> fields) {
    std::vector<std::string> args;
    args.reserve(fields.size() * 2 + 2);
    for (const std::string_view field : fields) {
        // The "=" after a field name makes ps print no header. For example, fields {"ppid",
        // "comm"} and pid 501 give the arguments: -o ppid= -o comm= -p 501.
        args.emplace_back("-o");
        args.push_back(std::string(field) + "=");
    }
    args.emplace_back("-p");
    args.push_back(std::to_string(pid));
    const auto run = run_tool(tools.ps, search_path, args, kPsLimit);
    // A failed start and a run that did not exit with 0 both give nothing.
    if (!run || !run->succeeded()) return std::nullopt;
    const std::string_view out = trim_white(run->stdout_text);
    if (out.empty()) return std::nullopt;
    return std::string(out);
}

bool session_in_front(const SystemTools& tools, const std::optional<std::string>& search_path,
                      std::uint32_t pid, std::string_view tty) {
    constexpr std::string_view kTty[] = {"tty"};
    const auto device = ps_fields(tools, search_path, pid, kTty);
    // The name ps prints is compared only after any "/dev/" is removed, so either form matches the
    // bare tty.
    if (!device || without_dev_prefix(*device) != tty) return false;

    constexpr std::string_view kGroups[] = {"pgid", "tpgid"};
    const auto groups = ps_fields(tools, search_path, pid, kGroups);
    if (!groups) return false;
    // pgid and tpgid come as white-space-separated numbers. Pieces that do not parse are dropped,
    // so exactly two must survive.
    std::vector<std::int64_t> numbers;
    for (const std::string& piece : split_white_space(*groups)) {
        if (auto number = parse_decimal<std::int64_t>(piece)) numbers.push_back(*number);
    }
    // The process is in front only when its group is the terminal's foreground group, and groups
    // of 0 or below are refused. For example, "4312 4312" passes and "4312 4400" fails.
    return numbers.size() == 2 && numbers[0] > 0 && numbers[0] == numbers[1];
}

std::optional<TerminalKind> find_terminal(const SystemTools& tools,
                                          const std::optional<std::string>& search_path, std::uint32_t pid) {
    constexpr std::string_view kFields[] = {"ppid", "comm"};
    // Each step reads the current process's parent id and command, checks the command, then moves
    // to the parent. The step count bounds the walk even if the chain never reaches a stop.
    for (std::size_t step = 0; step < kMaxParentSteps; ++step) {
        const auto out = ps_fields(tools, search_path, pid, kFields);
        if (!out) return std::nullopt;

        // The output is valid UTF-8 (the runner decodes it) and trimmed, so a split is never at
        // its ends.
        const std::string_view text = *out;
        std::size_t at = 0;
        std::size_t split = std::string_view::npos;
        // Decodes character by character to find the first white space. The parent id comes first,
        // so everything after it is the command, which may itself contain spaces.
        while (at < text.size()) {
            const std::size_t start = at;
            if (is_white_space(next_char(text, at))) {
                split = start;
                break;
            }
        }
        // With no white space there is no command field, and the walk ends.
        if (split == std::string_view::npos) return std::nullopt;
        const std::string_view parent_text = text.substr(0, split);
        const std::string_view command = trim_white(text.substr(split));
        const std::size_t slash = command.rfind('/');
        // Only the last path part is the name, so "/x/Terminal.app/Contents/MacOS/Terminal" gives
        // "Terminal".
        const std::string_view name = slash == std::string_view::npos ? command : command.substr(slash + 1);

        if (name == "iTerm2") return TerminalKind::ITerm2;
        // A process named Terminal counts only as the bare command or inside a Terminal.app bundle
        // path; another program with that name elsewhere does not.
        if (name == "Terminal" && (command == "Terminal" || command.ends_with(kTerminalAppPath))) {
            return TerminalKind::Terminal;
        }
        if (name.starts_with(kITermServerPrefix) && char_count(name) >= kMinITermServerChars) {
            return TerminalKind::ITerm2;
        }

        const auto parent = parse_decimal<std::uint32_t>(parent_text);
        // A parent id of 0 or 1, or one that does not parse, ends the walk without a terminal.
        if (!parent || *parent < 2) return std::nullopt;
        pid = *parent;
    }
    return std::nullopt;
}

bool is_typable(std::string_view text) {
    // Valid UTF-8 is required before next_char decodes, and a blank text is refused before
    // anything is counted.
    if (!is_valid_utf8(text) || is_blank(text)) return false;
    std::size_t count = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const char32_t c = next_char(text, at);
        // Counts characters, not bytes, so 2000 two-byte letters pass even though they take 4000
        // bytes.
        if (++count > kMaxTypedChars) return false;
        // A newline is a control character, so any reply of more than one line is refused. U+2028
        // and U+2029 are also refused because they break lines too.
        if (is_control_char(c) || c == U'\u2028' || c == U'\u2029') return false;
    }
    return true;
}

std::optional<std::string_view> typing_outcome(const std::expected<RunOutput, std::error_code>& run) {
    if (!run) return kFailed;
    // Success needs both exit code 0 and the word "typed". A script that returned "none" also
    // exits with 0 and reaches noTab below.
    if (run->code == 0 && trim_white(run->stdout_text) == kTypedWord) return std::nullopt;
    // This is tested before the exit code, so a timed-out run, or any run whose error output
    // contains -1743, reads as permission.
    if (run->stderr_text.find(kPermissionError) != std::string::npos || run->timed_out) return kPermission;
    if (run->code == 0) return kNoTab;
    return kFailed;
}

std::optional<std::string_view> type_into_tab(const SystemTools& tools,
                                              const std::optional<std::string>& search_path,
                                              TerminalKind kind, std::string_view tty, std::string_view text,
                                              std::chrono::nanoseconds limit) {
    if (!is_typable(text)) return kNotTypable;
    // osascript hands the arguments after the script to its run handler as argv. The tty gets
    // "/dev/" back because the scripts compare full device paths.
    const std::vector<std::string> args = {"-e", std::string(typing_script(kind)),
                                           std::string(kDevPrefix) + std::string(tty), std::string(text)};
    return typing_outcome(run_tool(tools.osascript, search_path, args, limit));
}

}  // namespace tovik
