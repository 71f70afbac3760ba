// The gadgets section ("My Toviks"): the paired gadgets and the others the discovery watch finds,
// and for a paired one renaming, the owner's name and birthday, its settings window, making it
// blink, its screen mode and removing it; an unpaired one is paired through the wizard. The
// watch itself starts and stops with the section in the manager's core.
import { makeElement } from "../core/dom.js";
import { getState, setState } from "../core/state.js";
import { errorText, plainButton } from "../core/widgets.js";
import { cleanGadgetName, gadgetNameError, hasInvisibleChar, NAME_MAX } from "../wizard/gadgets.js";
import { actionButton, dangerDialog, submitButton } from "./controls.js";
import { managerContext, mapi, mgr, mset, mt, registerSection, runAction, showSection, showToast } from "./core.js";
import {
  BIRTHDAY_MAX,
  firmwareNote,
  firmwareOf,
  gadgetName,
  looksOffline,
  MODES,
  ownerEntry,
  renamedIn,
  rowSubText,
  rowTag,
  splitGadgets,
  typedBirthday,
  unpairedIn,
} from "./gadgets-model.js";
import { sectionPage } from "./view.js";

const failed = (error) => ({ ok: false, message: errorText(error), json: null });
const answered = (call) =>
  Promise.resolve()
    .then(call)
    .catch(failed);
const gadgetFailure = (name) => ({ key: "ctx_gadget", vars: { name } });
const object = (id) => `gadget:${id}`;
const findGadget = (id) => mgr().gadgets.find((g) => g.id === id) ?? null;

// Typing is kept without a render: a render while typing would fight the caret, and since the
// field shows what was stored, a render for any other reason (a discovery event) keeps it.
function storeQuietly(patch) {
  setState({ mgr: { ...getState().mgr, ...patch } }, false);
}

// ---- Opening rows ----

function toggleRow(id) {
  if (mgr().pick === id) mset({ pick: null });
  else mset({ pick: id, renaming: null });
}

const addGadget = () => managerContext().wizard("find");
const pairGadget = (gadget) => managerContext().wizard("find", gadget);

// ---- Rename ----

function startRename(gadget) {
  mset({ renaming: gadget.id, renameText: gadgetName(gadget) });
}

function saveRename(id) {
  const gadget = findGadget(id);
  if (!gadget) return Promise.resolve(false);
  const action = `rename:${id}`;
  const name = cleanGadgetName(mgr().renameText);
  if (name === null) {
    showToast({ key: action, ok: false, text: mt(gadgetNameError(mgr().renameText) ?? "badName") });
    return Promise.resolve(false);
  }
  const oldName = gadgetName(gadget);
  return runAction(
    action,
    (job) => answered(() => mapi().rename(id, name, job)),
    (answer) => {
      if (answer?.ok === true) mset({ renaming: null, gadgets: renamedIn(mgr().gadgets, id, name) });
    },
    gadgetFailure(oldName),
    undefined,
    { object: object(id), label: "m_saving", okText: mt("m_renamed", { name }) },
  );
}

// ---- Settings window, blink, screen mode ----

function openSettings(gadget) {
  const id = gadget.id;
  const name = gadgetName(gadget);
  return runAction(
    `settings:${id}`,
    async (job) => {
      try {
        await mapi().openSettingsWindow(id, name, job);
        return { ok: true, message: "" };
      } catch (error) {
        return failed(error);
      }
    },
    null,
    { key: "ctx_settings" },
    undefined,
    { object: object(id), label: "m_opening", okText: mt("m_settingsOpened", { name }) },
  );
}

function pluginAction(action, gadget, cmd, okText) {
  const name = gadgetName(gadget);
  return runAction(action, (job) => answered(() => mapi().plugin(cmd, job)), null, gadgetFailure(name), undefined, {
    object: object(gadget.id),
    label: "m_sending",
    okText,
  });
}

const blink = (gadget) => pluginAction(`find:${gadget.id}`, gadget, { cmd: "find", id: gadget.id }, mt("m_findDone", { name: gadgetName(gadget) }));
const setMode = (gadget, mode) => pluginAction(`mode:${gadget.id}:${mode}`, gadget, { cmd: "mode", mode, id: gadget.id }, mt("m_sentDone"));

// ---- Forget ----

async function forget(gadget) {
  const id = gadget.id;
  const ok = await runAction(
    `forget:${id}`,
    (job) => answered(() => mapi().plugin({ cmd: "forget", id }, job)),
    null,
    { key: "ctx_save" },
    undefined,
    { object: object(id), label: "m_removing" },
  );
  const patch = {};
  if (mgr().confirm?.kind === "forget") patch.confirm = null;
  if (ok) {
    patch.gadgets = unpairedIn(mgr().gadgets, id);
    if (mgr().pick === id) patch.pick = null;
  }
  mset(patch);
  return ok;
}

