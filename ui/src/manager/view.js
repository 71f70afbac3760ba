// The manager's view: the rail with the face, the working line and the sections, and the page
// frame every section renders into.
import { makeElement } from "../core/dom.js";
import { brandMark, plainButton } from "../core/widgets.js";
import { lineProgress } from "../readers/time.js";
import { sessionMood } from "../readers/tools.js";
import { updateFlags } from "../readers/updates.js";
import { busyDots, toastList } from "./controls.js";
import { managerContext, SECTION_IDS, sectionParts, showSection, startManager } from "./core.js";

const RAIL_KEYS = Object.freeze({
  now: "m_now",
  apps: "m_apps",
  toviks: "m_toviks",
  phone: "m_phone",
  hooks: "m_hooks",
  tools: "m_tools",
  permissions: "m_permissions",
  updates: "m_updates",
  shortcuts: "m_shortcuts",
  app: "m_app",
});

export const sectionTitleKey = (section) => RAIL_KEYS[section];

// Cards and banners above a section's title, by slot; sections of later steps fill them.
const frameSlots = new Map();
export function registerFrameSlot(name, build) {
  frameSlots.set(name, build);
}
const slot = (name, m, t) => frameSlots.get(name)?.(m, t) ?? null;

// Built pages whose frame shows, above the title, a card or banner that waits for the user: a
// request to answer, a stop to lift, a local-network permission to give.
const framesWaiting = new WeakSet();

// [mood, word] of the face, from the state and the page built beside it, so that the face never
// says "all good" next to a failure or a request that waits: a failed start, then a waiting
// question, permission or confirmation, then any problem the page shows, then a working session.
export function managerMood(m, main) {
  if (m.ready === "failed") return ["needs", "scr_oops"];
  if (m.ready === "preparing") return ["idle", "scr_welcome"];
  const sessions = sessionMood(m.status);
  if (sessions === "needs" || framesWaiting.has(main)) return ["needs", "scr_needs"];
  if (main?.querySelector(".problem")) return ["needs", "scr_oops"];
  if (sessions === "working") return ["working", "scr_working"];
  return ["done", "scr_paired"];
}

// A section may read the progress lines of its own actions, by the action's kind (the id up to
// its first ":"): read(line) gives {pct, text} in the page's language, or null.
const stepReaders = new Map();
export function registerStepReader(kind, read) {
  stepReaders.set(kind, read);
}

// What a person may read of an action's last progress line: its section's reading of it, else
// only the percentage it reports. JSON, file names and a program's own chatter (in its own
// language) stay in the failure details.
export function stepOf(action) {
  if (typeof action?.step !== "string") return null;
  const read = stepReaders.get(String(action.id).split(":")[0]);
  if (read) return read(action.step);
  const pct = lineProgress(action.step);
  return pct === null ? null : { pct, text: null };
}

// The figure first, so an ellipsis never cuts it.
export function stepText(step, t) {
  if (!step) return null;
  const pct = Number.isFinite(step.pct) ? t("m_stepPct", { pct: step.pct }) : null;
  return [pct, step.text].filter(Boolean).join(" · ") || null;
}

// Empty while nothing runs (the status region is there before it speaks). It sits above the
// foot, so it takes no room while empty and the section list never moves when it speaks. The
// actions the shown section tells of itself (showsBusy) are not said twice.
function workingLine(m, t) {
  const showsBusy = sectionParts(m.section).showsBusy ?? (() => false);
  const actions = m.actions.filter((action) => !showsBusy(action));
  if (actions.length === 0) return makeElement("div", { class: "working", role: "status" });
  const shown = actions.find((action) => action.status === "running") ?? actions[0];
  const step = stepText(stepOf(shown), t);
  return makeElement(
    "div",
    { class: "working", role: "status" },
    makeElement("span", { class: "working-label", title: shown.label }, makeElement("span", { class: "spinner", "aria-hidden": "true" }), shown.label),
    step ? makeElement("small", { class: "working-step", title: step }, step) : null,
    actions.length > 1 ? makeElement("small", { class: "working-more" }, t("m_moreRunning", { n: actions.length - 1 })) : null,
  );
}

