// The rail left of every wizard screen: the gadget's face with its mood, the steps, the language.
import { storeLanguage } from "../i18n/lang.js";
import { APP_VERSION } from "../build-settings.js";
import { makeElement } from "../core/dom.js";
import { getState, setState } from "../core/state.js";
import { brandMark } from "../core/widgets.js";
import { anythingFound } from "./plan.js";
import { listState } from "./gadgets.js";
import catUrl from "./cat.png";

export { catUrl };

const STEPS = [
  ["claude", "step_claude"],
  ["install", "step_plugin"],
  ["find", "step_find"],
  ["pair", "step_pair"],
  ["extras", "step_extras"],
  ["done", "step_done"],
];

// A finished install that the page marks with a warning: a step that failed (AI tools, usage
// limits) or a note that warns.
const installWarned = (install) => install.toolsOk === false || install.limitsOk === false || (install.notes ?? []).some((note) => note.warn === true);

// [mood, face word] for the state's screen.
export function railMood(state) {
  const prepFailed = state.prep?.status === "fail";
  switch (state.screen) {
    case "claude":
      if (state.claude?.status !== "done" || state.tools?.status !== "done") return ["working", "scr_looking"];
      return anythingFound(state) ? ["done", "scr_found"] : ["needs", "scr_needs"];
    case "install":
      if (prepFailed) return ["needs", "scr_needs"];
      if (state.install?.status === "fail") return ["needs", "scr_oops"];
      if (state.install?.status === "ok") return installWarned(state.install) ? ["needs", "scr_oops"] : ["done", "scr_installed"];
      return ["working", "scr_installing"];
    case "find":
      if (prepFailed) return ["needs", "scr_needs"];
      if (listState(state.gadgets ?? []) === "allPaired" && !state.pairAnother) return ["done", "scr_paired"];
      return ["working", "scr_scanning"];
    case "pair":
      return ["needs", "scr_code"];
    case "extras":
      return ["needs", "scr_extras"];
    case "done":
      return state.paired || state.alreadyDone ? ["done", "scr_done"] : ["done", "scr_later"];
    default:
      return ["idle", "scr_welcome"];
  }
}

function stepList(state, t) {
  const current = STEPS.findIndex(([screen]) => screen === state.screen);
  return makeElement(
    "ol",
    { class: "steps", "aria-label": t("stepsLabel") },
    STEPS.map(([, key], index) => {
      const when = index < current ? "past" : index === current ? "now" : "next";
      return makeElement(
        "li",
        { class: `step step-${when}`, "aria-current": when === "now" ? "step" : undefined },
        makeElement("span", { class: "step-dot", "aria-hidden": "true" }, when === "past" ? "✓" : String(index + 1)),
        makeElement("span", { class: "step-name" }, t(key)),
        when === "past" ? makeElement("span", { class: "sr-only" }, ` (${t("stepDone")})`) : null,
      );
    }),
  );
}

// Only the page changes here: the native side (tray, notifications) learns the language when
// the manager starts.
function chooseLanguage(lang) {
  storeLanguage(lang);
  setState({ lang });
}

function languageGroup(state, t) {
  const button = (label, lang, docLang) =>
    makeElement(
      "button",
      {
        type: "button",
        class: "lang-btn",
        lang: docLang,
        "aria-pressed": state.lang === lang ? "true" : "false",
        onclick: () => {
          if (getState().lang !== lang) chooseLanguage(lang);
        },
      },
      label,
    );
  return makeElement(
    "div",
    { class: "lang", role: "group", "aria-label": t("langLabel") },
    button("EN", "en", "en"),
    button("PT", "pt", "pt-BR"),
  );
}

export function rail(state, t) {
  const [mood, word] = railMood(state);
  return makeElement(
    "aside",
    { class: "rail" },
    makeElement(
      "div",
      { class: `device mood-${mood}`, "aria-hidden": "true" },
      makeElement(
        "div",
        { class: "device-screen" },
        makeElement("img", { class: "cat", src: catUrl, alt: "" }),
        makeElement("span", { class: "device-word" }, t(word)),
      ),
      makeElement("div", { class: "device-led" }),
    ),
    state.screen === "welcome" ? makeElement("div", { class: "rail-spacer" }) : stepList(state, t),
    makeElement(
      "div",
      { class: "rail-foot" },
      languageGroup(state, t),
      brandMark(makeElement("span", { class: "version" }, t("aboutVersion", { version: APP_VERSION }))),
    ),
  );
}
