// The catalogue at work: fetching its pages (only the latest fetch writes), the media and the
// store entries of installed apps (each fetched once, failures tried again at the next page
// fetch), opening and closing the page, installing with the user's consent and turning the new
// app on, and the install-by-id form.
import { errorText } from "../core/widgets.js";
import { appsModel, appsPatch, enableApp, findApp, loadApps } from "./apps-actions.js";
import { readApps } from "./apps-model.js";
import {
  consentChange,
  installExpect,
  mergeChanged,
  PNG_DATA,
  readCatalogueAnswer,
  readCatalogueItem,
  readConsentMismatch,
  readItems,
  searchKey,
  searchQuery,
  updateItem,
} from "./catalogue-model.js";
import { loadStatus, managerContext, managerHook, mapi, mgr, mset, mt, runAction, showToast } from "./core.js";
import { LIMITS, withTimeLimit } from "./queue.js";
import { runtimeTooOld } from "./updates.js";

export const PAGE_LIMIT_MS = 25_000;
export const TYPING_MS = 350;

const lang = () => managerContext()?.lang?.() ?? "en";
const rerender = () => mset({});
const failed = (error) => ({ ok: false, message: errorText(error), json: null });
const plugin = (cmd, job = null) =>
  Promise.resolve()
    .then(() => mapi().plugin(cmd, job))
    .catch(failed);

// ---- Page-wide caches ----

// Media by path: {url} once loaded, {failed: true}, or {pending: true}.
const media = new Map();
// Store entries of installed apps by id: {entry} (null when the store lacks it), {failed}, {pending}.
const entries = new Map();
// Ids whose long description is shown whole.
const expanded = new Set();

function forgetFailures() {
  for (const [path, state] of media) if (state.failed) media.delete(path);
  for (const [id, state] of entries) if (state.failed) entries.delete(id);
}

// The loaded picture of a path, asking for it once; null while missing.
export function mediaUrl(path) {
  if (!path) return null;
  const known = media.get(path);
  if (known) return known.url ?? null;
  media.set(path, { pending: true });
  Promise.resolve()
    .then(() => mapi().appsMedia(path))
    .then((answer) => (typeof answer === "string" && answer.startsWith(PNG_DATA) ? { url: answer } : { failed: true }))
    .catch(() => ({ failed: true }))
    .then((state) => {
      if (media.get(path)?.pending) media.set(path, state);
      rerender();
    });
  return null;
}

export const mediaFailed = (path) => Boolean(path && media.get(path)?.failed);

// The store's item for an installed app that runs code, asked once; null while unknown.
export function installedEntry(app) {
  if (!app?.runsCode || app.official) return null;
  const known = entries.get(app.id);
  if (known) return known.entry ? readCatalogueItem(known.entry, lang()) : null;
  entries.set(app.id, { pending: true });
  Promise.resolve()
    .then(() => mapi().appsCatalogue(app.id, null, null))
    .then((answer) => {
      const read = readCatalogueAnswer(answer);
      if (!read) return { failed: true };
      return { entry: read.items.find((entry) => entry?.id === app.id) ?? null };
    })
    .catch(() => ({ failed: true }))
    .then((state) => {
      if (entries.get(app.id)?.pending) entries.set(app.id, state);
      rerender();
    });
  return null;
}

export const isExpanded = (id) => expanded.has(id);
export function toggleExpanded(id) {
  if (expanded.has(id)) expanded.delete(id);
  else expanded.add(id);
  rerender();
}

// ---- Fetching pages ----

let fetchMark = 0;
let typingTimer = null;
// An id a deep link asked for: told when the store lacks it.
let askedId = null;

export const catalogueKey = (a = mgr().apps) => searchKey(a.q ?? "", a.filter ?? "all");

