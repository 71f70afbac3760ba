// Frozen wizard screens: each names a screen and a situation and gives the fields laid over a
// fresh state. The rows come from the demo's own answers, read the way the screens read them.
import { freshWizardFields } from "../state.js";
import { BUSY_SECONDS, CURL_LOG, DEMO_GADGETS, DETECTED_TOOLS, LOCK_SECONDS, RUNTIME_LOG, claudeInfo, watchedRows } from "../demo-data.js";

const fresh = freshWizardFields();

const chosenOf = (list, claude) => {
  const chosen = {};
  for (const row of list) if (row.found === true) chosen[row.id] = true;
  if (claude) chosen.claude = true;
  return chosen;
};

function toolsDone(which = "found", list = DETECTED_TOOLS, override = {}) {
  const info = claudeInfo(which);
  const usable = info.found && !info.tooOld;
  const rows = list.map((row) => ({ ...row }));
  return {
    claude: { status: "done", info },
    tools: { status: "done", list: rows, chosen: { ...chosenOf(rows, usable), ...override }, limits: true },
  };
}

const NONE_FOUND = DETECTED_TOOLS.map((row) => ({ ...row, found: false, version: null, path: null }));
const NOT_CHOSEN = Object.fromEntries(["claude", ...DETECTED_TOOLS.map((row) => row.id)].map((id) => [id, false]));

const ready = (base = toolsDone()) => ({ ...base, prep: { status: "ready" } });

function installing(step, base = toolsDone(), extra = {}) {
  return { ...base, screen: "install", install: { status: "running", step, notes: [], log: RUNTIME_LOG.slice(0, 2), ...extra }, prep: { status: "running" } };
}

function installed(base = toolsDone(), install = {}, linked = true) {
  return {
    ...base,
    screen: "install",
    linked,
    install: { status: "ok", step: "limits", notes: [], log: [...RUNTIME_LOG], updated: false, toolsOk: true, limitsOk: true, ...install },
    prep: { status: "ready" },
  };
}

const rows = watchedRows();
const [unpaired, pairedOnline] = rows;
const pairedOnly = rows.filter((row) => row.paired);

function finding(gadgets, extra = {}) {
  return { ...ready(), screen: "find", gadgets, scanned: gadgets.length === 0 ? false : true, pick: null, ...extra };
}

function pairing(extra = {}, selected = unpaired) {
  return { ...ready(), screen: "pair", gadgets: rows, selected, codeReq: { status: "done", answer: { result: "shown", localNetwork: false } }, ...extra };
}

const blockedNet = (viaBridge) => ({
  ...fresh.localNet,
  blocked: true,
  viaBridge,
  disks: [{ image: "/Users/ana/Downloads/Tovik Hub 1.21.2.dmg", mount: "/Volumes/Tovik Hub" }],
});

const pairedGadget = { name: DEMO_GADGETS[0].name, id: DEMO_GADGETS[0].id, picker: true };

