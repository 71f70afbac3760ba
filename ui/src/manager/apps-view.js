// The apps section's page: the user's app cards with their switches, chips, lines, actions and
// "more" menu; the folds; the advanced cards (programs' SDK access, the App screen, one's own
// program); and its dialogs. Parts that other sections of the apps area fill in (catalogue,
// settings form, pin and carousel controls, alert kinds, access answers) are looked up among the
// section's registered parts and left out while missing.
import { makeElement } from "../core/dom.js";
import { disclosure, plainButton } from "../core/widgets.js";
import { cleanText, liveWidgets } from "../screen/card.js";
import { attentionFirst, GROUP_NAMES } from "./apps-model.js";
import {
  addProgram,
  appsModel,
  appsPatch,
  closeMenu,
  copyToken,
  findApp,
  foldOpen,
  foldToggled,
  hideLogs,
  hideScreen,
  linkNo,
  linkYes,
  listenForMenuClicks,
  loadApps,
  menuKey,
  parts,
  pickProgramFolder,
  programReady,
  removeApp,
  screenClear,
  screenPreview,
  screenShowNow,
  screenStatus,
  sdkAction,
  setAppOn,
  setAppScreen,
  setProgram,
  showApp,
  showLogs,
  toggleMenu,
} from "./apps-actions.js";
import { previewMoves, schedulePreviews, startMoving, stopMoving } from "./apps-preview.js";
import { actionButton, actionSwitch, confirmDialog, loadSlot, submitButton } from "./controls.js";
import { managerContext, mset, showSection } from "./core.js";
import { runtimeUpdateButton } from "./updates.js";
import { sectionPage } from "./view.js";

const small = (label, onClick, variant, extra = {}) =>
  plainButton(label, onClick, variant, { ...extra, class: `btn btn-${variant} btn-small${extra.class ? ` ${extra.class}` : ""}` });
const chip = (text, extra = {}) => makeElement("span", { ...extra, class: `chip${extra.class ? ` ${extra.class}` : ""}` }, text);
const screenShown = (app) => app.showScreen !== false;
const reload = () => loadApps();

// The pin as the page shows it: the local choice when set (null meaning none), else the stored one.
function currentPin(m, model) {
  return Object.hasOwn(m.apps, "pin") ? m.apps.pin : model.pin;
}

// ---- Preview ----

function previewBox(app, t, previews) {
  const media = parts().appMedia?.(app) ?? null;
  if (!app.preview || app.alertsOnly) {
    return makeElement("div", { class: "app-preview-box" }, media ?? makeElement("div", { class: "app-preview-empty", "aria-hidden": "true" }));
  }
  const moves = previewMoves(app.preview, app.enabled);
  previews.push({ id: app.id, card: app.preview, json: JSON.stringify(app.preview) });
  const canvas = makeElement("canvas", {
    class: moves ? "app-preview app-preview-moves" : "app-preview",
    width: 240,
    height: 240,
    "data-key": `preview-${app.id}`,
    "data-app": app.id,
    role: "img",
    "aria-label": t("m_appPreviewAlt", { name: app.name }),
    tabindex: moves ? "0" : undefined,
    onmouseenter: moves ? (event) => startMoving(event.currentTarget, app.preview, app.enabled) : undefined,
    onfocus: moves ? (event) => startMoving(event.currentTarget, app.preview, app.enabled) : undefined,
    onmouseleave: moves ? (event) => stopMoving(event.currentTarget) : undefined,
    onblur: moves ? (event) => stopMoving(event.currentTarget) : undefined,
  });
  return makeElement("div", { class: "app-preview-box" }, canvas);
}

// ---- Chips ----

