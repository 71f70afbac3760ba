// Voice messages in the phone section's advanced block: the local transcription's setup, switch
// and removal, and the card that shows them.
import { makeElement } from "../core/dom.js";
import { plainButton, problemBox, problemLabels } from "../core/widgets.js";
import { voiceErrorKind, voiceState } from "../readers/voice.js";
import { isCancelled } from "../readers/other.js";
import { phoneSettings } from "../readers/account.js";
import { actionButton, actionSwitch, busyLine, confirmDialog } from "./controls.js";
import { isFrozen, managerHook, mapi, mgr, mset, mt, runAction, showToast } from "./core.js";
import { LIMITS } from "./queue.js";
import { OFFER_KEY, VOICE_ERROR_TEXTS, modelMb, setupStage, stageWords, voiceCardPlan } from "./voice-model.js";
import { VOICE_SETUP, loadVoice, plugin, refreshPermissions, setupRecord, setVoice, store, voiceSetting } from "./phone-state.js";
import { registerStepReader } from "./view.js";

export const openVoiceSetup = () => mset({ confirm: { kind: "voiceSetup", offer: false } });

// The setup dialog; the phone section shows it for confirm kind "voiceSetup".
export function voiceSetupDialog(m, t) {
  const offer = m.confirm?.offer === true;
  const later = () => {
    // Declined for this version only, and only when the version is known.
    const version = mgr().shell?.version;
    if (offer && typeof version === "string" && version !== "") store(OFFER_KEY, version);
    mset({ confirm: null });
  };
  return confirmDialog(t("m_voiceSetupTitle"), t("m_voiceSetupBody"), t("m_voiceSetupYes"), () => setupVoice(), null, t("m_voiceSetupLater"), later);
}

export async function setupVoice() {
  if (isFrozen() || setupRecord()) return;
  if (mgr().confirm?.kind === "voiceSetup") mset({ confirm: null });
  setVoice({ error: null, cancelling: false });
  let result = null;
  await runAction(
    VOICE_SETUP,
    (job) => plugin({ cmd: "voice", action: "setup" }, job),
    (answer) => {
      result = answer ?? { ok: false, message: "", json: null };
    },
    { key: "ctx_voiceSetup" },
    undefined,
    { object: "voice", label: "m_voicePreparing", timeoutMs: LIMITS.voiceSetup, okText: null, inlineFailure: true },
  );
  // No answer: the queue already told about a time-out, or the setup never started.
  if (result === null) {
    if (mgr().phone.voice?.cancelling) setVoice({ cancelling: false });
    return;
  }
  if (mgr().phone.voice?.cancelling || isCancelled(result.json)) {
    setVoice({ cancelling: false, error: null });
    showToast({ key: VOICE_SETUP, ok: true, text: mt("m_voiceCancelled") });
    loadVoice();
    return;
  }
  const st = voiceState(result.json);
  if (st) setVoice({ st });
  if (result.ok === true) {
    const now = st ?? mgr().phone.voice?.st;
    showToast({ key: VOICE_SETUP, ok: true, text: mt(now && now.on === false ? "m_voiceInstalledOff" : "m_voiceReadyToast") });
  } else {
    setVoice({ error: { kind: voiceErrorKind(result.json, result.message), details: String(result.message ?? "") } });
  }
}

export function cancelVoiceSetup() {
  const record = setupRecord();
  if (!record || mgr().phone.voice?.cancelling) return;
  setVoice({ cancelling: true });
  Promise.resolve()
    .then(() => mapi().cancelJob(record.job))
    .catch(() => {});
}

export function switchVoice(on, switchId = "voice-on") {
  return runAction(
    "voiceOn",
    (job) => plugin({ cmd: "voice", action: on ? "on" : "off" }, job),
    async (answer) => {
      const st = voiceState(answer?.json);
      if (st) setVoice({ st });
      await refreshPermissions();
    },
    { key: on ? "ctx_voiceOn" : "ctx_voiceOff" },
    { id: switchId, on },
    { object: "voice", label: "m_saving", timeoutMs: LIMITS.voice },
  );
}

export function removeVoice() {
  const fromPath = mgr().phone.voice?.st?.engineSource === "path";
  return runAction(
    "voiceRemove",
    (job) => plugin({ cmd: "voice", action: "remove" }, job),
    (answer) => {
      const st = voiceState(answer?.json);
      if (st) setVoice({ st });
    },
    { key: "ctx_voiceRemove" },
    undefined,
    { object: "voice", label: "m_removing", timeoutMs: LIMITS.voice, okText: mt(fromPath ? "m_voiceRemovedPath" : "m_voiceRemoved") },
  );
}

// The rail's reading of a setup line: the stage's short name under the action's label, never the
// raw output, and its figure apart so that the rail puts it first.
function voiceStep(line) {
  const st = mgr().phone.voice?.st;
  const stage = setupStage(line, st);
  return { pct: stage.pct, text: mt(stageWords(stage, modelMb(st)).label) };
}

