// Every frozen screen by name: the wizard's, the manager's and the gadget's. A preset is a
// function of {now, t} giving the fields laid over a fresh state; a few also start what their
// screen runs.
import { startLockTicker } from "../../wizard/pair.js";
import { GADGET_LIVE, GADGET_PRESETS, pastBoot } from "./gadget.js";
import { MANAGER_PRESETS } from "./manager.js";
import { PHONE_PRESETS } from "./phone.js";
import { SECTION_PRESETS } from "./sections.js";
import { WIZARD_PRESETS } from "./wizard.js";

export const PRESETS = Object.freeze({ ...WIZARD_PRESETS, ...MANAGER_PRESETS, ...PHONE_PRESETS, ...SECTION_PRESETS, ...GADGET_PRESETS });

// Presets whose live view runs on a clock of their own: each gives {hooks, start(live, context)}.
const MANAGER_LIVE = Object.fromEntries(Object.keys({ ...MANAGER_PRESETS, ...PHONE_PRESETS, ...SECTION_PRESETS }).map((name) => [name, pastBoot]));
export const PRESET_LIVE = Object.freeze({ ...MANAGER_LIVE, ...GADGET_LIVE });

// Once drawn, the part the situation is about is scrolled into view, as a reader would scroll
// to it; the page is frozen, so nothing else moves.
const afterDraw = (work) => () => globalThis.requestAnimationFrame(() => work());
const reveal = (selector) => afterDraw(() => document.querySelector(selector)?.scrollIntoView({ block: "center" }));
// A fold of the apps page opened the way a click opens it.
const openFold = (id) =>
  afterDraw(() => {
    const fold = document.getElementById(`apps-fold-${id}`);
    if (!fold) return;
    fold.open = true;
    fold.scrollIntoView({ block: "start" });
  });

const REVEALED = {
  "m-pending-connect": ".step-now",
  "m-phone-advanced": "#advanced-toggle",
  "m-permissions-linux": '[data-group="system"]',
  "m-phone-plus-all": "#approvals-on",
  "m-phone-plus-off": "#approvals-on",
  "m-phone-replies": "#replies-on",
  "m-phone-replies-partial": "#replies-on",
  "m-phone-replies-all": "#replies-on",
  "m-phone-replies-typing": ".typing-card",
  "m-phone-tasks-off": "#tasks-on",
  "m-phone-tasks-audit": "#audit-log",
  "m-phone-rearm": ".rearm-note",
  "m-phone-channel-opened": "#channel-command",
  "m-phone-channel-path": "#channel-command",
  "m-phone-voice": "#voice-card",
  "m-phone-voice-engine": "#voice-card",
  "m-phone-voice-model": "#voice-card",
  "m-phone-voice-cancelling": "#voice-card",
  "m-phone-voice-ready": "#voice-card",
  "m-phone-voice-error": "#voice-card",
  "m-phone-voice-installing": "#voice-card",
  "m-phone-voice-unsupported": "#voice-card",
  "m-phone-signout-code": "#account-code",
  "m-phone-revoking": '[data-key="phone-V29ya1Bob25lX19fX19fMg"]',
  "m-shortcuts": "#shortcuts-cli",
  "m-shortcuts-noclaude": "#shortcuts-cli",
  "m-apps-dyn-combo": "#tab-transit-line",
  "m-apps-dyn-multi": "#tab-transit-stops",
  "m-apps-dyn-suggest": "#tab-transit-city",
  "m-apps-dyn-depends": "#tab-transit-direction-label",
  "m-toviks-owner": ".owner-form",
  "m-shortcuts-more": "#countdown-shown",
  "m-app-server": "#server-card",
  "m-app-restart-running": "#restart-card",
  "m-app-restart-busy": "#restart-card",
  "m-app-restart-waiting": "#restart-card",
  "m-app-restart-failed": "#restart-card",
  "m-app-restart-cancelling": "#restart-card",
  "m-app-restart-cancelled": "#restart-card",
};

// What a preset starts once its fields are in place: the lockout keeps counting down.
export const PRESET_STARTS = Object.freeze({
  "pair-locked": () => startLockTicker(),
  "m-apps-programs": openFold("advanced"),
  "m-apps-sdk-off": openFold("advanced"),
  ...Object.fromEntries(Object.entries(REVEALED).map(([name, selector]) => [name, reveal(selector)])),
});
