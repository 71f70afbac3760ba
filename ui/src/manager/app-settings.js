// An installed app's settings form (inside its card and as the setup card of every page), its
// field controls, the account connections, and the access questions with their answers.
import { makeElement } from "../core/dom.js";
import { disclosure, errorText, plainButton } from "../core/widgets.js";
import { cleanText } from "../screen/card.js";
import { changeDraft, fieldProblem, offeredChoices, problemText, requestIdentity, searchChoices, shownValue, valuesToSave } from "./apps-model.js";
import { appsPatch, findApp, loadApps, statusRequests, undoToast } from "./apps-actions.js";
import {
  accuracyText,
  CONNECT_CHECK_MS,
  CONNECT_WAIT_MS,
  connectedAccount,
  controlKind,
  coordsText,
  fieldId,
  inputShape,
  placeText,
  placeValue,
  providerName,
  providerOf,
  SUGGEST_DELAY_MS,
  SUGGEST_KEEP,
  SUGGEST_MIN,
} from "./app-settings-model.js";
import { actionButton, actionSwitch, segmented, submitButton } from "./controls.js";
import { loadStatus, managerContext, mapi, mgr, mset, mt, onManagerStop, registerSection, runAction, sectionParts } from "./core.js";
import { registerFrameSlot } from "./view.js";

const lang = () => managerContext()?.lang?.() ?? "en";
const plugin = (cmd, job = null) =>
  Promise.resolve()
    .then(() => mapi().plugin(cmd, job))
    .catch((error) => ({ ok: false, message: errorText(error), json: null }));
const fresh = (app) => findApp(app.id) ?? app;
const fieldKey = (appId, key) => `${appId}:${key}`;
const isPlainObject = (value) => typeof value === "object" && value !== null && !Array.isArray(value);

// Advanced parts opened by hand, by form prefix and app id; they stay open for the page's life.
const openedAdvanced = new Set();
// Sign-ins waiting in the browser: "appId|provider" to the deadline.
const waiting = new Map();
let waitTimer = null;
// Suggestion timers by field.
const suggestTimers = new Map();

// ---- Drafts ----

const draftOf = (m, appId) => m.apps.drafts?.[appId];

function setValue(app, key, value) {
  const m = mgr();
  const current = fresh(app);
  const drafts = { ...(m.apps.drafts ?? {}), [app.id]: changeDraft(current, draftOf(m, app.id), key, value) };
  appsPatch({ drafts });
}

function dropDraft(appId) {
  const drafts = { ...(mgr().apps.drafts ?? {}) };
  delete drafts[appId];
  appsPatch({ drafts });
}

const reloadAll = () => Promise.all([loadApps(), loadStatus()]);

function saveForm(app, keys, after) {
  const current = fresh(app);
  const values = valuesToSave(current, draftOf(mgr(), app.id), keys);
  if (!values) return Promise.resolve(false);
  return runAction(
    `appSave:${app.id}`,
    (job) => plugin({ cmd: "appsConfig", id: app.id, values }, job),
    async (answer) => {
      if (answer?.ok !== true) return;
      dropDraft(app.id);
      after?.();
      await reloadAll();
    },
    { key: "ctx_appSave" },
    undefined,
    { object: `app:${app.id}`, label: "m_appSaving", okText: mt("m_appSaved", { name: current.name }) },
  );
}

// ---- Combobox state ----

const combo = () => mgr().apps.combo ?? null;
const openCombo = (id, q) => appsPatch({ combo: { id, q, active: 0 } });
const closeCombo = (id) => {
  if (combo()?.id === id) appsPatch({ combo: null });
};

// The keys both comboboxes share. options: what the open list shows; choose(option).
function comboKeys(event, id, options, choose, openFirst) {
  const now = combo();
  const open = now?.id === id;
  if (event.key === "ArrowDown") {
    event.preventDefault();
    if (!open) openFirst();
    else appsPatch({ combo: { ...now, active: Math.min(now.active + 1, Math.max(options.length - 1, 0)) } });
  } else if (event.key === "ArrowUp") {
    if (!open) return;
    event.preventDefault();
    appsPatch({ combo: { ...now, active: Math.max(now.active - 1, 0) } });
  } else if (event.key === "Enter") {
    if (!open) return;
    event.preventDefault();
    const option = options[now.active];
    if (option && !option.disabled) choose(option);
  } else if (event.key === "Escape") {
    if (!open) return;
    event.preventDefault();
    event.stopPropagation();
    closeCombo(id);
  } else if (event.key === "Tab") {
    closeCombo(id);
  }
}

