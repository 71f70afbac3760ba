// The first screen: what setting up takes.
import { makeElement } from "../core/dom.js";
import { plainButton } from "../core/widgets.js";
import { goTo, wizardPage } from "./nav.js";

export function welcomeScreen(state, t) {
  return wizardPage(
    t("welcomeTitle"),
    [
      makeElement("p", { class: "lead" }, t("welcomeLead")),
      makeElement("h2", {}, t("welcomeNeed")),
      makeElement("ul", { class: "needs" }, makeElement("li", {}, t("welcomeNeed1")), makeElement("li", {}, t("welcomeNeed2"))),
    ],
    [plainButton(t("start"), () => goTo("claude"), "primary", { id: "start" })],
  );
}
