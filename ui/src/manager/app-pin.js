// When the apps show on the gadget, the carousel's order and times, the pinned app, quiet hours,
// the alert kinds with their test and history, and the usage-limit bars on top. Each control
// sends one command; on success a local value shows the new choice until the list is read again.
import { makeElement } from "../core/dom.js";
import { errorText, plainButton } from "../core/widgets.js";
import { dwellChoices, idleChoices, moveMember, PIN_DRAFT, pinDelayChoices, pinHours, readAlertHistory, WHEN_CHOICES, PIN_WHEN } from "./apps-model.js";
import { appsModel, appsPatch, findApp, loadApps, storeFold } from "./apps-actions.js";
import {
  carouselOrder,
  historyShown,
  HISTORY_SHOWN,
  idleLabel,
  outcomeText,
  pinCommand,
  pinWhenText,
  withFromHour,
} from "./app-settings-model.js";
import { actionButton, actionSwitch } from "./controls.js";
import { managerContext, mapi, mgr, mset, mt, registerSection, runAction, showToast } from "./core.js";

const plugin = (cmd, job = null) =>
  Promise.resolve()
    .then(() => mapi().plugin(cmd, job))
    .catch((error) => ({ ok: false, message: errorText(error), json: null }));
const running = (id) => mgr().actions.some((action) => action.id === id);
const SAVE = Object.freeze({ object: "gadgets", label: "m_saving" });
const ok = (answer) => answer?.ok === true;
const lang = () => managerContext()?.lang?.() ?? "en";

// A choice picked in a list shows while its command runs; afterwards the list shows the state.
const picking = new Map();

function choiceList(id, label, choices, value, onPick, disabled) {
  const shown = picking.has(id) ? picking.get(id) : value;
  return makeElement(
    "label",
    { class: "field pick-field", "data-key": `pick-${id}` },
    makeElement("span", { class: "field-label" }, label),
    makeElement(
      "select",
      {
        class: "input",
        id,
        // Keyed by the shown value: a refused change comes back as the old choice.
        "data-key": `${id}=${shown}`,
        disabled,
        onchange: (event) => {
          const raw = event.target.value;
          const picked = choices.find((choice) => String(choice.value) === raw)?.value ?? raw;
          picking.set(id, picked);
          Promise.resolve(onPick(picked)).finally(() => {
            picking.delete(id);
            mset({});
          });
        },
      },
      choices.map((choice) => makeElement("option", { value: String(choice.value), selected: choice.value === shown }, choice.label)),
    ),
  );
}

// ---- When the apps show ----

function currentWhen(m, carousel) {
  return m.apps.when ?? { when: carousel.when, idleAfterS: carousel.idleAfterS };
}

const currentPin = (m, model) => (Object.hasOwn(m.apps, "pin") ? m.apps.pin : model.pin);

function setWhen(when, idleAfter) {
  const before = currentWhen(mgr(), appsModel().carousel).when;
  return runAction(
    "appsWhen",
    (job) => plugin({ cmd: "appsWhen", when, idleAfter }, job),
    (answer) => {
      if (!ok(answer)) return;
      if (when === "rotation" && before !== "rotation") storeFold("carousel", true);
      appsPatch({ when: { when, idleAfterS: idleAfter } });
    },
    { key: "ctx_appsWhen" },
    undefined,
    SAVE,
  );
}

function idleText(seconds, t) {
  const { key, vars } = idleLabel(seconds);
  return t(key, vars);
}

