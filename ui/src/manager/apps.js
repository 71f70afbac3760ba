// The apps section ("Desk apps"): registers its page, dialogs, the rail's set-up dot, and the
// start-time and deep-link steps.
//
// Parts the rest of the apps area may register on the section (registerSection("apps", {...})):
// catalogPage(m, t), openCatalogue({search, askedId}), installThenEnable(app, job),
// updateDialog(m, t), dialog(m, t), settingsForm(app, prefix, m, t), setAccess(app, kind, on,
// switchId), allowAccess(app, kind), alertsBlock(app, m, t), pinPanel(app, m, t), openPin(app),
// unpin(app), pinText(pin), whenCard(m, t), carouselFold(m, t), quietCard(m, t),
// limitsTopSwitch(m, t), appMedia(app), appName(app), appDescription(app).
import { appsStart, handleLink, loadApps, loadSdk, needsSetup, onDeepLink } from "./apps-actions.js";
import { appsDialog, appsView } from "./apps-view.js";
import { mgr, mset, registerSection, setManagerHook } from "./core.js";

export {
  addProgram,
  appsModel,
  appsStart,
  enableApp,
  findApp,
  handleLink,
  loadApps,
  loadSdk,
  maskTokens,
  needsSetup,
  onDeepLink,
  sdkAction,
  setAppOn,
  setAppScreen,
  storeFold,
  undoToast,
} from "./apps-actions.js";

function enter() {
  loadApps();
  loadSdk();
}

// The token lives only while the section shows.
function leave() {
  const more = mgr().more;
  if (more.token) mset({ more: { ...more, token: null, tokenCopied: false } });
}

registerSection("apps", {
  view: appsView,
  confirm: appsDialog,
  enter,
  leave,
  // Entering the section loads it already.
  afterRuntimeUpdate: () => (mgr().section === "apps" ? undefined : loadApps()),
  needsSetup,
  load: loadApps,
  handleLink,
});
setManagerHook("appsStart", appsStart);
setManagerHook("onDeepLink", onDeepLink);
