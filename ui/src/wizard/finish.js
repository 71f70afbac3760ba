// Finishing the setup into the manager, and coming back into the wizard from the manager.
import { freshWizardFields, getState, setState } from "../core/state.js";
import { freshManagerState, initManager, startManager, stopManager } from "../manager/index.js";
import { chooseGadget } from "./find.js";
import { call, goTo } from "./nav.js";
import { stopWatch } from "./watch.js";

const WIZARD_SIZE = [720, 520];
const MANAGER_SIZE = [900, 640];

const quietly = (work) => {
  Promise.resolve()
    .then(work)
    .catch(() => {});
};

let finishing = false;

export async function finishWizard() {
  if (finishing) return;
  finishing = true;
  try {
    stopWatch();
    try {
      await call("setupState", true);
    } catch {
      // The marker is only a convenience for the next start; the user is not kept here for it.
    }
    const state = getState();
    const section = state.paired || state.alreadyDone ? "toviks" : "now";
    setState({ mode: "manager", mgr: freshManagerState({ showFps: state.mgr?.showFps === true, section }) });
    initManager();
    quietly(() => call("resize", ...MANAGER_SIZE));
    // Its start sequence tells the native side the language.
    startManager();
  } finally {
    finishing = false;
  }
}

// screen "welcome" runs the setup again, "find" adds a gadget, "find" with a gadget row pairs
// that gadget again.
export function enterWizard(screen = "welcome", gadget) {
  stopManager();
  const old = getState();
  const fresh = { ...freshWizardFields(), mode: "wizard" };
  if (screen === "find") {
    // What this page already learnt about Claude Code, the install and (once it succeeded) the
    // readiness for pairing is still true; a readiness that failed or never ended is asked again.
    fresh.claude = old.claude;
    fresh.install = old.install;
    if (old.prep?.status === "ready") fresh.prep = old.prep;
  }
  setState(fresh, false);
  quietly(() => call("resize", ...WIZARD_SIZE));
  if (screen === "find" && gadget) chooseGadget(gadget);
  else goTo(screen);
}