function navDot(section, m) {
  if (section === "now" && sessionMood(m.status) === "needs") return makeElement("span", { class: "mnav-dot", "aria-hidden": "true" });
  if (section === "apps" && sectionParts("apps").needsSetup?.(m)) {
    return makeElement("span", { class: "mnav-dot mnav-dot-update", title: managerContext().t("m_appNeedsSetup") });
  }
  if (section === "updates") {
    const flags = updateFlags(m.appUpd, m.updates);
    if (flags.app || flags.runtime || flags.firmware) {
      return makeElement("span", { class: "mnav-dot mnav-dot-update", title: managerContext().t("m_updatesWaiting") });
    }
  }
  return null;
}

function rail(m, t, main) {
  const [mood, word] = managerMood(m, main);
  const ctx = managerContext();
  const lang = ctx.lang();
  const langButton = (label, code, docLang) =>
    makeElement(
      "button",
      { type: "button", class: "lang-btn", lang: docLang, "aria-pressed": lang === code ? "true" : "false", onclick: () => ctx.setLang(code) },
      label,
    );
  return makeElement(
    "aside",
    { class: "rail" },
    makeElement(
      "div",
      { class: `device device-small mood-${mood}`, "aria-hidden": "true" },
      makeElement(
        "div",
        { class: "device-screen" },
        makeElement("img", { class: "cat", src: ctx.catUrl, alt: "" }),
        makeElement("span", { class: "device-word" }, t(word)),
      ),
      makeElement("div", { class: "device-led" }),
    ),
    makeElement(
      "nav",
      { class: "mnav", "aria-label": t("m_nav") },
      SECTION_IDS.map((section) =>
        makeElement(
          "button",
          {
            type: "button",
            class: "mnav-item",
            "data-section": section,
            "aria-current": m.section === section ? "page" : undefined,
            onclick: () => showSection(section),
          },
          makeElement("span", {}, t(RAIL_KEYS[section])),
          navDot(section, m),
        ),
      ),
    ),
    workingLine(m, t),
    makeElement(
      "div",
      { class: "rail-foot" },
      makeElement("div", { class: "lang", role: "group", "aria-label": t("langLabel") }, langButton("EN", "en", "en"), langButton("PT", "pt", "pt-BR")),
      brandMark(),
    ),
  );
}

// The page frame of a section: banners and cards, title, body, actions, toasts.
export function sectionPage(title, body, actions = []) {
  const ctx = managerContext();
  const m = ctx.get();
  const t = ctx.t;
  const panic = slot("panic", m, t);
  const localNet = slot("localNet", m, t);
  const ask = slot("ask", m, t);
  const pendingPhone = slot("pendingPhone", m, t);
  const desk = slot("desk", m, t);
  const present = actions.filter(Boolean);
  const main = makeElement(
    "main",
    { class: "main", id: "main" },
    panic,
    localNet,
    slot("appUpdate", m, t),
    ask,
    pendingPhone,
    desk,
    ask || pendingPhone ? null : slot("appSetup", m, t),
    ask || pendingPhone ? null : slot("newPhone", m, t),
    makeElement("h1", { class: "title", tabindex: "-1" }, title),
    makeElement("div", { class: "body mbody", "data-key": `body-${m.section}-${m.ready}` }, body),
    present.length > 0 ? makeElement("div", { class: "actions" }, present) : null,
    toastList(m.toasts),
  );
  if (panic || localNet || ask || pendingPhone || desk) framesWaiting.add(main);
  return main;
}

function placeholderSection(m, t) {
  return sectionPage(t(RAIL_KEYS[m.section] ?? "appName"), []);
}

function page(m, t) {
  if (m.ready === "preparing") return sectionPage(t("appName"), busyDots(t("m_preparing")));
  if (m.ready === "failed") {
    const ctx = managerContext();
    return sectionPage(
      t("appName"),
      makeElement("p", { class: "lead" }, t("m_notReady")),
      [plainButton(t("m_runSetup"), () => ctx.wizard("welcome"), "quiet", { id: "run-setup" }), plainButton(t("m_retry"), () => startManager(), "primary", { id: "retry" })],
    );
  }
  const view = sectionParts(m.section).view ?? placeholderSection;
  return view(m, t);
}

export function managerView(state, t) {
  const m = state.mgr;
  // The page first: the face tells what it shows.
  const main = page(m, t);
  return makeElement("div", { class: "shell shell-manager" }, rail(m, t, main), main, m.confirm ? sectionParts(m.section).confirm?.(m, t) ?? null : null);
}