function optionList(listId, options, active, multi, choose) {
  return makeElement(
    "ul",
    { class: "combo-list", role: "listbox", id: listId, "aria-multiselectable": multi ? "true" : undefined },
    options.map((option, index) =>
      makeElement(
        "li",
        {
          role: "option",
          id: `${listId}-${index}`,
          class: `combo-option${index === active ? " combo-active" : ""}`,
          "aria-selected": option.selected ? "true" : "false",
          "aria-disabled": option.disabled ? "true" : undefined,
          "data-value": option.value,
          // The input keeps the focus: a blur would close the list before the click lands.
          onmousedown: (event) => event.preventDefault(),
          onclick: () => (option.disabled ? undefined : choose(option)),
        },
        option.label,
      ),
    ),
  );
}

// ---- Field controls ----

function segmentedField(app, field, id, labelId, shown, choices, disabled, t) {
  const multi = (field.picks ?? 1) > 1;
  const chosen = multi ? shown : [shown];
  const full = multi && chosen.length >= field.picks;
  const press = (value) => {
    if (!multi) return setValue(app, field.key, value);
    const list = shownValue(field, fresh(app), draftOf(mgr(), app.id));
    return setValue(app, field.key, list.includes(value) ? list.filter((item) => item !== value) : [...list, value]);
  };
  return [
    segmented({
      id,
      labelledBy: labelId,
      choices: choices.map((choice) => {
        const on = chosen.includes(choice.value);
        return { value: choice.value, label: choice.label, pressed: on, disabled: disabled || (full && !on), attrs: { "data-value": choice.value } };
      }),
      onPick: press,
    }),
    multi ? makeElement("small", { class: "help app-picks" }, t("m_appPicks", { n: field.picks })) : null,
  ];
}

function nativeList(app, field, id, shown, choices, disabled) {
  const offered = choices.some((choice) => choice.value === shown);
  // Keyed by the value so that a re-render shows the draft's choice, not the last one picked.
  return makeElement(
    "select",
    { class: "input app-select", id, "data-key": `${id}=${shown}`, disabled, onchange: (event) => setValue(app, field.key, event.target.value) },
    offered ? null : makeElement("option", { value: "", selected: true }, ""),
    choices.map((choice) => makeElement("option", { value: choice.value, selected: choice.value === shown }, choice.label)),
  );
}

function searchable(app, field, id, shown, choices, disabled, t) {
  const multi = (field.picks ?? 1) > 1;
  const chosen = multi ? shown : [shown];
  const full = multi && chosen.length >= field.picks;
  const now = combo();
  const open = now?.id === id;
  const listId = `${id}-list`;
  const { shown: matches, total } = open ? searchChoices(choices, now.q) : { shown: [], total: 0 };
  const options = matches.map((choice) => {
    const selected = chosen.includes(choice.value);
    return { ...choice, selected, disabled: full && !selected };
  });
  const choose = (option) => {
    if (!multi) {
      setValue(app, field.key, option.value);
      closeCombo(id);
      return;
    }
    const list = shownValue(field, fresh(app), draftOf(mgr(), app.id));
    const next = list.includes(option.value) ? list.filter((item) => item !== option.value) : [...list, option.value];
    setValue(app, field.key, next);
    if (next.length >= field.picks) closeCombo(id);
  };
  const closedText = multi ? "" : (choices.find((choice) => choice.value === shown)?.label ?? shown);
  const input = makeElement("input", {
    class: "input combo-input",
    type: "text",
    id,
    role: "combobox",
    autocomplete: "off",
    spellcheck: "false",
    "aria-expanded": open ? "true" : "false",
    "aria-controls": listId,
    "aria-autocomplete": "list",
    "aria-activedescendant": open && options.length > 0 ? `${listId}-${Math.min(now.active, options.length - 1)}` : undefined,
    placeholder: t("m_appSearch"),
    value: open ? now.q : closedText,
    disabled,
    onclick: () => (combo()?.id === id ? undefined : openCombo(id, "")),
    oninput: (event) => openCombo(id, event.target.value),
    onkeydown: (event) => comboKeys(event, id, options, choose, () => openCombo(id, "")),
    onblur: () => closeCombo(id),
  });
  const chips = multi && chosen.length > 0
    ? makeElement(
        "div",
        { class: "combo-chips" },
        chosen.map((value) => {
          const name = choices.find((choice) => choice.value === value)?.label ?? value;
          return makeElement(
            "span",
            { class: "chip combo-chip", "data-key": `chip-${value}` },
            name,
            makeElement("button", { type: "button", class: "chip-x", "aria-label": t("m_appRemoveChoice", { name }), disabled, onclick: () => setValue(app, field.key, chosen.filter((item) => item !== value)) }, "×"),
          );
        }),
      )
    : null;
  return [
    chips,
    makeElement(
      "div",
      { class: "combo" },
      input,
      open
        ? makeElement(
            "div",
            { class: "combo-pop" },
            options.length > 0 ? optionList(listId, options, Math.min(now.active, options.length - 1), multi, choose) : makeElement("p", { class: "combo-none" }, t("m_appNoMatch")),
            total > matches.length ? makeElement("p", { class: "combo-more" }, t("m_appMoreChoices", { n: total - matches.length })) : null,
          )
        : null,
    ),
    multi ? makeElement("small", { class: "help app-picks" }, t("m_appPicks", { n: field.picks })) : null,
  ];
}

