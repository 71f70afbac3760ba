// Fixed lists the readers check answers against. Lists are frozen: sections share them.

const list = (...items) => Object.freeze(items);

export const TOOL_ORDER = list("claude", "codex", "copilot", "gemini", "opencode", "cursor");

export const TOOL_NAMES = Object.freeze({
  claude: "Claude Code",
  codex: "Codex",
  copilot: "GitHub Copilot CLI",
  gemini: "Gemini CLI",
  opencode: "OpenCode",
  cursor: "Cursor",
});

// The oldest plugin program the manager works with.
export const MIN_PLUGIN_VERSION = "1.44.0";

export const ACCOUNT_ERRORS = list(
  "unreachable", "access_denied", "expired", "device_limit", "gadget", "agent", "bad_code",
  "locked", "nothing_pending", "legal_acceptance_required",
);

export const DEFAULT_CHANNEL_COMMAND = "claude --dangerously-load-development-channels server:tovik-phone";

export const APPROVAL_TIMEOUT = Object.freeze({ min: 15, max: 3600, fallback: 60, choices: list(15, 30, 60, 120, 600, 1800, 3600) });
export const TASK_TIME_LIMIT = Object.freeze({ min: 5, max: 120, fallback: 30, choices: list(15, 30, 60, 120) });

// Weakest first.
export const SECURITY_LEVELS = list("practical", "balanced", "strict");

export const CONFIRM_STATES = list("waiting", "applied", "wrong_code", "cancelled", "denied", "expired", "failed");
export const CONFIRM_SWITCHES = list("approvals", "replies", "permissive", "history", "tasks", "tasksAuto", "viewFiles");
export const CONFIRM_FAILURES = list(
  "no_phone", "not_linked", "off", "busy", "rate_limited", "bridge", "bridge_outdated", "malformed", "unsupported",
);

export const BRIDGE_DONE_STATUSES = list("replaced", "restarted", "current", "newer", "started");
export const BRIDGE_BUSY_REASONS = list("task", "confirm", "firmware", "unknown");

export const TOOL_REASON_CODES = list(
  "other-data", "override-managed", "override-project", "hooks-off", "managed-hooks", "no-git-bash",
  "tap-no-key", "tap-foreign", "tap-no-bridge", "tap-timeout", "tap-refused", "no-statusline",
  "no-statusline-ide", "no-rate-limits", "stale", "old-bridge", "conflict",
);
export const STATUSLINE_WAITING_CODES = list("waiting", "bridge-off", "busy");

export const LIMITS_ASKED_KEY = "tovik.limitsAsked";

export const DEFAULT_VOICE_MODEL_BYTES = 574041195;
