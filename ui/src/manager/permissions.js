// The permissions section: everything the Tovik programs, the gadget's apps and the phone may do
// on this computer, in one list. The rows carry the owning sections' own switches and buttons,
// so a change made here is the same operation as there.
import { makeElement } from "../core/dom.js";
import { errorText, plainButton } from "../core/widgets.js";
import { setAccess } from "./app-settings.js";
import { findApp } from "./apps-actions.js";
import { actionButton, actionSwitch, loadSlot } from "./controls.js";
import { isFrozen, managerContext, mapi, mgr, mset, openLink, registerSection, setLoadError, showSection } from "./core.js";
import {
  chipKey,
  groupCount,
  groupKeys,
  itemName,
  itemNotes,
  osWithPlatform,
  phoneOfItem,
  readOs,
  readPermissions,
  rowControl,
  rowKey,
  shownState,
} from "./permissions-model.js";
import {
  setReplyTyping,
  switchBoards,
  switchCloud,
  switchPermissive,
  switchPlans,
  switchReplies,
  switchTasks,
  switchTerminalControl,
} from "./phone-advanced.js";
import { phoneDialog } from "./phone.js";
import { turnPhoneOn } from "./phone-state.js";
import { claudeOffDialog, limitsControl, linkLimits, setClaudeAutoUpdate, setTool, usageLimitsSwitch } from "./tools.js";
import { sectionPage } from "./view.js";
import { switchVoice } from "./voice.js";

const LOAD_SLOT = "perms";
const NO_ANSWER = "(no answer)";

const failed = (error) => ({ ok: false, message: errorText(error), json: null });
const orNull = (call) =>
  Promise.resolve()
    .then(call)
    .catch(() => null);
const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

// ---- Loading ----

let loadGeneration = 0;

export async function loadPermissions() {
  if (isFrozen()) return;
  const generation = ++loadGeneration;
  const api = mapi();
  const [answer, os, typing] = await Promise.all([
    Promise.resolve()
      .then(() => api.plugin({ cmd: "permissions" }, null))
      .catch(failed),
    orNull(() => api.osPermissions()),
    orNull(() => api.appTyping()),
  ]);
  if (generation !== loadGeneration) return;
  const model = answer?.ok === true ? readPermissions(answer.json) : null;
  const before = mgr().perms;
  const osRead = readOs(os) ?? before.os;
  if (model === null) {
    const message = before.model ? null : String(answer?.message || NO_ANSWER);
    mset({ perms: { ...before, os: osRead, failed: message } });
    if (!before.model) {
      setLoadError(LOAD_SLOT, "ctx_loadPerms", message, () => {
        setLoadError(LOAD_SLOT, null, null);
        loadPermissions();
      });
    }
    return;
  }
  if (mgr().loadErr[LOAD_SLOT]) setLoadError(LOAD_SLOT, null, null);
  const patch = { perms: { model, os: osRead, failed: null } };
  if (isObject(typing)) patch.phone = { ...mgr().phone, typing };
  mset(patch);
}

// What the other sections call after a change the list shows.
export function refreshPermissions() {
  if (isFrozen() || mgr().section !== "permissions") return undefined;
  return loadPermissions();
}

// ---- Row controls: the owning sections' operations ----

const PHONE_OPS = Object.freeze({
  replies: switchReplies,
  repliesPermissive: switchPermissive,
  tasks: switchTasks,
  voice: switchVoice,
  plans: switchPlans,
  boards: switchBoards,
  terminalControl: switchTerminalControl,
});

function switchChange(item, control, key, on) {
  switch (control.op) {
    case "cloud":
      return switchCloud(item.kind, on, key);
    case "phone":
      if (on) return turnPhoneOn(key);
      mset({ confirm: { kind: "phoneOff", toggle: key } });
      return undefined;
    case "app": {
      const app = findApp(item.app) ?? { id: item.app, name: item.subject ?? item.app };
      return setAccess(app, control.access, on, key);
    }
    case "tool":
      return setTool(item.tool, item.subject ?? item.tool, on, key);
    case "limits":
      return linkLimits(on, key);
    case "claudeAuto":
      return setClaudeAutoUpdate(on, key);
    default:
      return PHONE_OPS[control.op]?.(on, key);
  }
}

const smallButton = (variant, extra) => ({ class: `btn btn-${variant} btn-small`, ...extra });