function setupRunning(t, record, voice) {
  const stage = setupStage(record.step, voice?.st);
  const words = stageWords(stage, modelMb(voice?.st));
  const pct = stage.pct ?? 0;
  const cancelling = voice?.cancelling === true;
  return makeElement(
    "div",
    // Marked busy with its action, so the rail does not say the install again beside it.
    { class: "voice-setup", "data-stage": stage.stage, "aria-busy": "true", "data-action": VOICE_SETUP },
    makeElement("p", { class: "voice-stage", role: "status" }, makeElement("span", { class: "spinner", "aria-hidden": "true" }), t(words.key, words.vars)),
    makeElement(
      "div",
      {
        class: "voice-bar",
        role: "progressbar",
        "aria-valuemin": "0",
        "aria-valuemax": "100",
        "aria-valuenow": String(pct),
        "aria-label": t(words.label),
      },
      makeElement("span", { class: "voice-bar-fill", style: `width: ${pct}%` }),
    ),
    makeElement("small", { class: "help" }, t("m_voiceStage", { n: words.n })),
    makeElement(
      "div",
      { class: "row-actions" },
      plainButton(cancelling ? t("m_voiceCancelling") : t("m_cancel"), () => cancelVoiceSetup(), "secondary", {
        id: "voice-cancel",
        disabled: cancelling,
      }),
    ),
  );
}

function voiceErrorBox(t, error) {
  const key = VOICE_ERROR_TEXTS[error.kind] ?? VOICE_ERROR_TEXTS.other;
  const next =
    error.kind === "update"
      ? {
          label: t("m_runtimeUpdateNow"),
          onClick: async () => {
            setVoice({ error: null });
            await managerHook("updateRuntime")?.();
          },
        }
      : undefined;
  return makeElement(
    "div",
    { class: "voice-error", "data-kind": error.kind },
    problemBox(t(key), error.details || undefined, problemLabels(t), () => openVoiceSetup(), next),
  );
}

function voiceBody(m, t, repliesOn) {
  const voice = m.phone.voice;
  const record = setupRecord();
  if (record) return [setupRunning(t, record, voice)];
  if (!voice?.st) {
    if (voice?.failed !== null && voice?.failed !== undefined && !voice.loading) {
      return [problemBox(t("m_voiceStatusFailed"), voice.failed || undefined, problemLabels(t), () => loadVoice())];
    }
    return [busyLine(t("m_voiceChecking"))];
  }
  const plan = voiceCardPlan(voice, repliesOn);
  const mb = modelMb(voice.st);
  const out = [];
  if (plan.installing) {
    out.push(
      makeElement(
        "p",
        { class: "voice-line", role: "status" },
        makeElement("span", { class: "spinner", "aria-hidden": "true" }),
        t(plan.ready ? "m_voiceInstallingReady" : "m_voiceInstalling"),
      ),
    );
  }
  if (plan.ready) {
    out.push(makeElement("p", { class: "voice-line status-ok" }, t(voice.st.on ? "m_voiceReady" : "m_voiceReadyOff")));
    out.push(actionSwitch("voice-on", t("m_voiceOn"), voice.st.on, (on) => switchVoice(on), t("m_voiceOnHelp", { model: voice.st.modelName, mb })));
  }
  if (plan.unsupported) {
    out.push(
      makeElement(
        "div",
        { class: "note voice-unsupported" },
        makeElement("strong", {}, t("m_voiceUnsupportedTitle")),
        makeElement("p", {}, t("m_voiceUnsupported")),
      ),
    );
  } else if (plan.error) {
    out.push(voiceErrorBox(t, plan.error));
  }
  if (plan.modelBad) out.push(makeElement("p", { class: "voice-line status-warn" }, t("m_voiceModelBad")));
  if (plan.needs) out.push(makeElement("p", { class: "voice-line" }, t(plan.needs, { mb })));
  const buttons = [];
  if (plan.setupButton) {
    buttons.push(actionButton(VOICE_SETUP, t(plan.setupButton), () => openVoiceSetup(), "primary", { id: "voice-setup" }));
  }
  if (plan.remove) buttons.push(actionButton("voiceRemove", t("m_voiceRemove"), () => removeVoice(), "quiet", { id: "voice-remove" }));
  if (buttons.length > 0) out.push(makeElement("div", { class: "row-actions" }, buttons));
  if (plan.needsReplies) out.push(makeElement("p", { class: "help voice-replies" }, t("m_voiceNeedsReplies")));
  return out;
}

// The voice card, shown while the cloud status carries the voice setting.
export function voiceCard(m, t) {
  if (voiceSetting(m) === null) return null;
  const repliesOn = phoneSettings(m.phone.plus).replies;
  return makeElement(
    "section",
    { class: "card voice-card", id: "voice-card", "aria-labelledby": "voice-title" },
    makeElement("h3", { id: "voice-title" }, t("m_voiceTitle")),
    makeElement("p", { class: "help" }, t("m_voiceLead")),
    voiceBody(m, t, repliesOn),
  );
}

registerStepReader(VOICE_SETUP, voiceStep);
