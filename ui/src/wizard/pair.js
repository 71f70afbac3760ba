// The pair screen. (Being written.)
import { wizardPage } from "./nav.js";

export function pairScreen(state, t) {
  return wizardPage(t("pairTitle"), []);
}
