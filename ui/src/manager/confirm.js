// Phone confirmations: every change that widens what a phone may do goes through askPhone, which
// may leave a six-digit code for the user to type on a phone; the card above every section
// shows it, its poll follows it to its end, and an outdated bridge is brought up to date once
// before a retry.
import { makeElement } from "../core/dom.js";
import { cleanOutput } from "../i18n/failures.js";
import { bridgeOutdated, confirmError, confirmState, spacedCode } from "../readers/account.js";
import { bridgeRefreshResult } from "../readers/other.js";
import { countdownText } from "../readers/time.js";
import { actionButton, busyLine } from "./controls.js";
import { askAnswerOutcome, askShown, askSummary, confirmationOutcome, pendLeft, refreshOutcome, refusalKey, staleNote } from "./confirm-model.js";
import {
  isFrozen,
  managerContext,
  managerHook,
  mapi,
  mgr,
  mset,
  mt,
  registerRefresh,
  runAction,
  showSection,
  showToast,
} from "./core.js";
import { isTermsRefusal, spelledDigits } from "./phone-model.js";
import { failed, loadPhone, onPhone, pollPendingPhones, pollPhoneList, setLegal, setPhone } from "./phone-state.js";
import { LIMITS } from "./queue.js";
import { registerFrameSlot } from "./view.js";

const plugin = (cmd, job = null) =>
  Promise.resolve()
    .then(() => mapi().plugin(cmd, job))
    .then((answer) => answer ?? { ok: false, message: "", json: null })
    .catch(failed);

const context = (failure) => (typeof failure === "string" ? { key: failure } : failure ?? { key: "ctx_generic" });
const details = (message) => cleanOutput(message) || undefined;

function tell(key, toast, extra = {}) {
  showToast({ key, ok: toast.ok, text: mt(toast.key, toast.vars), details: toast.details || undefined, ...extra });
}

// Sends a change that the phone may have to confirm. failure: the failure text, a dictionary key
// or {key, vars}; switchId: the switch shown busy turning on; retried: this is the one retry
// after a bridge refresh. Answers true when the change went through the queue without failing.
export async function askPhone(key, command, failure, switchId = null, retried = false) {
  if (isFrozen()) return false;
  let answer = null;
  let told = null;
  const done = await runAction(
    key,
    async (job) => {
      answer = await plugin(command, job);
      return answer;
    },
    async (result) => {
      // A refusal is an answer too; only a failed run leaves the state alone.
      if (result?.ok !== true && confirmError(result?.json) === null) return;
      const outcome = askAnswerOutcome(confirmState(result?.json));
      if (outcome.ask) {
        mset({ ask: outcome.ask });
        setPhone({ msg: null });
      }
      told = outcome.toast;
      await loadPhone();
    },
    context(failure),
    switchId ? { id: switchId, on: true } : null,
    { object: "phone", label: "m_asking", okText: null, asks: (result) => confirmError(result?.json) !== null },
  );
  if (told) tell(key, told);
  const cause = confirmError(answer?.json);
  if (cause === null) return done;
  const versions = bridgeOutdated(answer.json);
  if (versions && !retried) {
    showToast({ key, ok: true, text: mt("m_askBridgeOutdated", versions) });
    return refreshBridgeThen(key, () => askPhone(key, command, failure, switchId, true));
  }
  showToast({ key, ok: false, text: mt(refusalKey(cause)), details: details(answer.message) });
  return false;
}

// Brings the background program up to date without waiting for its sessions, then runs next.
// A refresh may take a minute on the native side with no grace after it, hence the longer limit.
export async function refreshBridgeThen(key, next) {
  let reply = null;
  const finished = await runAction(
    `${key}:refresh`,
    async (job) => {
      reply = await plugin({ cmd: "bridgeRefresh", force: false, wait: false }, job);
      return { ok: true, message: "", json: null };
    },
    null,
    { key: "ctx_generic" },
    null,
    { object: "bridge", label: "m_restarting", okText: null, timeoutMs: LIMITS.bridge },
  );
  if (!finished) return false;
  const outcome = refreshOutcome(bridgeRefreshResult(reply?.json, reply?.message));
  if (outcome.next) return next();
  const { toast } = outcome;
  showToast({
    key,
    ok: false,
    text: mt(toast.key, toast.why ? { why: mt(toast.why) } : {}),
    details: details(reply?.message),
    needsUpdate: toast.needsUpdate,
    action: toast.needsUpdate
      ? {
          label: mt("m_runtimeUpdateNow"),
          run: async () => {
            if (await managerHook("updateRuntime")?.()) await next();
          },
        }
      : undefined,
  });
  return false;
}

