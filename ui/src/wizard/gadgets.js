// Gadget rows, addresses, codes and names: shared by the wizard and the gadgets section.

export const NAME_MAX = 20;

// "empty" for no rows, "allPaired" when every row is paired, else "some".
export function listState(rows) {
  if (rows.length === 0) return "empty";
  return rows.every((row) => row.paired === true) ? "allPaired" : "some";
}

// A name as the gadget will show it, or null when it is empty or longer than 20 code points.
export function cleanGadgetName(text) {
  const name = String(text ?? "").replace(/[\u0000-\u001f\u007f]/g, "").trim();
  if (name === "" || [...name].length > NAME_MAX) return null;
  return name;
}

const MONTH_DAYS = [31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

// Day/month as "DD/MM"; 29 February always counts, the year being unknown.
export function isBirthday(text) {
  const m = /^(\d{2})\/(\d{2})$/.exec(String(text ?? "").trim());
  if (!m) return false;
  const day = Number(m[1]);
  const month = Number(m[2]);
  return month >= 1 && month <= 12 && day >= 1 && day <= MONTH_DAYS[month - 1];
}

// The digits typed so far, at most four, with the slash put in after the day.
export function formatBirthday(text) {
  const digits = String(text ?? "").replace(/\D/g, "").slice(0, 4);
  return digits.length > 2 ? `${digits.slice(0, 2)}/${digits.slice(2)}` : digits;
}

export const withProductPrefix = (name) => (String(name).startsWith("Tovik") ? String(name) : `Tovik ${name}`);
