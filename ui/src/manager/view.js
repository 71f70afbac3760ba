// The manager's view: the rail with the face, the working line and the sections, and the page
// frame every section renders into.
import { makeElement } from "../core/dom.js";
import { brandMark, plainButton, problemBox, problemLabels } from "../core/widgets.js";
import { sessionMood } from "../readers/tools.js";
import { updateFlags } from "../readers/updates.js";
import { busyLine, toastList } from "./controls.js";
import { managerContext, SECTION_IDS, sectionParts, showSection, startManager } from "./core.js";
import { stepOf, stepText } from "./steps.js";

export { registerStepReader, stepOf, stepText } from "./steps.js";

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

// A failure the page tells in a line of its own rather than in a problem box carries this
// attribute, so that the face sees it too.
export const FAILED_MARK = "data-failed";

// [mood, word] of the face, from the state and the page built beside it, so that the face never
// says "all good" next to a failure or a request that waits: a failed start, then a waiting
// question, permission or confirmation, then any failure the page shows, then a working session.
export function managerMood(m, main) {
  if (m.ready === "failed") return ["needs", "scr_oops"];
  if (m.ready === "preparing") return ["idle", "scr_welcome"];
  const sessions = sessionMood(m.status);
  if (sessions === "needs" || main?.querySelector("[data-asks]")) return ["needs", "scr_needs"];
  if (main?.querySelector(`.problem, [${FAILED_MARK}]`)) return ["needs", "scr_oops"];
  if (sessions === "working") return ["working", "scr_working"];
  return ["done", "scr_paired"];
}

// Empty while nothing runs (the status region is there before it speaks). It sits above the
// foot, so it takes no room while empty and the section list never moves when it speaks. What
// the page already tells of itself (a section's showsBusy, or a busy mark of the action's own
// outside a closed fold) is not said twice.
function workingLine(m, t, main) {
  const showsBusy = sectionParts(m.section).showsBusy ?? (() => false);
  const marks = [...(main?.querySelectorAll('[aria-busy="true"][data-action]') ?? [])].filter((mark) => !mark.closest("details:not([open])"));
  const busyInPlace = new Set(marks.map((mark) => mark.dataset.action));
  const actions = m.actions.filter((action) => !showsBusy(action) && !busyInPlace.has(action.id));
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
    workingLine(m, t, main),
    makeElement(
      "div",
      { class: "rail-foot" },
      makeElement("div", { class: "lang", role: "group", "aria-label": t("langLabel") }, langButton("EN", "en", "en"), langButton("PT", "pt", "pt-BR")),
      brandMark(),
    ),
  );
}

// The cards that wait for the user head the body, so they scroll with the section: stacked above
// the title they left it a strip of its own at small sizes. A stop in force and the local
// network first, the phone's questions, the desk's approval, then the setup card and the
// new-phone banner unless the phone asks; the program's update, which only tells, comes last.
function attentionCards(m, t) {
  const ask = slot("ask", m, t);
  const pendingPhone = slot("pendingPhone", m, t);
  const phoneAsks = Boolean(ask || pendingPhone);
  // These wait for an answer, so the face says so; the setup card and the banners only offer.
  const asking = [slot("panic", m, t), slot("localNet", m, t), ask, pendingPhone, slot("desk", m, t)].filter(Boolean);
  const waiting = [...asking, phoneAsks ? null : slot("appSetup", m, t), phoneAsks ? null : slot("newPhone", m, t)].filter(Boolean);
  for (const card of waiting) {
    const key = card.getAttribute("data-key");
    if (key) card.setAttribute("data-attention", key);
  }
  for (const card of asking) card.setAttribute("data-asks", "");
  const cards = [...waiting, slot("appUpdate", m, t)].filter(Boolean);
  return cards.length > 0 ? makeElement("div", { class: "page-attention", "data-key": "page-attention" }, cards) : null;
}