// ---- Suggestions and location ----

function askSuggestions(app, field, text) {
  const fk = fieldKey(app.id, field.key);
  const trimmed = text.trim();
  if (Array.from(trimmed).length < SUGGEST_MIN) return;
  Promise.resolve()
    .then(() => mapi().appsSuggest(app.id, field.key, text))
    .then((answer) => {
      const current = shownValue(field, fresh(app), draftOf(mgr(), app.id));
      if (current !== text || !Array.isArray(answer)) return;
      const options = [];
      for (const item of answer) {
        if (options.length >= SUGGEST_KEEP) break;
        if (!isPlainObject(item) || typeof item.value !== "string") continue;
        const value = cleanText(item.value, field.max ?? 100);
        if (value === "") continue;
        const label = cleanText(item.label, 100);
        options.push({ value, label: label === "" ? value : label });
      }
      appsPatch({ suggest: { ...(mgr().apps.suggest ?? {}), [fk]: { q: text, options } } });
    })
    .catch(() => {
      // no suggestions then
    });
}

function typed(app, field, id, text) {
  const fk = fieldKey(app.id, field.key);
  const note = mgr().apps.locate?.[fk];
  if (note && (note.k === "done" || note.k === "failed")) {
    const locate = { ...mgr().apps.locate };
    delete locate[fk];
    appsPatch({ locate });
  }
  setValue(app, field.key, text);
  openCombo(id, text);
  globalThis.clearTimeout(suggestTimers.get(fk));
  suggestTimers.set(fk, globalThis.setTimeout(() => {
    suggestTimers.delete(fk);
    askSuggestions(app, field, text);
  }, SUGGEST_DELAY_MS));
}

function setLocate(fk, note) {
  appsPatch({ locate: { ...(mgr().apps.locate ?? {}), [fk]: note } });
}

const validPosition = (answer) => isPlainObject(answer) && Number.isFinite(answer.lat) && Number.isFinite(answer.lon);
const validPlace = (answer) => isPlainObject(answer) && typeof answer.name === "string" && answer.name.trim() !== "";

// Fills a city field from the computer's position, or without one (the internet address's place).
async function locate(app, field, withPosition) {
  const fk = fieldKey(app.id, field.key);
  setLocate(fk, { k: "asking" });
  let position = null;
  if (withPosition) {
    try {
      position = await mapi().osLocation();
    } catch {
      position = null;
    }
    if (!validPosition(position)) {
      setLocate(fk, { k: "offer" });
      return;
    }
  }
  let place = null;
  try {
    place = await mapi().appsPlace(position ? position.lat : null, position ? position.lon : null, lang());
  } catch {
    place = null;
  }
  const acc = position && Number.isFinite(position.accuracy_m) ? accuracyText(position.accuracy_m, lang()) : null;
  if (!validPlace(place)) {
    if (position && field.coords) {
      const text = coordsText(position.lat, position.lon);
      setValue(app, field.key, text);
      setLocate(fk, { k: "done", place: text, acc });
    } else {
      setLocate(fk, { k: "failed" });
    }
    return;
  }
  const cleaned = { name: cleanText(place.name, 100), region: cleanText(place.region, 100), lat: place.lat, lon: place.lon };
  if (field.coords && !(Number.isFinite(cleaned.lat) && Number.isFinite(cleaned.lon))) {
    setLocate(fk, { k: "failed" });
    return;
  }
  setValue(app, field.key, placeValue(field, cleaned));
  setLocate(fk, { k: "done", place: placeText(cleaned), acc: place.approx === true ? null : acc });
}

