// The AI tools screen: what was found on this computer and which tools show on the gadget.
import { makeElement } from "../core/dom.js";
import { getState, setState } from "../core/state.js";
import { codeSpans, disclosure, plainButton } from "../core/widgets.js";
import { autoStart, busyLine, call, goTo, wizardPage } from "./nav.js";
import { anythingFound, claudeChosen, claudeUsable, installPlan, somethingPlanned } from "./plan.js";

const isRecord = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

// Both checks go out together. Neither may leave the screen waiting: a failed Claude Code check
// counts as not found, a failed tool scan as nothing found.
export async function checkTools() {
  const before = getState();
  setState({ claude: { ...before.claude, status: "checking" }, tools: { ...before.tools, status: "checking" } });
  const [info, list] = await Promise.all([
    call("checkClaude").then(
      (answer) => (isRecord(answer) ? answer : { found: false }),
      () => ({ found: false }),
    ),
    call("detectTools").then(
      (answer) => (Array.isArray(answer) ? answer.filter(isRecord) : []),
      () => [],
    ),
  ]);
  const now = getState();
  const previous = now.tools.chosen ?? {};
  // Rebuilt from what is found now, so a tool that went away keeps no stale choice.
  const chosen = {};
  for (const row of list) {
    if (row.found === true) chosen[row.id] = previous[row.id] ?? true;
  }
  if (info.found === true && info.tooOld !== true) chosen.claude = previous.claude ?? true;
  setState({
    claude: { status: "done", info },
    tools: { status: "done", list, chosen, limits: now.tools.limits },
  });
}

const firstWord = (text) => String(text ?? "").trim().split(/\s+/)[0] ?? "";

function choose(id, on) {
  const { tools } = getState();
  setState({ tools: { ...tools, chosen: { ...tools.chosen, [id]: on } } });
}

function showCheck(id, ticked, t) {
  return makeElement(
    "label",
    { class: "check tool-check" },
    makeElement("input", {
      type: "checkbox",
      id: `tool-${id}`,
      checked: ticked,
      onchange: (event) => choose(id, event.target.checked),
    }),
    makeElement("span", {}, t("toolShow")),
  );
}

function subText(found, version, t) {
  if (!found) return t("toolNotFound");
  return version ? t("toolVersion", { version }) : t("toolFound");
}

function toolRow({ id, name, found, version, check, extra }, t) {
  return makeElement(
    "li",
    { class: found ? "tool" : "tool tool-off", "data-key": `tool-${id}` },
    makeElement("span", { class: `gadget-led ${found ? "on" : "off"}` }),
    makeElement("span", { class: "tool-name" }, name),
    makeElement("span", { class: "tool-sub" }, subText(found, version, t)),
    check,
    makeElement("span", { class: "sr-only" }, id),
    extra,
  );
}

function limitsBlock(state, t) {
  const chosen = claudeChosen(state);
  const codexFound = state.tools.list.some((row) => row.id === "codex" && row.found === true);
  const help = chosen ? t("toolLimitsHelp") + (codexFound ? ` ${t("toolLimitsCodex")}` : "") : t("toolLimitsOff");
  return makeElement(
    "div",
    { class: chosen ? "tool-limits" : "tool-limits tool-limits-off" },
    makeElement(
      "label",
      { class: "check" },
      makeElement("input", {
        type: "checkbox",
        id: "tool-limits",
        checked: chosen && state.tools.limits === true,
        disabled: !chosen,
        "aria-describedby": "tool-limits-help",
        // The install plan reads it at the start of the run; nothing on screen changes.
        onchange: (event) => {
          const { tools } = getState();
          setState({ tools: { ...tools, limits: event.target.checked } }, false);
        },
      }),
      makeElement("span", {}, t("toolLimits")),
    ),
    makeElement("p", { class: "help", id: "tool-limits-help" }, help),
  );
}

function claudeRow(state, t) {
  const info = state.claude.info ?? {};
  const found = info.found === true;
  const usable = claudeUsable(state);
  return toolRow(
    {
      id: "claude",
      name: "Claude Code",
      found,
      version: firstWord(info.version),
      check: usable ? showCheck("claude", state.tools.chosen.claude !== false, t) : null,
      extra: usable ? limitsBlock(state, t) : null,
    },
    t,
  );
}

// Claude Code has its own row; a scan row under its id would be a second one.
const otherRows = (state) =>
  state.tools.list
    .filter((row) => row.id !== "claude")
    .sort((a, b) => String(a.label ?? "").localeCompare(String(b.label ?? ""), "en"));

function pathLines(state, t) {
  const info = state.claude.info ?? {};
  const lines = [];
  if (info.found === true && info.path) {
    lines.push(`Claude Code: ${info.path}${claudeUsable(state) ? ` (${t("toolViaPlugin")})` : ""}`);
  }
  for (const row of otherRows(state)) {
    if (row.found === true && row.path) lines.push(`${row.label}: ${row.path}`);
  }
  return lines;
}

function callouts(state, t) {
  const info = state.claude.info ?? {};
  const out = [];
  if (info.found === true && info.tooOld === true) {
    out.push(
      makeElement(
        "p",
        { class: "callout" },
        codeSpans(t("toolsClaudeOld", { version: firstWord(info.version), min: info.minVersion ?? "" })),
      ),
    );
  }
  if (!anythingFound(state)) out.push(makeElement("p", { class: "callout" }, codeSpans(t("toolsNone"))));
  return out;
}

function checkAgain() {
  const { claude, tools } = getState();
  setState({ claude: { ...claude, status: "idle" }, tools: { ...tools, status: "idle" } });
  autoStart();
}

export function toolsScreen(state, t) {
  if (state.claude.status !== "done" || state.tools.status !== "done") {
    return wizardPage(t("toolsTitle"), [busyLine(t("toolsChecking"))]);
  }
  const found = anythingFound(state);
  const rows = [
    claudeRow(state, t),
    ...otherRows(state).map((row) =>
      toolRow(
        {
          id: row.id,
          name: row.label,
          found: row.found === true,
          version: row.version,
          check: row.found === true ? showCheck(row.id, state.tools.chosen[row.id] !== false, t) : null,
        },
        t,
      ),
    ),
  ];
  const paths = pathLines(state, t);
  return wizardPage(
    t("toolsTitle"),
    [
      // "Tovik found these" over a list of tools not found would say the opposite of the list.
      found ? makeElement("p", { class: "lead" }, t("toolsLead")) : null,
      ...callouts(state, t),
      makeElement("ul", { class: "tools" }, rows),
      found && !somethingPlanned(installPlan(state))
        ? makeElement("p", { class: "help", role: "status" }, t("toolsNoneChosen"))
        : null,
      paths.length > 0
        ? disclosure({ class: "log tool-paths" }, t("showDetails"), makeElement("pre", {}, paths.join("\n")))
        : null,
    ],
    [
      plainButton(t("back"), () => goTo("welcome"), "quiet"),
      found ? null : plainButton(t("checkAgain"), checkAgain, "secondary"),
      plainButton(t("continue"), () => goTo("install"), "primary"),
    ],
  );
}
