// What the stand-in answers for the manager's start sequence, for tests that boot into the
// manager; each test lays its own rows over these.
export const MANAGER = { viewport: { width: 900, height: 640 } };

export function managerAnswers(extra = {}) {
  return {
    setup_state: { resolve: true },
    shell: { resolve: { hasTray: true, os: "linux", version: "1.21.2" } },
    autostart: { resolve: false },
    app_update_state: { resolve: null },
    check_claude: { resolve: { found: true, path: "/usr/bin/claude", version: "2.1.300", tooOld: false, minVersion: "2.1.224" } },
    prepare_pairing: { resolve: { Ok: null } },
    deep_link_take: { resolve: null },
    app_place: { resolve: { notInstalled: false } },
    "plugin.status": { resolve: { ok: true, message: "", json: { sessions: [] } } },
    ...extra,
  };
}

// A dictionary text with its {placeholders} filled, as the page shows it.
export const fillText = (text, vars) => text.replace(/\{(\w+)\}/g, (_, name) => String(vars[name]));