function rowButtons(item, control, name, key, t) {
  if (control.type === "rearm") {
    return plainButton(t("m_permConfirmAgain"), () => showSection("phone"), "primary", smallButton("primary", { "data-action": `perm-go:${item.id}` }));
  }
  if (control.type === "revoke") {
    const phone = phoneOfItem(item);
    return actionButton(`revoke:${phone.id}`, t("m_phoneRevoke"), () => mset({ confirm: { kind: "revoke", p: phone } }), "secondary", smallButton("secondary"));
  }
  if (control.type === "account") {
    return [
      plainButton(t("m_permManage"), () => showSection("phone"), "secondary", smallButton("secondary", { "data-action": `perm-go:${item.id}` })),
      control.signOut
        ? plainButton(t("m_signOutAccount"), () => mset({ confirm: { kind: "signOut" } }), "quiet", smallButton("quiet", { id: "perm-sign-out" }))
        : null,
    ];
  }
  if (control.type === "go") {
    return plainButton(t("m_permManage"), () => showSection(control.section), "secondary", smallButton("secondary", { "data-action": `perm-go:${item.id}` }));
  }
  if (control.type === "pane") {
    return plainButton(t("m_permOpenSettings"), () => openLink(control.link), "secondary", smallButton("secondary", { "data-action": `pane:${item.kind}` }));
  }
  return null;
}

function rowSwitch(item, control, shown, name, help, key, m, t) {
  if (control.op === "limits" && limitsControl(m.status) !== null) {
    return usageLimitsSwitch(m, t, { label: name, id: key, extraClass: "perm-toggle" });
  }
  return actionSwitch(key, name, shown === "allowed", (on) => switchChange(item, control, key, on), help, control.disabled, "perm-toggle");
}

function typingSwitch(key, m, t) {
  const typing = m.phone?.typing;
  if (typing?.supported !== true || typeof typing.on !== "boolean") return null;
  return actionSwitch(`${key}-typing`, t("m_typingOn"), typing.on, (on) => setReplyTyping(on, `${key}-typing`), undefined, false, "perm-toggle perm-sub");
}

function row(item, model, os, m, t, lang) {
  const platform = os?.platform ?? null;
  const shown = shownState(item, os);
  const key = rowKey(item.id);
  const name = itemName(item, lang, t, platform);
  const notes = itemNotes(item, shown, model.groups, t, platform);
  const control = rowControl(item, shown, { platform, groups: model.groups });
  const main =
    control.type === "switch"
      ? rowSwitch(item, control, shown, name, notes[0], key, m, t)
      : makeElement("div", { class: "perm-text" }, makeElement("span", { class: "perm-name" }, name), notes[0] ? makeElement("small", { class: "help" }, notes[0]) : null);
  const more = notes.slice(1);
  return makeElement(
    "li",
    { class: "perm-row", "data-key": key, "data-perm": item.id, "data-state": shown },
    makeElement(
      "div",
      { class: "perm-main" },
      main,
      more.length > 0 ? makeElement("div", { class: "perm-notes" }, more.map((note) => makeElement("small", { class: "help" }, note))) : null,
      item.kind === "automation" ? typingSwitch(key, m, t) : null,
    ),
    makeElement(
      "div",
      { class: "perm-side" },
      makeElement("span", { class: `chip perm-chip-${shown}` }, t(chipKey(shown, platform))),
      rowButtons(item, control, name, key, t),
    ),
  );
}

function group(block, model, os, m, t, lang) {
  const [title, help] = groupKeys(block.id, os?.platform ?? null);
  const count = block.id === "system" ? null : groupCount(block.items, os);
  return makeElement(
    "section",
    { class: "perm-group", "data-key": `perm-group-${block.id}`, "data-group": block.id },
    makeElement(
      "div",
      { class: "perm-head" },
      makeElement("h2", { class: "perm-title" }, t(title)),
      count ? makeElement("span", { class: "perm-count" }, t("m_permsCount", count)) : null,
    ),
    makeElement("p", { class: "help perm-help" }, t(help)),
    makeElement("ul", { class: "perm-list" }, block.items.map((item) => row(item, model, os, m, t, lang))),
  );
}

function permissionsView(m, t) {
  const model = m.perms.model;
  const lang = managerContext().lang();
  const os = osWithPlatform(m.perms.os, m.shell);
  const body = [makeElement("p", { class: "lead" }, t("m_permsLead"))];
  if (model === null) body.push(loadSlot(LOAD_SLOT));
  else {
    for (const block of model.groups) {
      if (block.items.length > 0) body.push(group(block, model, os, m, t, lang));
    }
    body.push(makeElement("p", { class: "perm-cli", id: "perms-cli" }, t("m_permsCli"), " ", makeElement("code", {}, "tovik permissions")));
  }
  return sectionPage(t("m_permsTitle"), body);
}

// Claude Code's off dialog is the tools section's; the phone dialogs are the phone section's.
function permissionDialogs(m, t) {
  if (m.confirm?.kind === "claudeOff") return claudeOffDialog(m, t);
  return phoneDialog(m, t);
}

registerSection("permissions", { view: permissionsView, confirm: permissionDialogs, enter: loadPermissions });
