// Small widgets shared by the wizard and the manager.
import { dialogFrame } from "./dialog.js";
import { makeElement } from "./dom.js";

export function plainButton(label, onClick, variant = "primary", extra = {}) {
  return makeElement("button", { type: "button", class: `btn btn-${variant}`, onclick: onClick, ...extra }, label);
}

// The one busy mark, in buttons, switches and busy lines alike.
export const spinner = () => makeElement("span", { class: "spinner", "aria-hidden": "true" });

// A line that says something runs: the busy mark and its text.
export function busyLine(text, extra = {}) {
  return makeElement("div", { class: "busy", role: "status", ...extra }, spinner(), makeElement("span", {}, text));
}

// The one disclosure: a details element opened by its summary (a click, Enter or Space). The extra
// class places it; the look of the summary and its marker is the same everywhere.
export function disclosure(attributes, summary, body, summaryAttributes = {}) {
  const cls = attributes.class ? `disclosure ${attributes.class}` : "disclosure";
  return makeElement("details", { ...attributes, class: cls }, makeElement("summary", summaryAttributes, summary), body);
}

// Where copy buttons write: the page's UiApi once the boot has one.
let copier = (text) => globalThis.navigator.clipboard.writeText(text);
export function setCopier(copy) {
  copier = copy;
}

// A button that copies text and then says so on itself. The label lives on the element rather
// than in the state, so the next render puts the plain label back. When the clipboard refuses,
// the problem's details open instead, to be copied by hand.
export function copyButton(labels, text, variant = "secondary", extra = {}) {
  const copy = (event) => {
    const button = event.currentTarget;
    Promise.resolve()
      .then(() => copier(text))
      .then(
        () => {
          button.textContent = labels.copied;
        },
        () => button.closest(".problem")?.querySelector("details")?.setAttribute("open", ""),
      );
  };
  return plainButton(labels.copy, copy, variant, { "data-action": "copy-details", ...extra });
}

// The usual labels of a problem box, with its copy button.
export const problemLabels = (t) => ({ details: t("showDetails"), retry: t("tryAgain"), copy: t("copyDetails"), copied: t("copied") });

// labels: details (the fold's summary), retry, and copy with copied for a button that copies the
// details, which a cause such as "copy the details" asks for.
export function problemBox(text, details, labels = {}, onRetry, next) {
  const actions = [];
  if (next) {
    actions.push(plainButton(next.label, next.onClick, "primary", { class: "btn btn-primary btn-small", "data-action": "problem-next" }));
  }
  if (onRetry) actions.push(plainButton(labels.retry, onRetry, "secondary", { class: "btn btn-secondary btn-small" }));
  if (details && labels.copy) actions.push(copyButton(labels, details, "secondary", { class: "btn btn-secondary btn-small" }));
  return makeElement(
    "div",
    { class: "problem", role: "alert" },
    makeElement("p", {}, text),
    details ? disclosure({ class: "log" }, labels.details, makeElement("pre", {}, details)) : null,
    actions.length > 0 ? makeElement("div", { class: "detail-actions" }, actions) : null,
  );
}

// The modal confirmation both modes use: titled by #confirm-title, described by #confirm-body,
// and closed through onEscape (the shared dialog behaviour: focus kept inside, Escape).
export function confirmFrame(onEscape, ...children) {
  return dialogFrame({ class: "confirm", role: "alertdialog", "aria-labelledby": "confirm-title", "aria-describedby": "confirm-body" }, onEscape, ...children);
}

const rect = (x, y, width, height, cls, extra = {}) => makeElement("rect", { x, y, width, height, ...extra, class: cls });

// The product mark: the gadget with its two eyes. Its parts are coloured by the style sheet.
export function gadgetMark(size = 18) {
  return makeElement(
    "svg",
    { viewBox: "0 0 13 13", width: size, height: size, "aria-hidden": "true", "shape-rendering": "crispEdges", class: "logo-mark" },
    rect(0, 0, 13, 12, "logo-body", { rx: 2 }),
    rect(2, 2, 9, 8, "logo-screen"),
    rect(4, 5, 1, 2, "logo-eye"),
    rect(8, 5, 1, 2, "logo-eye"),
    rect(3, 12, 7, 1, "logo-body"),
  );
}

export function brandMark(...extra) {
  return makeElement("p", { class: "brand" }, gadgetMark(), makeElement("span", { class: "brand-word" }, "tovik"), ...extra);
}

// Backticked text, /tovik:commands, /plugin lines, web addresses and "claude update", tried in
// that order at each place. A web address never takes the full stop that ends its sentence.
const CODE_PIECE = new RegExp(
  [
    "`([^`]+)`",
    "/tovik:[\\w-]+",
    "/plugin(?: [^\\s,.;)]+)+",
    "https?://[^\\s,;)]*[^\\s,;).]",
    "claude update",
  ].join("|"),
  "g",
);

// The pieces of a text in order: {code: true, text} for a matched piece, {code: false, text}
// for the rest.
export function splitCodeSpans(text) {
  const source = String(text ?? "");
  const pieces = [];
  let at = 0;
  for (const m of source.matchAll(CODE_PIECE)) {
    if (m.index > at) pieces.push({ code: false, text: source.slice(at, m.index) });
    pieces.push({ code: true, text: m[1] ?? m[0] });
    at = m.index + m[0].length;
  }
  if (at < source.length) pieces.push({ code: false, text: source.slice(at) });
  return pieces;
}

export function codeSpans(text) {
  return splitCodeSpans(text).map((piece) => (piece.code ? makeElement("code", {}, piece.text) : piece.text));
}

export function errorText(value) {
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.message;
  try {
    const json = JSON.stringify(value);
    if (json !== undefined && json !== "") return json;
  } catch {
    // falls through to the plain form (a cycle or a BigInt)
  }
  return String(value);
}
