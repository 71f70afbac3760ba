// The desk approval card: what a coding session waits for (a permission, a question, a plan),
// shown above every section with a way to answer it in the terminal or to refuse it, and the
// poll that keeps the list current while the manager runs.
import { makeElement } from "../core/dom.js";
import { plainButton } from "../core/widgets.js";
import { countdownText } from "../readers/time.js";
import { actionButton } from "./controls.js";
import { isFrozen, mapi, mgr, mset, mt, refreshInBackground, runAction, setManagerHook, showToast } from "./core.js";
import {
  DESK_DEFAULT_MS,
  answerBody,
  answerDoneKey,
  deskChanged,
  deskDelay,
  readAnswerOutcome,
  readDeskFeatures,
  readDeskItems,
} from "./desk-model.js";
import { registerFrameSlot } from "./view.js";

const FEATURES_FRESH_MS = 30_000;
const REFRESH_LIMIT_MS = 40_000;

const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

// ---- The poll ----

// One poll's work with what it keeps between polls: the features and when they were read, and
// the failures in a row. Hooks: approval(op) answers {status, body} or null (never throws here),
// now() in ms, getDesk() and setDesk(list). poll() answers the wait before the next one, or null
// when a reset came in the meantime (its answers are then dropped).
export function createDeskPoller({ approval, now, getDesk, setDesk }) {
  let failures = 0;
  let features = null;
  let featuresAt = 0;
  let generation = 0;

  const ask = (op) =>
    Promise.resolve()
      .then(() => approval(op))
      .catch(() => null);
  const show = (items) => {
    if (deskChanged(getDesk(), items)) setDesk(items);
  };
  const failed = (state) => {
    features = null;
    show([]);
    failures += 1;
    return deskDelay(state, failures);
  };

  return {
    reset() {
      generation += 1;
      failures = 0;
      features = null;
      featuresAt = 0;
    },
    failures: () => failures,
    async poll() {
      const mine = generation;
      if (features === null || now() - featuresAt > FEATURES_FRESH_MS) {
        const answer = await ask("status");
        if (mine !== generation) return null;
        if (!isObject(answer) || answer.status !== 200) return failed(answer?.status === 404 ? "old" : "none");
        features = readDeskFeatures(answer.body);
        featuresAt = now();
      }
      if (!features.approvals && !features.questions) {
        failures = 0;
        show([]);
        return deskDelay("closed");
      }
      const answer = await ask("pending");
      if (mine !== generation) return null;
      if (!isObject(answer) || answer.status !== 200) return failed(answer?.status === 404 ? "old" : "none");
      show(readDeskItems(answer.body, now(), features));
      failures = 0;
      return deskDelay("ok");
    },
  };
}

const poller = createDeskPoller({
  approval: (op) => mapi().approval(op),
  now: () => Date.now(),
  getDesk: () => mgr().desk,
  setDesk: (desk) => mset({ desk }),
});

let timer = null;
let tickGeneration = 0;

const pageHidden = () => globalThis.document?.hidden === true;

// One turn: a quiet refresh runs the poll unless an action is listed, the manager is not ready
// or the page is hidden; then the next turn is armed, unless a reset came meanwhile.
async function tick(generation) {
  timer = null;
  let delay = DESK_DEFAULT_MS;
  if (!pageHidden()) {
    let started = false;
    let answered = null;
    let finish = () => {};
    const finished = new Promise((resolve) => {
      finish = resolve;
    });
    refreshInBackground("desk", async () => {
      started = true;
      try {
        answered = await poller.poll();
      } finally {
        finish();
      }
    });
    // The refresh starts its work on the next microtask, or never when it stands aside.
    await Promise.resolve();
    if (started) {
      let limit = null;
      await Promise.race([finished, new Promise((resolve) => (limit = globalThis.setTimeout(resolve, REFRESH_LIMIT_MS)))]);
      globalThis.clearTimeout(limit);
      if (typeof answered === "number") delay = answered;
    }
  }
  if (generation === tickGeneration) scheduleDeskPoll(delay);
}

export function scheduleDeskPoll(ms) {
  if (timer !== null) globalThis.clearTimeout(timer);
  const generation = tickGeneration;
  timer = globalThis.setTimeout(() => tick(generation), ms);
}

export function resetDeskPoll() {
  if (timer !== null) globalThis.clearTimeout(timer);
  timer = null;
  tickGeneration += 1;
  poller.reset();
}

// ---- Answering ----

const dropItem = (id) => mset({ desk: mgr().desk.filter((item) => item.id !== id) });