export async function fetchPage(more = false) {
  const a = mgr().apps;
  const q = searchQuery(a.q ?? "");
  const filter = a.filter ?? "all";
  const key = catalogueKey(a);
  const old = a.community;
  const keep = more && old && old.key === key;
  const pageNo = keep ? old.pageNo + 1 : 1;
  const raw = keep ? old.raw : [];
  forgetFailures();
  fetchMark += 1;
  const mark = fetchMark;
  appsPatch({ community: { key, raw, more: keep ? old.more : false, pageNo: keep ? old.pageNo : 1, error: null, loading: true } });
  const asking = Promise.resolve().then(() => mapi().appsCatalogue(q === "" ? null : q, filter === "all" ? null : filter, pageNo === 1 ? null : pageNo));
  const answer = await withTimeLimit(asking, PAGE_LIMIT_MS);
  if (mark !== fetchMark) return;
  const read = readCatalogueAnswer(answer);
  const now = mgr().apps.community;
  if (!read) {
    const message = typeof answer?.message === "string" ? answer.message.trim() : "";
    appsPatch({ community: { ...now, more: false, error: message, loading: false } });
    return;
  }
  const collected = [...raw, ...read.items];
  appsPatch({ community: { key, raw: collected, more: read.more, pageNo, error: null, loading: false } });
  if (askedId !== null) {
    const asked = askedId;
    askedId = null;
    if (!collected.some((entry) => entry?.id === asked)) showToast({ key: "link", ok: false, text: mt("m_linkNotInStore") });
  }
}

export function typeQuery(text) {
  appsPatch({ q: text });
  globalThis.clearTimeout(typingTimer);
  typingTimer = globalThis.setTimeout(() => {
    typingTimer = null;
    fetchPage(false);
  }, TYPING_MS);
}

export function chooseFilter(filter) {
  globalThis.clearTimeout(typingTimer);
  typingTimer = null;
  appsPatch({ filter });
  fetchPage(false);
}

// After a runtime update a failed fetch may work now.
export function refetchIfFailed() {
  const c = mgr().apps.community;
  if (mgr().apps.catalog && c && c.error !== null && !c.loading) fetchPage(false);
}

// The page's items, marked installed from the app list.
export const catalogueItems = (m = mgr()) => readItems(m.apps.community?.raw, lang(), appsModel(m).apps);

// ---- Opening and closing ----

const focusTitle = () => globalThis.requestAnimationFrame?.(() => document.querySelector("#main > .title")?.focus());

// options: {search, askedId} for a deep link.
export function openCatalogue(options = {}) {
  globalThis.clearTimeout(typingTimer);
  typingTimer = null;
  const search = typeof options.search === "string" ? options.search : "";
  askedId = options.askedId ?? null;
  appsPatch({ catalog: true, filter: "all", q: search, ask: options.askedId ?? null, changed: null, update: null, menu: null });
  focusTitle();
  const c = mgr().apps.community;
  if (askedId !== null || !c || c.key !== catalogueKey() || c.error !== null) fetchPage(false);
}

export function closeCatalogue() {
  globalThis.clearTimeout(typingTimer);
  typingTimer = null;
  askedId = null;
  appsPatch({ catalog: false, filter: "all", q: "", ask: null, changed: null });
  focusTitle();
}

// ---- Install, then turn on ----

// enable: true to turn the app on, false never, undefined as its record says (maker-made or
// official apps are turned on). Called with two arguments (deep links, apps marked not
// installed) the app is turned on.
export async function installThenEnable(app, job, options) {
  const rule = options === undefined ? true : options.enable;
  const cmd = { cmd: "appsInstall", id: app.id };
  if (options?.expect) cmd.expect = options.expect;
  const installed = await plugin(cmd, job);
  if (installed?.ok !== true) return installed;
  const list = await plugin({ cmd: "appsList" });
  const fresh = list?.ok === true ? readItemsFromList(list.json).find((one) => one.id === app.id) : null;
  const turnOn = rule ?? Boolean(fresh && (fresh.firstParty || fresh.official));
  if (turnOn && fresh && !fresh.enabled) return plugin({ cmd: "appsEnable", id: app.id }, job);
  return installed;
}

const readItemsFromList = (json) => readApps(json, lang());