export function whenCard(m, t) {
  const model = appsModel(m);
  if (model.carousel.when === null) return null;
  const now = currentWhen(m, model.carousel);
  const busy = running("appsWhen");
  const pinned = currentPin(m, model) !== null && model.pinSupported;
  return makeElement(
    "div",
    { class: "card app-when", "data-key": "apps-when-card" },
    makeElement(
      "div",
      { class: "app-when-row" },
      choiceList("apps-when", t("m_appsWhen"), WHEN_CHOICES.map((value) => ({ value, label: t(`m_appsWhen_${value}`) })), now.when, (when) => setWhen(when, now.idleAfterS), busy),
      now.when === "idle"
        ? choiceList(
            "apps-idle-after",
            t("m_appsIdleAfter"),
            idleChoices(now.idleAfterS).map((value) => ({ value, label: idleText(value, t) })),
            now.idleAfterS,
            (seconds) => setWhen("idle", seconds),
            busy,
          )
        : null,
    ),
    makeElement("p", { class: "help", id: "apps-when-help" }, t(`m_appsWhenHelp_${now.when}`)),
    pinned ? makeElement("p", { class: "help app-when-pin" }, t("m_appsWhenPinNote")) : null,
    makeElement("p", { class: "help" }, t("m_appsWhenHelpAlerts")),
  );
}

// ---- Carousel ----

function memberName(member, t) {
  if (member === "sessions") return t("m_appsDwellSessions");
  if (member === "pet") return t("m_appsDwellPet");
  return findApp(member)?.name ?? member;
}

function storedDwell(member, model) {
  if (member === "sessions") return model.carousel.sessionsDwell;
  if (member === "pet") return model.carousel.petDwell;
  return model.apps.find((app) => app.id === member)?.dwell ?? null;
}

function currentDwell(member, m, model) {
  const key = member === "sessions" ? "" : member;
  const local = m.apps.dwells?.[key];
  return Number.isFinite(local) ? local : storedDwell(member, model);
}

function setDwell(member, seconds) {
  const name = memberName(member, mt);
  const key = member === "sessions" ? "" : member;
  return runAction(
    `appsDwell:${member}`,
    (job) => plugin({ cmd: "appsDwell", id: member === "sessions" ? null : member, seconds }, job),
    (answer) => {
      if (ok(answer)) appsPatch({ dwells: { ...(mgr().apps.dwells ?? {}), [key]: seconds } });
    },
    { key: "ctx_appsDwell", vars: { name } },
    undefined,
    SAVE,
  );
}

function move(member, direction) {
  const m = mgr();
  const view = carouselView(m);
  if (!view) return Promise.resolve(false);
  const moved = moveMember(view.order, view.shown, member, direction);
  if (!moved) return Promise.resolve(false);
  return runAction(
    "appsOrder",
    (job) => plugin({ cmd: "appsOrder", id: member, position: moved.position }, job),
    (answer) => {
      if (ok(answer)) appsPatch({ order: moved.order });
    },
    { key: "ctx_appsOrder", vars: { name: memberName(member, mt) } },
    undefined,
    SAVE,
  );
}

function setSessionsBetween(on) {
  return runAction(
    "appsSessionsBetween",
    (job) => plugin({ cmd: "appsSessionsBetween", on }, job),
    (answer) => {
      if (ok(answer)) appsPatch({ sessionsBetween: on });
    },
    { key: "ctx_appsSessionsBetween" },
    { id: "apps-sessions-between", on },
    SAVE,
  );
}

function carouselView(m) {
  const model = appsModel(m);
  const carousel = model.carousel;
  const apps = model.mine.filter((app) => app.enabled && !app.alertsOnly && app.dwell !== undefined);
  const sessions = carousel.sessionsDwell !== null;
  if (!sessions && apps.length === 0) return null;
  const rotation = currentWhen(m, carousel).when === "rotation";
  const order = Array.isArray(m.apps.order) ? m.apps.order : carousel.order;
  const shown = carouselOrder(order, apps, { sessions, pet: carousel.petDwell !== null, rotation });
  if (shown.length === 0) return null;
  return { model, order, shown, rotation };
}

