// The wizard's moving parts every screen shares: its backend and texts, the screen change, and
// the page frame a screen is built in.
import { makeElement } from "../core/dom.js";
import { busyLine as sharedBusyLine } from "../core/widgets.js";
import { getState, requestFocus, setState } from "../core/state.js";

let context = { api: null, t: (key) => key, frozen: () => false };
// Set by the wizard's hub: what leaving a screen stops and what entering one starts.
let hooks = { beforeGo: () => {}, autoStart: () => {} };

// api: the UiApi; t(key, vars): translate in the current language; frozen(): a demo preset shows.
export function configureWizard(options) {
  context = { ...context, ...options };
}

export function setNavHooks(next) {
  hooks = { ...hooks, ...next };
}

export const wizardApi = () => context.api;
export const wizardT = (key, vars) => context.t(key, vars);
export const isFrozen = () => context.frozen();

// Sends one command through the backend; a throw before the promise exists counts as a failure.
export function call(method, ...args) {
  return Promise.resolve().then(() => context.api[method](...args));
}

export function goTo(screen) {
  hooks.beforeGo(screen);
  requestFocus();
  setState({ screen, confirm: null });
  autoStart();
}

export function autoStart() {
  if (isFrozen()) return;
  hooks.autoStart(getState());
}

export function wizardPage(title, body, actions = []) {
  const present = actions.filter(Boolean);
  return makeElement(
    "main",
    { class: "main", id: "main" },
    makeElement("h1", { class: "title", tabindex: "-1" }, title),
    makeElement("div", { class: "body" }, body),
    present.length > 0 ? makeElement("div", { class: "actions" }, present) : null,
  );
}

export function busyLine(text, small) {
  const line = sharedBusyLine(text);
  if (small) line.lastChild.append(makeElement("small", {}, small));
  return line;
}