// The page frame of a section: title, body (with the cards that wait for the user first),
// actions, toasts.
export function sectionPage(title, body, actions = []) {
  const ctx = managerContext();
  const m = ctx.get();
  const t = ctx.t;
  const present = actions.filter(Boolean);
  const main = makeElement(
    "main",
    { class: "main", id: "main" },
    makeElement("h1", { class: "title", tabindex: "-1" }, title),
    makeElement("div", { class: "body mbody", "data-key": `body-${m.section}-${m.ready}` }, attentionCards(m, t), body),
    present.length > 0 ? makeElement("div", { class: "actions" }, present) : null,
    toastList(m.toasts),
  );
  return main;
}

// Scrolls the body, and nothing else, so that an element shows: its top at least, and all of it
// when it fits. The window and the page frame never move, so the title stays in place.
function revealInBody(element) {
  const box = element?.closest(".shell > main > .body");
  if (!box) return;
  const room = 8;
  const frame = box.getBoundingClientRect();
  const shown = element.getBoundingClientRect();
  if (shown.top < frame.top + room) box.scrollTop -= frame.top + room - shown.top;
  else if (shown.bottom > frame.bottom - room) box.scrollTop += Math.min(shown.bottom - frame.bottom + room, shown.top - frame.top - room);
}

// A card that newly waits for the user is scrolled into view once it is drawn, unless the user is
// typing somewhere: moving the field away under the caret would be worse.
let attentionShown = new Set();
function bringAttentionIntoView(tree) {
  const keys = new Set(Array.from(tree.querySelectorAll("[data-attention]"), (element) => element.getAttribute("data-attention")));
  const fresh = [...keys].find((key) => !attentionShown.has(key));
  attentionShown = keys;
  if (fresh === undefined) return;
  globalThis.requestAnimationFrame?.(() => {
    const active = document.activeElement;
    if (active?.matches?.("textarea, select, input:not([type=checkbox]):not([type=radio]):not([type=button]):not([type=submit])")) return;
    revealInBody(document.querySelector(`[data-attention="${CSS.escape(fresh)}"]`));
  });
}

// Why the tools could not start, in the words the wizard uses for the same check.
const NOT_READY_CAUSES = Object.freeze({ noPlugin: "noPluginLead", noNode: "nodeLead", noSh: "noShLead" });

function placeholderSection(m, t) {
  return sectionPage(t(RAIL_KEYS[m.section] ?? "appName"), []);
}

function page(m, t) {
  if (m.ready === "preparing") return sectionPage(t("appName"), busyLine(t("m_preparing")));
  if (m.ready === "failed") {
    const ctx = managerContext();
    const cause = NOT_READY_CAUSES[m.notReady?.key] ?? null;
    const details = typeof m.notReady?.reason === "string" && m.notReady.reason.trim() !== "" ? m.notReady.reason : null;
    return sectionPage(
      t("appName"),
      [makeElement("p", { class: "lead" }, t("m_notReady")), cause || details ? problemBox(t(cause ?? "why_unknown"), details ?? undefined, problemLabels(t)) : null],
      [plainButton(t("m_runSetup"), () => ctx.wizard("welcome"), "quiet", { id: "run-setup" }), plainButton(t("m_retry"), () => startManager(), "primary", { id: "retry" })],
    );
  }
  const view = sectionParts(m.section).view ?? placeholderSection;
  return view(m, t);
}

// The first stop of the keyboard: past the rail's sections and languages to the section's title,
// from where the next Tab reaches the section's first control.
function skipLink(t) {
  const toSection = (event) => {
    event.preventDefault();
    document.querySelector("#main > .title")?.focus();
  };
  return makeElement("a", { class: "skip-link", href: "#main", id: "skip-to-section", onclick: toSection }, t("m_skipToSection"));
}

export function managerView(state, t) {
  const m = state.mgr;
  // The page first: the face tells what it shows.
  const main = page(m, t);
  const tree = makeElement("div", { class: "shell shell-manager" }, skipLink(t), rail(m, t, main), main, m.confirm ? sectionParts(m.section).confirm?.(m, t) ?? null : null);
  bringAttentionIntoView(tree);
  return tree;
}
