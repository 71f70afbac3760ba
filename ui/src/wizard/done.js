// The last screen: what happens next, a few tips, and the way into Tovik Hub.
import { makeElement } from "../core/dom.js";
import { getState, setState } from "../core/state.js";
import { codeSpans, errorText, plainButton } from "../core/widgets.js";
import { failureText } from "../i18n/failures.js";
import { finishWizard } from "./finish.js";
import { call, wizardPage, wizardT } from "./nav.js";
import { claudeChosen, installPlan, somethingPlanned } from "./plan.js";

const lead = (text) => makeElement("p", { class: "lead" }, text);
const callout = (text) => makeElement("div", { class: "callout" }, text);

// The status line tip only while Claude Code is shown and its status line was not linked here.
const linkTip = (state, t) => (claudeChosen(state) && !state.linked ? makeElement("li", {}, codeSpans(t("tipLink"))) : null);

const openApp = (t) => plainButton(t("doneOpenApp"), () => finishWizard(), "primary", { id: "done-open" });

function alreadyView(state, t, planned) {
  return wizardPage(
    t("alreadyTitle"),
    [
      lead(t(planned ? "alreadyLead" : "alreadyLeadNone")),
      planned ? callout(t("doneRestart")) : null,
      makeElement("h2", {}, t("doneTips")),
      makeElement("ul", { class: "tiplist" }, makeElement("li", {}, codeSpans(t("tipSettings"))), linkTip(state, t)),
    ],
    [openApp(t)],
  );
}

function laterView(state, t, planned) {
  return wizardPage(
    t("laterTitle"),
    [
      lead(t("laterLead")),
      planned ? callout(t("later1")) : null,
      makeElement("h2", {}, t("laterIfTovik")),
      makeElement("ol", { class: "later" }, makeElement("li", {}, t("later2")), makeElement("li", {}, codeSpans(t("later3")))),
    ],
    [openApp(t)],
  );
}

function pairedView(state, t, planned) {
  const { paired } = state;
  const settingsTip = makeElement(
    "li",
    {},
    codeSpans(t("tipSettings")),
    paired.picker === true ? [" ", ...codeSpans(t("tipLocal"))] : null,
  );
  return wizardPage(
    t("doneTitle", { name: paired.name }),
    [
      lead(t(planned ? "doneLead" : "doneLeadNone")),
      planned ? callout(t("doneRestart")) : null,
      makeElement("h2", {}, t("doneTips")),
      makeElement("ul", { class: "tiplist" }, settingsTip, linkTip(state, t)),
      state.settingsMsg ? makeElement("p", { class: "small mono-msg", role: "status" }, state.settingsMsg) : null,
    ],
    [
      plainButton(state.settingsBusy ? "…" : t("openSettings"), () => openGadgetSettings(), "secondary", {
        id: "open-settings",
        disabled: state.settingsBusy,
      }),
      openApp(t),
    ],
  );
}

export function doneScreen(state, t) {
  const planned = somethingPlanned(installPlan(state));
  if (state.paired) return pairedView(state, t, planned);
  if (state.alreadyDone) return alreadyView(state, t, planned);
  return laterView(state, t, planned);
}

export async function openGadgetSettings() {
  const { paired, settingsBusy } = getState();
  if (!paired || settingsBusy) return;
  setState({ settingsBusy: true });
  let message;
  try {
    const answer = await call("openSettings", paired.id);
    message = answer?.ok === true ? null : (answer?.message ?? errorText(answer));
  } catch (error) {
    message = errorText(error);
  }
  setState({
    settingsBusy: false,
    settingsMsg: message === null ? wizardT("settingsOpened") : failureText(wizardT, "ctx_settings", message).text,
  });
}
