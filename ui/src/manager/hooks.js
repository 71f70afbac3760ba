// The webhooks section: the user's hooks from the local bridge, each with its address, switch,
// mapping editor (a preset, a field mapping or a script, previewed live against a sample) and
// an inspector of its last deliveries with replay. It keeps its own part of the manager's state
// (`hooks`) and works through the context the manager hands it; the mapping itself runs in the
// plugin program, this only sends and shows.
import { makeElement } from "../core/dom.js";
import { disclosure, errorText, plainButton } from "../core/widgets.js";
import { actionButton, actionSwitch, busyLine, confirmDialog, dangerDialog, segmented, submitButton } from "./controls.js";
import {
  failureToast,
  isFrozen,
  managerContext,
  mapi,
  mgr,
  mset,
  openLink,
  registerSection,
  runAction,
  onManagerStop,
  showSection,
  showToast,
} from "./core.js";
import {
  changeSet,
  dateText,
  deliveryOutcome,
  draftOf,
  EXAMPLE_SCRIPT,
  failedOutcome,
  hookAnswer,
  insertText,
  MAP_FIELDS,
  MAX_HOOKS,
  MODES,
  NAME_MAX,
  NO_BRIDGE,
  presetLabel,
  readHook,
  readHookList,
  readLog,
  readOutcome,
  readPicked,
  sampleFor,
  sampleValue,
  shownBody,
  sigHeaderOk,
  signatureMark,
  sizeText,
  treeNodes,
  usesJavaScript,
  wrapPath,
} from "./hooks-model.js";
import { sectionPage } from "./view.js";

const PREVIEW_WAIT_MS = 300;
const LOG_EVERY_MS = 2_000;
const COPIED_MS = 2_500;

export const freshHooksState = () => ({
  list: null,
  problem: null,
  open: null,
  view: "edit",
  draft: null,
  sample: null,
  focus: "title",
  preview: null,
  log: null,
  picked: null,
  replayed: null,
  create: null,
  confirm: null,
  copied: null,
});

// ---- The context ----

// What the section works with, handed over once; by default the manager's own.
let cx = null;

export function configureHooks(context) {
  cx = context;
}

function managerHooksContext() {
  const manager = managerContext;
  return {
    api: () => mapi(),
    t: (key, vars) => manager().t(key, vars),
    lang: () => manager()?.lang?.() ?? "en",
    get: () => ({ ...freshHooksState(), ...(mgr().hooks ?? {}) }),
    set: (patch, extra = {}) => mset({ hooks: { ...freshHooksState(), ...(mgr().hooks ?? {}), ...patch }, ...extra }),
    frozen: () => isFrozen(),
    runAction,
    actionButton,
    actionSwitch,
    confirmDialog,
    dangerDialog,
    showToast,
    failureToast,
    toPhone: () => showSection("phone"),
    toUpdates: () => showSection("updates"),
    toApp: () => showSection("app"),
    openAccount: () => openLink(manager()?.lang?.() === "en" ? "accountEn" : "account"),
    turnPhoneOn: () =>
      runAction("phone", (job) => answered(() => mapi().plugin({ cmd: "phone", action: "on" }, job)), null, { key: "ctx_phoneOn" }, undefined, {
        object: "phone",
        label: "m_turningOn",
      }),
  };
}

const c = () => cx;
const H = () => c().get();
const hset = (patch, extra) => c().set(patch, extra);
const t = (key, vars) => c().t(key, vars);

const failed = (error) => ({ ok: false, message: errorText(error), json: null });
const answered = (call) =>
  Promise.resolve()
    .then(call)
    .catch(failed);

// One route through the bridge, as {ok, message, json, status}; a refused route comes back as
// the command's error text.
async function route(method, path, body) {
  let answer;
  try {
    answer = await c().api().hooks(method, path, body);
  } catch (error) {
    return { ok: false, message: errorText(error), json: null, status: null, body: null, reached: true };
  }
  const read = hookAnswer(answer);
  return read.message === NO_BRIDGE ? { ...read, message: t(NO_BRIDGE) } : read;
}

const hookPath = (hid, tail = "") => `/plus/hooks/${hid}${tail}`;
const listedHook = (hid) => H().list?.hooks.find((hook) => hook.hid === hid) ?? null;
const hookName = (hid) => listedHook(hid)?.name ?? hid;

// ---- Timers and the numbers that make answers stale ----

let loadNumber = 0;
let previewNumber = 0;
let pickNumber = 0;
// Moves on whenever a hook is opened or closed: an answer for the hook that was open drops.
let openNumber = 0;
let previewTimer = null;
let logTimer = null;
let copiedTimer = null;
// The caret of the map field or script last edited, so an inserted path lands where it was.
let caret = { field: null, start: null, end: null };
// Names each sample, so its text area is a new one when the sample is replaced.
let sampleNumber = 0;

export function stopHookTimers() {
  globalThis.clearTimeout(previewTimer);
  globalThis.clearInterval(logTimer);
  previewTimer = null;
  logTimer = null;
}

// ---- Loading ----

export async function loadHooks() {
  const number = ++loadNumber;
  const answer = await route("GET", "/plus/hooks");
  if (number !== loadNumber) return;
  let problem = null;
  let list = null;
  if (!answer.reached) problem = "noBridge";
  else if (answer.status === 404) problem = "old";
  else if (answer.json?.error === "legal_acceptance_required") problem = "legal";
  else if (answer.status !== 200 || (list = readHookList(answer.json)) === null) problem = "error";
  if (problem !== null) {
    hset({ problem });
    return;
  }
  const open = H().open;
  if (open !== null && !list.hooks.some((hook) => hook.hid === open)) {
    stopHookTimers();
    openNumber += 1;
    hset({ list, problem: null, open: null, draft: null });
  } else {
    hset({ list, problem: null });
  }
}