function locateNote(app, field, id, t) {
  const note = mgr().apps.locate?.[fieldKey(app.id, field.key)];
  if (!note) return null;
  const box = (...children) => makeElement("p", { class: `locate-note locate-${note.k}`, id: `${id}-locate-note`, role: "status" }, ...children);
  if (note.k === "asking") return box(t("m_appLocating"));
  if (note.k === "offer") {
    return box(
      t("m_appLocateOffer"),
      " ",
      plainButton(t("m_appLocateIp"), () => locate(app, field, false), "quiet", { class: "btn btn-quiet btn-small", id: `${id}-locate-ip` }),
    );
  }
  if (note.k === "failed") return box(t("m_appLocateFailed"));
  return box(note.acc ? t("m_appLocated", { place: note.place, acc: note.acc }) : t("m_appLocatedApprox", { place: note.place }));
}

function suggestField(app, field, id, shown, disabled, t) {
  const now = combo();
  const open = now?.id === id && shown.trim() !== "";
  const listId = `${id}-list`;
  const kept = mgr().apps.suggest?.[fieldKey(app.id, field.key)]?.options ?? [];
  const options = open ? kept.map((option) => ({ ...option, selected: option.value === shown })) : [];
  const choose = (option) => {
    setValue(app, field.key, option.value);
    closeCombo(id);
  };
  const asking = mgr().apps.locate?.[fieldKey(app.id, field.key)]?.k === "asking";
  return [
    makeElement(
      "div",
      { class: "combo suggest-row" },
      makeElement("input", {
        class: "input combo-input",
        type: "text",
        id,
        role: "combobox",
        autocomplete: "off",
        maxlength: field.max ?? 100,
        required: field.required,
        "aria-expanded": open && options.length > 0 ? "true" : "false",
        "aria-controls": listId,
        "aria-autocomplete": "list",
        placeholder: field.placeholder,
        value: shown,
        disabled,
        oninput: (event) => typed(app, field, id, event.target.value),
        onkeydown: (event) => comboKeys(event, id, options, choose, () => openCombo(id, shown)),
        onblur: () => closeCombo(id),
      }),
      field.suggest === "city"
        ? plainButton(t("m_appLocate"), () => locate(app, field, true), "secondary", { class: "btn btn-secondary btn-small locate-btn", id: `${id}-locate`, disabled: asking || disabled })
        : null,
      open && options.length > 0 ? makeElement("div", { class: "combo-pop" }, optionList(listId, options, Math.min(now.active, options.length - 1), false, choose)) : null,
    ),
    field.suggest === "city" ? locateNote(app, field, id, t) : null,
  ];
}

// ---- One field ----

function fieldView(app, field, prefix, draft, t) {
  const id = fieldId(prefix, app.id, field.key);
  const labelId = `${id}-label`;
  const errId = `${id}-err`;
  const shown = shownValue(field, app, draft);
  const changed = Boolean(draft && Object.hasOwn(draft, field.key));
  const problem = changed ? problemText(fieldProblem(field, app, draft)) : null;
  const message = problem ? t(problem.key, problem.vars) : null;
  const label = `${field.label}${field.required ? " *" : ""}`;
  const choices = field.type === "select" ? offeredChoices(field, app, draft) : [];
  const kind = controlKind(field, choices.length);
  let control;
  if (kind === "toggle") {
    control = actionSwitch(id, label, shown, (on) => setValue(app, field.key, on));
  } else if (kind === "segmented") control = segmentedField(app, field, id, labelId, shown, choices, false, t);
  else if (kind === "list") control = nativeList(app, field, id, shown, choices, false);
  else if (kind === "search") control = searchable(app, field, id, shown, choices, false, t);
  else if (kind === "suggest") control = suggestField(app, field, id, shown, false, t);
  else {
    control = makeElement("input", {
      class: "input",
      id,
      ...inputShape(field),
      required: field.required,
      "aria-invalid": message ? "true" : undefined,
      "aria-describedby": message ? errId : undefined,
      value: shown,
      oninput: (event) => setValue(app, field.key, event.target.value),
    });
  }
  return makeElement(
    "div",
    { class: `field app-field app-field-${kind}`, "data-key": `field-${id}` },
    kind === "toggle" ? null : makeElement(kind === "segmented" ? "span" : "label", { class: "field-label", id: labelId, for: kind === "segmented" ? undefined : id }, label),
    control,
    message ? makeElement("p", { class: "field-problem", id: errId, role: "alert" }, message) : null,
  );
}

