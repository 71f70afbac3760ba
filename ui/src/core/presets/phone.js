// Frozen phone screens: the account link, the connection, the phones, the advanced controls,
// voice messages, confirmations on the phone and phones waiting to be let in. The phone state is
// what the section's own load makes of the demo's answers; a situation changes only the answer
// or the few fields its step sets.
import { failureText } from "../../i18n/failures.js";
import { confirmState, newPhones, pendingPhones } from "../../readers/account.js";
import { voiceState } from "../../readers/voice.js";
import { freshManagerState, freshMore } from "../../manager/state.js";
import { readLink, readPhoneLoad } from "../../manager/phone-model.js";
import { replyTerminalToast } from "../../manager/phone-advanced-model.js";
import { freshVoice, termState } from "../../manager/voice-model.js";
import { loadPhone } from "../../manager/phone-state.js";
import { endKey } from "../../manager/confirm-model.js";
import {
  PENDING_PHONE,
  PHONE_STATUS,
  PLUS_LIVE,
  PLUS_STATUS,
  REARM,
  TERM_STATUS,
  admitWhat,
  confirmAnswer,
  demoPhones,
  demoStatus,
  newPhone,
  settingsWhat,
  staleReach,
  voiceAnswer,
} from "../demo-data.js";
import { loaded, ok } from "./manager.js";

const TYPING = Object.freeze({ on: true, supported: true });

// What loadPhone leaves behind for these answers, with the voice and terminal statuses the
// section reads beside it.
export function phoneLoaded(now, { st = PHONE_STATUS, plus = PLUS_STATUS, list = demoPhones(now), live = PLUS_LIVE, typing = TYPING, voice = "ready" } = {}) {
  const before = freshManagerState().phone;
  const { phone } = readPhoneLoad({ st: ok(st), plus: ok(structuredClone(plus)), list: ok(list), live: structuredClone(live), typing: { ...typing } }, before);
  return { ...phone, term: termState(structuredClone(TERM_STATUS)), voice: { ...freshVoice(), st: voiceState(voiceAnswer(voice)) } };
}

const plusWith = (settings, extra = {}) => ({ ...PLUS_STATUS, ...extra, settings: { ...PLUS_STATUS.settings, ...settings } });

// A manager on a section with the phone loaded; extra fields laid over it.
function phoneState(now, section, answers = {}, extra = {}) {
  return { mode: "manager", mgr: freshManagerState({ ...loaded(now, section), phone: phoneLoaded(now, answers), ...extra }) };
}

const onPhone = (answers, extra) => ({ now }) => phoneState(now, "phone", answers, extra);
const advanced = (answers, extra = {}) => onPhone(answers, { advancedOpen: true, ...extra });

// The account-link card for an answer of accountLink or accountConfirm.
const linkFrom = (json) => readLink(ok(json)).link;
const codeLink = (json, digits = "", wrong = false) => ({ ...linkFrom(json), digits, wrong });
const withLink = (phone, link) => ({ ...phone, link });
const unlinked = { st: { ...PHONE_STATUS, on: false, linked: false }, plus: null, list: [] };

// A queued action as the queue lists it while it runs.
export const running = (t, now, id, label, extra = {}) => ({ id, object: extra.object ?? id, status: "running", label: t(label), step: null, job: `${id}-demo`, startedAt: now, toggle: null, ...extra });

let toastNumber = 0;
export const toast = (fields) => ({ id: ++toastNumber, ...fields });

// The confirmation a change left waiting on the phone.
const asking = (now, what, extra) => confirmState(confirmAnswer(now, what, extra));

const pendingList = (now, patch = {}) =>
  pendingPhones([{ ...PENDING_PHONE, joinedAt: now - 60_000, seenAt: now - 5_000, expiresAt: now + 540_000, ...patch }], now);

const voiceWith = (word, patch = {}) => ({ ...freshVoice(), st: voiceState(voiceAnswer(word)), ...patch });

function loadFailure(t, key, message) {
  const { text, details, cause } = failureText(t, key, message);
  return { key: "phone", ok: false, text, details, retry: () => loadPhone(), needsUpdate: cause === "needsUpdate" };
}

