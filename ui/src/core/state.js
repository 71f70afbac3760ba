// The one UiState, changed only through setState, and the full render that follows a change.
import { dialogOpener, keepFocusInDialog } from "./dialog.js";
import { makeElement, patchRoot } from "./dom.js";
import { freshManagerState } from "../manager/state.js";

let state = null;
let setup = { root: null, view: () => makeElement("div"), t: (key) => key };
// Set by a screen change; the next render moves focus to the new screen's heading.
let focusRequested = false;

// Idle values of the wizard's own fields.
export function freshWizardFields() {
  return {
    screen: "welcome",
    // AI tools and the install run
    claude: { status: "idle" },
    tools: { status: "idle", list: [], chosen: {}, limits: true },
    install: { status: "idle", notes: [], log: [] },
    prep: { status: "idle" },
    linked: false,
    // Finding and pairing the gadget
    gadgets: [],
    scanned: false,
    pick: null,
    selected: null,
    confirm: null,
    pairAnother: false,
    alreadyDone: false,
    manual: "",
    manualError: false,
    codeReq: { status: "idle" },
    boxes: ["", "", "", ""],
    attempts: { wrong: 0, lockedUntil: 0, notice: null },
    pairing: false,
    localNet: { blocked: false, viaBridge: false, disks: null, ejecting: null, ejected: [], failed: null },
    // Naming and finishing
    paired: null,
    extras: { name: "", owner: "", birthday: "", saving: false, errors: {}, done: {} },
    settingsMsg: null,
    settingsBusy: false,
  };
}

export function freshUiState(lang) {
  return {
    mode: "wizard",
    mgr: freshManagerState(),
    lang,
    notInstalled: false,
    ...freshWizardFields(),
  };
}

export function getState() {
  return state;
}

// root: the #app element; view(state) builds the tree; t(key, vars) translates in state.lang.
export function configureRender(options) {
  setup = { ...setup, ...options };
}

export function initState(value) {
  state = value;
}

export function setState(patch, doRender = true) {
  state = { ...state, ...patch };
  if (doRender) render();
}

export function requestFocus() {
  focusRequested = true;
}

function placeBanner(t) {
  return makeElement(
    "aside",
    { class: "place-banner", role: "status" },
    makeElement("strong", {}, t("place_title")),
    makeElement("span", {}, t("place_text")),
  );
}

export function render() {
  const { root, view, t } = setup;
  if (!root || !state) return;
  const active = document.activeElement;
  const focusId = active && active !== document.body ? active.id : "";
  let selection = null;
  if (active instanceof HTMLInputElement) {
    try {
      selection = [active.selectionStart, active.selectionEnd];
    } catch {
      selection = null;
    }
  }

  // Written only when it changes: any write restyles the whole document.
  const docLang = state.lang === "pt" ? "pt-BR" : "en";
  if (document.documentElement.lang !== docLang) document.documentElement.lang = docLang;
  document.title = t("appName");

  let tree = view(state);
  if (state.notInstalled) tree = makeElement("div", { class: "place-wrap" }, placeBanner(t), tree);
  patchRoot(root, tree);

  const byId = (id) => (id ? document.getElementById(id) : null);
  if (keepFocusInDialog(root, active, byId(focusId))) return;
  const opener = dialogOpener();
  if (focusRequested) {
    focusRequested = false;
    const digit = state.screen === "pair" ? byId("digit-0") : null;
    if (digit && !digit.disabled) digit.focus();
    else {
      // Views give their headings tabindex -1 so that they can take focus.
      root.querySelector("h1")?.focus();
    }
  } else if (opener) {
    opener.focus();
  } else if (focusId) {
    const again = byId(focusId);
    if (again) {
      if (document.activeElement !== again) again.focus();
      if (again instanceof HTMLInputElement && again.type !== "checkbox" && selection) {
        try {
          again.setSelectionRange(selection[0], selection[1]);
        } catch {
          // inputs without a caret (number, email, ...) refuse a range
        }
      }
    }
  }
}