// ---- Opening and closing ----

export function openHook(hid, view = "edit") {
  const hook = listedHook(hid);
  if (!hook) return;
  stopHookTimers();
  openNumber += 1;
  caret = { field: null, start: null, end: null };
  hset(
    {
      open: hid,
      view,
      draft: draftOf(hook),
      sample: { ...sampleFor(H().list.presets, hook), n: ++sampleNumber },
      preview: null,
      log: null,
      picked: null,
      replayed: null,
      confirm: null,
      focus: hook.mode === "script" ? "script" : "title",
    },
    { confirm: null },
  );
  if (view === "inspect") startLiveLog();
  else previewDraft();
}

export function closeHook() {
  stopHookTimers();
  openNumber += 1;
  hset({ open: null, draft: null, sample: null, preview: null, log: null, picked: null, replayed: null });
  return loadHooks();
}

function setView(view) {
  stopHookTimers();
  hset({ view, replayed: null });
  if (view === "inspect") startLiveLog();
  else previewDraft();
}

// ---- Editing and the live preview ----

function schedulePreview() {
  globalThis.clearTimeout(previewTimer);
  previewTimer = globalThis.setTimeout(() => {
    previewTimer = null;
    previewDraft();
  }, PREVIEW_WAIT_MS);
}

export function editDraft(patch) {
  const { draft } = H();
  if (!draft) return;
  hset({ draft: { ...draft, ...patch } });
  schedulePreview();
}

const editField = (field, value) => editDraft({ map: { ...H().draft.map, [field]: value } });

function editSample(body) {
  const { sample } = H();
  if (!sample) return;
  hset({ sample: { ...sample, body } });
  schedulePreview();
}

export async function previewDraft() {
  globalThis.clearTimeout(previewTimer);
  previewTimer = null;
  const { open, draft, sample } = H();
  if (c().frozen() || open === null || !draft || !sample) return;
  const number = ++previewNumber;
  const opened = openNumber;
  const body = { body: sample.body, headers: sample.headers, mode: draft.mode, preset: draft.preset, map: draft.map, script: draft.script };
  const answer = await route("POST", hookPath(open, "/preview"), body);
  if (number !== previewNumber || opened !== openNumber) return;
  hset({ preview: answer.ok ? readOutcome(answer.json) : failedOutcome(answer.message || t("h_previewFailed")) });
}

const fieldId = (field) => (field === "script" ? "hook-script" : `hook-f-${field}`);

function noteCaret(field, element) {
  caret = { field, start: element.selectionStart, end: element.selectionEnd };
}

function focusField(field) {
  if (H().focus !== field) hset({ focus: field });
}

// The field a clicked path goes into: the script of a script hook, else the focused map field.
function targetField(h) {
  if (h.draft?.mode === "script") return "script";
  return MAP_FIELDS.includes(h.focus) ? h.focus : "title";
}

export function insertPath(path) {
  const { draft } = H();
  if (!draft) return;
  const field = targetField(H());
  const current = field === "script" ? draft.script : draft.map[field];
  const here = caret.field === field ? caret : { start: null, end: null };
  const { text, caret: after } = insertText(current, wrapPath(path, field), here.start, here.end);
  caret = { field, start: after, end: after };
  if (field === "script") editDraft({ script: text });
  else editField(field, text);
  globalThis.setTimeout(() => {
    const element = document.getElementById(fieldId(field));
    if (!element) return;
    // A text area the user typed in no longer follows its text children.
    if (element.value !== text) element.value = text;
    element.focus();
    element.setSelectionRange?.(after, after);
  }, 0);
}

function fillExample() {
  editDraft({ script: EXAMPLE_SCRIPT });
  globalThis.setTimeout(() => {
    const element = document.getElementById("hook-script");
    if (element && element.value !== EXAMPLE_SCRIPT) element.value = EXAMPLE_SCRIPT;
  }, 0);
}

// ---- Actions ----

export function saveHook() {
  const { open, draft } = H();
  const hook = listedHook(open);
  const changes = changeSet(hook, draft);
  if (!hook || Object.keys(changes).length === 0) return Promise.resolve(false);
  const id = `hook-save:${hook.hid}`;
  if (!sigHeaderOk(draft.sigHeader)) {
    c().showToast({ key: id, ok: false, text: t("h_badHeader") });
    return Promise.resolve(false);
  }
  const opened = openNumber;
  return c().runAction(
    id,
    () => route("POST", hookPath(hook.hid), changes),
    (answer) => {
      if (!answer.ok || opened !== openNumber) return;
      const saved = readHook(answer.json?.hook ?? answer.json);
      const { list, draft: now } = H();
      if (saved && saved.hid === hook.hid && list) {
        hset({ list: { ...list, hooks: list.hooks.map((item) => (item.hid === saved.hid ? saved : item)) }, draft: draftOf(saved) });
      } else {
        hset({ draft: { ...now, secret: null, clearSecret: false } });
        loadHooks();
      }
    },
    { key: "ctx_hookSave", vars: { name: hook.name } },
    undefined,
    { label: "m_saving", okText: t("h_saved") },
  );
}

