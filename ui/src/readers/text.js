// Small text checks shared by the readers. Answers come from other programs, so nothing here
// trusts a type: every helper takes any value.

const CONTROL = /[\u0000-\u001f\u007f]/g;
const CONTROL_OR_SPACE = /[\u0000-\u001f\u007f\s]/gu;
const UNSAFE = /[\u0000-\u001f\u007f\u202a-\u202e\u2066-\u2069]/u;

export const isObject = (value) => typeof value === "object" && value !== null && !Array.isArray(value);
export const finiteOrNull = (value) => (Number.isFinite(value) ? value : null);
// Both walk the text rather than spread it: an outside text may be long, and a spread holds every
// code point of it at once.
export function codePoints(text) {
  let count = 0;
  for (const _ of text) count += 1;
  return count;
}

export function firstCodePoints(text, n) {
  let out = "";
  let count = 0;
  for (const ch of text) {
    if (count === n) break;
    out += ch;
    count += 1;
  }
  return out;
}

// A string that is not blank once control characters are gone, cut to n code points; else the
// fallback.
export function boundedText(value, n, fallback = null) {
  if (typeof value !== "string") return fallback;
  const text = value.replace(CONTROL, "");
  if (text.trim() === "") return fallback;
  return firstCodePoints(text, n);
}

// Control characters and white space removed, cut to n code points (may be empty).
export function compactText(value, n) {
  return firstCodePoints(value.replace(CONTROL_OR_SPACE, ""), n);
}

export function withoutControls(value) {
  return value.replace(CONTROL, "");
}

// A text shown as it came, but only when it is short and carries no control or direction
// override characters (those could make a device name read as something else).
export function safeText(value, max) {
  if (typeof value !== "string" || value === "") return null;
  if (codePoints(value) > max || UNSAFE.test(value)) return null;
  return value;
}

export const PHONE_ID = /^[A-Za-z0-9_-]{22}$/;
export const hasPhoneId = (value) => isObject(value) && typeof value.id === "string" && PHONE_ID.test(value.id);
