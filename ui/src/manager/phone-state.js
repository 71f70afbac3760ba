// The phone section's shared state: its load and polls, the voice status read with it, and the
// small helpers its modules all use. It imports none of them, so that the section, its advanced
// block, confirmations, voice and terminal cards can each import it without a circle.
import { errorText } from "../core/widgets.js";
import { newPhones, pendingPhones, phoneList } from "../readers/account.js";
import { voiceReady, voiceState } from "../readers/voice.js";
import { actionQueue, isFrozen, loadStatus, mapi, mgr, mset, onManagerStop, runAction, sectionParts, setLoadError } from "./core.js";
import { isTermsRefusal, pendingVanished, readPhoneLoad, readSeenIds, rememberSeen } from "./phone-model.js";
import { OFFER_KEY, freshVoice, offerDeclined } from "./voice-model.js";

export const PHONE_SLOT = "phone";
export const VOICE_SETUP = "voiceSetup";
const INSTALLING_MS = 15_000;

// Phones that left the pending list while this window showed them: let in with the code shown
// here, so their new-phone banner need not ask whether it was the user.
const letInHere = new Set();

// ---- Helpers ----

export const failed = (error) => ({ ok: false, message: errorText(error), json: null });
// A call that threw is a failed answer.
export const plugin = (cmd, job = null) =>
  Promise.resolve()
    .then(() => mapi().plugin(cmd, job))
    .catch(failed);
// Always an answer: a command that never answered is told apart from one that answered with a failure.
export const pluginAnswer = (cmd, job = null) =>
  Promise.resolve()
    .then(() => mapi().plugin(cmd, job))
    .then((answer) => answer ?? { ok: false, message: "", json: null, unanswered: true })
    .catch((error) => ({ ...failed(error), unanswered: true }));
const quietly = (work) =>
  Promise.resolve()
    .then(work)
    .catch(() => null);

// What the voice offer and the terminal card remember; storage that refuses only means asking again.
export function stored(key) {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}
export function store(key, value) {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // Asked again next time; harmless.
  }
}

export const setPhone = (patch) => mset({ phone: { ...mgr().phone, ...patch } });
export function setLegal(legal) {
  if ((mgr().phone.legal === true) !== legal) setPhone({ legal });
}
export const setVoice = (patch) => setPhone({ voice: { ...(mgr().phone.voice ?? freshVoice()), ...patch } });

export const onPhone = () => mgr().section === "phone";
// The voice and terminal reads stop on a frozen page.
export const onPhoneLive = () => !isFrozen() && onPhone();
export const running = (test) => mgr().actions.some((action) => test(String(action.id)));
const revokeRunning = () => running((id) => id.startsWith("revoke:"));
export const setupRecord = () => actionQueue()?.get(VOICE_SETUP) ?? mgr().actions.find((action) => action.id === VOICE_SETUP) ?? null;
export const voiceSetting = (m) => {
  const value = m.phone.plus?.settings?.voice;
  return typeof value === "boolean" ? value : null;
};

export function refreshPermissions() {
  if (isFrozen() || mgr().section !== "permissions") return undefined;
  return sectionParts("permissions").enter?.();
}

// ---- Loading ----

let loadNumber = 0;

export async function loadPhone() {
  if (isFrozen()) return;
  const number = ++loadNumber;
  const api = mapi();
  const [st, plus, list, live, typing] = await Promise.all([
    pluginAnswer({ cmd: "phoneStatus" }),
    pluginAnswer({ cmd: "plusStatus" }),
    pluginAnswer({ cmd: "phoneList" }),
    quietly(() => api.plusLive()),
    quietly(() => api.appTyping()),
  ]);
  if (number !== loadNumber) return;
  const read = readPhoneLoad({ st, plus, list, live, typing }, mgr().phone);
  if (read.failed) {
    setLegal(read.legal);
    if (read.terms) setLoadError(PHONE_SLOT, null, null);
    // The last good state stays; the error shows only while nothing was loaded.
    if (mgr().phone.st === null) {
      setLoadError(PHONE_SLOT, "ctx_loadPhone", String(st.message ?? ""), () => {
        setLoadError(PHONE_SLOT, null, null);
        loadPhone();
      });
    }
    return;
  }
  if (mgr().loadErr[PHONE_SLOT]) setLoadError(PHONE_SLOT, null, null);
  mset({ phone: read.phone });
  loadVoiceWhenDue();
  loadStatus();
  refreshPermissions();
}

// ---- Polls ----

// A revoke that finished makes every phone list asked before it stale.
let revokeGeneration = 0;

// A poll's answer also tells whether the account's terms wait to be accepted.
function answeredOk(answer) {
  if (isTermsRefusal(answer)) {
    setLegal(true);
    return false;
  }
  if (answer.ok !== true) return false;
  setLegal(false);
  return true;
}

