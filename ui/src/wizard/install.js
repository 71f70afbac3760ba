// The install run and its screen: the plugin program, the chosen AI tools and the usage-limits
// status line, then the plugin program's readiness for pairing.
import { makeElement } from "../core/dom.js";
import { getState, requestFocus, setState } from "../core/state.js";
import { codeSpans, copyButton, disclosure, errorText, plainButton, problemBox } from "../core/widgets.js";
import { cleanOutput, failureCause } from "../i18n/failures.js";
import { autoStart, call, goTo, wizardApi, wizardPage } from "./nav.js";
import { claudeUsable, installPlan, somethingPlanned } from "./plan.js";

const RUNTIME_STEPS = new Set(["download", "node", "runtime"]);
const TASKS = [
  ["download", "installDownload"],
  ["node", "installNode"],
  ["runtime", "installRuntime"],
  ["tools", "installTools"],
  ["limits", "installLimits"],
];
const RUNTIME_FAILURES = new Set(["runtimeDownload", "runtimeCheck", "runtimeNode", "runtimeInstall"]);

// {ok, message} of the small setup commands; a refusal or an unreadable answer is a failure.
async function okMessage(send) {
  try {
    const answer = await send();
    return { ok: answer?.ok === true, message: typeof answer?.message === "string" ? answer.message : "" };
  } catch (error) {
    return { ok: false, message: errorText(error) };
  }
}

// The run itself, apart from the state so that it can be driven by any api. callbacks:
// step(key), note(key, warn), log(line). Failures of the AI tools, the automatic plugin updates
// and the status line never stop it: they become warning notes.
export async function installSteps(api, plan, { step, note, log }) {
  const send = (method, ...args) => Promise.resolve().then(() => api[method](...args));

  step("download");
  let runtime;
  try {
    runtime = await send("installRuntime", (event) => {
      if (event?.kind === "step" && RUNTIME_STEPS.has(event.key)) step(event.key);
      else if (event?.kind === "note") note(event.key, event.warn === true);
      else if (event?.kind === "log") log(event.line);
    });
  } catch (error) {
    return { kind: "failed", key: null, details: errorText(error) };
  }
  if (runtime?.ok !== true) return { kind: "failed", key: runtime?.key ?? null, details: runtime?.details ?? null };

  step("node");
  let notReady;
  try {
    notReady = await send("preparePairing");
  } catch {
    notReady = { key: "noPlugin" };
  }
  if (notReady !== null && notReady !== undefined) return { kind: "notReady", notReady };

  const results = {};
  const done = { kind: "ok", updated: runtime.updated, results };
  if (!somethingPlanned(plan)) {
    note("noneChosen", false);
    return done;
  }
  step("tools");

  if (plan.claude) {
    let plugin;
    try {
      // The plugin install's own steps and plain notes say how it went about it; only its log
      // and what it warns about concern the user here.
      plugin = await send("installPlugin", (event) => {
        if (event?.kind === "log") log(event.line);
        else if (event?.kind === "note" && event.warn === true) note(event.key, true);
      });
    } catch (error) {
      plugin = { ok: false, key: "pluginInstall", details: errorText(error) };
    }
    if (plugin?.ok === true) {
      results.claude = { ok: true, message: "" };
      const auto = await okMessage(() => send("autoUpdate"));
      log(auto.message);
      if (!auto.ok) note("autoUpdateFailed", true);
    } else {
      const details = plugin?.details ?? "";
      results.claude = { ok: false, message: details };
      log(details);
      note("claudeFailed", true);
    }
  }

  let toolsFailed = false;
  for (const id of plan.tools) {
    const result = await okMessage(() => send("setupAgent", id));
    results[id] = result;
    log(result.message);
    if (!result.ok) toolsFailed = true;
  }
  if (toolsFailed) note("toolsFailed", true);

  if (plan.limits) {
    // The status line talks to the Claude Code plugin: without it there is nothing to link.
    if (results.claude?.ok !== true) {
      done.limitsOk = false;
    } else {
      step("limits");
      const linked = await okMessage(() => send("linkStatusline"));
      log(linked.message);
      done.limitsOk = linked.ok;
      if (!linked.ok) note("limitsFailed", true);
    }
  }
  return done;
}

