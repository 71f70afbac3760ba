// UiApi: the page's only road to the native side. makeUiApi builds it from an invoke function,
// a listen function and the window operations, so it can run against any bridge.

const LINK_ID = /^[a-z0-9][a-z0-9-]{0,47}$/;

// A deep link comes from outside the program: only the two known kinds with a well-formed id
// pass, and nothing else of the payload is copied.
export function checkLinkAction(value) {
  if (!value || typeof value !== "object") return null;
  const { kind, id } = value;
  if (kind !== "enable" && kind !== "install") return null;
  if (typeof id !== "string" || !LINK_ID.test(id)) return null;
  return { kind, id };
}

const orNull = (value) => (value === undefined ? null : value);
const has = (value, key) => value !== null && typeof value === "object" && Object.hasOwn(value, key);

// {"Ok": ...} / {"Err": {key, details}} answers of the install commands.
function installResult(answer, okValue) {
  if (has(answer, "Ok")) return { ok: true, updated: okValue(answer.Ok) };
  if (has(answer, "Err")) return { ok: false, key: answer.Err?.key ?? null, details: answer.Err?.details ?? null };
  // Never report an answer we cannot read as success.
  return { ok: false, key: null, details: JSON.stringify(answer) ?? String(answer) };
}

// Sets the minimum size (capped at 600 x 460), then the size, then centres, each awaited.
export async function resizeWindow(width, height, target) {
  const { window: win, Size } = target ?? (await shellWindow());
  await win.setMinSize(new Size(Math.min(width, 600), Math.min(height, 460)));
  await win.setSize(new Size(width, height));
  await win.center();
}

async function shellWindow() {
  const [{ getCurrentWindow }, { LogicalSize }] = await Promise.all([import("../shell/window.js"), import("../shell/dpi.js")]);
  return { window: getCurrentWindow(), Size: LogicalSize };
}