export function carouselFold(m, t) {
  const view = carouselView(m);
  if (!view) return null;
  const { model, order, shown, rotation } = view;
  const ordered = order.length > 0;
  const moving = running("appsOrder");
  const rows = shown.map((member, index) => {
    const name = memberName(member, t);
    const seconds = currentDwell(member, m, model);
    return makeElement(
      "li",
      { class: "carousel-row", "data-member": member, "data-key": `member-${member}` },
      ordered
        ? makeElement(
            "span",
            { class: "carousel-moves" },
            plainButton("▲", () => move(member, -1), "quiet", {
              class: "btn btn-quiet btn-small carousel-up",
              "aria-label": t("m_appsOrderUp", { name }),
              title: t("m_appsOrderUp", { name }),
              disabled: index === 0 || moving,
            }),
            plainButton("▼", () => move(member, 1), "quiet", {
              class: "btn btn-quiet btn-small carousel-down",
              "aria-label": t("m_appsOrderDown", { name }),
              title: t("m_appsOrderDown", { name }),
              disabled: index === shown.length - 1 || moving,
            }),
          )
        : null,
      makeElement("span", { class: "carousel-name" }, name),
      choiceList(
        `apps-dwell-${member}`,
        name,
        dwellChoices(seconds ?? undefined).map((value) => ({ value, label: t("m_appsDwellSec", { n: value }) })),
        seconds,
        (value) => setDwell(member, value),
        running(`appsDwell:${member}`),
      ),
    );
  });
  const between = Object.hasOwn(m.apps, "sessionsBetween") ? m.apps.sessionsBetween : model.carousel.sessionsBetween;
  return makeElement(
    "div",
    { class: "app-carousel", "data-key": "apps-carousel" },
    makeElement("h3", {}, t(rotation ? "m_appsDwell" : "m_appsDwellTimes")),
    makeElement("p", { class: "help" }, t(rotation ? "m_appsDwellHelpRotation" : "m_appsDwellHelp")),
    makeElement("ol", { class: "carousel-list" }, rows),
    rotation && between !== null
      ? actionSwitch("apps-sessions-between", t("m_appsSessionsBetween"), between === true, (on) => setSessionsBetween(on), t("m_appsSessionsBetweenHelp"))
      : null,
  );
}

// ---- Pin ----

export function pinText(pin) {
  const { key, vars } = pinWhenText(pin);
  return mt(key, vars);
}

const focusSoon = (id) => queueMicrotask(() => document.getElementById(id)?.focus());

export function openPin(app) {
  const m = mgr();
  const pin = currentPin(m, appsModel(m));
  const draft = pin?.id === app.id ? { when: pin.when, afterMin: pin.afterMin, from: pin.from, to: pin.to } : { ...PIN_DRAFT };
  appsPatch({ pinOpen: app.id, pinDraft: draft, menu: null });
  focusSoon(`app-pin-when-${app.id}`);
}

function closePin(app, focusMore) {
  appsPatch({ pinOpen: null, pinDraft: null });
  if (focusMore) focusSoon(`app-more-${app.id}`);
}

const setDraft = (patch) => appsPatch({ pinDraft: { ...(mgr().apps.pinDraft ?? PIN_DRAFT), ...patch } });

function pinAs(id, name, settings, okText) {
  const cmd = pinCommand(id, settings);
  const pin = { id, when: settings.when, afterMin: settings.afterMin, from: settings.from, to: settings.to };
  return runAction(
    `appPin:${id}`,
    (job) => plugin(cmd, job),
    (answer) => {
      if (!ok(answer)) return;
      const patch = { pin };
      if (mgr().apps.pinOpen === id) Object.assign(patch, { pinOpen: null, pinDraft: null });
      appsPatch(patch);
    },
    { key: "ctx_appPin", vars: { name } },
    undefined,
    { object: `app:${id}`, label: "m_saving", okText },
  );
}

async function pinApp(app) {
  const m = mgr();
  const previous = currentPin(m, appsModel(m));
  const draft = m.apps.pinDraft ?? PIN_DRAFT;
  const replaced = previous && previous.id !== app.id ? previous : null;
  const prevName = replaced ? findApp(replaced.id)?.name ?? replaced.id : null;
  const pinned = { id: app.id, ...draft };
  const done = await pinAs(app.id, app.name, draft, replaced ? null : mt("m_appPinDone", { name: app.name, when: pinText(pinned) }));
  if (done && replaced) {
    showToast({
      key: `appPin:${app.id}`,
      ok: true,
      text: mt("m_appPinReplaced", { name: app.name, prev: prevName }),
      undo: () => pinAs(replaced.id, prevName, replaced, mt("m_appPinBack", { prev: prevName })),
    });
  }
  return done;
}