// ---- Account connections ----

const waitKey = (appId, provider) => `${appId}|${provider}`;

function checkWaiting() {
  waitTimer = null;
  const now = Date.now();
  for (const [key, deadline] of [...waiting]) {
    const [appId, provider] = key.split("|");
    const app = findApp(appId);
    const field = app?.schema.find((item) => item.type === "connect" && providerOf(item) === provider);
    if (now >= deadline || (field && connectedAccount(field, app) !== "")) waiting.delete(key);
  }
  mset({});
  loadApps();
  if (waiting.size > 0) waitTimer = globalThis.setTimeout(checkWaiting, CONNECT_CHECK_MS);
}

// The check ends with the manager; a later start waits afresh.
onManagerStop(() => {
  if (waitTimer !== null) globalThis.clearTimeout(waitTimer);
  waitTimer = null;
  waiting.clear();
});

function startWaiting(appId, provider) {
  waiting.set(waitKey(appId, provider), Date.now() + CONNECT_WAIT_MS);
  if (waitTimer === null) waitTimer = globalThis.setTimeout(checkWaiting, CONNECT_CHECK_MS);
}

function connect(app, provider) {
  const who = providerName(provider);
  return runAction(
    `appConnect:${app.id}|${provider}`,
    (job) => plugin({ cmd: "appsConnect", id: app.id, provider }, job),
    async (answer) => {
      if (answer?.ok !== true) return;
      startWaiting(app.id, provider);
      await loadApps();
    },
    { key: "ctx_appConnect", vars: { who } },
    undefined,
    { object: `app:${app.id}`, label: "m_connecting", okText: mt("m_connectOpened", { who }) },
  );
}

function disconnect(app, provider) {
  const who = providerName(provider);
  return runAction(
    `appDisconnect:${app.id}|${provider}`,
    (job) => plugin({ cmd: "appsDisconnect", id: app.id, provider }, job),
    () => loadApps(),
    { key: "ctx_appDisconnect", vars: { who } },
    undefined,
    { object: `app:${app.id}`, label: "m_disconnecting", okText: mt("m_disconnected", { who }) },
  );
}

function accountBlock(app, field, prefix, skipHelp, t) {
  const provider = providerOf(field);
  const who = providerName(provider);
  const account = connectedAccount(field, app);
  const id = fieldId(prefix, app.id, field.key);
  const body = [makeElement("strong", { class: "account-label" }, field.label)];
  if (account !== "") {
    body.push(
      makeElement("p", { class: "account-who" }, t("m_connectedAs", { account })),
      actionButton(`appDisconnect:${app.id}|${provider}`, t("m_disconnect"), () => disconnect(app, provider), "quiet", { class: "btn btn-quiet btn-small", id: `${id}-disconnect` }),
    );
  } else {
    const pending = waiting.has(waitKey(app.id, provider));
    const variant = provider === "google" ? "primary" : "secondary";
    const button = actionButton(`appConnect:${app.id}|${provider}`, t(pending ? "m_connectAgain" : "m_connectWith", { who }), () => connect(app, provider), variant, {
      id: `${id}-connect`,
      ...(app.enabled ? {} : { disabled: true }),
    });
    let note = null;
    if (!app.enabled) note = t("m_connectEnableFirst", { name: app.name });
    else if (pending) note = t("m_connectWaiting", { who });
    else if (field.help && field.help !== skipHelp) note = field.help;
    body.push(button, note ? makeElement("small", { class: "help account-note", id: `${id}-note` }, note) : null);
  }
  return makeElement("div", { class: `account-block account-${provider}`, "data-key": `field-${id}`, id }, body);
}

// ---- The form ----

function advancedOpen(prefix, app, fields, draft) {
  if (openedAdvanced.has(`${prefix}:${app.id}`)) return true;
  return fields.some((field) => {
    if (field.type === "toggle") return false;
    const shown = shownValue(field, app, draft);
    return Array.isArray(shown) ? shown.length > 0 : String(shown).trim() !== "";
  });
}