function chips(app, pinned, pin, t) {
  const out = [];
  if ((app.official || app.runsCode) && app.enabled && app.state) out.push(chip(t(`m_appState_${app.state}`), { class: `app-state app-state-${app.state}` }));
  if (pinned) out.push(chip(t("m_appPinned", { when: parts().pinText?.(pin) ?? "" }), { class: "app-pinned-chip" }));
  if (app.needsSetup) out.push(chip(t("m_appNeedsSetup"), { class: "app-setup-chip" }));
  if (app.apiProblem === "old") out.push(chip(t("m_appApiOld"), { title: t("m_appApiOldHelp") }));
  if (app.apiProblem === "new") out.push(chip(t("m_appApiNew"), { title: t("m_appApiNewHelp") }));
  if (app.alertsOnly) out.push(chip(t("m_appAlertsOnly"), { title: t("m_appAlertsOnlyHelp") }));
  if (app.alertsAsked === "later") out.push(chip(t("m_appAlertsLater")));
  if (app.sessionsAsked === "later") out.push(chip(t("m_appSessionsLater")));
  if (app.plansAsked === "later") out.push(chip(t("m_appPlansLater")));
  for (const access of app.systemAccess) if (access.asked === "later") out.push(chip(t(`m_appSysLater_${access.group}`)));
  if (app.firstParty) out.push(chip(t("m_appFirstParty")));
  else if (!app.official) out.push(chip(t("m_appCommunity")));
  if (app.updateAvailable) out.push(chip(t("m_appUpdateAvailable"), { title: t("m_appUpdateAvailableHelp") }));
  if (liveWidgets(app.preview).length > 0) out.push(chip(t("m_appLive"), { class: "chip-live", title: t("m_appLiveHelp") }));
  return out;
}

// ---- Switches ----

function accessSwitch(app, kind, id, label, checked, help) {
  const set = parts().setAccess;
  return actionSwitch(id, label, checked, (on) => set?.(app, kind, on, id), help, !set);
}

function switches(app, t) {
  const id = `app-${app.id}`;
  const out = [];
  if (app.runsCode && !app.official) {
    out.push(actionSwitch(id, t("m_appCommunitySwitch"), app.enabled, (on) => setAppOn(app, on), app.enabled ? undefined : t("m_appCommunityOffHelp")));
  } else if (app.official && app.alertsOnly) {
    out.push(actionSwitch(id, t("m_appSwitch"), app.enabled, (on) => setAppOn(app, on)));
  } else if (app.official) {
    const separate = typeof app.showScreen === "boolean";
    out.push(
      actionSwitch(
        id,
        t("m_appScreenSwitch"),
        separate ? app.showScreen : app.enabled,
        (on) => (separate ? setAppScreen(app, on) : setAppOn(app, on)),
        separate ? t("m_appScreenSwitchHelp") : undefined,
      ),
    );
  }
  if (Object.hasOwn(app, "alerts") && (app.official || app.own || app.runsCode)) {
    out.push(accessSwitch(app, "alerts", `app-alerts-${app.id}`, t("m_appAlerts"), app.alerts === true, t("m_appAlertsHelp")));
  }
  if (app.sessionsWanted) out.push(accessSwitch(app, "sessions", `app-sessions-${app.id}`, t("m_appSessions"), app.sessions === true, t("m_appSessionsHelp")));
  if (app.plansWanted) out.push(accessSwitch(app, "plans", `app-plans-${app.id}`, t("m_appPlans"), app.plans === true, t("m_appPlansHelp")));
  for (const access of app.systemAccess) {
    const group = access.group;
    out.push(accessSwitch(app, group, `app-system-${GROUP_NAMES[group]}-${app.id}`, t(`m_appSys_${group}`), access.on === true, t(`m_appSysHelp_${group}`)));
  }
  return out.length > 0 ? makeElement("div", { class: "app-switches" }, out) : null;
}

// ---- Lines ----

function animationRow(app, m, t) {
  const anim = managerContext()?.anim;
  const now = anim?.view?.(m.status);
  if (!now?.info) return null;
  const screen = m.status?.screen?.snapshot?.screen;
  const tool = cleanText(screen?.tool, 20) || cleanText(screen?.card?.tool, 20);
  if (tool === "" || (tool !== app.id && tool !== app.name)) return null;
  const info = now.info;
  let fps = Number.isFinite(info.fps) ? info.fps : 0;
  const measured = info.real?.fps;
  if (Number.isFinite(measured) && measured > 0) fps = Math.min(fps, measured);
  const rate = `${Math.round(fps * 10) / 10} fps`;
  const stopped = now.stopped === true;
  return makeElement(
    "div",
    { class: "app-anim", "data-key": `anim-${app.id}` },
    makeElement("strong", {}, t("m_animTitle")),
    makeElement("span", { class: "app-anim-line" }, [t(`m_animKind_${info.kind}`), rate, t(info.loop === false ? "m_animOnce" : "m_animLoop")].join(" · ")),
    makeElement(
      "button",
      { type: "button", class: "btn btn-secondary btn-small", id: `app-anim-stop-${app.id}`, "aria-pressed": stopped ? "true" : "false", title: t("m_animStopHelp"), onclick: () => anim.stop?.(!stopped) },
      t(stopped ? "m_animResume" : "m_animStop"),
    ),
  );
}