export async function pollPhoneList() {
  const m = mgr();
  if (isFrozen() || m.ready !== "ready" || m.status?.phone?.on !== true || revokeRunning()) return;
  const generation = revokeGeneration;
  const answer = await pluginAnswer({ cmd: "phoneList" });
  if (!answeredOk(answer)) return;
  if (generation !== revokeGeneration || revokeRunning()) return;
  const list = phoneList(answer.json);
  const fresh = newPhones(list, readSeenIds(), Date.now()).map((phone) => (letInHere.has(phone.id) ? { ...phone, letIn: true } : phone));
  mset({ newPhones: fresh, phone: { ...mgr().phone, list } });
}

// force: after a revoke, while it is still listed, past every guard.
export async function pollPendingPhones(force = false) {
  if (isFrozen()) return;
  if (!force && (mgr().ready !== "ready" || running((id) => id === "deny" || id.startsWith("revoke:")))) return;
  const answer = await pluginAnswer({ cmd: "phonePending" });
  if (!answeredOk(answer)) return;
  const before = mgr().pending;
  const pending = pendingPhones(answer.json, Date.now());
  mset({ pending });
  // A phone let in leaves the pending list and shows up among the phones.
  if (pendingVanished(before, pending)) {
    const still = new Set(pending.map((p) => p.id));
    for (const p of before) if (!still.has(p.id)) letInHere.add(p.id);
    await pollPhoneList();
  }
}

// A phone revoked leaves the lists at once, and no list asked before the revoke brings it back.
export function dropRevokedPhone(p) {
  revokeGeneration += 1;
  rememberSeen([p.id]);
  const list = mgr().phone.list;
  mset({
    newPhones: mgr().newPhones.filter((phone) => phone.id !== p.id),
    phone: { ...mgr().phone, list: Array.isArray(list) ? list.filter((phone) => phone.id !== p.id) : list },
  });
}

export async function turnPhoneOn(switchId = "phone-on") {
  const done = await runAction(
    "phone",
    (job) => pluginAnswer({ cmd: "phone", action: "on" }, job),
    () => loadPhone(),
    { key: "ctx_phoneOn" },
    { id: switchId, on: true },
    { object: "phone", label: "m_turningOn" },
  );
  if (done) voiceOffer();
  return done;
}

// ---- Voice status ----

let voiceLoadNumber = 0;
let voiceLoading = null;
let installingTimer = null;

function stopVoiceTimer() {
  globalThis.clearTimeout(installingTimer);
  installingTimer = null;
}

// Entering the phone section reads the voice status afresh; a load still out is dropped.
export function resetVoice() {
  voiceLoadNumber += 1;
  voiceLoading = null;
  stopVoiceTimer();
  if (mgr().phone.voice !== null && mgr().phone.voice !== undefined) setPhone({ voice: null });
}

export function loadVoice() {
  if (isFrozen()) return Promise.resolve();
  const number = ++voiceLoadNumber;
  setVoice({ loading: true });
  const load = plugin({ cmd: "voice", action: "status" }).then((answer) => {
    if (number !== voiceLoadNumber) return;
    const st = voiceState(answer?.json);
    const before = mgr().phone.voice ?? freshVoice();
    setVoice({ st: st ?? before.st, failed: st ? null : String(answer?.message ?? ""), loading: false });
    if (st?.installing) {
      globalThis.clearTimeout(installingTimer);
      installingTimer = globalThis.setTimeout(() => {
        installingTimer = null;
        if (onPhoneLive() && mgr().advancedOpen && !setupRecord()) loadVoice();
      }, INSTALLING_MS);
    }
  });
  const settled = load.finally(() => {
    if (voiceLoading === settled) voiceLoading = null;
  });
  voiceLoading = settled;
  return settled;
}

// The status is read once per visit, and only while the block that shows it is open.
export function loadVoiceWhenDue() {
  const m = mgr();
  if (!onPhoneLive() || !m.advancedOpen || voiceSetting(m) === null || m.phone.voice) return Promise.resolve();
  return loadVoice();
}

// After the phone connection came on: offers the setup once per program version.
export async function voiceOffer() {
  if (isFrozen() || voiceSetting(mgr()) === null || setupRecord()) return;
  if (offerDeclined(stored(OFFER_KEY), mgr().shell?.version)) return;
  await (voiceLoading ?? loadVoice());
  const m = mgr();
  const st = m.phone.voice?.st;
  if (!st || voiceReady(st) || st.supported !== true || m.confirm) return;
  mset({ confirm: { kind: "voiceSetup", offer: true } });
}

onManagerStop(stopVoiceTimer);