// options: {keys, after, extra, skipHelp}.
export function settingsForm(app, prefix, m, t, options = {}) {
  const { keys, after, extra = null, skipHelp } = options;
  const fields = app.schema.filter((field) => !keys || keys.includes(field.key));
  if (fields.length === 0) return null;
  const draft = draftOf(m, app.id);
  const connects = fields.filter((field) => field.type === "connect");
  const others = fields.filter((field) => field.type !== "connect");
  const normal = others.filter((field) => !field.advanced);
  const advanced = others.filter((field) => field.advanced);
  const parts = connects.map((field) => accountBlock(app, field, prefix, skipHelp, t));
  if (others.length > 0) {
    const values = valuesToSave(app, draft, keys);
    parts.push(
      makeElement(
        "form",
        {
          class: "app-form",
          id: `${prefix}-form-${app.id}`,
          "data-key": `${prefix}-form-${app.id}`,
          novalidate: true,
          onsubmit: (event) => {
            event.preventDefault();
            saveForm(app, keys, after);
          },
        },
        normal.map((field) => fieldView(app, field, prefix, draft, t)),
        advanced.length > 0
          ? disclosure(
              {
                class: "app-advanced",
                "data-key": `${prefix}-adv-${app.id}`,
                open: advancedOpen(prefix, app, advanced, draft),
                ontoggle: (event) => {
                  if (event.currentTarget.open) openedAdvanced.add(`${prefix}:${app.id}`);
                },
              },
              t("m_appAdvanced"),
              advanced.map((field) => fieldView(app, field, prefix, draft, t)),
            )
          : null,
        makeElement(
          "div",
          { class: "app-form-actions" },
          submitButton(`appSave:${app.id}`, t("m_appSave"), connects.length > 0 ? "secondary" : "primary", values === null, `${prefix}-save-${app.id}`),
          extra,
        ),
      ),
    );
  } else if (extra) {
    parts.push(makeElement("div", { class: "app-form-actions" }, extra));
  }
  return makeElement("div", { class: "app-form-wrap", "data-key": `${prefix}-wrap-${app.id}` }, parts);
}

// ---- Access answers ----

const ACCESS = Object.freeze({
  alerts: { cmd: "appsAlerts", action: "appAlerts", ctx: "ctx_appAlerts", later: "m_appAlertsLaterDone", on: "m_appAlertsOnDone", off: "m_appAlertsOffDone" },
  sessions: { cmd: "appsSessions", action: "appSessions", ctx: "ctx_appSessions", later: "m_appSessionsLaterDone", on: "m_appSessionsOnDone", off: "m_appSessionsOffDone" },
  plans: { cmd: "appsPlans", action: "appPlans", ctx: "ctx_appPlans", later: "m_appSessionsLaterDone", on: "m_appPlansOnDone", off: "m_appPlansOffDone" },
});

function afterAccess() {
  const work = [loadApps(), loadStatus()];
  if (mgr().section === "permissions") work.push(sectionParts("permissions").enter?.());
  return Promise.all(work);
}

// One access answer: on, off, or put off (later: off with `later` true).
export function setAccess(app, kind, on, switchId, later = false) {
  const name = app.name;
  const known = ACCESS[kind];
  let id;
  let cmd;
  let okText;
  let failure;
  if (known) {
    id = `${known.action}:${app.id}`;
    cmd = { cmd: known.cmd, id: app.id, on };
    okText = mt(later ? known.later : on ? known.on : known.off, { name });
    failure = { key: known.ctx, vars: { name } };
  } else {
    id = `appSystem:${kind}:${app.id}`;
    cmd = { cmd: "appsSystem", group: kind, id: app.id, on };
    okText = later ? mt("m_appSessionsLaterDone", { name }) : mt(on ? "m_appSysOnDone" : "m_appSysOffDone", { name, what: mt(`m_appSys_${kind}`).toLowerCase() });
    failure = { key: "ctx_appSystem", vars: { name } };
  }
  if (later) cmd.later = true;
  const gone = kind === "alerts" && !on && !later && app.official && !app.alertsOnly && app.showScreen === false;
  const run = runAction(id, (job) => plugin(cmd, job), afterAccess, failure, switchId ? { id: switchId, on } : undefined, {
    object: `app:${app.id}`,
    label: "m_saving",
    okText: gone ? null : okText,
  });
  if (!gone) return run;
  return run.then((ok) => {
    if (ok) undoToast(app, { cmd: "appsAlerts", id: app.id, on: true });
    return ok;
  });
}