export function switchHook(hook, on) {
  return c().runAction(
    `hook-on:${hook.hid}`,
    () => route("POST", hookPath(hook.hid), { on }),
    () => loadHooks(),
    { key: "ctx_hookSave", vars: { name: hook.name } },
    { id: `hook-on-${hook.hid}`, on },
    { label: "m_saving", okText: null },
  );
}

export function testHook() {
  const hid = H().open;
  if (hid === null) return Promise.resolve(false);
  const opened = openNumber;
  return c().runAction(
    `hook-test:${hid}`,
    () => route("POST", hookPath(hid, "/test")),
    (answer) => {
      if (!answer.ok || opened !== openNumber) return;
      if (answer.json) hset({ preview: readOutcome(answer.json) });
      if (H().view === "inspect") loadLog();
    },
    { key: "ctx_hookTest", vars: { name: hookName(hid) } },
    undefined,
    { label: "h_sending", okText: t("h_testSent") },
  );
}

export function replayDelivery() {
  const { open: hid, picked } = H();
  if (hid === null || !picked) return Promise.resolve(false);
  const opened = openNumber;
  const d = picked.d;
  return c().runAction(
    `hook-replay:${hid}`,
    () => route("POST", hookPath(hid, "/replay"), { d }),
    (answer) => {
      // Shown only under the delivery it belongs to.
      if (!answer.ok || opened !== openNumber || H().picked?.d !== d) return;
      hset({ replayed: readOutcome(answer.json) });
    },
    { key: "ctx_hookReplay", vars: { name: hookName(hid) } },
    undefined,
    { label: "h_replaying", okText: null },
  );
}

const closeConfirm = () => hset({ confirm: null }, { confirm: null });
const askConfirm = (kind) => hset({ confirm: { kind } }, { confirm: { kind: "hooks" } });

export function rotateHook() {
  const hid = H().open;
  if (hid === null) return Promise.resolve(false);
  return c().runAction(
    `hook-rotate:${hid}`,
    () => route("POST", hookPath(hid, "/rotate")),
    (answer) => {
      if (!answer.ok) return;
      closeConfirm();
      return loadHooks();
    },
    { key: "ctx_hookRotate", vars: { name: hookName(hid) } },
    undefined,
    { label: "m_saving", okText: t("h_rotated") },
  );
}

export function deleteHook() {
  const hid = H().open;
  if (hid === null) return Promise.resolve(false);
  const name = hookName(hid);
  return c().runAction(
    `hook-revoke:${hid}`,
    () => route("POST", hookPath(hid, "/delete")),
    (answer) => {
      if (!answer.ok) return;
      stopHookTimers();
      openNumber += 1;
      hset({ confirm: null, open: null, draft: null }, { confirm: null });
      return loadHooks();
    },
    { key: "ctx_hookRevoke", vars: { name } },
    undefined,
    { label: "m_saving", okText: t("h_revoked", { name }) },
  );
}

export function createHook() {
  const form = H().create;
  const name = String(form?.name ?? "").trim().slice(0, NAME_MAX);
  if (!form || name === "") return Promise.resolve(false);
  return c().runAction(
    "hook-create",
    () => route("POST", "/plus/hooks", { name, preset: form.preset }),
    async (answer) => {
      if (!answer.ok) return;
      hset({ create: null });
      await loadHooks();
      const made = readHook(answer.json?.hook ?? answer.json);
      if (made && listedHook(made.hid)) openHook(made.hid);
    },
    { key: "ctx_hookCreate" },
    undefined,
    { label: "m_saving", okText: t("h_created") },
  );
}

export async function copyHookUrl(hook) {
  try {
    await c().api().copy(hook.url);
  } catch (error) {
    c().showToast({ key: "hook-copy", ok: false, text: t("h_copyFailed"), details: errorText(error) });
    return;
  }
  hset({ copied: hook.hid });
  globalThis.clearTimeout(copiedTimer);
  copiedTimer = globalThis.setTimeout(() => {
    if (H().copied === hook.hid) hset({ copied: null });
  }, COPIED_MS);
}

function openCreate() {
  const presets = H().list?.presets ?? [];
  hset({ create: { name: "", preset: presets[0]?.id ?? "generic" } });
}

// ---- The inspector ----

export async function loadLog() {
  const hid = H().open;
  if (hid === null) return;
  const opened = openNumber;
  const answer = await route("GET", hookPath(hid, "/log"));
  if (opened !== openNumber || answer.status !== 200) return;
  const log = readLog(answer.body);
  if (log !== null) hset({ log });
}

export function startLiveLog() {
  globalThis.clearInterval(logTimer);
  logTimer = null;
  if (c().frozen()) return;
  loadLog();
  logTimer = globalThis.setInterval(() => {
    const { open, view } = H();
    if (open !== null && view === "inspect") loadLog();
    else stopHookTimers();
  }, LOG_EVERY_MS);
}

export async function pickDelivery(d) {
  const hid = H().open;
  if (hid === null) return;
  const opened = openNumber;
  const number = ++pickNumber;
  const answer = await route("GET", hookPath(hid, `/log/${d}`));
  if (opened !== openNumber || number !== pickNumber) return;
  const picked = answer.status === 200 ? readPicked(answer.json) : null;
  if (picked === null) {
    c().showToast({ key: "hook-pick", ok: false, text: t("h_pickFailed"), details: answer.ok ? undefined : answer.message });
    return;
  }
  hset({ picked, replayed: null });
}

function useAsSample() {
  const { picked } = H();
  if (!picked || picked.payload.binary) return;
  hset({ sample: { body: picked.payload.b, headers: picked.payload.h, from: { at: picked.at }, n: ++sampleNumber } });
  setView("edit");
}

