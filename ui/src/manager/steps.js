// How a running action's progress reads: its section's reading of its last line, or the figure.
import { lineProgress } from "../readers/time.js";

// A section may read the progress lines of its own actions, by the action's kind (the id up to
// its first ":"): read(line) gives {pct, text} in the page's language, or null.
const stepReaders = new Map();
export function registerStepReader(kind, read) {
  stepReaders.set(kind, read);
}

// What a person may read of an action's last progress line: its section's reading of it, else
// only the percentage it reports. JSON, file names and a program's own chatter (in its own
// language) stay in the failure details.
export function stepOf(action) {
  if (typeof action?.step !== "string") return null;
  const read = stepReaders.get(String(action.id).split(":")[0]);
  if (read) return read(action.step);
  const pct = lineProgress(action.step);
  return pct === null ? null : { pct, text: null };
}

// The figure first, so an ellipsis never cuts it.
export function stepText(step, t) {
  if (!step) return null;
  const pct = Number.isFinite(step.pct) ? t("m_stepPct", { pct: step.pct }) : null;
  return [pct, step.text].filter(Boolean).join(" · ") || null;
}
