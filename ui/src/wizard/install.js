// The install run and its screen. (Being written.)
import { wizardPage } from "./nav.js";

export async function installSteps() {
  return { kind: "ok", results: {} };
}

export function runInstall() {}

export function installScreen(state, t) {
  return wizardPage(t("installTitle"), []);
}
