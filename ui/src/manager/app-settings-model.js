// Pure readings behind the app settings form and the schedule, pin and alert controls: which
// control a field gets, place and accuracy texts, connected accounts, the carousel's rows, pin
// and idle texts. Nothing here touches the page.
import { cleanText } from "../screen/card.js";

export const SEGMENTED_MAX = 4;
export const LIST_MAX = 12;
export const SUGGEST_DELAY_MS = 250;
export const SUGGEST_MIN = 2;
export const SUGGEST_KEEP = 10;
export const CONNECT_WAIT_MS = 5 * 60_000;
export const CONNECT_CHECK_MS = 3_000;
export const HISTORY_SHOWN = 10;

const PROVIDERS = Object.freeze({ google: "Google", microsoft: "Microsoft" });

export const fieldId = (prefix, appId, key) => `${prefix}-${appId}-${key}`;
export const providerOf = (field) => (field.provider === "microsoft" ? "microsoft" : "google");
export const providerName = (provider) => PROVIDERS[provider] ?? PROVIDERS.google;

// The control a field shows. offered: how many choices a select offers now.
export function controlKind(field, offered) {
  if (field.type === "toggle") return "toggle";
  if (field.type === "connect") return "connect";
  if (field.type === "select") {
    const picks = field.picks ?? 1;
    if (picks > 1) return offered <= LIST_MAX ? "segmented" : "search";
    if (offered <= SEGMENTED_MAX) return "segmented";
    return offered <= LIST_MAX ? "list" : "search";
  }
  if (field.type === "text" && field.suggest) return "suggest";
  return "input";
}

// The text input's attributes by field type.
export function inputShape(field) {
  switch (field.type) {
    case "url":
      return { type: "url", maxlength: 512, placeholder: field.placeholder ?? "https://" };
    case "time":
      return { type: "text", inputmode: "numeric", maxlength: 5, placeholder: field.placeholder };
    case "number":
      return { type: "text", inputmode: "decimal", maxlength: 24, placeholder: field.placeholder };
    default:
      return { type: "text", maxlength: field.max ?? 100, placeholder: field.placeholder };
  }
}

// A place answer as one line: the region only when there is one.
export function placeText(place) {
  const name = String(place?.name ?? "").trim();
  const region = String(place?.region ?? "").trim();
  return region === "" ? name : `${name}, ${region}`;
}

const cutChars = (text, max) => Array.from(text).slice(0, max).join("");
export const coordsText = (lat, lon) => `${Number(lat).toFixed(4)},${Number(lon).toFixed(4)}`;

// What a located field is given: coordinates for a coordinate field, else the place's text.
export function placeValue(field, place) {
  const text = field.coords ? coordsText(place.lat, place.lon) : placeText(place);
  return cutChars(text, field.max ?? 100);
}

const numberLocale = (lang) => (lang === "pt" ? "pt-BR" : "en");

// How far off a located position may be: tens of metres below a kilometre, else kilometres
// (one decimal below ten).
export function accuracyText(metres, lang = "en") {
  if (!Number.isFinite(metres) || metres < 0) return "";
  if (metres < 1000) return `±${Math.max(10, Math.round(metres / 10) * 10)} m`;
  const km = metres / 1000;
  const digits = km < 10 ? 1 : 0;
  const text = new Intl.NumberFormat(numberLocale(lang), { minimumFractionDigits: digits, maximumFractionDigits: digits }).format(km);
  return `±${text} km`;
}

// The account a connect field is signed in with, or "".
export function connectedAccount(field, app) {
  const value = app?.values?.[field.key];
  return typeof value === "string" && value.trim() !== "" ? cleanText(value, 80) : "";
}

// ---- Schedule, carousel and pin ----

export const hourText = (hour) => `${String(hour).padStart(2, "0")}:00`;

// The text of an idle delay: a whole hour, whole minutes from one up, else seconds.
export function idleLabel(seconds) {
  if (seconds === 3600) return { key: "m_appsIdleHour" };
  if (seconds >= 60 && seconds % 60 === 0) return { key: "m_appsIdleMin", vars: { n: seconds / 60 } };
  return { key: "m_appsDwellSec", vars: { n: seconds } };
}

export function pinWhenText(pin) {
  if (pin?.when === "after") return { key: "m_appPinnedWhen_after", vars: { n: pin.afterMin } };
  if (pin?.when === "window") return { key: "m_appPinnedWhen_window", vars: { from: hourText(pin.from), to: hourText(pin.to) } };
  return { key: pin?.when === "idle" ? "m_appPinnedWhen_idle" : "m_appPinnedWhen_always" };
}

// The pin command of a draft.
export function pinCommand(id, draft) {
  const cmd = { cmd: "appsPin", id, when: draft.when };
  if (draft.when === "after") cmd.afterMin = draft.afterMin;
  if (draft.when === "window") Object.assign(cmd, { from: draft.from, to: draft.to });
  return cmd;
}

// A new from hour never equals the to hour: the to hour moves one later, 23 wrapping to 0.
export function withFromHour(draft, from) {
  const to = draft.to === from ? (from + 1) % 24 : draft.to;
  return { ...draft, from, to };
}

// The carousel's members in the order shown. apps: the member apps in list order.
export function carouselOrder(order, apps, { sessions, pet, rotation }) {
  const ids = apps.map((app) => app.id);
  const keep = (member) => {
    if (member === "sessions") return rotation && sessions;
    if (member === "pet") return rotation && pet;
    return ids.includes(member);
  };
  const walk = order.length > 0 ? order : ["sessions", ...ids, "pet"];
  const shown = [];
  for (const member of walk) if (keep(member) && !shown.includes(member)) shown.push(member);
  for (const id of ids) if (!shown.includes(id)) shown.push(id);
  return shown;
}

// The alert history rows shown: the first ten unless all were asked for.
export const historyShown = (records, all) => (all ? records : records.slice(0, HISTORY_SHOWN));

// The outcome words of one alert record.
export function outcomeText(record) {
  const base = record.outcome === "dropped" && record.why ? { key: `m_alertWhy_${record.why}` } : { key: `m_alertOut_${record.outcome}` };
  return { ...base, count: record.count > 1 ? record.count : null };
}
