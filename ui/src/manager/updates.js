// The updates section: the desktop program, the plugin program on the computer and each gadget's
// firmware. Registers its page, its banner above every section and the start-time hooks.
import { registerSection, setManagerHook } from "./core.js";
import { autoUpdateRuntime, loadUpdates, updateRuntime } from "./updates-actions.js";
import { appUpdateBanner, rollbackDialog, updatesView } from "./updates-view.js";
import { registerFrameSlot } from "./view.js";

export {
  afterRuntimeUpdate,
  autoUpdateRuntime,
  checkUpdates,
  installAppUpdate,
  loadUpdates,
  openFirmware,
  pluginVersion,
  runtimeTooOld,
  runtimeUpdateOffered,
  sendFirmware,
  updateRuntime,
} from "./updates-actions.js";
export { appUpdateBanner, runtimeUpdateButton } from "./updates-view.js";

// Every update action shows busy on this page (its line, button or switch): the rail need not
// say it again here.
const showsBusy = (action) => action.object === "updates" || String(action.id).startsWith("fw:");

registerSection("updates", { view: updatesView, confirm: rollbackDialog, showsBusy });
registerFrameSlot("appUpdate", appUpdateBanner);
setManagerHook("loadUpdates", loadUpdates);
setManagerHook("autoUpdateRuntime", autoUpdateRuntime);
setManagerHook("updateRuntime", updateRuntime);
