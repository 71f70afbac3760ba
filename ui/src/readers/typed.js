// Texts the user types, checked before they go into a command.
import { SITE_HOST } from "./site.js";
import { codePoints, withoutControls } from "./text.js";

// A gadget's code as typed: digits only, four at most.
export const codeDigits = (text) => String(text ?? "").replace(/\D/g, "").slice(0, 4);

export function reminderText(text) {
  if (typeof text !== "string") return null;
  const clean = withoutControls(text).trim();
  if (clean === "" || codePoints(clean) > 60 || clean.startsWith("-") || clean.toLowerCase() === "off") return null;
  return clean;
}

const APP_ID = /^[a-z0-9][a-z0-9-]{0,63}$/;
const escaped = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const APP_LINK = new RegExp(
  `^(?:https://)?(?:www\\.)?${escaped(SITE_HOST)}/(?:en/)?apps/([A-Za-z0-9-]{1,64})/?(?:[?#][\\s\\S]*)?$`,
);

// An app id typed as it is, or pasted as a link to the app's page on the maker's site.
export function appIdFromText(text) {
  if (typeof text !== "string") return null;
  const trimmed = text.trim();
  const lower = trimmed.toLowerCase();
  if (APP_ID.test(lower) && !lower.includes(".")) return lower;
  const link = APP_LINK.exec(trimmed);
  if (!link) return null;
  const id = link[1].toLowerCase();
  return APP_ID.test(id) ? id : null;
}