function lines(app, m, t) {
  const out = [];
  if (app.error) out.push(makeElement("p", { class: "app-error" }, app.error));
  if (app.enabled && app.state === "missing") out.push(makeElement("p", { class: "app-missing" }, t("m_appMissing")));
  if (app.updateWaits) {
    const names = app.updateWaits.firmwareNeeded.map((gadget) => gadget.name).join(", ");
    const key = app.updateWaits.firmwareNeeded.length > 1 ? "m_appUpdateWaitsMany" : "m_appUpdateWaits";
    out.push(makeElement("p", { class: "app-update-waits" }, t(key, { version: app.updateWaits.version, names })));
  }
  if ((app.enabled && app.state === "missing") || app.apiProblem === "new") out.push(runtimeUpdateButton(`app-update-${app.id}`, reload, "secondary"));
  if (app.enabled) out.push(animationRow(app, m, t));
  return out;
}

// ---- Actions and the "more" menu ----

function actions(app, m, t, pinned, pinSupported) {
  const p = parts();
  const out = [];
  if (app.updateAvailable) out.push(small(t("m_appUpdate"), () => appsPatch({ update: app.id, changed: null, menu: null }), "primary", { id: `app-upd-${app.id}` }));
  if (p.allowAccess) {
    const later = [];
    if (app.sessionsAsked === "later") later.push("sessions");
    if (app.plansAsked === "later") later.push("plans");
    for (const access of app.systemAccess) if (access.asked === "later") later.push(access.group);
    if (app.alertsAsked === "later") later.push("alerts");
    for (const kind of later) out.push(small(t("m_alertsAllow"), () => p.allowAccess(app, kind), "secondary", { "data-allow": kind }));
  }
  if (app.enabled && screenShown(app) && !app.alertsOnly) {
    out.push(actionButton(`appShow:${app.id}`, t("m_appShow"), () => showApp(app), "secondary", { class: "btn btn-secondary btn-small", id: `app-show-${app.id}` }));
  }
  if (pinned && p.unpin) out.push(small(t("m_appUnpin"), () => p.unpin(app), "secondary", { id: `app-unpin-${app.id}` }));
  if (pinned && pinSupported && m.apps.pinOpen !== app.id && p.openPin) {
    out.push(small(t("m_appPinChange"), () => p.openPin(app), "quiet", { id: `app-pin-change-${app.id}` }));
  }
  if (Object.hasOwn(m.apps.logs, app.id)) out.push(small(t("m_appLogsHide"), () => hideLogs(app.id), "quiet", { id: `app-logs-hide-${app.id}` }));
  return out;
}

function menu(app, m, t, pinned, pinSupported) {
  const open = m.apps.menu === app.id;
  const menuId = `app-menu-${app.id}`;
  const item = (label, onClick, extra = {}) =>
    makeElement("button", { type: "button", role: "menuitem", class: "app-menu-item", tabindex: "-1", ...extra, onclick: onClick }, label);
  const items = [];
  if (open) {
    const p = parts();
    if (pinSupported && p.openPin && app.enabled && screenShown(app) && !app.alertsOnly && !pinned) {
      items.push(item(t("m_appPin"), () => {
        closeMenu();
        p.openPin(app);
      }));
    }
    if (app.schema.length > 0 && !app.needsSetup) {
      const shown = m.apps.open === app.id;
      items.push(
        item(t("m_appSettings"), () => appsPatch({ open: shown ? null : app.id, menu: null }), {
          "aria-expanded": shown ? "true" : "false",
          "aria-controls": `app-settings-${app.id}`,
        }),
      );
    }
    if ((app.official || app.runsCode) && app.enabled && !Object.hasOwn(m.apps.logs, app.id)) {
      items.push(item(t("m_appLogs"), () => {
        closeMenu();
        showLogs(app);
      }));
    }
    items.push(item(t("m_appRemove"), () => removeApp(app), app.official ? { title: t("m_appRemoveOfficialHelp") } : {}));
  }
  return makeElement(
    "div",
    { class: "app-more-wrap", "data-menu-box": app.id },
    makeElement(
      "button",
      {
        type: "button",
        class: "btn btn-quiet btn-small app-more",
        id: `app-more-${app.id}`,
        "aria-haspopup": "menu",
        "aria-expanded": open ? "true" : "false",
        "aria-controls": open ? menuId : undefined,
        "aria-label": t("m_appMore", { name: app.name }),
        title: t("m_appMore", { name: app.name }),
        onclick: () => toggleMenu(app.id),
      },
      "⋯",
    ),
    open ? makeElement("div", { class: "app-menu", role: "menu", id: menuId, onkeydown: (event) => menuKey(event, app.id) }, items) : null,
  );
}

