// The extras screen: a name for the newly paired gadget, and the owner's first name and birthday.
import { makeElement } from "../core/dom.js";
import { getState, render, setState } from "../core/state.js";
import { codeSpans, errorText, plainButton } from "../core/widgets.js";
import { failureText } from "../i18n/failures.js";
import { NAME_MAX, cleanGadgetName, formatBirthday, gadgetNameError, isBirthday, withProductPrefix } from "./gadgets.js";
import { call, goTo, wizardPage, wizardT } from "./nav.js";

const FORM_ID = "extras-form";

// Typing only records the text: rebuilding the field on every key would fight the caret.
function storeTyped(field, value) {
  const extras = getState().extras;
  setState({ extras: { ...extras, [field]: value } }, false);
}

// A deletion is kept as typed, so the slash can be taken back; anything else is reformatted.
function onBirthdayInput(event) {
  const box = event.target;
  if (box.value.length < getState().extras.birthday.length) {
    storeTyped("birthday", box.value);
    return;
  }
  const formatted = formatBirthday(box.value);
  box.value = formatted;
  storeTyped("birthday", formatted);
}

// What the owner call sends, as one comparable text.
const ownerKey = (owner, birthday) => JSON.stringify([owner, birthday]);

// The saved marks remember the text that went out: a field edited after its save is no longer
// saved, and goes out again on the next save.
const nameSaved = (extras) => extras.done.name !== undefined && extras.done.name === extras.name.trim();
const ownerSaved = (extras) =>
  extras.done.owner !== undefined && extras.done.owner === ownerKey(extras.owner.trim(), extras.birthday.trim());

const savedMark = (saved) => (saved ? makeElement("span", { class: "saved" }, " ✓") : null);

// The error paragraph of a field when it has one, else its help.
function fieldNote(id, error, help) {
  if (error) return makeElement("p", { class: "field-err", id: `${id}-err`, role: "alert" }, error);
  return makeElement("p", { class: "help", id: `${id}-help` }, help);
}

export function extrasScreen(state, t) {
  const { extras } = state;
  const errors = extras.errors ?? {};
  const gadgetName = state.paired?.name ?? "Tovik";
  const nameNote = errors.name ? "f-name-err" : "f-name-help";
  const ownerNote = errors.owner ? "f-owner-err" : "f-owner-help";
  const somethingSaved = Object.keys(extras.done ?? {}).length > 0;
  const hasErrors = Boolean(errors.name || errors.owner);

  const nameField = makeElement(
    "div",
    { class: "field" },
    makeElement("label", { for: "f-name" }, t("nameLabel"), savedMark(nameSaved(extras))),
    makeElement("input", {
      id: "f-name",
      class: "input",
      type: "text",
      maxlength: NAME_MAX,
      autocomplete: "off",
      placeholder: gadgetName,
      value: extras.name,
      "aria-invalid": errors.name ? "true" : undefined,
      "aria-describedby": nameNote,
      oninput: (event) => storeTyped("name", event.target.value),
    }),
    fieldNote("f-name", errors.name, t("nameHelp", { name: gadgetName })),
  );

  const ownerField = makeElement(
    "div",
    { class: "field" },
    makeElement(
      "div",
      { class: "pair-fields" },
      makeElement(
        "div",
        {},
        makeElement("label", { for: "f-owner" }, t("ownerLabel"), savedMark(ownerSaved(extras))),
        makeElement("input", {
          id: "f-owner",
          class: "input",
          type: "text",
          maxlength: NAME_MAX,
          autocomplete: "given-name",
          value: extras.owner,
          "aria-invalid": errors.owner ? "true" : undefined,
          "aria-describedby": ownerNote,
          oninput: (event) => storeTyped("owner", event.target.value),
        }),
      ),
      makeElement(
        "div",
        {},
        makeElement("label", { for: "f-bday" }, t("birthdayLabel")),
        makeElement("input", {
          id: "f-bday",
          class: "input mono bday",
          type: "text",
          inputmode: "numeric",
          maxlength: 5,
          autocomplete: "off",
          placeholder: t("birthdayPlaceholder"),
          value: extras.birthday,
          "aria-invalid": errors.owner ? "true" : undefined,
          "aria-describedby": ownerNote,
          oninput: onBirthdayInput,
        }),
      ),
    ),
    fieldNote("f-owner", errors.owner, t("ownerHelp")),
  );

  const form = makeElement(
    "form",
    {
      class: "form",
      id: FORM_ID,
      novalidate: true,
      onsubmit: (event) => {
        event.preventDefault();
        saveExtras();
      },
    },
    nameField,
    ownerField,
    hasErrors && somethingSaved ? makeElement("p", { class: "small" }, t("savedPartly")) : null,
  );

  return wizardPage(
    t("extrasTitle"),
    [makeElement("p", { class: "lead" }, codeSpans(t("extrasLead"))), form],
    [
      plainButton(t("skip"), () => goTo("done"), "quiet", { id: "extras-skip" }),
      // A submit button of the form, so Enter in any box saves too.
      plainButton(t(extras.saving ? "saving" : "saveFinish"), undefined, "primary", {
        id: "extras-save",
        type: "submit",
        form: FORM_ID,
        disabled: extras.saving,
      }),
    ],
  );
}

