// The last screen. (Being written.)
import { wizardPage } from "./nav.js";

export function doneScreen(state, t) {
  return wizardPage(t("laterTitle"), []);
}
