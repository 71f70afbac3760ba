// The views the core shows on its own: the wizard or the manager, and the page shown when the
// program's own window lacks its IPC bridge.
import { makeElement } from "./dom.js";
import { brandMark, problemBox } from "./widgets.js";
import { wizardView } from "../wizard/index.js";
import { managerView } from "../manager/index.js";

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
