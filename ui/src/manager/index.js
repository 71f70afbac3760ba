// The manager: its state, start and stop, sections and view, as the boot and the wizard use them.
export { freshManagerState } from "./state.js";
export { initManager, setManagerContext, startManager, stopManager, showSection } from "./core.js";
export { managerView, sectionPage } from "./view.js";
import "./tools.js";
import "./updates.js";
import "./apps.js";
import "./catalogue.js";
import "./app-settings.js";
import "./app-pin.js";
import "./now.js";
import "./desk.js";
import "./gadgets.js";
import "./phone.js";
import "./confirm.js";
import "./permissions.js";
import "./shortcuts.js";
import "./app-section.js";
import "./hooks.js";