// name -> ({now, t}) -> fields
export const WIZARD_PRESETS = {
  welcome: () => ({ screen: "welcome" }),
  "welcome-fromdisk": () => ({ screen: "welcome", notInstalled: true }),
  "claude-checking": () => ({ screen: "claude", claude: { status: "checking" }, tools: { ...fresh.tools, status: "checking" } }),
  "claude-found": () => ({ screen: "claude", ...toolsDone() }),
  "claude-unticked": () => ({ screen: "claude", ...toolsDone("found", DETECTED_TOOLS, { claude: false }) }),
  "tools-none-chosen": () => ({ screen: "claude", ...toolsDone("found", DETECTED_TOOLS, NOT_CHOSEN) }),
  "claude-missing": () => ({ screen: "claude", ...toolsDone("missing") }),
  "claude-old": () => ({ screen: "claude", ...toolsDone("old") }),
  "tools-none": () => ({ screen: "claude", ...toolsDone("missing", NONE_FOUND) }),
  "install-standalone": () => installing("runtime", toolsDone("missing", NONE_FOUND)),
  "install-running": () => installing("download"),
  "install-tools": () => installing("tools", toolsDone(), { log: [...RUNTIME_LOG, "Installed tovik@tovik (1.46.0)"] }),
  "install-limits": () => installing("limits", toolsDone(), { log: [...RUNTIME_LOG, "Installed tovik@tovik (1.46.0)", "Codex is set up."] }),
  "install-ok": () => installed(),
  "install-ok-noclaude": () => installed(toolsDone("missing"), { limitsOk: undefined }, false),
  "install-ok-none": () => installed(toolsDone("missing", NONE_FOUND), { toolsOk: undefined, limitsOk: undefined, notes: [{ key: "noneChosen", warn: false }] }, false),
  "install-limits-failed": () => installed(toolsDone(), { limitsOk: false, notes: [{ key: "limitsFailed", warn: true }] }, false),
  "install-warn": () =>
    installed(toolsDone(), { toolsOk: false, notes: [{ key: "toolsFailed", warn: true }], log: [...RUNTIME_LOG, "Could not read ~/.cursor/hooks.json"] }),
  "install-fail": () => ({
    ...toolsDone(),
    screen: "install",
    install: { status: "fail", step: "download", notes: [], log: [], failure: { key: "runtimeDownload", details: CURL_LOG.join("\n") } },
    prep: { status: "running" },
  }),
  "install-node": () => ({
    ...installed(),
    prep: { status: "fail", notReady: { key: "noNode", reason: "download failed" } },
  }),
  "find-preparing": () => ({ ...toolsDone(), screen: "find", prep: { status: "running" } }),
  "find-searching": () => finding([]),
  "find-list": () => finding(rows, { pick: unpaired.id }),
  "find-allpaired": () => finding(pairedOnly),
  "find-confirm": () => finding(rows, { confirm: pairedOnline }),
  "find-empty": () => finding([], { scanned: true }),
  "find-none": () => finding([], { scanned: true, manual: "192.168.1.", manualError: true }),
  pair: () => pairing({ codeReq: { status: "idle" } }),
  "pair-asking": () => pairing({ codeReq: { status: "asking" } }),
  "pair-manual": ({ t }) =>
    pairing({}, { id: "", label: "", name: t("manualName", { addr: "192.168.1.80" }), addr: "192.168.1.80", paired: false, online: true }),
  "pair-old": () => pairing({ codeReq: { status: "done", answer: { result: "unsupported", localNetwork: false } } }),
  "pair-localnet": () =>
    pairing({
      codeReq: { status: "done", answer: { result: "unreachable", message: "connect EHOSTUNREACH 192.168.1.42:80", localNetwork: true } },
      localNet: blockedNet(false),
    }),
  "pair-localnet-bridge": () => pairing({ codeReq: { status: "done", answer: { result: "shown", localNetwork: true } }, localNet: blockedNet(true) }),
  "pair-busy": ({ now }) =>
    pairing({ codeReq: { status: "done", answer: { result: "rateLimited", seconds: BUSY_SECONDS, localNetwork: false }, until: now + BUSY_SECONDS * 1000 } }),
  "pair-wrong": () => pairing({ boxes: ["1", "2", "3", "4"], attempts: { wrong: 1, lockedUntil: 0, notice: { kind: "wrong", left: 2 } } }),
  "pair-locked": ({ now }) =>
    // The boxes are emptied with the answer that locks.
    pairing({ attempts: { wrong: 0, lockedUntil: now + LOCK_SECONDS * 1000, notice: { kind: "locked" } } }),
  extras: () => ({ ...ready(), screen: "extras", gadgets: rows, paired: pairedGadget }),
  done: () => ({ ...ready(), screen: "done", linked: true, paired: pairedGadget }),
  "done-already": () => ({ ...ready(), screen: "done", linked: true, gadgets: pairedOnly, alreadyDone: true }),
  "done-later": () => ({ ...ready(), screen: "done", linked: true }),
  "done-none": () => ({ ...ready(toolsDone("missing", NONE_FOUND)), screen: "done" }),
};
