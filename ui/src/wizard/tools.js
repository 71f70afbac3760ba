// The AI tools screen and the check behind it. (Being written.)
import { wizardPage } from "./nav.js";

export function checkTools() {}

export function toolsScreen(state, t) {
  return wizardPage(t("toolsTitle"), []);
}