function forgetDialog(m, t) {
  if (m.confirm?.kind !== "forget" || !m.confirm.g) return null;
  const gadget = m.confirm.g;
  return dangerDialog(t("m_forgetTitle", { name: gadgetName(gadget) }), t("m_forgetBody"), t("m_forgetYes"), () => forget(gadget), `forget:${gadget.id}`);
}

// ---- Owner ----

const ownerOf = (id) => (mgr().more.owner?.id === id ? mgr().more.owner : null);
const setOwner = (owner, quietly = false) => {
  const more = { ...mgr().more, owner };
  if (quietly) storeQuietly({ more });
  else mset({ more });
};

const openOwner = (id) => setOwner({ id, name: "", birthday: "", bad: false });
const closeOwner = () => setOwner(null);

// Typing clears the error mark; that alone needs a render.
function typeOwner(id, field, value) {
  const owner = ownerOf(id);
  if (!owner) return;
  setOwner({ ...owner, [field]: value, bad: false }, !owner.bad);
}

function saveOwner(gadget) {
  const id = gadget.id;
  const owner = ownerOf(id);
  if (!owner) return Promise.resolve(false);
  const entry = ownerEntry(owner.name, owner.birthday);
  if (!entry) {
    // The key of the text that says why.
    setOwner({ ...owner, bad: hasInvisibleChar(owner.name) ? "nameInvisible" : "m_ownerBad" });
    return Promise.resolve(false);
  }
  return runAction(
    `owner:${id}`,
    (job) => answered(() => mapi().owner(id, entry.name, entry.birthday)),
    (answer) => {
      if (answer?.ok === true && ownerOf(id)) closeOwner();
    },
    gadgetFailure(gadgetName(gadget)),
    undefined,
    { object: object(id), label: "m_saving" },
  );
}

function ownerForm(gadget, owner, t) {
  const id = gadget.id;
  const described = owner.bad ? "owner-bad" : "owner-help";
  return makeElement(
    "form",
    {
      class: "owner-form",
      "data-key": `owner-form-${id}`,
      onsubmit: (event) => {
        event.preventDefault();
        saveOwner(gadget);
      },
    },
    makeElement("p", { class: "help", id: "owner-help" }, t("ownerHelp")),
    makeElement(
      "div",
      { class: "owner-fields" },
      makeElement("label", { class: "visually-hidden", for: "owner-name" }, t("ownerLabel")),
      makeElement("input", {
        id: "owner-name",
        class: "input",
        type: "text",
        maxlength: NAME_MAX,
        autocomplete: "off",
        placeholder: t("ownerLabel"),
        value: owner.name,
        "aria-invalid": owner.bad ? "true" : undefined,
        "aria-describedby": described,
        oninput: (event) => typeOwner(id, "name", event.target.value),
      }),
      makeElement("label", { class: "visually-hidden", for: "owner-bday" }, t("birthdayLabel")),
      makeElement("input", {
        id: "owner-bday",
        class: "input owner-bday",
        type: "text",
        inputmode: "numeric",
        maxlength: BIRTHDAY_MAX,
        autocomplete: "off",
        placeholder: t("birthdayPlaceholder"),
        value: owner.birthday,
        "aria-invalid": owner.bad ? "true" : undefined,
        "aria-describedby": described,
        oninput: (event) => {
          const kept = typedBirthday(event.target.value);
          if (kept !== event.target.value) event.target.value = kept;
          typeOwner(id, "birthday", kept);
        },
      }),
    ),
    owner.bad ? makeElement("p", { class: "field-err", id: "owner-bad", role: "alert" }, t(owner.bad)) : null,
    makeElement(
      "div",
      { class: "owner-actions" },
      submitButton(`owner:${id}`, t("m_save"), "primary", looksOffline(gadget), "owner-save"),
      plainButton(t("m_cancel"), closeOwner, "quiet", { id: "owner-cancel" }),
    ),
  );
}

// ---- Rows ----

function renameForm(gadget, m, t) {
  const id = gadget.id;
  return makeElement(
    "form",
    {
      class: "rename-form",
      "data-key": `rename-form-${id}`,
      onsubmit: (event) => {
        event.preventDefault();
        saveRename(id);
      },
    },
    makeElement("label", { for: "rename-input" }, t("nameLabel")),
    makeElement(
      "div",
      { class: "rename-row" },
      makeElement("input", {
        id: "rename-input",
        class: "input",
        type: "text",
        maxlength: NAME_MAX,
        autocomplete: "off",
        spellcheck: "false",
        value: m.renameText,
        oninput: (event) => storeQuietly({ renameText: event.target.value }),
      }),
      submitButton(`rename:${id}`, t("m_save"), "primary", looksOffline(gadget), "rename-save"),
    ),
  );
}

