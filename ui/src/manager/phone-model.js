// The phone section's readings: what its loads and polls make of the plugin's answers, the seen
// list of new phones, the account-link states, and the small texts of its rows and cards.
import { failureCause } from "../i18n/failures.js";
import { accountLinkState, phoneList } from "../readers/account.js";
import { SITE_ORIGIN } from "../readers/site.js";

/* global __TOVIK_PHONE_QR__ */
// The QR picture the web build draws of the same address; none in an unbundled page.
export const PHONE_QR_URL = typeof __TOVIK_PHONE_QR__ === "string" ? __TOVIK_PHONE_QR__ : null;
export const PHONE_APP_ADDRESS = `${SITE_ORIGIN}/app`;

export const SEEN_KEY = "tovik.phonesSeen";
const SEEN_LIMIT = 50;

const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

// ---- Seen phones ----

export function readSeenIds(storage = globalThis.localStorage) {
  try {
    const list = JSON.parse(storage?.getItem(SEEN_KEY) ?? "null");
    return Array.isArray(list) ? list.filter((id) => typeof id === "string") : [];
  } catch {
    return [];
  }
}

// The stored ids with the new ones added last; the newest 50 stay.
export function mergeSeenIds(stored, ids) {
  const fresh = ids.filter((id) => typeof id === "string");
  const kept = stored.filter((id) => !fresh.includes(id));
  return [...kept, ...new Set(fresh)].slice(-SEEN_LIMIT);
}

export function rememberSeen(ids, storage = globalThis.localStorage) {
  try {
    storage?.setItem(SEEN_KEY, JSON.stringify(mergeSeenIds(readSeenIds(storage), ids)));
  } catch {
    // The banner comes back on the next start; harmless.
  }
}

// ---- Answers ----

// The account's service asks for the updated terms first.
export function isTermsRefusal(answer) {
  if (!isObject(answer)) return false;
  if (isObject(answer.json) && answer.json.error === "legal_acceptance_required") return true;
  return answer.ok !== true && failureCause(answer.message) === "legalAccept";
}

const hasJson = (answer) => isObject(answer) && answer.json !== null && answer.json !== undefined;

// The three plugin answers of a load against the phone state before it. Answers {legal, failed,
// phone}: failed means the status could not be read (the caller keeps what it had and shows
// the load error only when nothing was loaded yet); phone is the new phone state otherwise.
export function readPhoneLoad({ st, plus, list, live, typing }, before) {
  const legal = [st, plus, list].some(isTermsRefusal);
  if (isTermsRefusal(st) || !hasJson(st)) return { legal, failed: true, terms: isTermsRefusal(st), phone: null };
  const phone = {
    ...before,
    legal,
    st: st.json,
    plus: isTermsRefusal(plus) ? before.plus : hasJson(plus) ? plus.json : null,
    list: isTermsRefusal(list) ? before.list : phoneList(list?.json),
    live: isObject(live) ? live : null,
    typing: isObject(typing) ? typing : null,
  };
  return { legal, failed: false, terms: false, phone };
}

// Pending phones that left the list since the last poll: one of them may have been let in.
export function pendingVanished(before, after) {
  const now = new Set(after.map((p) => p.id));
  return before.some((p) => !now.has(p.id));
}

// ---- Account link ----

const LINK_ERROR_KEYS = Object.freeze({
  access_denied: "m_linkDenied",
  expired: "m_linkExpired",
  device_limit: "m_linkLimit",
  unreachable: "m_linkOffline",
  gadget: "m_linkGadget",
  locked: "m_codeLocked",
  nothing_pending: "m_codeExpired",
});

export const linkErrorKey = (error) => LINK_ERROR_KEYS[error] ?? "m_linkFailed";

// An account-link or account-confirm answer: the link state, and whether the terms refusal
// flag is to be set (true), cleared (false) or left (null).
export function readLink(answer) {
  if (isTermsRefusal(answer)) return { link: { state: "error", error: "legal_acceptance_required" }, legal: true };
  const link = accountLinkState(answer?.json);
  return { link, legal: link.state === "error" ? null : false };
}

export { codeDigits } from "../readers/typed.js";

// ---- Texts ----

// A revoke's own words: the first non-empty line of its output, two with the account flag.
export function revokeToastText(message, account) {
  const lines = String(message ?? "")
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
  const text = lines.slice(0, account ? 2 : 1).join(" ");
  return text === "" ? null : text;
}

export function shortDate(ms, lang) {
  if (!Number.isFinite(ms)) return null;
  return new Date(ms).toLocaleDateString(lang === "pt" ? "pt-BR" : "en", { day: "numeric", month: "short" });
}

// The line under a phone's name, as {key, vars} parts joined by " · ".
export function phoneRowParts(phone, lang) {
  const parts = [{ key: phone.passkey ? "m_phonePasskey" : "m_phoneViewOnly", vars: {} }];
  const added = shortDate(phone.addedAt, lang);
  if (added) parts.push({ key: "m_phoneAdded", vars: { date: added } });
  const seen = shortDate(phone.seenAt ?? phone.usedAt, lang);
  if (seen) parts.push({ key: "m_phoneSeen", vars: { date: seen } });
  return parts;
}

// The six digits as a screen reader should spell them.
export const spelledDigits = (code) => [...String(code)].join(" ");

// The connection counts as on by the phone status, else by the status event.
export function connectionOn(m) {
  if (typeof m.phone?.st?.on === "boolean") return m.phone.st.on;
  return m.status?.phone?.on === true;
}

export const isLinked = (m) => m.phone?.st?.linked === true;