export function unpin(app) {
  return runAction(
    `appUnpin:${app.id}`,
    (job) => plugin({ cmd: "appsUnpin" }, job),
    (answer) => {
      if (ok(answer)) appsPatch({ pin: null });
    },
    { key: "ctx_appUnpin", vars: { name: app.name } },
    undefined,
    { object: `app:${app.id}`, label: "m_saving", okText: mt("m_appUnpinDone", { name: app.name }) },
  );
}

export function pinPanel(app, m, t) {
  if (m.apps.pinOpen !== app.id) return null;
  const draft = m.apps.pinDraft ?? PIN_DRAFT;
  const model = appsModel(m);
  const pin = currentPin(m, model);
  const busy = running(`appPin:${app.id}`);
  const titleId = `app-pin-title-${app.id}`;
  const hours = pinHours();
  const prev = pin && pin.id !== app.id ? findApp(pin.id, m)?.name ?? pin.id : null;
  const lists = [choiceList(`app-pin-when-${app.id}`, t("m_appPinWhen"), PIN_WHEN.map((value) => ({ value, label: t(`m_appPin_${value}`) })), draft.when, (when) => setDraft({ when }), busy)];
  if (draft.when === "after") {
    lists.push(
      choiceList(`app-pin-after-${app.id}`, t("m_appPinAfter"), pinDelayChoices(draft.afterMin).map((value) => ({ value, label: t("m_minutes", { n: value }) })), draft.afterMin, (afterMin) => setDraft({ afterMin }), busy),
    );
  }
  if (draft.when === "window") {
    lists.push(
      choiceList(`app-pin-from-${app.id}`, t("m_appPinFrom"), hours, draft.from, (from) => appsPatch({ pinDraft: withFromHour(mgr().apps.pinDraft ?? PIN_DRAFT, from) }), busy),
      choiceList(`app-pin-to-${app.id}`, t("m_appPinTo"), hours.filter((hour) => hour.value !== draft.from), draft.to, (to) => setDraft({ to }), busy),
    );
  }
  return makeElement(
    "div",
    {
      class: "app-pin-panel",
      id: `app-pin-${app.id}`,
      "data-key": `pin-${app.id}`,
      role: "group",
      "aria-labelledby": titleId,
      onkeydown: (event) => {
        if (event.key !== "Escape") return;
        event.stopPropagation();
        closePin(app, true);
      },
    },
    makeElement("h4", { id: titleId }, t("m_appPinTitle", { name: app.name })),
    makeElement("div", { class: "pin-lists" }, lists),
    makeElement("p", { class: "help", id: `app-pin-help-${app.id}` }, t(`m_appPinHelp_${draft.when}`)),
    makeElement("p", { class: "help" }, t("m_appPinAlerts", { name: app.name })),
    prev ? makeElement("p", { class: "alert pin-replace", role: "note" }, t("m_appPinReplaceNote", { prev })) : null,
    makeElement(
      "div",
      { class: "pin-actions" },
      actionButton(`appPin:${app.id}`, t("m_appPinGo"), () => pinApp(app), "primary", { id: `app-pin-go-${app.id}` }),
      plainButton(t("m_cancel"), () => closePin(app, true), "quiet", { id: `app-pin-cancel-${app.id}` }),
    ),
  );
}

// ---- Quiet hours ----

const HH_MM = /^([01]\d|2[0-3]):[0-5]\d$/;

function setQuiet(next, current) {
  const changesOn = next.on !== current.on;
  return runAction(
    "appsQuiet",
    (job) => plugin({ cmd: "appsQuiet", on: next.on, from: next.from, to: next.to }, job),
    (answer) => {
      if (ok(answer)) appsPatch({ quiet: { on: next.on, from: next.from, to: next.to, active: next.on && current.active } });
    },
    { key: "ctx_appsQuiet" },
    changesOn ? { id: "apps-quiet", on: next.on } : undefined,
    {
      object: "apps-quiet",
      label: "m_saving",
      okText: next.on ? mt("m_appsQuietOnDone", { from: next.from, to: next.to }) : mt("m_appsQuietOffDone"),
    },
  );
}

