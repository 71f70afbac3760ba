// Start of the page: backend, language, theme, then the wizard or the manager.
import { chooseLanguage, storeLanguage, translate } from "../i18n/lang.js";
import { createUiApi } from "./api.js";
import { configureRender, freshUiState, getState, initState, render, setState } from "./state.js";
import { appView, noBridgeView } from "./views.js";
import { setCopier } from "./widgets.js";
import { catUrl, configureWizard, enterWizard } from "../wizard/index.js";
import { initManager, setManagerContext, startManager } from "../manager/index.js";
import { SCREEN_MODULE_URL } from "../build-settings.js";
import { LiveScreen, liveContext, pageHooks } from "../screen/live.js";

export const ASSET_PROTOCOL = "tovik-app:";
const THEMES = new Set(["dark", "light"]);

// Demo presets by name; each gives the fields laid over the fresh state. Filled, with what some
// of them start, only when the demo is loaded.
export const PRESETS = {};
const PRESET_STARTS = {};
const PRESET_LIVE = {};

let context = null;

// What the manager gets to work with; null until the page has booted.
export function managerContext() {
  return context;
}

function checkPlacement(api) {
  Promise.resolve()
    .then(() => api.appPlace())
    .then((answer) => {
      if (answer?.notInstalled === true) setState({ notInstalled: true });
    })
    .catch(() => {});
}

const quietly = (run) => {
  Promise.resolve()
    .then(run)
    .catch(() => {});
};

export async function boot({ root, location = globalThis.location, bridge = globalThis.window?.__TOVIK_IPC__ } = {}) {
  const params = new URLSearchParams(location.search);
  const lang = chooseLanguage(params.get("lang"));
  const theme = params.get("theme");
  if (THEMES.has(theme)) document.documentElement.setAttribute("data-theme", theme);

  const t = (key, vars) => translate(getState().lang, key, vars);
  initState(freshUiState(lang));
  configureRender({ root, view: appView(t), t });

  // Inside the program's own window a missing bridge is a broken install, never a reason to
  // fall back to canned answers that would look like real gadgets and real success.
  if (!bridge && location.protocol === ASSET_PROTOCOL) {
    configureRender({ view: () => noBridgeView(t) });
    render();
    return null;
  }

  // The demo is a chunk of its own, fetched only here: the program's page never loads it.
  let api;
  if (bridge) {
    api = createUiApi();
  } else {
    const demo = await import("./demo.js");
    Object.assign(PRESETS, demo.PRESETS);
    Object.assign(PRESET_STARTS, demo.PRESET_STARTS);
    Object.assign(PRESET_LIVE, demo.PRESET_LIVE);
    api = demo.createDemoBackend(params);
  }
  setCopier((text) => api.copy(text));
  // Only a known preset freezes the page: any other name boots as if none were given. Own
  // properties only, so "constructor" or "__proto__" name no preset.
  const presetName = bridge ? null : params.get("screen");
  const frozen = presetName !== null && Object.hasOwn(PRESETS, presetName);
  if (frozen) setState(PRESETS[presetName]({ now: Date.now(), t }), false);

  // One live screen for the page's life; it pauses while the document is hidden. A frozen
  // gadget screen gives it a clock of its own.
  const liveRun = frozen && Object.hasOwn(PRESET_LIVE, presetName) ? PRESET_LIVE[presetName]() : null;
  const live = new LiveScreen({ ...pageHooks({ api: () => api, moduleUrl: SCREEN_MODULE_URL }), ...liveRun?.hooks });
  document.addEventListener("visibilitychange", () => live.visibilityChanged());

  context = {
    ...liveContext(live, () => getState().lang, () => render()),
    api: () => api,
    t,
    get: () => getState().mgr,
    set: (patch) => setState({ mgr: { ...getState().mgr, ...patch } }),
    lang: () => getState().lang,
    setLang: (next) => {
      storeLanguage(next);
      setState({ lang: next });
      quietly(() => api.shell(next));
    },
    catUrl,
    wizard: (screen = "welcome", gadget) => enterWizard(screen, gadget),
    frozen: () => frozen,
  };

  configureWizard({ api, t, frozen: () => frozen });
  setManagerContext(context);

  if (frozen) {
    render();
    if (Object.hasOwn(PRESET_STARTS, presetName)) PRESET_STARTS[presetName]();
    liveRun?.start(live, context);
    return api;
  }

  let done = false;
  try {
    done = (await api.setupState()) === true;
  } catch {
    done = false;
  }
  if (done) {
    setState({ mode: "manager" }, false);
    initManager(context);
    render();
    quietly(() => api.resize(900, 640));
    startManager();
    checkPlacement(api);
    return api;
  }
  quietly(() => api.shell(lang));
  render();
  checkPlacement(api);
  return api;
}
