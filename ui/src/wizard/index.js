// The wizard's hub: its screens by id, and what entering and leaving them starts and stops.
import { makeElement } from "../core/dom.js";
import { welcomeScreen } from "./welcome.js";
import { checkTools, toolsScreen } from "./tools.js";
import { installScreen, runInstall } from "./install.js";
import { findScreen } from "./find.js";
import { pairScreen } from "./pair.js";
import { extrasScreen } from "./extras.js";
import { doneScreen } from "./done.js";
import { prepare, startWatch, stopWatch } from "./watch.js";
import { setNavHooks } from "./nav.js";
import { rail } from "./rail.js";

export { configureWizard, goTo } from "./nav.js";
export { enterWizard, finishWizard } from "./finish.js";
export { catUrl } from "./rail.js";

export const WIZARD_SCREENS = {
  welcome: welcomeScreen,
  claude: toolsScreen,
  install: installScreen,
  find: findScreen,
  pair: pairScreen,
  extras: extrasScreen,
  done: doneScreen,
};

setNavHooks({
  beforeGo: (screen) => {
    if (screen !== "find") stopWatch();
  },
  autoStart: (state) => {
    if (state.screen === "claude" && state.claude.status === "idle") checkTools();
    else if (state.screen === "install" && state.install.status === "idle") runInstall();
    else if (state.screen === "find") {
      if (state.prep.status === "idle") prepare();
      else if (state.prep.status === "ready") startWatch();
    }
  },
});

export function wizardView(state, t) {
  const screen = WIZARD_SCREENS[state.screen] ?? WIZARD_SCREENS.welcome;
  return makeElement("div", { class: `shell screen-${state.screen}` }, rail(state, t), screen(state, t));
}