export const PHONE_PRESETS = {
  // signing this computer in
  "m-phone-signin": onPhone(unlinked),
  "m-phone-code": ({ now }) =>
    phoneState(now, "phone", unlinked, { phone: withLink(phoneLoaded(now, unlinked), linkFrom({ state: "pending", userCode: "WDJB-MJHT", verificationUri: "https://tovik.app/link" })) }),
  "m-phone-gadget-code": ({ now }) =>
    phoneState(now, "phone", unlinked, { phone: withLink(phoneLoaded(now, unlinked), codeLink({ state: "code", action: "link", device: "Tovik Desk", email: "ana@example.com" }, "83")) }),
  "m-phone-gadget-wrong": ({ now }) =>
    phoneState(now, "phone", unlinked, { phone: withLink(phoneLoaded(now, unlinked), codeLink({ state: "code", action: "link", device: "Tovik Desk", email: "ana@example.com" }, "", true)) }),
  "m-phone-gadget-error": ({ now }) => phoneState(now, "phone", unlinked, { phone: withLink(phoneLoaded(now, unlinked), linkFrom({ state: "error", error: "gadget" })) }),
  "m-phone-link-error": ({ now }) => phoneState(now, "phone", unlinked, { phone: withLink(phoneLoaded(now, unlinked), linkFrom({ state: "error", error: "expired" })) }),
  "m-phone-link-legal": ({ now }) =>
    phoneState(now, "phone", unlinked, { phone: { ...withLink(phoneLoaded(now, unlinked), { state: "error", error: "legal_acceptance_required" }), legal: true } }),
  "m-phone-signout-code": ({ now }) => phoneState(now, "phone", {}, { phone: withLink(phoneLoaded(now), codeLink({ state: "code", action: "unlink", device: "Tovik Desk" })) }),
  "m-phone-signout": onPhone({}, { confirm: { kind: "signOut" } }),
  // the connection and the phones
  "m-phone": onPhone(),
  "m-phone-connect": ({ now }) => phoneState(now, "phone", { list: [] }),
  "m-phone-off": ({ now }) =>
    phoneState(now, "phone", { st: { ...PHONE_STATUS, on: false } }, { status: { ...demoStatus(now), phone: { on: false, connected: false } } }),
  "m-phone-busy": ({ now, t }) =>
    phoneState(now, "phone", { st: { ...PHONE_STATUS, on: false } }, {
      status: { ...demoStatus(now), phone: { on: false, connected: false } },
      actions: [running(t, now, "phone", "m_turningOn", { toggle: { id: "phone-on", on: true } })],
    }),
  "m-phone-error": ({ now, t }) => ({
    mode: "manager",
    mgr: freshManagerState({ ...loaded(now, "phone"), loadErr: { phone: loadFailure(t, "ctx_loadPhone", "connect ECONNREFUSED 127.0.0.1:47615") } }),
  }),
  "m-phone-legal": ({ now }) => phoneState(now, "phone", {}, { phone: { ...phoneLoaded(now), legal: true } }),
  "m-phone-revoke": ({ now }) => phoneState(now, "phone", {}, { confirm: { kind: "revoke", p: phoneLoaded(now).list[1] } }),
  "m-phone-revoking": ({ now, t }) => {
    const p = phoneLoaded(now).list[1];
    return phoneState(now, "phone", {}, { actions: [running(t, now, `revoke:${p.id}`, "m_revoking", { object: "phone" })] });
  },
  "m-phone-revoked": ({ now, t }) => {
    const [kept, gone] = demoPhones(now);
    return phoneState(now, "phone", { list: [kept] }, { toasts: [toast({ key: `revoke:${gone.id}`, ok: true, text: t("m_revoked", { name: gone.name }) })] });
  },
  "m-phone-new": ({ now }) => {
    const list = [...demoPhones(now), newPhone(now)];
    return phoneState(now, "phone", { list }, { newPhones: newPhones(phoneLoaded(now, { list }).list, [], now) });
  },
  // the advanced controls
  "m-phone-advanced": advanced(),
  "m-phone-plus-all": advanced({
    plus: plusWith({ approvals: true, replies: true, repliesPermissive: true, history: true, viewFiles: true, movePlain: true, tasks: true, tasksAuto: true, voice: true }),
  }),
  "m-phone-plus-off": advanced({
    plus: plusWith({ approvals: false, replies: false, repliesPermissive: false, history: false, viewFiles: false, movePlain: false, tasks: false, tasksAuto: false, taskFolders: [] }),
    live: { tasks: [] },
  }),
  "m-phone-replies": advanced({ plus: plusWith({ replies: false, repliesPermissive: false }) }),
  "m-phone-replies-partial": advanced({ plus: plusWith({ replies: true, repliesPermissive: false }) }),
  "m-phone-replies-all": advanced({ plus: plusWith({ replies: true, repliesPermissive: true }) }),
  "m-phone-replies-typing": advanced({ typing: { on: null, supported: true } }),
  "m-phone-tasks-off": advanced({ plus: plusWith({ tasks: false, tasksAuto: false, taskFolders: [] }), live: { tasks: [] } }),
  "m-phone-tasks-audit": ({ now }) =>
    phoneState(now, "phone", {}, {
      advancedOpen: true,
      more: { ...freshMore(), audit: "12:01 approval allowed (claude) Bash: npm test\n12:04 reply sent (codex)\n12:09 task started (claude) tovik-web" },
    }),
  "m-phone-rearm": advanced({ plus: { ...PLUS_STATUS, ...REARM } }),
  "m-phone-channel-opened": ({ now, t }) => {
    const said = replyTerminalToast({ ok: true, terminal: "Terminal" });
    return phoneState(now, "phone", {}, { advancedOpen: true, toasts: [toast({ key: "replyTerminal", ok: said.ok, text: t(said.key, said.vars) })] });
  },
  "m-phone-channel-path": ({ now, t }) => {
    const said = replyTerminalToast({ ok: false, reason: "notOnPath", found: "/Users/ana/.local/bin/claude" });
    return phoneState(now, "phone", {}, { advancedOpen: true, toasts: [toast({ key: "replyTerminal", ok: said.ok, text: t(said.key, said.vars) })] });
  },
  // voice messages
  "m-phone-voice": advanced({ voice: "none" }),
  "m-phone-voice-offer": advanced({ voice: "none" }, { confirm: { kind: "voiceSetup", offer: true } }),
  "m-phone-voice-confirm": advanced({ voice: "none" }, { confirm: { kind: "voiceSetup", offer: false } }),
  "m-phone-voice-engine": ({ now, t }) =>
    phoneState(now, "phone", { voice: "none" }, { advancedOpen: true, actions: [running(t, now, "voiceSetup", "m_voicePreparing", { object: "voice", step: "progress engine 40" })] }),
  "m-phone-voice-model": ({ now, t }) =>
    phoneState(now, "phone", { voice: "none" }, { advancedOpen: true, actions: [running(t, now, "voiceSetup", "m_voicePreparing", { object: "voice", step: "progress model 62" })] }),
  "m-phone-voice-cancelling": ({ now, t }) =>
    phoneState(now, "phone", { voice: "none" }, {
      advancedOpen: true,
      phone: { ...phoneLoaded(now, { voice: "none" }), voice: voiceWith("none", { cancelling: true }) },
      actions: [running(t, now, "voiceSetup", "m_voicePreparing", { object: "voice", step: "progress model 35" })],
    }),
  "m-phone-voice-ready": advanced({ voice: "on", plus: plusWith({ voice: true }) }),
  "m-phone-voice-error": ({ now }) =>
    phoneState(now, "phone", { voice: "none" }, {
      advancedOpen: true,
      phone: { ...phoneLoaded(now, { voice: "none" }), voice: voiceWith("none", { error: { kind: "download", details: "curl: (6) Could not resolve host: models.tovik.app" } }) },
    }),
  "m-phone-voice-installing": advanced({ voice: "installing" }),
  "m-phone-voice-unsupported": advanced({ voice: "unsupported" }),
  // confirmations on the phone
  "m-phone-plus-code": ({ now }) => phoneState(now, "phone", {}, { advancedOpen: true, ask: asking(now, settingsWhat(["approvals", "replies"], { timeoutS: 1800 })) }),
  "m-phone-files-code": ({ now }) => phoneState(now, "phone", {}, { advancedOpen: true, ask: asking(now, settingsWhat(["viewFiles"])) }),
  "m-phone-ask-stale": ({ now }) => phoneState(now, "phone", {}, { ask: asking(now, settingsWhat(["tasks"], { folders: ["/Users/ana/code/api"] }), { reach: staleReach(now) }) }),
  // phones waiting to be let in
  "m-pending": ({ now }) => phoneState(now, "now", {}, { pending: pendingList(now) }),
  "m-pending-connect": ({ now }) => phoneState(now, "phone", {}, { pending: pendingList(now) }),
  "m-pending-mismatch": ({ now }) => phoneState(now, "now", {}, { pending: pendingList(now, { left: 1 }) }),
  "m-pending-waiting": ({ now }) => phoneState(now, "now", {}, { pending: pendingList(now, { held: true }) }),
  "m-pending-confirm": ({ now }) => phoneState(now, "now", {}, { ask: asking(now, admitWhat(PENDING_PHONE.name)) }),
  "m-pending-phone": ({ now, t }) => {
    const list = [...demoPhones(now), newPhone(now)];
    return phoneState(now, "phone", { list }, {
      newPhones: newPhones(phoneLoaded(now, { list }).list, [], now),
      toasts: [toast({ key: "ask", ok: true, text: t("m_pendAllowed", { name: PENDING_PHONE.name }) })],
    });
  },
  "m-pending-failed": ({ now, t }) =>
    phoneState(now, "phone", {}, { toasts: [toast({ key: "ask", ok: false, text: t(endKey("wrong_code")), details: "wrong_code" })] }),
};