function rememberLimitsAsked() {
  try {
    globalThis.localStorage?.setItem("tovik.limitsAsked", "1");
  } catch {
    // the question may come up once more in the manager; nothing else depends on it
  }
}

const patchInstall = (patch, doRender = true) => setState({ install: { ...getState().install, ...patch } }, doRender);

export async function runInstall() {
  if (getState().install.status === "running") return;
  setState({ install: { status: "running", notes: [], log: [] }, prep: { status: "running" } });
  const plan = installPlan(getState());
  const callbacks = {
    step: (key) => patchInstall({ step: key }),
    note: (key, warn) => patchInstall({ notes: [...getState().install.notes, { key, warn }] }),
    log: (line) => {
      const text = line === null || line === undefined ? "" : String(line);
      if (text.trim() !== "") patchInstall({ log: [...getState().install.log, text] }, false);
    },
  };
  let result;
  try {
    result = await installSteps(wizardApi(), plan, callbacks);
  } catch (error) {
    result = { kind: "failed", key: null, details: errorText(error) };
  }

  const { install } = getState();
  if (result.kind === "failed") {
    requestFocus();
    setState({ install: { ...install, status: "fail", failure: { key: result.key, details: result.details } } });
    return;
  }
  if (result.kind === "notReady") {
    requestFocus();
    setState({ prep: { status: "fail", notReady: result.notReady }, install: { ...install, status: "ok" } });
    return;
  }
  if (claudeUsable(getState())) rememberLimitsAsked();
  const outcomes = Object.values(result.results ?? {});
  const next = { ...install, status: "ok", updated: result.updated };
  if (outcomes.length > 0) next.toolsOk = outcomes.every((outcome) => outcome.ok === true);
  if (result.limitsOk !== undefined) next.limitsOk = result.limitsOk;
  requestFocus();
  setState({ prep: { status: "ready" }, linked: result.limitsOk === true, install: next });
}

// A download that the server does not have yet reads the same whatever step it failed in.
export function installFailureText(t, failure) {
  const details = cleanOutput(failure?.details);
  if (failureCause(details) === "notPublished") return `${t("ctx_runtime")} ${t("why_notPublished")}`;
  if (RUNTIME_FAILURES.has(failure?.key)) return t(`err_${failure.key}`);
  return t("err_generic");
}

// The task's state, the mark it shows.
function taskState(state, task) {
  const { install } = state;
  const order = TASKS.map(([id]) => id);
  const at = order.indexOf(task);
  const current = order.indexOf(install.step);
  if (task === "tools" && install.toolsOk === false) return "warn";
  if (task === "limits" && install.limitsOk === false) return "warn";
  if (task === "node" && state.prep.status === "fail") return "fail";
  if (install.status === "ok" || (current >= 0 && at < current)) return "ok";
  if (at === current) return install.status === "fail" ? "fail" : "run";
  return "wait";
}

const MARKS = { ok: "✓", fail: "!", warn: "!" };

function taskList(state, t) {
  const plan = installPlan(state);
  const shown = TASKS.filter(([id]) => (id === "tools" ? somethingPlanned(plan) : id === "limits" ? plan.limits : true));
  return makeElement(
    "ul",
    { class: "tasks", "aria-live": "polite" },
    shown.map(([id, key]) => {
      const now = taskState(state, id);
      return makeElement(
        "li",
        { class: `task task-${now}`, "data-key": `task-${id}` },
        makeElement("span", { class: "task-mark", "aria-hidden": "true" }, MARKS[now] ?? ""),
        makeElement("span", { class: "task-name" }, t(key)),
      );
    }),
  );
}

