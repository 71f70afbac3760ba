// The extras screen. (Being written.)
import { wizardPage } from "./nav.js";

export function extrasScreen(state, t) {
  return wizardPage(t("extrasTitle"), []);
}
