// The manager's busy-aware controls, toasts, load slots and the confirm dialog.
import { makeElement } from "../core/dom.js";
import { busyLine, confirmFrame, plainButton, problemBox, problemLabels, spinner } from "../core/widgets.js";
import { codeDigits } from "../readers/typed.js";
import { actionQueue, closeToast, mgr, mset, mt, openLink } from "./core.js";
import { stepOf, stepText } from "./steps.js";

function busyState(actionId) {
  const record = actionQueue()?.get(actionId) ?? mgr().actions.find((action) => action.id === actionId);
  if (!record) return null;
  return record.status === "queued" ? mt("m_queued") : record.label;
}

export function actionButton(actionId, text, onPress, variant = "secondary", attributes = {}) {
  const busy = busyState(actionId);
  return makeElement(
    "button",
    {
      type: "button",
      class: `btn btn-${variant}`,
      "data-action": actionId,
      disabled: busy !== null,
      "aria-busy": busy !== null ? "true" : undefined,
      onclick: busy !== null ? undefined : onPress,
      ...attributes,
    },
    busy !== null ? [spinner(), busy] : text,
  );
}

export function submitButton(actionId, text, variant = "primary", disabled = false, id = undefined) {
  const busy = busyState(actionId);
  return makeElement(
    "button",
    {
      type: "submit",
      class: `btn btn-${variant}`,
      id,
      "data-action": actionId,
      disabled: busy !== null || disabled,
      "aria-busy": busy !== null ? "true" : undefined,
    },
    busy !== null ? [spinner(), busy] : text,
  );
}

// A switch whose change runs says so under its label, with the figure of its progress: the busy
// mark of its action, so the rail does not say it again.
export function actionSwitch(id, label, checked, onChange, help, disabled = false, extraClass = "") {
  const toggled = mgr().actions.find((action) => action.toggle?.id === id);
  const shown = toggled ? toggled.toggle.on : checked;
  const step = toggled?.status === "running" ? stepText(stepOf(toggled), mt) : null;
  const helpText = toggled ? [mt(toggled.status === "queued" ? "m_queued" : "m_saving"), step].filter(Boolean).join(" ") : help;
  const helpId = `${id}-help`;
  return makeElement(
    "label",
    {
      class: `consent${extraClass ? ` ${extraClass}` : ""}`,
      "data-action": toggled ? toggled.id : undefined,
      "aria-busy": toggled ? "true" : undefined,
    },
    makeElement("input", {
      type: "checkbox",
      role: "switch",
      id,
      checked: shown,
      disabled: disabled || Boolean(toggled),
      "aria-describedby": helpText ? helpId : undefined,
      onchange: (event) => onChange(event.target.checked),
    }),
    makeElement("span", { class: "switch-label" }, label, toggled ? spinner() : null),
    helpText ? makeElement("small", { class: "help", id: helpId }, helpText) : null,
  );
}

// The one segmented control: a group of buttons with the current choices pressed. A choice is
// {value, label, pressed, busy, disabled, attrs}, attrs being the button's own attributes (id,
// data-*). The group is named by labelledBy (an element id) or by label.
export function segmented({ id, label, labelledBy, choices, onPick }) {
  return makeElement(
    "div",
    { class: "segmented", role: "group", id, "aria-labelledby": labelledBy, "aria-label": labelledBy ? undefined : label },
    choices.map((choice) =>
      makeElement(
        "button",
        {
          ...choice.attrs,
          type: "button",
          class: "seg",
          "aria-pressed": choice.pressed ? "true" : "false",
          "aria-busy": choice.busy ? "true" : undefined,
          disabled: Boolean(choice.disabled),
          onclick: () => onPick(choice.value),
        },
        choice.busy ? spinner() : null,
        choice.label,
      ),
    ),
  );
}

// The one entry for a gadget's four-digit code: digits only (anything else is dropped as typed),
// the phone keyboard's one-time code offered. onDigits gets the digits kept.
export function codeEntry({ id, value, wrong = false, describedBy, onDigits }) {
  return makeElement("input", {
    id,
    class: "input code-entry",
    type: "text",
    inputmode: "numeric",
    autocomplete: "one-time-code",
    maxlength: "4",
    placeholder: "0000",
    spellcheck: "false",
    value,
    "aria-invalid": wrong ? "true" : undefined,
    "aria-describedby": describedBy,
    oninput: (event) => {
      const digits = codeDigits(event.target.value);
      if (digits !== event.target.value) event.target.value = digits;
      onDigits(digits);
    },
  });
}

function questionBox(variant, title, body, yesText, onYes, actionId, noText, onNo) {
  const no = onNo ?? (() => mset({ confirm: null }));
  const yes = actionId
    ? actionButton(actionId, yesText, onYes, variant, { id: "confirm-yes" })
    : plainButton(yesText, onYes, variant, { id: "confirm-yes" });
  return confirmFrame(
    no,
    makeElement(
      "div",
      { class: "confirm-box" },
      makeElement("h2", { id: "confirm-title" }, title),
      makeElement("div", { id: "confirm-body" }, body),
      makeElement("div", { class: "confirm-actions" }, plainButton(noText ?? mt("m_cancel"), no, "quiet", { id: "confirm-no" }), yes),
    ),
  );
}

// A question before an action (title, body, yes text and handler, action id, no text, "Cancel"
// unless given, and handler); one that takes something away for good (remove, revoke, uninstall, sign out) says
// yes in the danger colour.
export const confirmDialog = (...question) => questionBox("primary", ...question);
export const dangerDialog = (...question) => questionBox("danger", ...question);

// The one busy mark, the spinner with its words.
export { busyLine };

function toastBox(toast) {
  if (toast.ok) {
    return makeElement(
      "div",
      { class: "toast toast-ok", role: "status", "data-key": `toast-${toast.id}` },
      makeElement("span", { class: "toast-mark", "aria-hidden": "true" }, "✓"),
      makeElement("span", { class: "toast-text" }, toast.text),
      toast.undo
        ? makeElement(
            "button",
            {
              type: "button",
              class: "toast-undo",
              "data-action": "toast-undo",
              onclick: () => {
                closeToast(toast.id);
                toast.undo();
              },
            },
            mt("m_appUndo"),
          )
        : null,
      closeButton(toast.id),
    );
  }
  const next = toast.action
    ? { label: toast.action.label, onClick: () => (toast.action.link ? openLink(toast.action.link) : toast.action.run?.()) }
    : undefined;
  return makeElement(
    "div",
    { class: "toast toast-err", role: "alert", "data-key": `toast-${toast.id}` },
    problemBox(toast.text, toast.details || undefined, problemLabels(mt), toast.retry, next),
    closeButton(toast.id),
  );
}

const closeButton = (id) =>
  makeElement("button", { type: "button", class: "toast-close", "aria-label": mt("m_close"), onclick: () => closeToast(id) }, "×");

export function toastList(toasts) {
  return makeElement("div", { id: "toasts", class: "toasts", "aria-live": "polite" }, toasts.map(toastBox));
}

// A section's slot: loading, its stored failure, or the wait for a running runtime update.
export function loadSlot(slot) {
  const failure = mgr().loadErr[slot];
  if (!failure) return busyLine(mt("m_loading"));
  if (failure.needsUpdate && mgr().actions.some((action) => action.id === "runtime")) {
    // Marked as the update's own busy line, so the rail does not say it again.
    return busyLine(mt("m_runtimeAutoUpdating"), { id: "runtime-waiting", "data-action": "runtime", "aria-busy": "true" });
  }
  return problemBox(failure.text, failure.details || undefined, problemLabels(mt), failure.retry);
}