function noteList(state, t) {
  const notes = state.install.notes ?? [];
  if (notes.length === 0) return null;
  return makeElement(
    "ul",
    { class: "notes" },
    notes.map((item) => makeElement("li", { class: item.warn ? "warn" : undefined }, codeSpans(t(`note_${item.key}`)))),
  );
}

function logBox(state, t) {
  const lines = state.install.log ?? [];
  if (lines.length === 0) return null;
  return disclosure({ class: "log" }, t("showDetails"), makeElement("pre", {}, lines.join("\n")));
}

// Everything the install said, then the failure's own details: one text to paste in a report.
function detailsText(install) {
  const lines = [...(install.log ?? [])];
  const details = install.failure?.details;
  if (details !== null && details !== undefined && details !== "") lines.push(String(details));
  return lines.join("\n");
}

function tryAgainFromFailure() {
  setState({ install: { status: "idle", notes: [], log: [] } });
  autoStart();
}

function failurePage(state, t) {
  const { failure, log = [] } = state.install;
  const details = cleanOutput(failure?.details);
  const canCopy = details !== "" || log.length > 0;
  return wizardPage(
    t("installFailedTitle"),
    [problemBox(installFailureText(t, failure), details, { details: t("showDetails"), retry: t("tryAgain") })],
    [
      canCopy ? copyButton({ copy: t("copyDetails"), copied: t("copied") }, detailsText(state.install)) : null,
      plainButton(t("tryAgain"), tryAgainFromFailure, "primary"),
    ],
  );
}

// The plugin program installed but cannot run for pairing. The find screen shows this page too
// while the readiness check has failed; its Try again there asks for readiness alone.
export function readinessPage(state, t, retry = () => runInstall()) {
  const notReady = state.prep?.notReady ?? {};
  const skip = plainButton(t("skipPairing"), () => goTo("done"), "quiet");
  if (notReady.key === "noPlugin") {
    return wizardPage(
      t("noPluginTitle"),
      [makeElement("p", { class: "lead" }, codeSpans(t("noPluginLead")))],
      [skip, plainButton(t("tryAgain"), retry, "primary")],
    );
  }
  const node = notReady.key === "noNode";
  return wizardPage(
    t(node ? "nodeTitle" : "noShTitle"),
    [
      makeElement("p", { class: "lead" }, node ? t("nodeLead") : t("noShLead")),
      // The check's reason is the program's own English words: shown apart, never inside a sentence.
      node && notReady.reason ? makeElement("p", { class: "help node-reason" }, `${t("nodeReason")} `, makeElement("code", {}, notReady.reason)) : null,
    ],
    [
      skip,
      plainButton(t("tryAgain"), retry, "secondary"),
      plainButton(t("getNode"), () => call("openLink", "nodejs").catch(() => {}), "primary"),
    ],
  );
}

function successPage(state, t) {
  return wizardPage(
    t(state.install.updated === true ? "installUpdatedTitle" : "installDoneTitle"),
    [
      taskList(state, t),
      noteList(state, t),
      makeElement("p", { class: "lead" }, t("installDoneLead")),
      makeElement("p", { class: "help" }, t("installDoneOptional")),
      logBox(state, t),
    ],
    [
      plainButton(t("skipPairing"), () => goTo("done"), "secondary", { id: "pair-later" }),
      plainButton(t("pairNow"), () => goTo("find"), "primary", { id: "pair-now" }),
    ],
  );
}

export function installScreen(state, t) {
  const { status } = state.install;
  if (status === "ok" && state.prep.status === "fail") return readinessPage(state, t);
  if (status === "fail") return failurePage(state, t);
  if (status === "ok") return successPage(state, t);
  return wizardPage(t("installTitle"), [taskList(state, t), noteList(state, t), logBox(state, t)]);
}