// ---- Entering and leaving ----

function enterHooks() {
  if (c().frozen()) return;
  loadHooks();
  const { open, view } = H();
  if (open !== null && view === "inspect") startLiveLog();
}

// ---- Views ----

const hookPage = (body, actions) => sectionPage(t("m_hooks"), body, actions);

function reasonPage(h) {
  const reason = h.problem ?? h.list?.reason ?? "no_room";
  const retry = plainButton(t("m_retry"), () => loadHooks(), "secondary", { id: "hooks-retry" });
  const rows = {
    noBridge: ["h_noBridge", [retry]],
    old: ["h_old", [plainButton(t("h_goUpdates"), () => c().toUpdates(), "primary", { id: "hooks-go-updates" })]],
    legal: ["why_legalAccept", [plainButton(t("m_openAccount"), () => c().openAccount(), "primary", { id: "hooks-account" }), retry]],
    error: ["h_error", [retry]],
    not_linked: ["h_notLinked", [plainButton(t("h_goPhone"), () => c().toPhone(), "primary", { id: "hooks-go-phone" })]],
    self_hosted: ["h_selfHosted", [plainButton(t("h_goServer"), () => c().toApp(), "primary", { id: "hooks-go-server" })]],
    no_room: [
      "h_noRoom",
      [
        c().actionButton(
          "phone",
          t("h_connect"),
          async () => {
            await c().turnPhoneOn();
            loadHooks();
          },
          "primary",
          { id: "hooks-connect" },
        ),
        retry,
      ],
    ],
  };
  const [key, buttons] = rows[reason] ?? rows.no_room;
  return hookPage(
    makeElement("div", { class: "hooks-why-box" }, makeElement("p", { class: "lead", id: "hooks-why" }, t(key)), makeElement("div", { class: "hooks-why-actions" }, buttons)),
  );
}

const resultText = (result) => (result ? t(`h_r_${result}`) : "–");

function presetChip(hook, lang) {
  if (hook.mode === "map") return t("h_modeMap");
  if (hook.mode === "script") return t("h_modeScript");
  const preset = H().list?.presets.find((p) => p.id === hook.preset);
  return preset ? presetLabel(preset, lang) : t("h_custom");
}

function copyButton(hook, id) {
  return plainButton(H().copied === hook.hid ? t("h_copied") : t("h_copy"), () => copyHookUrl(hook), "secondary", {
    id,
    class: "btn btn-secondary btn-small",
  });
}

function hookSwitch(hook, help) {
  return c().actionSwitch(`hook-on-${hook.hid}`, t("h_on"), hook.on, (on) => switchHook(hook, on), help, false, "hook-switch");
}

function hookItem(hook, lang) {
  const last = hook.lastAt !== null ? t("h_last", { when: dateText(hook.lastAt, lang), result: resultText(hook.lastResult) }) : t("h_never");
  return makeElement(
    "li",
    { class: `hook-item${hook.on ? "" : " hook-item-off"}`, "data-key": `hook-${hook.hid}` },
    makeElement(
      "div",
      { class: "hook-item-main" },
      makeElement("button", { type: "button", class: "hook-item-name", id: `hook-open-${hook.hid}`, onclick: () => openHook(hook.hid) }, hook.name),
      makeElement("span", { class: "chip hook-chip" }, presetChip(hook, lang)),
      hook.on ? null : makeElement("span", { class: "chip hook-chip-off" }, t("h_off")),
      makeElement("p", { class: "hook-item-line" }, `${last} · ${t("h_counts", { day: hook.countDay, total: hook.countTotal })}`),
    ),
    makeElement(
      "div",
      { class: "hook-item-actions" },
      hook.url ? copyButton(hook, `hook-copy-${hook.hid}`) : null,
      plainButton(t("h_inspector"), () => openHook(hook.hid, "inspect"), "quiet", { id: `hook-inspect-${hook.hid}`, class: "btn btn-quiet btn-small" }),
      hookSwitch(hook),
    ),
  );
}

function createForm(h, lang) {
  const form = h.create;
  const empty = form.name.trim() === "";
  return makeElement(
    "form",
    {
      class: "hook-create",
      id: "hook-create-form",
      onsubmit: (event) => {
        event.preventDefault();
        createHook();
      },
    },
    makeElement(
      "div",
      { class: "hook-create-fields" },
      makeElement(
        "label",
        { class: "hook-label" },
        makeElement("span", {}, t("h_name")),
        makeElement("input", {
          class: "input",
          id: "hook-create-name",
          maxlength: NAME_MAX,
          required: true,
          placeholder: "GitHub",
          autocomplete: "off",
          value: form.name,
          oninput: (event) => hset({ create: { ...H().create, name: event.target.value } }),
        }),
      ),
      makeElement(
        "label",
        { class: "hook-label" },
        makeElement("span", {}, t("h_preset")),
        makeElement(
          "select",
          { id: "hook-create-preset", onchange: (event) => hset({ create: { ...H().create, preset: event.target.value } }) },
          h.list.presets.map((preset) => makeElement("option", { value: preset.id, selected: preset.id === form.preset }, presetLabel(preset, lang))),
        ),
      ),
    ),
    makeElement("p", { class: "help" }, t("h_newHelp")),
    makeElement(
      "div",
      { class: "hook-row-actions" },
      plainButton(t("back"), () => hset({ create: null }), "quiet", { id: "hook-create-back" }),
      submitButton("hook-create", t("h_create"), "primary", empty, "hook-create"),
    ),
  );
}

