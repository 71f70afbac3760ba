// Readings of the phone confirmations: what a change's answer, a poll's confirmation and a
// bridge refresh lead to, and the texts of the confirmation card.
import { unreachedPhone } from "../readers/account.js";
import { durationWords } from "../readers/time.js";

const REFUSAL_KEYS = Object.freeze({
  no_phone: "m_askNoPhone",
  not_linked: "m_askNotLinked",
  off: "m_askOff",
  busy: "m_askBusy",
  rate_limited: "m_askRateLimited",
  bridge: "m_askBridge",
  bridge_outdated: "m_refreshFailed",
  unsupported: "m_askUnsupported",
});

// The text of a refusal the user is told about (bridge_outdated only once a retry failed).
export const refusalKey = (cause) => REFUSAL_KEYS[cause] ?? "m_askNotSent";

const END_KEYS = Object.freeze({
  wrong_code: "m_askWrongCode",
  cancelled: "m_askCancelled",
  denied: "m_askDenied",
  expired: "m_askExpired",
});

export const endKey = (state) => END_KEYS[state] ?? "m_askFailed";

// A change's own confirmation: a waiting one becomes the card; one already covered by the
// confirmation window is told at once.
export function askAnswerOutcome(c) {
  if (c === null) return { ask: null, toast: null };
  if (c.state === "waiting") return { ask: c, toast: null };
  if (c.window !== true) return { ask: null, toast: null };
  if (c.state === "applied") return { ask: null, toast: { ok: true, key: "m_askAppliedWindow", vars: {} } };
  return { ask: null, toast: { ok: false, key: "m_askFailed", vars: {}, details: c.error ?? "" } };
}

// A polled confirmation c against the card shown: the new card, and what to tell when the
// shown one ended (admitted: a phone was let in, so the phone list is read at once).
export function confirmationOutcome(shown, c) {
  if (c?.state === "waiting") return { ask: c, ended: false, toast: null, admitted: false };
  if (!shown || !c || shown.id !== c.id) return { ask: null, ended: false, toast: null, admitted: false };
  if (c.state === "applied") {
    const admitted = c.what?.kind === "admit";
    const toast = admitted ? { ok: true, key: "m_pendAllowed", vars: { name: c.what.name } } : { ok: true, key: "m_askApplied", vars: {} };
    return { ask: null, ended: true, toast, admitted };
  }
  return { ask: null, ended: true, toast: { ok: false, key: endKey(c.state), vars: {}, details: c.error ?? "" }, admitted: false };
}

// What to do after a bridge refresh: run the next step, or a failure toast under the change's key.
export function refreshOutcome(result) {
  if (result.state === "done") return { next: true, toast: null };
  if (result.state === "busy") {
    return { next: false, toast: { key: "m_refreshBusy", why: result.reason ? `m_busyWhy_${result.reason}` : "m_busyWhy_other", needsUpdate: false } };
  }
  if (result.state === "failed" && result.status === "needs_update") {
    return { next: false, toast: { key: "m_restartFailed_needs_update", why: null, needsUpdate: true } };
  }
  return { next: false, toast: { key: "m_refreshFailed", why: null, needsUpdate: false } };
}

const SECURITY_KEYS = Object.freeze({ practical: "m_secPractical", balanced: "m_secBalanced", strict: "m_secStrict" });

const lastComponent = (path) => String(path).replace(/[\\/]+$/, "").split(/[\\/]/).pop() || String(path);

// Wrong tries left on a code typed on the phone.
export const pendLeft = (left, t) => (left === 1 ? t("m_pendLeftOne") : t("m_pendLeft", { n: left }));

// What the phone is asked to allow, one item a line.
export function askSummary(what, t) {
  if (what?.kind === "admit") return [t("m_askAdmit", { name: what.name })];
  const parts = (what?.on ?? []).map((name) => t(`m_askOn_${name}`));
  if (Number.isFinite(what?.timeoutS)) {
    const words = durationWords(what.timeoutS);
    parts.push(t("m_askTimeout", { time: t(words.key, { n: words.n }) }));
  }
  if (Number.isFinite(what?.taskMaxMin)) parts.push(t("m_askTaskMax", { n: what.taskMaxMin }));
  if (what?.security) parts.push(t("m_askSecurity", { level: t(SECURITY_KEYS[what.security]) }));
  for (const folder of what?.folders ?? []) parts.push(t("m_askFolder", { name: lastComponent(folder) }));
  return parts.length > 0 ? parts : [t("m_askChange")];
}

// Last seen (else added) as a short date: 03/07 in Portuguese, Jul 3 in English; "-" unknown.
export function staleDate(phone, lang) {
  const ms = phone.lastSeen ?? phone.addedAt;
  if (!Number.isFinite(ms)) return "-";
  const options = lang === "pt" ? { day: "2-digit", month: "2-digit" } : { day: "numeric", month: "short" };
  return new Date(ms).toLocaleDateString(lang === "pt" ? "pt-BR" : "en", options);
}

// The phone that may miss the request, when none was reached lately.
export function staleNote(ask, lang) {
  const phone = unreachedPhone(ask);
  return phone ? { id: phone.id, name: phone.name, date: staleDate(phone, lang) } : null;
}

// A waiting confirmation the card can show.
export const askShown = (ask) => ask?.state === "waiting" && typeof ask.code === "string" && /^\d{6}$/.test(ask.code);
