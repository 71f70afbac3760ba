// Version texts: up to three dotted numbers, compared part by part.

const VERSION = /^\d{1,9}(?:\.\d{1,9}){0,2}$/;

export function normalVersion(text) {
  if (typeof text !== "string" || !VERSION.test(text)) return null;
  const parts = text.split(".");
  while (parts.length < 3) parts.push("0");
  return parts.join(".");
}

// Sign of a - b, or null when either is not a version.
function compare(a, b) {
  const x = normalVersion(a);
  const y = normalVersion(b);
  if (x === null || y === null) return null;
  const xs = x.split(".").map(Number);
  const ys = y.split(".").map(Number);
  for (let i = 0; i < 3; i += 1) {
    if (xs[i] !== ys[i]) return xs[i] > ys[i] ? 1 : -1;
  }
  return 0;
}

export const versionNewer = (a, b) => compare(a, b) === 1;
export const versionOlder = (a, b) => compare(a, b) === -1;

export function versionWord(value) {
  return typeof value === "string" && /^[0-9A-Za-z.+-]{1,32}$/.test(value) ? value : null;
}