export const allowAccess = (app, kind) => setAccess(app, kind, true);

// ---- The setup card ----

function putOff(request) {
  const identity = requestIdentity(request);
  const later = mgr().setupLater ?? [];
  if (!later.includes(identity)) mset({ setupLater: [...later, identity] });
}

let listAsked = false;

const QUESTION = Object.freeze({
  alerts: { cls: "alerts-card", ask: "m_alertsAsk", help: "m_alertsHelp", ids: "alerts" },
  sessions: { cls: "sessions-card", ask: "m_sessionsAsk", help: "m_sessionsHelp", ids: "sessions" },
  plans: { cls: "plans-card", ask: "m_plansAsk", help: "m_plansHelp", ids: "plans" },
});

function questionCard(request, app, t) {
  const name = app?.name ?? request.name;
  const target = app ?? { id: request.id, name, official: false };
  const known = QUESTION[request.kind];
  const system = !known;
  const group = request.kind;
  const cls = system ? `pending-card setup-card system-card system-${group}-card` : `pending-card setup-card ${known.cls}`;
  const dataKey = system ? `system-${group}-${request.id}` : `${request.kind}-${request.id}`;
  const ids = system ? "system" : known.ids;
  // The app's own words for what its alerts are about stand on a line of their own: glued to
  // the question they read as broken grammar whatever form the app wrote them in.
  const about = request.kind === "alerts" && request.alertsFor ? request.alertsFor : null;
  const ask = system ? t(`m_sysAsk_${group}`, { name }) : t(known.ask, { name });
  const help = system ? t(`m_appSysHelp_${group}`) : t(known.help);
  const actionId = system ? `appSystem:${group}:${request.id}` : `${ACCESS[request.kind].action}:${request.id}`;
  return makeElement(
    "div",
    { class: cls, "data-key": dataKey, role: "region", "aria-label": ask },
    makeElement("p", { class: "setup-ask" }, makeElement("strong", {}, ask)),
    about ? makeElement("p", { class: "alerts-about" }, t("m_alertsAbout", { about })) : null,
    makeElement("p", { class: "help" }, help),
    makeElement(
      "div",
      { class: "setup-actions" },
      actionButton(actionId, t("m_alertsAllow"), () => setAccess(target, group, true), "primary", { id: `${ids}-allow` }),
      plainButton(t("m_alertsNotNow"), () => {
        putOff(request);
        setAccess(target, group, false, undefined, true);
      }, "quiet", { id: `${ids}-later` }),
    ),
  );
}

function setupCard(m, t) {
  const later = m.setupLater ?? [];
  const request = statusRequests(m).find((item) => !later.includes(requestIdentity(item)));
  if (!request) return null;
  if (request.kind !== "setup") {
    const app = m.apps.raw !== null ? findApp(request.id, m) : null;
    return questionCard(request, app, t);
  }
  if (m.apps.raw === null) {
    if (!listAsked) {
      listAsked = true;
      queueMicrotask(() => loadApps());
    }
    return null;
  }
  const app = findApp(request.id, m);
  if (!app) return null;
  const name = app.name ?? request.name;
  const keys = request.keys.length > 0 ? request.keys : undefined;
  return makeElement(
    "div",
    { class: "pending-card setup-card", "data-key": `setup-${request.id}`, role: "region", "aria-label": t("m_setupTitle", { name }) },
    makeElement("p", { class: "setup-ask" }, makeElement("strong", {}, t("m_setupTitle", { name }))),
    request.reason ? makeElement("p", { class: "setup-reason" }, request.reason) : null,
    makeElement("p", { class: "help" }, t("m_setupHelp")),
    settingsForm(app, "setup", m, t, {
      keys,
      extra: plainButton(t("m_setupLater"), () => putOff(request), "quiet", { id: "setup-later" }),
    }),
  );
}

registerFrameSlot("appSetup", setupCard);
registerSection("apps", {
  settingsForm: (app, prefix, m, t) => settingsForm(app, prefix, m, t),
  setAccess: (app, kind, on, switchId) => setAccess(app, kind, on, switchId),
  allowAccess,
});