// ---- One card ----

function settingsBlock(app, m, t) {
  if (app.schema.length === 0 || (m.apps.open !== app.id && !app.needsSetup)) return null;
  return makeElement(
    "section",
    { class: "app-settings", id: `app-settings-${app.id}` },
    makeElement("h4", {}, t("m_appSettings")),
    app.reason ? makeElement("p", { class: "help" }, app.reason) : null,
    parts().settingsForm?.(app, "tab", m, t) ?? null,
  );
}

function logBlock(app, m, t) {
  if (!Object.hasOwn(m.apps.logs, app.id)) return null;
  const text = String(m.apps.logs[app.id] ?? "").trim();
  return makeElement("pre", { class: "app-log", id: `app-log-${app.id}` }, text === "" ? t("m_appLogsEmpty") : text);
}

function appCard(app, m, t, model, previews) {
  const pin = currentPin(m, model);
  const pinned = pin?.id === app.id;
  const p = parts();
  const classes = ["app-card", "card"];
  if (app.enabled) classes.push("app-on");
  if (pinned) classes.push("app-pinned");
  const actionList = actions(app, m, t, pinned, model.pinSupported);
  const description = p.appDescription?.(app) ?? app.promise;
  const alertsBlock = (app.official || app.own || app.runsCode) && (app.alertsOnly || (app.alertTypes?.length ?? 0) > 0) ? p.alertsBlock?.(app, m, t) ?? null : null;
  return makeElement(
    "li",
    { class: classes.join(" "), id: `app-card-${app.id}`, "data-key": `app-${app.id}` },
    makeElement(
      "div",
      { class: "app-top" },
      previewBox(app, t, previews),
      makeElement(
        "div",
        { class: "app-main" },
        makeElement("div", { class: "app-head" }, makeElement("h3", { class: "app-name" }, p.appName?.(app) ?? app.name), chips(app, pinned, pin, t), menu(app, m, t, pinned, model.pinSupported)),
        description ? makeElement("p", { class: "app-promise" }, description) : null,
        switches(app, t),
        alertsBlock,
        lines(app, m, t),
        actionList.length > 0 ? makeElement("div", { class: "app-actions" }, actionList) : null,
      ),
    ),
    p.pinPanel?.(app, m, t) ?? null,
    settingsBlock(app, m, t),
    logBlock(app, m, t),
  );
}

// ---- Folds ----

function fold(id, title, hint, fallback, body) {
  const open = foldOpen(id, fallback);
  return disclosure(
    { class: "card apps-fold", id: `apps-fold-${id}`, open, ontoggle: (event) => foldToggled(id, event.currentTarget.open) },
    [makeElement("strong", { class: "fold-title" }, title), makeElement("small", { class: "fold-hint" }, hint)],
    makeElement("div", { class: "fold-body" }, body),
  );
}

function carouselFold(m, t, model) {
  const carousel = model.carousel;
  const apps = model.mine.filter((app) => (app.official || app.runsCode) && !app.alertsOnly && app.enabled);
  const members = carousel.sessionsDwell !== null || apps.some((app) => app.dwell !== undefined);
  if (apps.length === 0 || !members) return null;
  const when = m.apps.when?.when ?? carousel.when;
  const rotation = when === "rotation";
  const body = parts().carouselFold?.(m, t) ?? null;
  return rotation
    ? fold("carousel", t("m_appsSecRotation"), t("m_appsSecRotationHint"), true, body)
    : fold("carousel", t("m_appsSecTimes"), t("m_appsSecTimesHint"), false, body);
}

// ---- Advanced cards ----