export function quietCard(m, t) {
  const stored = appsModel(m).quiet;
  if (stored === null) return null;
  const current = m.apps.quiet ?? stored;
  const busy = running("appsQuiet");
  const time = (which) =>
    makeElement(
      "label",
      { class: "field quiet-time" },
      makeElement("span", { class: "field-label" }, t(which === "from" ? "m_appsQuietFrom" : "m_appsQuietTo")),
      makeElement("input", {
        class: "input",
        type: "time",
        id: `apps-quiet-${which}`,
        value: current[which],
        disabled: busy,
        onchange: (event) => {
          const text = event.target.value;
          const live = mgr().apps.quiet ?? appsModel().quiet ?? current;
          if (HH_MM.test(text) && text !== live[which]) setQuiet({ ...live, [which]: text }, live);
        },
      }),
    );
  return makeElement(
    "div",
    { class: `card app-quiet${current.on ? "" : " app-quiet-off"}`, "data-key": "apps-quiet-card" },
    makeElement(
      "div",
      { class: "quiet-head" },
      actionSwitch("apps-quiet", t("m_appsQuiet"), current.on, (on) => {
        const live = mgr().apps.quiet ?? appsModel().quiet ?? current;
        setQuiet({ ...live, on }, live);
      }, t("m_appsQuietHelp", { from: current.from, to: current.to })),
      current.on && current.active ? makeElement("span", { class: "chip chip-quiet" }, t("m_appsQuietActive")) : null,
    ),
    makeElement("div", { class: "quiet-times" }, time("from"), time("to")),
  );
}

// ---- Limits on top ----

export function limitsTopSwitch(m, t) {
  const stored = appsModel(m).limitsTop;
  if (stored === null) return null;
  const current = Object.hasOwn(m.apps, "limitsTop") ? m.apps.limitsTop : stored;
  return actionSwitch(
    "apps-limits-top",
    t("m_limitsTop"),
    current === true,
    (on) =>
      runAction(
        "limitsTop",
        (job) => plugin({ cmd: "limitsTop", on }, job),
        (answer) => {
          if (ok(answer)) appsPatch({ limitsTop: on });
        },
        { key: "ctx_limitsTop" },
        { id: "apps-limits-top", on },
        { ...SAVE, okText: mt(on ? "m_limitsTopOnDone" : "m_limitsTopOffDone") },
      ),
    t("m_limitsTopHelp"),
  );
}

// ---- Alert kinds, test and history ----

function setAlertType(app, type, on, switchId) {
  const vars = { name: app.name, type: type.label };
  return runAction(
    `appAlertType:${app.id}:${type.id}`,
    (job) => plugin({ cmd: "appsAlertType", id: app.id, type: type.id, on }, job),
    () => loadApps(),
    { key: "ctx_appAlertType", vars },
    { id: switchId, on },
    { object: `app:${app.id}`, label: "m_saving", okText: mt(on ? "m_appAlertTypeOnDone" : "m_appAlertTypeOffDone", vars) },
  );
}

function setHistory(id, entry) {
  const alertHistory = { ...(mgr().apps.alertHistory ?? {}) };
  if (entry === null) delete alertHistory[id];
  else alertHistory[id] = entry;
  appsPatch({ alertHistory });
}

function readHistory(app) {
  return runAction(
    `appAlertHistory:${app.id}`,
    (job) => plugin({ cmd: "appsAlertHistory", id: app.id }, job),
    (answer) => {
      if (!ok(answer)) return;
      const all = mgr().apps.alertHistory?.[app.id]?.all ?? false;
      setHistory(app.id, { list: readAlertHistory(answer.json), all });
    },
    { key: "ctx_appAlertHistory", vars: { name: app.name } },
    undefined,
    { object: `app:${app.id}`, label: "m_loading", okText: null },
  );
}

