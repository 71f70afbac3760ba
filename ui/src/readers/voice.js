// Voice messages: the speech engine and model state, setup errors and progress lines.
import { DEFAULT_VOICE_MODEL_BYTES } from "./constants.js";
import { cleanOutput, failureCause } from "../i18n/failures.js";
import { boundedText, isObject } from "./text.js";

const MODEL_STATES = ["missing", "bad", "ok"];

export function voiceState(answer) {
  if (!isObject(answer) || !MODEL_STATES.includes(answer.model) || typeof answer.on !== "boolean") return null;
  const a = answer;
  return {
    engine: boundedText(a.engine, 200),
    engineSource: a.engineSource === "tovik" || a.engineSource === "path" ? a.engineSource : null,
    engineVersion: typeof a.engineVersion === "string" && /^[\w.-]{1,32}$/.test(a.engineVersion) ? a.engineVersion : null,
    supported: a.supported !== false,
    model: a.model,
    modelName: typeof a.modelName === "string" && /^[\w.-]{1,80}$/.test(a.modelName) ? a.modelName : "ggml",
    modelBytes: Number.isFinite(a.modelBytes) && a.modelBytes > 0 ? a.modelBytes : DEFAULT_VOICE_MODEL_BYTES,
    on: a.on,
    ready: a.ready === true,
    installing: a.installing === true,
    legacy: a.legacy === true,
  };
}

export function voiceReady(state) {
  return isObject(state) && typeof state.engine === "string" && state.engine !== "" && state.model === "ok";
}

export function voiceErrorKind(answer, output) {
  if (!isObject(answer)) return failureCause(cleanOutput(output)) === "needsUpdate" ? "update" : "other";
  const error = typeof answer.error === "string" ? answer.error : "";
  if (error === "agent" || error === "unsupported") return error;
  if (error === "engine_run") return "engine";
  if (error === "needs_consent" || error === "declined") return "consent";
  if (error === "busy") return "busy";
  if (["manifest_signature", "manifest_format", "engine_archive"].includes(error) || error.endsWith("_sha")) return "verify";
  if (error === "manifest_offline" || error.startsWith("engine_download") || error.startsWith("download")) return "download";
  return "other";
}

export function voiceProgress(line) {
  if (typeof line !== "string") return null;
  const text = line.trim();
  let m = /^progress (engine|model) (\d{1,3})$/.exec(text);
  if (m) return { stage: m[1], pct: Math.min(100, Number(m[2])) };
  m = /^(\d{1,3})%$/.exec(text);
  if (m) return { stage: "model", pct: Math.min(100, Number(m[1])) };
  if (/^(?:Downloading the model|Baixando o modelo) ggml/.test(text)) return { stage: "model", pct: 0 };
  return null;
}