function sdkCard(m, t) {
  const sdk = m.more.sdk;
  let state = t("m_loading");
  if (sdk) {
    const bits = [t(sdk.on ? "m_sdkOn" : "m_sdkOffState"), t(sdk.bridge ? "m_sdkBridgeOn" : "m_sdkBridgeOff")];
    if (sdk.programs.length > 0) bits.push(t("m_sdkPrograms", { names: sdk.programs.join(", ") }));
    state = bits.join(" · ");
  }
  const buttons = [];
  if (sdk && !sdk.on) buttons.push(actionButton("sdk:token", t("m_sdkTurnOn"), () => sdkAction("token"), "primary", { id: "sdk-on" }));
  if (sdk?.on && !m.more.token) buttons.push(actionButton("sdk:token", t("m_sdkShowToken"), () => sdkAction("token"), "secondary", { id: "sdk-show" }));
  if (sdk?.on) {
    buttons.push(actionButton("sdk:rotate", t("m_sdkRotate"), () => mset({ confirm: { kind: "sdkRotate" } }), "secondary", { id: "sdk-rotate" }));
    buttons.push(actionButton("sdk:off", t("m_sdkOff"), () => mset({ confirm: { kind: "sdkOff" } }), "quiet", { id: "sdk-off" }));
  }
  if (sdk && !sdk.bridge) buttons.push(actionButton("sdk:start", t("m_sdkStart"), () => sdkAction("start"), "secondary", { id: "sdk-start" }));
  const token = m.more.token;
  return makeElement(
    "div",
    { class: "card apps-sdk", "data-key": "apps-sdk" },
    makeElement("h3", {}, t("m_sdkTitle")),
    makeElement("p", { class: "help" }, t("m_sdkHelp")),
    makeElement("p", { id: "sdk-state", class: "sdk-state" }, state),
    token
      ? makeElement(
          "div",
          { class: "sdk-token-box", "data-key": "sdk-token-box" },
          makeElement("code", { id: "sdk-token", class: "mono" }, token),
          plainButton(t(m.more.tokenCopied ? "m_tokenCopied" : "m_copyToken"), () => copyToken(), "secondary", { class: "btn btn-secondary btn-small", id: "sdk-copy" }),
          makeElement("p", { class: "alert", role: "note" }, t("m_sdkTokenOnce")),
        )
      : null,
    buttons.length > 0 ? makeElement("div", { class: "row" }, buttons) : null,
  );
}

function screenCard(m, t) {
  const { screen, preview } = m.more;
  const shown = screen !== null || preview !== null;
  return makeElement(
    "div",
    { class: "card apps-screen", "data-key": "apps-screen" },
    makeElement("h3", {}, t("m_screenTitle")),
    makeElement("p", { class: "help" }, t("m_screenHelp")),
    makeElement(
      "div",
      { class: "row" },
      actionButton("screenStatus", t("m_screenStatus"), () => screenStatus(), "secondary", { id: "screen-status" }),
      actionButton("modeApp", t("m_screenShowNow"), () => screenShowNow(), "secondary", { id: "screen-show" }),
      actionButton("screenPreview", t("m_screenPreview"), () => screenPreview(), "secondary", { id: "screen-preview" }),
      plainButton(t("m_screenClear"), () => mset({ confirm: { kind: "screenClear" } }), "quiet", { id: "screen-clear" }),
      shown ? plainButton(t("m_hide"), () => hideScreen(), "quiet", { id: "screen-hide" }) : null,
    ),
    screen !== null ? makeElement("pre", { class: "screen-status", id: "screen-status-text" }, screen.trim() === "" ? "—" : screen) : null,
    preview === null
      ? null
      : preview === ""
        ? makeElement("p", { class: "help", id: "screen-preview-none" }, t("m_screenPreviewNone"))
        : makeElement(
            "figure",
            { class: "screen-preview", id: "screen-preview-figure" },
            makeElement("img", { src: `data:image/png;base64,${preview}`, width: 240, height: 240, alt: t("m_screenPreviewAlt") }),
            makeElement("figcaption", {}, t("m_screenPreviewAlt")),
          ),
  );
}

function programCard(m, t) {
  const program = m.more.program;
  return makeElement(
    "div",
    { class: "card apps-program", "data-key": "apps-program" },
    makeElement("h3", {}, t("m_programTitle")),
    makeElement("p", { class: "help" }, t("m_programHelp")),
    makeElement(
      "form",
      {
        class: "program-form",
        onsubmit: (event) => {
          event.preventDefault();
          addProgram();
        },
      },
      makeElement("label", { for: "program-cmd" }, t("m_programCommand")),
      makeElement("input", {
        id: "program-cmd",
        class: "input mono",
        type: "text",
        maxlength: "512",
        spellcheck: "false",
        autocomplete: "off",
        placeholder: "node relogio.js",
        value: program.command,
        oninput: (event) => setProgram({ command: event.target.value }),
      }),
      makeElement(
        "div",
        { class: "row" },
        plainButton(t(program.cwd ? "m_programFolderChange" : "m_programFolder"), () => pickProgramFolder(), "secondary", { id: "program-folder" }),
        program.cwd ? makeElement("code", { class: "mono", id: "program-cwd" }, program.cwd) : null,
      ),
      submitButton("appsAdd", t("m_programAdd"), "primary", !programReady(program), "program-add"),
    ),
  );
}