export function makeUiApi({ invoke, listen, closeWindow, resize, clipboard }) {
  const send = (cmd, args) => (args === undefined ? invoke(cmd) : invoke(cmd, args));

  // The listener is in place before the command goes out, and leaves once the command
  // settles either way; a failure still reaches the caller.
  async function withListener(event, onPayload, run) {
    const unlisten = await listen(event, (message) => onPayload(message?.payload));
    try {
      return await run();
    } finally {
      try {
        await unlisten();
      } catch {
        // the page keeps working if the bridge cannot drop the listener
      }
    }
  }

  const on = (event, deliver) => listen(event, (message) => deliver(message?.payload));

  return {
    checkClaude: () => send("check_claude"),
    detectTools: () => send("detect_tools"),
    installPlugin: async (onProgress) =>
      installResult(
        await withListener("install-progress", (p) => onProgress?.(p), () => send("install_plugin")),
        (ok) => ok?.updated,
      ),
    installRuntime: async (onProgress) =>
      installResult(
        await withListener("install-progress", (p) => onProgress?.(p), () => send("install_runtime")),
        (ok) => ok,
      ),
    claudeTool: () => send("claude_tool_state"),
    setClaudeTool: (on_, job) => send("claude_tool_set", { on: on_, job: orNull(job) }),
    uninstall: (purge, job) => send("uninstall_tovik", { purge, job: orNull(job) }),
    preparePairing: async () => {
      const answer = await send("prepare_pairing");
      if (has(answer, "Ok")) return null;
      if (has(answer, "Err")) return answer.Err;
      return { key: null, reason: JSON.stringify(answer) ?? String(answer) };
    },
    autoUpdate: () => send("auto_update"),
    detectAgents: () => send("detect_agents"),
    setupAgent: (id) => send("setup_agent", { id }),
    watch: async (onEvent) => {
      const unlisten = await listen("discover-event", (message) => onEvent?.(message?.payload));
      try {
        await send("watch_start");
      } catch (error) {
        await Promise.resolve(unlisten()).catch(() => {});
        throw error;
      }
      let stopped = false;
      return () => {
        if (stopped) return;
        stopped = true;
        Promise.resolve(unlisten()).catch(() => {});
        send("watch_stop").catch(() => {});
      };
    },
    requestCode: (addr) => send("request_code", { addr }),
    openGadgetPage: (addr, title) => send("open_gadget_page", { addr, title }),
    pair: (addr, code) => send("pair", { addr, code }),
    tovikDisks: () => send("tovik_disks"),
    ejectDisk: (mount) => send("eject_disk", { mount }),
    appPlace: () => send("app_place"),
    rename: (id, name, job) => send("rename", { id, name, job: orNull(job) }),
    owner: (id, name, birthday) => send("owner", { id, name, birthday }),
    linkStatusline: () => send("link_statusline"),
    openSettings: (id) => send("open_settings", { id }),
    openLink: (which) => send("open_link", { which }),
    copy: (text) => clipboard.writeText(text),
    plugin: (cmd, job) => send("plugin", { cmd, job: orNull(job) }),
    openSettingsWindow: (id, title, job) => send("open_settings_window", { id, title, job: orNull(job) }),
    pickFolder: (title) => send("pick_folder", { title }),
    openChannelTerminal: (job) => send("open_channel_terminal", { job: orNull(job) }),
    plusLive: () => send("plus_live"),
    hooks: (method, path, body) => send("hooks_call", { method, path, body: orNull(body) }),
    approval: (op, body) => send("approval_call", { op, body: orNull(body) }),
    screenFrame: (slot) => send("screen_frame", { slot }),
    screenTiles: (slot) => send("screen_tiles", { slot }),
    screenAnim: (slot) => send("screen_anim", { slot }),
    screenPreview: () => send("screen_preview"),
    appsSuggest: (id, key, q) => send("apps_suggest", { id, key, q }),
    appsCatalogue: (q, category, page) => send("apps_catalogue", { q: orNull(q), category: orNull(category), page: orNull(page) }),
    appsMedia: (path) => send("apps_media", { path }),
    appsPlace: (lat, lon, lang) => send("apps_place", { lat, lon, lang }),
    osLocation: () => send("os_location"),
    osPermissions: () => send("os_permissions"),
    deepLinkTake: async () => checkLinkAction(await send("deep_link_take")),
    onDeepLink: (cb) =>
      on("deep-link", (payload) => {
        const action = checkLinkAction(payload);
        if (action) cb(action);
      }),
    appTyping: (on_) => send("app_typing", { on: orNull(on_) }),
    onReplyTyped: (cb) => on("reply-typed", cb),
    setupState: (done) => send("setup_state", { done: orNull(done) }),
    autostart: (on_) => send("autostart", { on: orNull(on_) }),
    shell: (lang) => send("shell", { lang }),
    onStatus: (cb) => on("status", cb),
    cancelJob: (job) => send("cancel_job", { job }),
    onJobProgress: (cb) => on("job-progress", (payload) => cb(payload?.job, payload?.line)),
    resize: (width, height) => resize(width, height),
    quit: () => send("quit"),
    appUpdate: () => send("app_update_state"),
    checkAppUpdate: () => send("app_update_check"),
    onAppUpdate: (cb) => on("app-update", cb),
    installAppUpdate: async (onProgress) => {
      await withListener("app-update-progress", (p) => onProgress?.(p?.done, p?.total), () => send("app_update_install"));
    },
    updateRuntime: (job) => send("update_runtime", { job: orNull(job) }),
    updateClaudePlugin: (job) => send("update_claude_plugin", { job: orNull(job) }),
    close: () => closeWindow(),
  };
}

// The UiApi over the window shell's modules, each loaded when first needed.
export function createUiApi() {
  const core = () => import("../shell/core.js");
  const event = () => import("../shell/event.js");
  const win = async () => (await import("../shell/window.js")).getCurrentWindow();
  return makeUiApi({
    invoke: async (cmd, args) => (await core()).invoke(cmd, args),
    listen: async (name, handler) => (await event()).listen(name, handler),
    closeWindow: async () => (await win()).close(),
    resize: (width, height) => resizeWindow(width, height),
    clipboard: {
      writeText: (text) => globalThis.navigator.clipboard.writeText(text),
    },
  });
}