// ---- Consent ----

// The item whose dialog is open, merged with a refusal for it: what is shown is what is sent.
export function consentItem(m = mgr()) {
  const a = m.apps;
  let item = null;
  if (a.update && !a.catalog) {
    const app = findApp(a.update, m);
    item = app?.updateAvailable ? updateItem(app) : null;
  } else if (a.ask && a.catalog) {
    item = catalogueItems(m).find((one) => one.id === a.ask) ?? null;
  }
  return item ? mergeChanged(item, a.changed) : null;
}

export const consentIsUpdate = (m, item) => Boolean(m.apps.update && !m.apps.catalog) || Boolean(item?.installed && item?.update);

// The change an update makes to the installed app's access, or null without a known access.
export function consentChangeOf(m, item) {
  const app = findApp(item.id, m);
  return app?.access ? consentChange(app.access, item) : null;
}

export const closeConsent = () => appsPatch({ ask: null, update: null, changed: null });

export async function confirmConsent() {
  const m = mgr();
  const item = consentItem(m);
  if (!item) return false;
  const update = consentIsUpdate(m, item);
  if (runtimeTooOld(m)) {
    const ok = await managerHook("autoUpdateRuntime")?.();
    if (!ok) return false;
  }
  const id = item.id;
  const name = item.name;
  const expect = installExpect(item);
  let enable;
  if (update) enable = false;
  else if (item.firstParty) enable = true;
  return runAction(
    `app:${id}`,
    (job) => installThenEnable(item, job, { expect, enable }),
    async (answer) => {
      const mismatch = readConsentMismatch(answer, id);
      if (mismatch) {
        appsPatch({ changed: mismatch });
        return;
      }
      if (update) {
        appsPatch({ ask: null, update: null, changed: null, community: null });
      } else {
        globalThis.clearTimeout(typingTimer);
        appsPatch({ ask: null, changed: null, catalog: false, community: null, q: "", filter: "all" });
      }
      await loadApps();
      if (!update && answer?.ok === true) scrollToCard(id);
    },
    { key: update ? "ctx_appUpdate" : "ctx_appInstall" },
    undefined,
    {
      label: update ? "m_updating" : "m_appInstalling",
      timeoutMs: LIMITS.app,
      okText: mt(update ? "m_communityUpdated" : "m_communityInstalled", { name }),
      asks: (answer) => readConsentMismatch(answer, id) !== null,
    },
  );
}

function scrollToCard(id) {
  globalThis.requestAnimationFrame?.(() => document.getElementById(`app-card-${id}`)?.scrollIntoView?.({ block: "nearest" }));
}

export function askConsent(id) {
  appsPatch({ ask: id, changed: null });
}

// An official app turned on from the catalogue: its settings open when it has any.
export async function turnOnOfficial(app) {
  const ok = await enableApp(app, null);
  if (!ok) return false;
  appsPatch({ catalog: false, filter: "all", q: "", ask: null, changed: null, open: app.schema.length > 0 ? app.id : mgr().apps.open });
  scrollToCard(app.id);
  return true;
}

// ---- Install by id ----

// The typed id goes to the plugin as it is: the user named the app. A success closes the form;
// the status is read again either way, so the live figure shows what the gadget runs now. On the
// catalogue page the list of installed apps is read again too, so the new app shows there.
export function installById(id) {
  return runAction(
    "appsInstall",
    (job) => plugin({ cmd: "appsInstall", id }, job),
    async (answer) => {
      if (answer?.ok === true) {
        closeInstallForm();
        if (mgr().section === "apps") await loadApps();
      }
      await loadStatus();
    },
    { key: "ctx_appInstall" },
    null,
    { object: "gadgets", label: "m_appInstalling", timeoutMs: LIMITS.app, okText: mt("m_appInstalled") },
  );
}

export const openInstallForm = () => mset({ appsForm: { text: "" } });
export const closeInstallForm = () => mset({ appsForm: null });
export const setInstallText = (text) => mset({ appsForm: { text } });
