// The one behaviour of every modal dialog on the page: focus moves into it when it opens and
// stays inside while it is open (Tab and Shift+Tab cycle through its controls), Escape closes
// it, and closing gives focus back to the control that opened it.
import { makeElement } from "./dom.js";

const MODAL = '[aria-modal="true"]';
const FOCUSABLE = 'button, [href], input, select, textarea, summary, [tabindex]:not([tabindex="-1"])';

// The dialog open now: the last modal in the document, as a later one stands over an earlier.
export function openDialog(root = document) {
  const all = root.querySelectorAll(MODAL);
  return all.length > 0 ? all[all.length - 1] : null;
}

// Its controls that take focus now, in document order: enabled and drawn (a closed fold's
// contents are not).
export function focusableIn(box) {
  return [...box.querySelectorAll(FOCUSABLE)].filter((element) => !element.disabled && element.getClientRects().length > 0);
}

// WebKitGTK reports Shift+Tab as key "Unidentified" with code "Tab": the code tells it.
export const isTabKey = (event) => event.key === "Tab" || event.code === "Tab";

function onKey(event) {
  if (event.defaultPrevented) return;
  const dialog = openDialog();
  if (!dialog) return;
  if (event.key === "Escape") {
    event.preventDefault();
    dialog.dispatchEvent(new Event("cancel"));
    return;
  }
  if (!isTabKey(event) || event.altKey || event.ctrlKey || event.metaKey) return;
  // Every step is ours while a dialog is open: the browser's own would leave it at either end.
  event.preventDefault();
  const stops = focusableIn(dialog);
  if (stops.length === 0) return;
  const at = stops.indexOf(document.activeElement);
  let next;
  if (at < 0) next = event.shiftKey ? stops.length - 1 : 0;
  else next = (at + (event.shiftKey ? -1 : 1) + stops.length) % stops.length;
  stops[next].focus();
}

// The control the user last pressed with the pointer: WebKit on macOS does not focus a button on
// a click, so the active element alone may not name a dialog's opener.
let pressed = null;
function onPointer(event) {
  pressed = event.target instanceof Element ? event.target.closest(FOCUSABLE) : null;
}

let listening = false;
function listen() {
  if (listening) return;
  listening = true;
  document.addEventListener("keydown", onKey);
  document.addEventListener("pointerdown", onPointer, true);
}

// A modal dialog closed by onClose (Escape and the page's own ways out), labelled and described
// by the given ids.
export function dialogFrame(attributes, onClose, ...children) {
  listen();
  return makeElement("div", { ...attributes, "aria-modal": "true", oncancel: () => onClose() }, ...children);
}

// Where focus was when the open dialog appeared; null while none is open.
let opener = null;
let wasOpen = false;

const usable = (element) => Boolean(element?.isConnected && element !== document.body && !element.disabled && element.getClientRects().length > 0);

// After each render, while a dialog is open: focus stays inside it, on the control that had it
// (`remembered`, found again by id when the render replaced it), else on its safe way out
// (#confirm-no), else on its first control. `before` is the element focused before the render,
// kept as the opener when the dialog has just appeared. False when no dialog is open.
export function keepFocusInDialog(root, before, remembered) {
  const dialog = openDialog(root);
  if (!dialog) return false;
  if (!wasOpen) {
    wasOpen = true;
    opener = before && before !== document.body && !dialog.contains(before) ? before : pressed;
  }
  if (remembered && dialog.contains(remembered)) {
    if (document.activeElement !== remembered) remembered.focus();
  } else if (!dialog.contains(document.activeElement)) {
    (dialog.querySelector("#confirm-no") ?? focusableIn(dialog)[0])?.focus();
  }
  return true;
}

// Once, after the dialog has gone: the control that opened it, or the one that took its id when
// a render replaced it; null when neither is on the page any more.
export function dialogOpener() {
  if (!wasOpen) return null;
  wasOpen = false;
  const back = opener;
  opener = null;
  if (usable(back)) return back;
  const same = back?.id ? document.getElementById(back.id) : null;
  return usable(same) ? same : null;
}