function listPage(h, lang) {
  const hooks = h.list.hooks;
  let tail;
  if (h.create) tail = createForm(h, lang);
  else if (hooks.length >= MAX_HOOKS) tail = makeElement("p", { class: "help", id: "hooks-too-many" }, t("h_tooMany"));
  else tail = plainButton(t("h_new"), openCreate, "primary", { id: "hook-new" });
  return hookPage([
    makeElement("p", { class: "lead" }, t("h_lead")),
    hooks.length === 0
      ? makeElement("p", { class: "hooks-empty", id: "hooks-empty" }, t("h_empty"))
      : makeElement("ul", { class: "hook-list" }, hooks.map((hook) => hookItem(hook, lang))),
    makeElement("div", { class: "hook-create-wrap" }, tail),
  ]);
}

// ---- The preview box ----

// A bell in a 40 x 48 box centred on 0.
function bell(colour) {
  return makeElement(
    "svg",
    { class: "hook-bell", viewBox: "-20 -24 40 48", width: 20, height: 24, "aria-hidden": "true", fill: colour },
    makeElement("circle", { cx: 0, cy: -4, r: 14 }),
    makeElement("rect", { x: -14, y: -4, width: 28, height: 14 }),
    makeElement("rect", { x: -19, y: 8, width: 38, height: 6, rx: 3 }),
    makeElement("circle", { cx: 0, cy: 18, r: 4 }),
    makeElement("circle", { cx: 0, cy: -20, r: 3 }),
  );
}

function alertFigure(alert, name, index) {
  const important = alert.level === "important";
  const caption = [important ? t("h_flashes") : t("h_noFlash")];
  if (alert.type) caption.push(`${t("h_type")}: ${alert.type}`);
  if (alert.key) caption.push(`${t("h_key")}: ${alert.key}`);
  return makeElement(
    "figure",
    { class: `hook-alert hook-alert-${alert.level}`, "data-key": `alert-${index}` },
    makeElement(
      "div",
      { class: "hook-phases" },
      important
        ? makeElement(
            "div",
            { class: "hook-phase hook-phase-flash" },
            bell("#000"),
            makeElement("strong", { class: "hook-phase-title" }, alert.title),
            makeElement("small", { class: "hook-phase-name" }, name),
          )
        : null,
      makeElement(
        "div",
        { class: "hook-phase hook-phase-notice" },
        makeElement("div", { class: "hook-band" }, makeElement("small", {}, name)),
        makeElement("div", { class: "hook-notice-head" }, bell("#8b8bf5"), makeElement("strong", { class: "hook-phase-title" }, alert.title)),
        makeElement("p", { class: "hook-phase-text" }, alert.text),
      ),
    ),
    makeElement("figcaption", { class: "hook-caption" }, caption.join(" · ")),
    alert.cut.title !== null ? makeElement("p", { class: "help hook-cut" }, t("h_cutTitle", { s: alert.cut.title })) : null,
    alert.cut.text !== null ? makeElement("p", { class: "help hook-cut" }, t("h_cutText", { s: alert.cut.text })) : null,
  );
}

function previewBox(outcome, name, id) {
  if (outcome === null) return makeElement("div", { class: "hook-preview", id }, busyLine(t("h_previewing")));
  const head = outcome.ms !== null ? `${resultText(outcome.result)} · ${outcome.ms} ms` : resultText(outcome.result);
  return makeElement(
    "div",
    { class: "hook-preview", id },
    makeElement("p", { class: `hook-result hook-result-${outcome.result ?? "none"}` }, head),
    outcome.error && outcome.error.field === null ? makeElement("p", { class: "field-err hook-error" }, outcome.error.message) : null,
    outcome.alerts.map((alert, index) => alertFigure(alert, name, index)),
    outcome.result === "filtered" ? makeElement("p", { class: "help" }, t("h_filteredHelp")) : null,
  );
}

// ---- The sample tree ----

// The tree of the last sample text, kept while the text stays the same: typing in a field must
// not parse a large sample again.
const treeCache = new Map();
function cachedTree(text, root) {
  const kept = treeCache.get(root);
  if (kept && kept.text === text) return kept.nodes;
  const nodes = treeNodes(root === "headers" ? text : sampleValue(text), root);
  treeCache.set(root, { text, nodes });
  return nodes;
}

// One button per node with as few attributes as will do (the patcher walks them all on every
// keystroke): its key drawn from data-k by the style sheet, kind and depth in its class, and its
// place in the list naming the node for the one click handler the list has. The titles are kept
// with the tree for the field and language they were made for.
const titleCache = new WeakMap();
function nodeTitles(nodes, field, lang) {
  const kept = titleCache.get(nodes);
  if (kept && kept.field === field && kept.lang === lang) return kept.titles;
  const titles = nodes.map((node) => t("h_insertPath", { path: wrapPath(node.path, field) }));
  titleCache.set(nodes, { field, lang, titles });
  return titles;
}

function tree(nodes, field, root, lang) {
  const titles = nodeTitles(nodes, field, lang);
  return makeElement(
    "div",
    {
      class: "hook-tree",
      role: "group",
      "data-key": `tree-${root}`,
      onclick: (event) => {
        const button = event.target.closest?.("button");
        const index = button ? Array.prototype.indexOf.call(event.currentTarget.children, button) : -1;
        if (index >= 0 && index < nodes.length) insertPath(nodes[index].path);
      },
    },
    nodes.map((node, index) => makeElement("button", { class: `hook-node k-${node.kind} d${node.depth}`, "data-k": node.key, title: titles[index] }, node.shown)),
  );
}