export function answerDesk(item, decision) {
  const body = answerBody(item, decision);
  if (body === null || isFrozen()) return Promise.resolve(false);
  let outcome = null;
  return runAction(
    `desk:${item.id}`,
    async () => {
      const answer = await Promise.resolve()
        .then(() => mapi().approval("answer", body))
        .catch(() => null);
      outcome = readAnswerOutcome(answer, mt("m_deskNoBridge"));
      return outcome.state === "failed" ? { ok: false, message: outcome.message, json: null } : { ok: true, message: "", json: null };
    },
    () => {
      if (outcome?.state === "old") {
        resetDeskPoll();
        mset({ desk: [] });
        scheduleDeskPoll(deskDelay("old"));
      } else if (outcome?.state === "done") {
        dropItem(item.id);
        showToast({ key: "desk", ok: true, text: mt(answerDoneKey(item.kind, decision)) });
      } else if (outcome?.state === "gone") {
        dropItem(item.id);
        showToast({ key: "desk", ok: true, text: mt("m_deskGone") });
      }
    },
    { key: "ctx_deskAnswer" },
    null,
    { object: "desk", label: "m_deskSending", okText: null },
  );
}

// ---- The card ----

// The item as it stands when the button is pressed; one that left meanwhile gets no answer.
function answerShown(id, decision) {
  const item = mgr().desk.find((entry) => entry.id === id);
  return item ? answerDesk(item, decision) : Promise.resolve(false);
}

const KICKERS = Object.freeze({ approval: "m_deskTitleApproval", question: "m_deskTitleQuestion", plan: "m_deskTitlePlan" });
const DENY_TEXTS = Object.freeze({ approval: "m_deskDeny", question: "m_deskQuestionCancel", plan: "m_deskPlanReject" });

function questionList(questions, t) {
  return questions.map((question, index) =>
    makeElement(
      "div",
      { class: "desk-question", "data-key": `desk-q-${index}` },
      makeElement("p", { class: "desk-question-text" }, question.question),
      makeElement(
        "ul",
        { class: "desk-options", "aria-label": t("m_deskOptions") },
        question.options.map((option) =>
          makeElement(
            "li",
            {},
            makeElement("strong", {}, option.label),
            option.description ? makeElement("span", { class: "desk-option-text" }, option.description) : null,
          ),
        ),
      ),
    ),
  );
}

function fieldList(fields, t) {
  return makeElement(
    "dl",
    { class: "desk-fields", "aria-label": t("m_deskWhat") },
    fields.flatMap((field) => [
      makeElement("dt", {}, field.label ? t(field.label) : field.key),
      makeElement("dd", {}, field.code ? makeElement("pre", { class: "desk-code mono" }, field.value) : field.value),
    ]),
  );
}

function cardBody(item, t) {
  if (item.kind === "plan") return makeElement("pre", { class: "desk-plan mono", "aria-label": t("m_deskPlanLabel"), tabindex: "0" }, item.plan);
  if (item.kind === "question") return questionList(item.questions, t);
  const parts = [];
  if (item.view?.kind === "questions") parts.push(...questionList(item.view.questions, t));
  else if (item.view?.kind === "fields") parts.push(fieldList(item.view.fields, t));
  else if (item.summary !== "") parts.push(makeElement("p", { class: "desk-summary" }, item.summary));
  if (item.rules.length > 0) {
    parts.push(
      makeElement(
        "div",
        { class: "desk-rules" },
        makeElement("p", { class: "desk-rules-title" }, t("m_deskRules")),
        makeElement("ul", {}, item.rules.map((rule) => makeElement("li", {}, makeElement("code", { class: "mono" }, rule)))),
      ),
    );
  }
  return parts;
}

export function deskCard(m, t) {
  const item = m.desk?.[0];
  if (!item) return null;
  const asQuestions = item.view?.kind === "questions";
  const actionId = `desk:${item.id}`;
  const answering = m.actions.some((action) => action.id === actionId);
  return makeElement(
    "section",
    { class: "pending-card desk-card", role: "alert", "data-testid": "desk-card", "data-key": "desk-card", "data-kind": item.kind },
    makeElement(
      "div",
      { class: "desk-head" },
      makeElement("strong", { class: "desk-kicker" }, t(asQuestions ? "m_deskTitleQuestion" : KICKERS[item.kind])),
      makeElement("span", { class: "desk-timer" }, t("m_pendExpiresIn", { time: countdownText(item.expires, Date.now()) })),
    ),
    item.kind === "approval" && !asQuestions ? makeElement("code", { class: "desk-tool mono" }, item.tool) : null,
    makeElement("p", { class: "desk-session" }, t("m_deskSession", { session: item.session })),
    makeElement("div", { class: "desk-body", "data-key": `desk-body-${item.id}` }, cardBody(item, t)),
    makeElement("p", { class: "help desk-help" }, t("m_deskHereHelp")),
    makeElement(
      "div",
      { class: "detail-actions desk-actions" },
      actionButton(actionId, t("m_deskHere"), () => answerShown(item.id, "here"), "primary", { id: "desk-here" }),
      plainButton(t(DENY_TEXTS[item.kind]), () => answerShown(item.id, "deny"), "secondary", { id: "desk-deny", disabled: answering }),
    ),
    m.desk.length > 1 ? makeElement("p", { class: "desk-more" }, t("m_deskMore", { n: m.desk.length - 1 })) : null,
  );
}

registerFrameSlot("desk", deskCard);
setManagerHook("startDeskPoll", () => scheduleDeskPoll(0));
setManagerHook("resetDeskPoll", resetDeskPoll);