// {ok, message} answers: only an explicit ok counts; a rejection's error is the message.
async function send(method, ...args) {
  try {
    const answer = await call(method, ...args);
    if (answer?.ok === true) return { ok: true };
    return { ok: false, message: answer?.message ?? errorText(answer) };
  } catch (error) {
    return { ok: false, message: errorText(error) };
  }
}

export async function saveExtras() {
  const start = getState();
  const gadget = start.paired;
  if (!gadget || start.extras.saving) return;
  const t = wizardT;
  const name = start.extras.name.trim();
  const owner = start.extras.owner.trim();
  const birthday = start.extras.birthday.trim();

  const refused = {};
  const nameError = name === "" ? null : gadgetNameError(name);
  const ownerError = owner === "" ? null : gadgetNameError(owner);
  if (nameError) refused.name = t(nameError);
  if (ownerError) refused.owner = t(ownerError);
  if (birthday !== "" && !isBirthday(birthday)) refused.owner = t("badBirthday");
  if (Object.keys(refused).length > 0) {
    setState({ extras: { ...start.extras, errors: refused } });
    return;
  }

  setState({ extras: { ...start.extras, saving: true, errors: {} } });
  const done = { ...start.extras.done };
  const errors = {};
  let newName = null;

  if (name !== "" && done.name !== name) {
    const result = await send("rename", gadget.id, name);
    if (result.ok) {
      done.name = name;
      newName = withProductPrefix(cleanGadgetName(name) ?? gadget.name);
    } else {
      errors.name = failureText(t, "ctx_save", result.message).text;
    }
  }

  const sentOwner = ownerKey(owner, birthday);
  if ((owner !== "" || birthday !== "") && done.owner !== sentOwner) {
    const result = await send("owner", gadget.id, owner === "" ? null : owner, birthday === "" ? null : birthday);
    if (result.ok) done.owner = sentOwner;
    else errors.owner = failureText(t, "ctx_save", result.message).text;
  }

  // The user may have typed on, skipped ahead or left the wizard meanwhile: results go into the
  // state as it is now, and only while it still belongs to this gadget.
  const now = getState();
  if (now.mode !== "wizard" || now.paired?.id !== gadget.id) return;
  const paired = newName === null ? now.paired : { ...now.paired, name: newName };
  setState({ paired, extras: { ...now.extras, saving: false, errors, done } }, false);
  if (Object.keys(errors).length === 0 && now.screen === "extras") goTo("done");
  else render();
}