function sampleFrom(sample, lang) {
  if (sample.from?.label) return lang === "en" ? sample.from.label.en : sample.from.label.pt;
  if (sample.from?.at !== undefined) return t("h_fromDelivery", { time: dateText(sample.from.at, lang) });
  return "";
}

// ---- The editor ----

const segmentedOf = (label, options, current, onPick, idPrefix) =>
  segmented({ label, choices: options.map(([value, text]) => ({ value, label: text, pressed: value === current, attrs: { id: `${idPrefix}-${value}` } })), onPick });

function mapFieldView(field, draft, preview, focus) {
  const id = fieldId(field);
  const error = preview?.error?.field === field ? preview.error.message : null;
  return makeElement(
    "div",
    { class: `hook-field${focus === field ? " hook-field-target" : ""}`, "data-key": `field-${field}` },
    makeElement("label", { for: id }, t(`h_f_${field}`)),
    makeElement("input", {
      class: "input",
      id,
      value: draft.map[field],
      autocomplete: "off",
      spellcheck: "false",
      "aria-invalid": error !== null ? "true" : undefined,
      onfocus: () => focusField(field),
      onselect: (event) => noteCaret(field, event.target),
      onkeyup: (event) => noteCaret(field, event.target),
      onclick: (event) => noteCaret(field, event.target),
      oninput: (event) => {
        noteCaret(field, event.target);
        editField(field, event.target.value);
      },
    }),
    error !== null ? makeElement("p", { class: "field-err" }, error) : null,
    makeElement("p", { class: "help" }, t(`h_fh_${field}`)),
  );
}

function scriptView(h) {
  const { draft, preview } = h;
  const error = preview?.error?.field === "script" ? preview.error.message : null;
  return makeElement(
    "div",
    { class: `hook-field hook-field-target`, "data-key": "field-script" },
    makeElement("label", { for: "hook-script" }, t("h_script")),
    makeElement(
      "textarea",
      {
        class: "input hook-code",
        id: "hook-script",
        "data-key": `script-${h.open}`,
        rows: 12,
        spellcheck: "false",
        onfocus: () => focusField("script"),
        onselect: (event) => noteCaret("script", event.target),
        onkeyup: (event) => noteCaret("script", event.target),
        onclick: (event) => noteCaret("script", event.target),
        oninput: (event) => {
          noteCaret("script", event.target);
          editDraft({ script: event.target.value });
        },
      },
      draft.script,
    ),
    error !== null ? makeElement("p", { class: "field-err" }, error) : null,
    makeElement("p", { class: "help" }, t("h_scriptHelp")),
    draft.script === "" ? plainButton(t("h_scriptExample"), fillExample, "quiet", { id: "hook-script-example", class: "btn btn-quiet btn-small" }) : null,
  );
}

function signatureBlock(hook, draft) {
  const headerOk = sigHeaderOk(draft.sigHeader);
  const open = hook.hasSecret || (draft.secret !== null && draft.secret !== "") || draft.sigHeader.trim() !== "";
  return disclosure(
    { class: "hook-sig", id: "hook-sig", open },
    [makeElement("strong", {}, t("h_signature")), hook.hasSecret ? makeElement("span", { class: "chip hook-chip" }, t("h_secretSet")) : null],
    [
      makeElement("p", { class: "help" }, t("h_signatureHelp")),
      makeElement(
        "div",
        { class: "hook-field" },
        makeElement("label", { for: "hook-secret" }, t("h_secret")),
        // Never filled in from the state; emptied once the typed secret was saved or dropped.
        makeElement("input", {
          class: "input",
          id: "hook-secret",
          type: "password",
          autocomplete: "new-password",
          placeholder: hook.hasSecret ? t("h_secretKeep") : undefined,
          disabled: draft.clearSecret,
          value: draft.secret === null ? "" : undefined,
          oninput: (event) => editDraft({ secret: event.target.value === "" ? null : event.target.value }),
        }),
      ),
      hook.hasSecret
        ? makeElement(
            "label",
            { class: "hook-check" },
            makeElement("input", {
              type: "checkbox",
              id: "hook-secret-clear",
              checked: draft.clearSecret,
              onchange: (event) => editDraft({ clearSecret: event.target.checked }),
            }),
            makeElement("span", {}, t("h_secretClear")),
          )
        : null,
      makeElement(
        "div",
        { class: "hook-field" },
        makeElement("label", { for: "hook-sig-header" }, t("h_sigHeader")),
        makeElement("input", {
          class: "input",
          id: "hook-sig-header",
          placeholder: "X-Signature",
          autocomplete: "off",
          spellcheck: "false",
          value: draft.sigHeader,
          "aria-invalid": headerOk ? undefined : "true",
          oninput: (event) => editDraft({ sigHeader: event.target.value }),
        }),
        headerOk ? makeElement("p", { class: "help" }, t("h_sigHeaderHelp")) : makeElement("p", { class: "field-err", id: "hook-sig-bad" }, t("h_badHeader")),
      ),
      makeElement(
        "div",
        { class: "hook-field" },
        makeElement("span", { class: "hook-label-text" }, t("h_sigEncoding")),
        segmentedOf(t("h_sigEncoding"), [["hex", "hex"], ["base64", "base64"]], draft.sigEncoding, (sigEncoding) => editDraft({ sigEncoding }), "hook-enc"),
      ),
    ],
  );
}