function pairedMore(gadget, m, t) {
  const id = gadget.id;
  const off = looksOffline(gadget);
  // Offline, only removing it still means something.
  const gate = off ? { disabled: true } : {};
  const owner = ownerOf(id);
  const small = (extra) => ({ class: "btn btn-secondary btn-small", ...gate, ...extra });
  const buttons = [
    m.renaming === id ? null : plainButton(t("m_rename"), () => startRename(gadget), "secondary", small({ id: `rename-${id}` })),
    actionButton(`settings:${id}`, t("m_openSettings"), () => openSettings(gadget), "secondary", small({ id: `settings-${id}` })),
    owner ? null : plainButton(t("m_owner"), () => openOwner(id), "secondary", small({ id: `owner-${id}` })),
    actionButton(`find:${id}`, t("m_find"), () => blink(gadget), "secondary", small({ id: `find-${id}` })),
  ];
  return [
    m.renaming === id ? renameForm(gadget, m, t) : null,
    makeElement("div", { class: "gadget-buttons" }, buttons),
    owner ? ownerForm(gadget, owner, t) : null,
    makeElement(
      "div",
      { class: "gadget-modes", role: "group", "aria-label": t("m_modeLabel") },
      makeElement("span", { class: "gadget-modes-label", "aria-hidden": "true" }, t("m_modeLabel")),
      MODES.map((mode) =>
        actionButton(`mode:${id}:${mode}`, t(`m_mode_${mode}`), () => setMode(gadget, mode), "secondary", small({ id: `mode-${id}-${mode}` })),
      ),
    ),
    makeElement(
      "div",
      { class: "gadget-foot" },
      makeElement("p", { class: "help" }, t("m_moreOnPage")),
      plainButton(t("m_forget"), () => mset({ confirm: { kind: "forget", g: gadget } }), "quiet", { class: "btn btn-quiet btn-small", id: `forget-${id}` }),
    ),
  ];
}

function unpairedMore(gadget, t) {
  return plainButton(t("m_pairThis"), () => pairGadget(gadget), "primary", { class: "btn btn-primary btn-small", id: `pair-${gadget.id}` });
}

function noteOf(gadget, m, t) {
  const note = firmwareNote(m.status, gadget.id);
  if (!note) return null;
  const outdated = note.kind === "outdated";
  const text = note.line ?? t("m_fwBehind", { version: note.fw, latest: note.latest });
  const buttonId = outdated ? `gadget-update-${gadget.id}` : `gadget-testbuild-update-${gadget.id}`;
  return makeElement(
    "div",
    { class: `gadget-note${outdated ? " status-warn" : ""}` },
    makeElement("span", {}, text),
    plainButton(t("m_update"), () => showSection("updates"), "secondary", { class: "btn btn-secondary btn-small", id: buttonId }),
  );
}

function row(gadget, m, t) {
  const id = gadget.id;
  const open = m.pick === id;
  const off = looksOffline(gadget);
  const tag = rowTag(gadget);
  const sub = rowSubText(gadget, firmwareOf(m.updates, id), (version) => t("m_fw", { version }));
  const moreId = `gadget-more-${id}`;
  return makeElement(
    "li",
    { class: `gadget-item${open ? " gadget-open" : ""}`, "data-key": `gadget-${id}`, "data-gadget": id },
    makeElement(
      "button",
      {
        type: "button",
        class: off ? "gadget gadget-off" : "gadget",
        "aria-expanded": open ? "true" : "false",
        "aria-controls": open ? moreId : undefined,
        onclick: () => toggleRow(id),
      },
      makeElement("span", { class: off ? "gadget-led off" : "gadget-led on", "aria-hidden": "true" }),
      makeElement("span", { class: "gadget-name" }, gadgetName(gadget)),
      sub ? makeElement("span", { class: "gadget-sub" }, sub) : null,
      tag ? makeElement("span", { class: `gadget-tag gadget-tag-${tag === "rowOffline" ? "off" : "checking"}` }, t(tag)) : null,
    ),
    gadget.paired === true ? noteOf(gadget, m, t) : null,
    open
      ? makeElement("div", { class: "gadget-more", id: moreId }, gadget.paired === true ? pairedMore(gadget, m, t) : unpairedMore(gadget, t))
      : null,
  );
}

const list = (rows, m, t, key) => makeElement("ul", { class: "gadget-list", "data-key": key }, rows.map((gadget) => row(gadget, m, t)));

function gadgetsView(m, t) {
  const { paired, others } = splitGadgets(m.gadgets);
  const body = [];
  if (paired.length > 0) body.push(list(paired, m, t, "gadgets-paired"));
  else {
    body.push(
      makeElement(
        "div",
        { class: "gadgets-empty", id: "gadgets-empty" },
        makeElement("p", { class: "lead" }, t("m_noneYet")),
        makeElement("p", { class: "help" }, t("m_noneYetHelp")),
      ),
    );
  }
  if (others.length > 0) {
    body.push(makeElement("h2", { class: "gadgets-head" }, t("m_others")));
    body.push(list(others, m, t, "gadgets-others"));
  }
  const add = plainButton(t(paired.length > 0 ? "m_pairAnother" : "m_addTovik"), addGadget, "primary", { id: "add-tovik" });
  return sectionPage(t("m_toviksTitle"), body, [add]);
}

registerSection("toviks", { view: gadgetsView, confirm: forgetDialog });
