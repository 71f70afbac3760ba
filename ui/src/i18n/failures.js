// Failure texts: a context sentence from the caller, then a cause sentence picked by matching
// the plugin program's output against a table of patterns. Order matters: the first match wins,
// so narrower patterns (a locked gadget, a named offline gadget) sit above broader ones.

const rows = [
  ["needsUpdate", "im", String.raw`^usage: tovik|\bunknown (command|option|flag)\b|\bunrecognized (command|option)\b`],
  ["legalAccept", "i", String.raw`legal_acceptance_required|aceite os termos atualizados|accept the updated terms`],
  ["noCodeTovik", "i", String.raw`a paired Tovik must be on and on the network|um Tovik pareado precisa estar ligado e na rede`],
  ["oldFirmware", "i", String.raw`firmware cannot show this code|firmware dele ainda não mostra este código`],
  ["codeBusy", "i", String.raw`is showing another code|está mostrando outro código`],
  ["codeLocked", "i", String.raw`locked new codes|bloqueou novos códigos`],
  ["folderHome", "i", String.raw`not the home folder or a folder above it|not the whole disk`],
  ["badFolder", "i", String.raw`not a usable folder|pasta inválida|not a system folder|not a hidden folder|not a folder\b`],
  ["needFolder", "i", String.raw`first choose a folder|primeiro escolha uma pasta`],
  ["tooManyFolders", "i", String.raw`at most \d+ folders`],
  ["folderListed", "i", String.raw`that folder is not in the list|essa pasta não está na lista`],
  ["agentRefused", "i", String.raw`not through an AI agent|não por um agente de IA|never an AI agent|nunca um agente de IA`],
  ["notLinked", "i", String.raw`first link this computer to your Tovik account|primeiro vincule este computador`],
  ["signature", "i", String.raw`sha-?256 mismatch|signature|does not match|didn't match`],
  ["locked", "i", String.raw`too many wrong|\blocked\b`],
  ["wrongCode", "i", String.raw`wrong (pairing )?code|code is 4 digits`],
  ["notPaired", "i", String.raw`no paired gadget|no longer accepts this computer|unknown tovik`],
  ["claudeMissing", "i", String.raw`claude code was not found|claude code plugin was not found`],
  ["claudeSettings", "i", String.raw`settings\.json`],
  ["notPublished", "i", String.raw`\b404\b|not found on the server|returned error: 404`],
  ["gadgetOffline", "i", String.raw`(could not reach|no answer from|is offline)[^\n]*\(E[A-Z]{2,15}\)`],
  ["gadgetOffline", "im", String.raw`^.{1,60} is offline\.?$`],
  ["offline", "i", String.raw`enotfound|eai_again|could not resolve host|name resolution|network is unreachable|econnrefused|econnreset|socket hang up|curl: \((6|7|35|56)\)|offline`],
  ["timeout", "i", String.raw`timed? ?out|etimedout|took too long|curl: \(28\)`],
  ["node", "i", String.raw`node\.?js`],
  ["gadgetBusy", "i", String.raw`\bbusy\b`],
  ["gadgetOffline", "i", String.raw`could not reach|no answer from|did not answer|unreachable`],
  ["bridge", "i", String.raw`bridge (isn't|is not) running|using port`],
];

export const FAILURE_CAUSES = Object.freeze(
  rows.map(([cause, flags, source]) => Object.freeze({ cause, pattern: new RegExp(source, flags) })),
);

// Every cause the table can give, plus the one for no match; each has a "why_" text.
export const CAUSE_NAMES = Object.freeze([...new Set([...FAILURE_CAUSES.map((row) => row.cause), "unknown"])]);

const ANSI_COLOUR = /\u001b\[[0-9;]*m/g;

export function cleanOutput(value) {
  if (value === null || value === undefined) return "";
  let text = String(value).replace(ANSI_COLOUR, "").trimStart();
  if (text.startsWith("Error: ")) text = text.slice("Error: ".length);
  return text.trim();
}

export function failureCause(output) {
  const text = output === null || output === undefined ? "" : String(output);
  for (const { cause, pattern } of FAILURE_CAUSES) {
    if (pattern.test(text)) return cause;
  }
  return "unknown";
}

// t is a bound translate(key, vars).
export function failureText(t, key, output, vars = {}) {
  const details = cleanOutput(output);
  const cause = failureCause(details);
  // With nothing to show, the unknown cause's "copy the details" would promise what isn't there.
  const why = cause === "unknown" && details === "" ? "why_noDetails" : `why_${cause}`;
  return { text: `${t(key, vars)} ${t(why)}`, details, cause };
}
