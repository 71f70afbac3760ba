// What the gadgets section reads and decides without touching the page: rows from the watch's
// list, firmware words from the update information and the status, the owner entry and the list
// after a rename or a removal.
import { cleanText } from "../screen/card.js";
import { isObject } from "../readers/text.js";
import { versionWord } from "../readers/version.js";
import { cleanGadgetName, gadgetSubLabel, isBirthday } from "../wizard/gadgets.js";

export const NOTE_MAX = 240;
export const BIRTHDAY_MAX = 5;
export const MODES = Object.freeze(["overview", "limits", "sessions", "app"]);

// Unknown (null) counts as online: only a gadget known to be gone looks offline.
export const looksOffline = (gadget) => gadget?.online === false;

export const isPaired = (gadget) => gadget?.paired === true;

// The name a row shows: the gadget's name, else its own label, else its id.
export function gadgetName(gadget) {
  for (const value of [gadget?.name, gadget?.label, gadget?.id]) {
    const text = cleanText(value, 40);
    if (text !== "") return text;
  }
  return "Tovik";
}

// Rows with a usable id, paired ones and the others apart, each in the watch's order.
export function splitGadgets(gadgets) {
  const rows = (Array.isArray(gadgets) ? gadgets : []).filter((g) => isObject(g) && typeof g.id === "string" && g.id !== "");
  return { paired: rows.filter(isPaired), others: rows.filter((g) => !isPaired(g)) };
}

const listed = (list, id) => (Array.isArray(list) ? list.find((item) => isObject(item) && item.id === id) ?? null : null);

// The firmware version the update information knows for a gadget, or null.
export const firmwareOf = (updates, id) => versionWord(listed(updates?.devices, id)?.fw);

// The address text of a row, with the firmware version when known.
export function rowSubText(gadget, fw, fwText) {
  const parts = [gadgetSubLabel(gadget)];
  if (fw) parts.push(fwText(fw));
  return parts.filter((part) => part !== "").join(" · ");
}

// "rowOffline", "rowChecking" or null: the tag after a row's texts.
export function rowTag(gadget) {
  if (gadget?.online === false) return "rowOffline";
  if (gadget?.online === null || gadget?.online === undefined) return "rowChecking";
  return null;
}

// The note under a paired row: {kind "outdated" | "testBuild", line} where line is the cleaned
// text the status gives, or null for "outdated" without one (the page words it itself).
export function firmwareNote(status, id) {
  const device = listed(status?.devices, id);
  if (!device) return null;
  if (device.outdated === true) {
    const line = cleanText(device.outdatedLine, NOTE_MAX);
    return { kind: "outdated", line: line === "" ? null : line, fw: versionWord(device.fw) ?? "?", latest: versionWord(device.minFirmware) ?? "?" };
  }
  if (device.testBuild === true) {
    const line = cleanText(device.testBuildLine, NOTE_MAX);
    if (line !== "") return { kind: "testBuild", line };
  }
  return null;
}

// What the birthday box keeps of what was typed: digits and "/" only, at most 5 characters.
export const typedBirthday = (text) => String(text ?? "").replace(/[^0-9/]/g, "").slice(0, BIRTHDAY_MAX);

// The owner entry to send, {name, birthday} with null for what was left empty, or null when it
// must be refused: both empty, a name that cannot be a name, or a day that is not a day.
export function ownerEntry(nameText, birthdayText) {
  const name = String(nameText ?? "").trim();
  const birthday = String(birthdayText ?? "").trim();
  if (name === "" && birthday === "") return null;
  let cleanName = null;
  if (name !== "") {
    cleanName = cleanGadgetName(name);
    if (cleanName === null) return null;
  }
  if (birthday !== "" && !isBirthday(birthday)) return null;
  return { name: cleanName, birthday: birthday === "" ? null : birthday };
}

// The list with one gadget changed; the same list when the id is not in it.
function changed(gadgets, id, patch) {
  if (!gadgets.some((g) => g.id === id)) return gadgets;
  return gadgets.map((g) => (g.id === id ? { ...g, ...patch } : g));
}

export const renamedIn = (gadgets, id, name) => changed(gadgets, id, { name });

// A removed gadget is still on the network: it stays listed, unpaired.
export const unpairedIn = (gadgets, id) => changed(gadgets, id, { paired: false });