function editorView(h, hook, lang) {
  const { draft, sample, preview, focus } = h;
  const presets = h.list.presets;
  const payloadNodes = cachedTree(sample.body, "payload");
  const hasHeaders = Object.keys(sample.headers).length > 0;
  let below;
  if (draft.mode === "preset") {
    below = makeElement(
      "div",
      { class: "hook-field", "data-key": "mode-preset" },
      makeElement("label", { for: "hook-preset" }, t("h_preset")),
      makeElement(
        "select",
        { id: "hook-preset", onchange: (event) => editDraft({ preset: event.target.value }) },
        presets.some((p) => p.id === draft.preset) ? null : makeElement("option", { value: draft.preset, selected: true }, t("h_custom")),
        presets.map((preset) => makeElement("option", { value: preset.id, selected: preset.id === draft.preset }, presetLabel(preset, lang))),
      ),
      makeElement("p", { class: "help" }, t("h_presetHelp")),
    );
  } else if (draft.mode === "map") {
    below = makeElement("div", { class: "hook-map", "data-key": "mode-map" }, MAP_FIELDS.map((field) => mapFieldView(field, draft, preview, focus)));
  } else {
    below = makeElement("div", { class: "hook-map", "data-key": "mode-script" }, scriptView(h));
  }
  const changes = changeSet(hook, draft);
  return makeElement(
    "div",
    { class: "hook-editor", "data-key": "hook-editor" },
    makeElement("div", { class: "hook-mode" }, makeElement("span", { class: "hook-label-text" }, t("h_mode")), segmentedOf(t("h_mode"), MODES.map((mode) => [mode, t(`h_mode${mode[0].toUpperCase()}${mode.slice(1)}`)]), draft.mode, (mode) => editDraft({ mode }), "hook-mode")),
    makeElement(
      "div",
      { class: "hook-columns" },
      makeElement(
        "section",
        { class: "hook-sample" },
        makeElement("h2", {}, t("h_sample")),
        makeElement("p", { class: "help" }, t("h_sampleFrom", { from: sampleFrom(sample, lang) })),
        makeElement("p", { class: "help" }, t("h_treeHelp")),
        tree(payloadNodes, targetField(h), "payload", lang),
        hasHeaders ? tree(cachedTree(sample.headers, "headers"), targetField(h), "headers", lang) : null,
        disclosure(
          { class: "hook-sample-edit" },
          t("h_editSample"),
          makeElement(
            "textarea",
            {
              class: "input hook-code",
              id: "hook-sample-body",
              "data-key": `sample-${sample.n}`,
              rows: 8,
              spellcheck: "false",
              oninput: (event) => editSample(event.target.value),
            },
            sample.body,
          ),
        ),
      ),
      makeElement(
        "section",
        { class: "hook-preview-col" },
        makeElement("h2", {}, t("h_previewTitle")),
        previewBox(preview, draft.name.trim() || hook.name, "hook-preview"),
      ),
    ),
    below,
    usesJavaScript(draft) ? makeElement("p", { class: "help hook-js", id: "hook-js" }, t("h_jsSandbox")) : null,
    makeElement(
      "div",
      { class: "hook-field" },
      makeElement("label", { for: "hook-level" }, t("h_levelMax")),
      makeElement(
        "select",
        { id: "hook-level", onchange: (event) => editDraft({ level: event.target.value }) },
        makeElement("option", { value: "important", selected: draft.level === "important" }, t("h_levelImportant")),
        makeElement("option", { value: "info", selected: draft.level === "info" }, t("h_levelInfo")),
      ),
    ),
    signatureBlock(hook, draft),
    makeElement(
      "div",
      { class: "hook-row-actions" },
      c().actionButton(`hook-save:${hook.hid}`, t("h_save"), () => saveHook(), "primary", { id: "hook-save", ...(Object.keys(changes).length === 0 ? { disabled: true } : {}) }),
      c().actionButton(`hook-test:${hook.hid}`, t("h_test"), () => testHook(), "secondary", { id: "hook-test" }),
    ),
  );
}

// ---- The inspector ----

const bodyCache = { text: null, shown: "" };
function cachedBody(text) {
  if (bodyCache.text !== text) {
    bodyCache.text = text;
    bodyCache.shown = shownBody(text);
  }
  return bodyCache.shown;
}

function logTable(h, lang) {
  if (h.log === null) return busyLine(t("m_loading"));
  if (h.log.length === 0) return makeElement("p", { class: "hooks-empty", id: "hook-log-empty" }, t("h_logEmpty"));
  return makeElement(
    "table",
    { class: "hook-log", id: "hook-log" },
    makeElement(
      "thead",
      {},
      makeElement(
        "tr",
        {},
        makeElement("th", { scope: "col" }, t("h_when")),
        makeElement("th", { scope: "col" }, t("h_size")),
        makeElement("th", { scope: "col", title: t("h_verifiedHelp") }, t("h_verified")),
        makeElement("th", { scope: "col" }, t("h_result")),
      ),
    ),
    makeElement(
      "tbody",
      {},
      h.log.map((delivery) => {
        const result = [t(`h_r_${delivery.result}`), delivery.why, delivery.error].filter((part) => part !== null).join(" · ");
        return makeElement(
          "tr",
          { "data-key": `log-${delivery.d}`, class: h.picked?.d === delivery.d ? "hook-log-picked" : undefined },
          makeElement(
            "td",
            {},
            makeElement("button", { type: "button", class: "hook-when", "data-d": delivery.d, onclick: () => pickDelivery(delivery.d) }, dateText(delivery.at, lang)),
          ),
          makeElement("td", {}, sizeText(delivery.size)),
          makeElement("td", { class: "hook-mark", title: t(delivery.verified === true ? "h_vOk" : delivery.verified === false ? "h_vBad" : "h_vNone") }, signatureMark(delivery.verified)),
          makeElement("td", { class: `hook-log-result hook-result-${delivery.result}` }, result),
        );
      }),
    ),
  );
}

