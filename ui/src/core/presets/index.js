// Every frozen screen by name: the wizard's and the manager's. A preset is a function of
// {now, t} giving the fields laid over a fresh state; a few also start what their screen runs.
import { startLockTicker } from "../../wizard/pair.js";
import { MANAGER_PRESETS } from "./manager.js";
import { WIZARD_PRESETS } from "./wizard.js";

export const PRESETS = Object.freeze({ ...WIZARD_PRESETS, ...MANAGER_PRESETS });

// What a preset starts once its fields are in place: the lockout keeps counting down.
export const PRESET_STARTS = Object.freeze({ "pair-locked": () => startLockTicker() });