// A confirmation read by a poll: a waiting one is the card; the end of the one shown is told.
export function applyConfirmation(c) {
  const outcome = confirmationOutcome(mgr().ask, c);
  mset({ ask: outcome.ask });
  if (!outcome.ended) return;
  tell("ask", outcome.toast);
  if (outcome.admitted) pollPhoneList();
  pollPendingPhones();
  if (onPhone()) loadPhone();
}

export async function pollConfirmation() {
  if (isFrozen()) return;
  const answer = await plugin({ cmd: "plusConfirmStatus" });
  if (isTermsRefusal(answer)) {
    setLegal(true);
    return;
  }
  if (answer.ok !== true) return;
  applyConfirmation(confirmState(answer.json));
}

export function cancelAsk() {
  return runAction(
    "askCancel",
    (job) => plugin({ cmd: "plusConfirmCancel" }, job),
    async (answer) => {
      if (answer?.ok !== true) return;
      mset({ ask: null });
      if (onPhone()) await loadPhone();
    },
    { key: "ctx_askCancel" },
    null,
    { object: "phone", label: "m_cancelling", okText: mt("m_askCancelled") },
  );
}

// The stale phone leaves the account: the phone section's revoke dialog, account-wide.
function removeStalePhone(phone) {
  if (!onPhone()) showSection("phone");
  mset({ confirm: { kind: "revoke", p: { id: phone.id, name: phone.name }, account: true } });
}

// One thing asked: a line; several: a list, one a line.
const askList = (items) =>
  items.length === 1
    ? makeElement("p", { class: "ask-what" }, items[0])
    : makeElement("ul", { class: "ask-what" }, items.map((item) => makeElement("li", {}, item)));

export function askCard(m, t) {
  const ask = m.ask;
  if (!askShown(ask)) return null;
  const stale = staleNote(ask, managerContext().lang());
  return makeElement(
    "section",
    { class: "pending-card ask-card", role: "alert", "aria-labelledby": "ask-title", "data-key": "ask-card", "data-testid": "ask-card" },
    makeElement(
      "div",
      { class: "pending-head" },
      makeElement("h2", { class: "pending-kicker", id: "ask-title" }, t("m_askTitle")),
      makeElement("span", { class: "pending-timer" }, t("m_pendExpiresIn", { time: countdownText(ask.expiresAt, Date.now()) })),
    ),
    askList(askSummary(ask.what, t)),
    makeElement("p", { class: "ask-steps" }, t("m_askSteps", { n: ask.phones })),
    stale
      ? makeElement(
          "div",
          { class: "ask-stale", "data-key": `ask-stale-${stale.id}` },
          makeElement("p", {}, makeElement("strong", {}, t("m_askStale", { name: stale.name, date: stale.date }))),
          makeElement("p", { class: "help" }, t("m_askStaleHelp")),
          actionButton(`revoke:${stale.id}`, t("m_askRemoveAgain"), () => removeStalePhone(stale), "secondary", {
            id: "ask-remove-stale",
            class: "btn btn-secondary btn-small",
          }),
        )
      : null,
    makeElement("p", { class: "link-code mono confirm-code", "aria-label": `${t("m_askCodeLabel")}: ${spelledDigits(ask.code)}` }, spacedCode(ask.code)),
    ask.left < 3 ? makeElement("p", { class: "pending-left" }, pendLeft(ask.left, t)) : null,
    busyLine(t("m_askWaiting"), { class: "busy ask-waiting" }),
    makeElement(
      "div",
      { class: "detail-actions" },
      actionButton("askCancel", t("m_cancel"), () => cancelAsk(), "secondary", { id: "ask-cancel", class: "btn btn-secondary btn-small" }),
    ),
    makeElement("p", { class: "help ask-why" }, t("m_askWhy")),
  );
}

registerFrameSlot("ask", askCard);
registerRefresh("ask", pollConfirmation);
