// The find screen. (Being written.)
import { wizardPage } from "./nav.js";

export function findScreen(state, t) {
  return wizardPage(t("findTitle"), []);
}
