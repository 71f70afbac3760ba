// The views the core shows on its own: the wizard frame with its first screen, a manager frame,
// and the page shown when the program's own window lacks its IPC bridge. The wizard's other
// screens and the manager's sections register in the tables below as they arrive.
import { makeElement } from "./dom.js";
import { brandMark, plainButton, problemBox } from "./widgets.js";
import { requestFocus, setState } from "./state.js";

export const WIZARD_SCREENS = {
  welcome: welcomeScreen,
};

function goTo(screen) {
  if (!WIZARD_SCREENS[screen]) return;
  requestFocus();
  setState({ screen, confirm: null });
}

function welcomeScreen(state, t) {
  return makeElement(
    "main",
    { class: "page", "data-key": "screen-welcome" },
    makeElement("h1", { tabindex: "-1" }, t("welcomeTitle")),
    makeElement("p", { class: "lead" }, t("welcomeLead")),
    makeElement("h2", {}, t("welcomeNeed")),
    makeElement("ul", { class: "needs" }, makeElement("li", {}, t("welcomeNeed1")), makeElement("li", {}, t("welcomeNeed2"))),
    makeElement("div", { class: "actions" }, plainButton(t("start"), () => goTo("claude"), "primary", { id: "start" })),
  );
}

function rail(state, t) {
  return makeElement(
    "aside",
    { class: "rail" },
    makeElement("div", { class: "rail-spacer" }),
    makeElement("div", { class: "rail-foot" }, brandMark()),
  );
}

export function wizardView(state, t) {
  const screen = WIZARD_SCREENS[state.screen] ?? WIZARD_SCREENS.welcome;
  return makeElement("div", { class: `shell screen-${state.screen}` }, rail(state, t), screen(state, t));
}

export function managerView(state, t) {
  return makeElement(
    "div",
    { class: "shell shell-manager" },
    rail(state, t),
    makeElement("main", { class: "page" }, makeElement("h1", { tabindex: "-1" }, t("appName"))),
  );
}

export function appView(t) {
  return (state) => (state.mode === "manager" ? managerView(state, t) : wizardView(state, t));
}

// Inside the program a missing bridge means the window cannot reach the program at all; the
// page says so instead of pretending to work.
export function noBridgeView(t) {
  return makeElement(
    "div",
    { class: "shell shell-broken" },
    makeElement("main", { class: "page" }, brandMark(), makeElement("h1", { tabindex: "-1" }, t("appName")), problemBox(t("err_noBridge"))),
  );
}