// ---- Dialogs ----

export function appsDialog(m, t) {
  const kind = m.confirm?.kind;
  if (kind === "screenClear") return confirmDialog(t("m_screenClearTitle"), t("m_screenClearBody"), t("m_screenClear"), () => screenClear(), "screenClear");
  if (kind === "sdkRotate") return confirmDialog(t("m_sdkRotateTitle"), t("m_sdkRotateBody"), t("m_sdkRotate"), () => sdkAction("rotate"), "sdk:rotate");
  if (kind === "sdkOff") return confirmDialog(t("m_sdkOffTitle"), t("m_sdkOffBody"), t("m_sdkOff"), () => sdkAction("off"), "sdk:off");
  if (kind === "link") {
    const link = m.link;
    const app = link ? findApp(link.id, m) : null;
    if (!app) return null;
    const install = link.kind === "install";
    const body = `${app.promise ? `${app.promise}. ` : ""}${t("m_linkEnableBody")}`;
    return confirmDialog(
      t(install ? "m_linkInstallTitle" : "m_linkEnableTitle", { name: app.name }),
      body,
      t(install ? "m_linkInstallYes" : "m_linkEnableYes"),
      () => linkYes(app),
      `app:${app.id}`,
      t("m_setupLater"),
      linkNo,
    );
  }
  return parts().dialog?.(m, t) ?? null;
}

// ---- The page ----

export function appsView(m, t) {
  listenForMenuClicks();
  const p = parts();
  const loaded = m.apps.raw !== null;
  if (m.apps.catalog && loaded && p.catalogPage) return p.catalogPage(m, t);
  const model = appsModel(m);
  const previews = [];
  const openCatalogue = () => (p.openCatalogue ? p.openCatalogue({}) : appsPatch({ catalog: true }));
  const body = [
    makeElement(
      "div",
      { class: "apps-head" },
      makeElement("p", { class: "lead" }, t("m_appsMineLead")),
      loaded && model.mine.length > 0 ? plainButton(t("m_appsAdd"), openCatalogue, "primary", { id: "apps-add" }) : null,
    ),
    makeElement("p", { class: "perms-link" }, plainButton(t("m_permsSeeAll"), () => showSection("permissions"), "quiet", { id: "perms-see-all" })),
  ];
  if (!loaded) {
    body.push(loadSlot("apps"));
  } else if (model.mine.length > 0) {
    body.push(makeElement("ul", { class: "app-list", "data-key": "app-list" }, attentionFirst(model.mine).map((app) => appCard(app, m, t, model, previews))));
    if (model.mine.some((app) => (app.official || app.runsCode) && !app.alertsOnly)) body.push(p.whenCard?.(m, t) ?? null);
    body.push(carouselFold(m, t, model));
    if (model.quiet !== null) body.push(fold("alerts", t("m_appsSecAlerts"), t("m_appsSecAlertsHint"), false, p.quietCard?.(m, t) ?? null));
    if (model.limitsTop !== null) body.push(fold("screen", t("m_appsSecScreen"), t("m_appsSecScreenHint"), false, p.limitsTopSwitch?.(m, t) ?? null));
  } else {
    const empty = model.apps.length === 0;
    body.push(
      makeElement(
        "div",
        { class: "card apps-none", id: "apps-none", "data-key": "apps-none" },
        makeElement("h3", {}, t("m_appsNoneTitle")),
        makeElement("p", {}, t(empty ? "m_appsEmpty" : "m_appsNone")),
        empty ? runtimeUpdateButton("apps-empty-update", reload) : null,
        plainButton(t("m_appsAdd"), openCatalogue, "primary", { id: "apps-add-empty" }),
      ),
    );
  }
  body.push(fold("advanced", t("m_appsSecAdvanced"), t("m_appsSecAdvancedHint"), false, [sdkCard(m, t), screenCard(m, t), programCard(m, t)]));
  if (m.apps.update && !m.apps.catalog) body.push(p.updateDialog?.(m, t) ?? null);
  schedulePreviews(previews);
  return sectionPage(t("m_appsTitle"), body);
}