function testAlert(app) {
  return runAction(
    `appAlertTest:${app.id}`,
    (job) => plugin({ cmd: "appsAlertTest", id: app.id }, job),
    () => {
      if (mgr().apps.alertHistory?.[app.id]) queueMicrotask(() => readHistory(app));
    },
    { key: "ctx_appAlertTest", vars: { name: app.name } },
    undefined,
    { object: "gadgets", label: "m_sending", okText: mt("m_appAlertTestDone", { name: app.name }) },
  );
}

function recordTime(at) {
  const ms = at < 1e12 ? at * 1000 : at;
  const locale = lang() === "pt" ? "pt-BR" : "en-GB";
  return new Intl.DateTimeFormat(locale, { day: "2-digit", month: "2-digit", hour: "2-digit", minute: "2-digit" }).format(new Date(ms));
}

function historyBlock(app, entry, t) {
  if (entry.list.length === 0) return makeElement("p", { class: "help alert-history-empty" }, t("m_appAlertHistoryEmpty"));
  const types = app.alertTypes ?? [];
  const rows = historyShown(entry.list, entry.all).map((record, index) => {
    const out = outcomeText(record);
    const label = types.find((type) => type.id === record.type)?.label ?? record.type ?? "";
    return makeElement(
      "li",
      { class: `alert-row alert-${record.outcome}`, "data-key": `alert-${index}` },
      makeElement("time", { class: "alert-at" }, recordTime(record.at)),
      makeElement("span", { class: "alert-kind" }, label),
      makeElement("span", { class: "alert-title" }, record.title),
      makeElement("span", { class: "alert-out" }, `${t(out.key)}${out.count ? ` (×${out.count})` : ""}`),
    );
  });
  const more = entry.list.length > HISTORY_SHOWN;
  return [
    makeElement("ul", { class: "alert-history", id: `app-alert-list-${app.id}` }, rows),
    more
      ? plainButton(entry.all ? t("m_appAlertHistoryLess") : t("m_appAlertHistoryAll", { n: entry.list.length }), () => setHistory(app.id, { ...entry, all: !entry.all }), "quiet", {
          class: "btn btn-quiet btn-small",
          id: `app-alert-history-more-${app.id}`,
        })
      : null,
  ];
}

export function alertsBlock(app, m, t) {
  const types = app.alertTypes ?? [];
  const entry = m.apps.alertHistory?.[app.id] ?? null;
  return makeElement(
    "div",
    { class: "app-alerts", "data-key": `alerts-${app.id}` },
    types.length > 0 ? makeElement("h4", {}, t("m_appAlertTypes")) : null,
    types.map((type) => {
      const id = `app-alert-type-${app.id}-${type.id}`;
      const important = type.level === "important";
      let help;
      if (type.isNew) help = t("m_appAlertTypeNewHelp");
      else if (important) help = t("m_appAlertImportantHelp");
      return makeElement(
        "div",
        { class: "alert-type", "data-key": id },
        actionSwitch(id, type.isNew ? t("m_appAlertTypeNew", { label: type.label }) : type.label, type.on, (on) => setAlertType(app, type, on, id), help),
        important ? makeElement("span", { class: "chip chip-important" }, t("m_appAlertImportant")) : null,
      );
    }),
    makeElement(
      "div",
      { class: "app-alert-actions" },
      actionButton(`appAlertTest:${app.id}`, t("m_appAlertTest"), () => testAlert(app), "secondary", { class: "btn btn-secondary btn-small", id: `app-alert-test-${app.id}` }),
      entry
        ? plainButton(t("m_appAlertHistoryHide"), () => setHistory(app.id, null), "quiet", { class: "btn btn-quiet btn-small", id: `app-alert-history-hide-${app.id}` })
        : actionButton(`appAlertHistory:${app.id}`, t("m_appAlertHistory"), () => readHistory(app), "quiet", { class: "btn btn-quiet btn-small", id: `app-alert-history-${app.id}` }),
    ),
    entry ? historyBlock(app, entry, t) : null,
  );
}

registerSection("apps", {
  whenCard,
  carouselFold,
  quietCard,
  limitsTopSwitch,
  pinPanel,
  openPin,
  unpin,
  pinText,
  alertsBlock,
});