function pickedView(h, hook) {
  const picked = h.picked;
  const headers = Object.entries(picked.payload.h).map(([name, value]) => `${name}: ${value}`);
  return makeElement(
    "section",
    { class: "hook-picked", id: "hook-picked", "data-key": `picked-${picked.d}` },
    makeElement("h2", {}, t("h_payload")),
    headers.length > 0 ? makeElement("pre", { class: "hook-headers" }, headers.join("\n")) : null,
    picked.payload.binary ? makeElement("p", { class: "help", id: "hook-binary" }, t("h_binary")) : makeElement("pre", { class: "hook-body", id: "hook-body" }, cachedBody(picked.payload.b)),
    makeElement("h3", {}, t("h_mapped")),
    previewBox(deliveryOutcome(picked), hook.name, "hook-mapped"),
    h.replayed ? makeElement("h3", {}, t("h_replayedTitle")) : null,
    h.replayed ? previewBox(h.replayed, hook.name, "hook-replayed") : null,
    makeElement(
      "div",
      { class: "hook-row-actions" },
      c().actionButton(`hook-replay:${hook.hid}`, t("h_replay"), () => replayDelivery(), "secondary", { id: "hook-replay" }),
      picked.payload.binary ? null : plainButton(t("h_useSample"), useAsSample, "quiet", { id: "hook-use-sample" }),
    ),
  );
}

function inspectorView(h, hook, lang) {
  return makeElement(
    "div",
    { class: "hook-inspector", "data-key": "hook-inspector" },
    makeElement("p", { class: "help" }, t("h_inspectHelp")),
    logTable(h, lang),
    h.picked ? pickedView(h, hook) : null,
    makeElement(
      "div",
      { class: "hook-row-actions" },
      c().actionButton(`hook-test:${hook.hid}`, t("h_test"), () => testHook(), "secondary", { id: "hook-test" }),
    ),
  );
}

function addressLine(hook) {
  if (hook.url) {
    return makeElement(
      "div",
      { class: "hook-address" },
      makeElement("code", { class: "hook-url", id: "hook-url" }, hook.url),
      copyButton(hook, "hook-copy"),
      plainButton(t("h_rotate"), () => askConfirm("rotate"), "quiet", { id: "hook-rotate", class: "btn btn-quiet btn-small" }),
    );
  }
  return makeElement(
    "div",
    { class: "hook-address" },
    makeElement("p", { class: "help hook-url-unknown", id: "hook-url-unknown" }, t("h_urlUnknown", { hint: hook.hint })),
    plainButton(t("h_newUrl"), () => askConfirm("rotate"), "secondary", { id: "hook-new-url", class: "btn btn-secondary btn-small" }),
  );
}

function hookView(h, hook, lang) {
  const { draft } = h;
  return hookPage([
    plainButton(`← ${t("h_all")}`, () => closeHook(), "quiet", { id: "hook-all", class: "btn btn-quiet btn-small hook-back" }),
    makeElement(
      "div",
      { class: "hook-head" },
      makeElement(
        "div",
        { class: "hook-field hook-name-field" },
        makeElement("label", { for: "hook-name" }, t("h_name")),
        makeElement("input", {
          class: "input",
          id: "hook-name",
          maxlength: NAME_MAX,
          autocomplete: "off",
          value: draft.name,
          oninput: (event) => editDraft({ name: event.target.value }),
        }),
      ),
      hookSwitch(hook, t("h_onHelp")),
    ),
    addressLine(hook),
    segmentedOf(t("h_views"), [["edit", t("h_editor")], ["inspect", t("h_inspector")]], h.view, (view) => (view === h.view ? null : setView(view)), "hook-tab"),
    h.view === "inspect" ? inspectorView(h, hook, lang) : editorView(h, hook, lang),
    makeElement(
      "div",
      { class: "hook-danger" },
      plainButton(t("h_revoke"), () => askConfirm("revoke"), "danger", { id: "hook-revoke", class: "btn btn-danger btn-small" }),
    ),
  ]);
}

export function hooksView() {
  const h = H();
  const lang = c().lang();
  if (h.problem !== null || (h.list && !h.list.available)) return reasonPage(h);
  if (!h.list) return hookPage(busyLine(t("m_loading")));
  const hook = h.open !== null ? listedHook(h.open) : null;
  if (hook && h.draft) return hookView(h, hook, lang);
  return listPage(h, lang);
}

function hooksDialog() {
  const { confirm, open } = H();
  const hook = listedHook(open);
  if (!confirm || !hook) return null;
  if (confirm.kind === "rotate") {
    return c().confirmDialog(t("h_rotateTitle"), t("h_rotateBody", { name: hook.name }), t("h_rotateYes"), () => rotateHook(), `hook-rotate:${hook.hid}`, t("m_cancel"), closeConfirm);
  }
  return c().dangerDialog(t("h_revokeTitle", { name: hook.name }), t("h_revokeBody"), t("h_revokeYes"), () => deleteHook(), `hook-revoke:${hook.hid}`, t("m_cancel"), closeConfirm);
}

configureHooks(managerHooksContext());

registerSection("hooks", { view: hooksView, confirm: hooksDialog, enter: enterHooks, leave: stopHookTimers });

onManagerStop(stopHookTimers);
