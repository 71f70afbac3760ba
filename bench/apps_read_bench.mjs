// Reading a large app list the way the apps section does, against parsing its JSON text, in
// plain Node and one run.
//
//   read    readApps of the parsed answer: 64 apps of 12 fields each (texts, a number, a toggle,
//           an address, a time and one select of 2,000 options with labels), values, alert
//           kinds, a preview card and access lists
//   parse   JSON.parse of the same text (what any reading costs at the least)
//
// usage: node bench/apps_read_bench.mjs [rounds] [calls per round]
import { readApps } from "../ui/src/manager/apps-model.js";

const [roundsArg = "15", callsArg = "5"] = process.argv.slice(2);
const rounds = Number(roundsArg);
const calls = Number(callsArg);
if (![rounds, calls].every((n) => Number.isInteger(n) && n > 0)) {
  console.error("usage: node bench/apps_read_bench.mjs [rounds] [calls per round]");
  process.exit(2);
}

// ---- input ----

const OPTIONS = 2_000;
const CITIES = ["São Paulo", "Rio de Janeiro", "Lisboa", "Porto", "Belo Horizonte", "Curitiba", "Coimbra", "Recife"];

function schema(app) {
  return [
    { key: "city", type: "select", label: { en: "City", pt: "Cidade" }, options: Array.from({ length: OPTIONS }, (_, i) => ({ value: `c${app}-${i}`, label: { en: `${CITIES[i % 8]} ${i}`, pt: `${CITIES[(i + 3) % 8]} ${i}` } })) },
    { key: "title", type: "text", label: { en: "Title", pt: "Título" }, max: 40, placeholder: "Morning" },
    { key: "note", type: "text", label: "Note", suggest: "free" },
    { key: "place", type: "text", label: "Place", suggest: "city", coords: true },
    { key: "every", type: "number", label: "Every", min: 1, max: 60, default: 5 },
    { key: "show", type: "toggle", label: "Show seconds", default: true },
    { key: "site", type: "url", label: "Address", placeholder: "https://" },
    { key: "at", type: "time", label: "Time", default: "08:30" },
    { key: "unit", type: "select", label: "Unit", options: ["c", "f", "k"], labels: { c: "Celsius", f: "Fahrenheit", k: "Kelvin" } },
    { key: "days", type: "select", label: "Days", options: ["mon", "tue", "wed", "thu", "fri", "sat", "sun"], max: 7, group: "advanced" },
    { key: "mail", type: "connect", provider: "google", label: "Mail", help: "Sign in to read your inbox." },
    { key: "label", type: "text", label: { en: "Label", pt: "Rótulo" }, group: "advanced" },
  ];
}

const apps = Array.from({ length: 64 }, (_, i) => ({
  id: `app-${i}`,
  names: { en: `App number ${i}`, pt: `Aplicativo ${i}` },
  promise: { en: "Shows what matters, right on your desk.", pt: "Mostra o que importa, na sua mesa." },
  kind: i % 3 === 0 ? "community" : "official",
  enabled: i % 2 === 0,
  version: "1.2.3",
  category: "daily",
  state: "running",
  preview: { v: 1, title: "Weather", items: [{ t: "big", value: 23, label: "now" }, { t: "bar", value: 0.4, label: "rain" }] },
  schema: schema(i),
  values: { city: `c${i}-7`, title: "Hello", every: 10, show: false, days: ["mon", "fri"] },
  alertTypes: [{ id: "rain", label: "Rain" }, { id: "storm", level: "important" }],
  access: { network: ["api.example.com", "tiles.example.org"], sessions: true, system: ["cpu", "memory"] },
  dwell: 15,
}));
const text = JSON.stringify({ apps, when: "rotation", idleAfterS: 60, order: apps.map((app) => app.id) });

// ---- timing ----

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function time(work) {
  const start = process.hrtime.bigint();
  for (let i = 0; i < calls; i++) work();
  return Number(process.hrtime.bigint() - start) / 1e6 / calls;
}

const parsed = JSON.parse(text);
const read = readApps(parsed, "en");
if (read.length !== 64 || read.some((app) => app.schema.length !== 12 || app.schema[0].options.length !== OPTIONS)) {
  throw new Error("the list did not read in full");
}

// Warm both paths first.
for (let i = 0; i < 3; i++) {
  JSON.parse(text);
  readApps(parsed, "en");
}

const parseTimes = [];
const readTimes = [];
for (let round = 0; round < rounds; round++) {
  parseTimes.push(time(() => JSON.parse(text)));
  readTimes.push(time(() => readApps(parsed, "en")));
}
const parseMs = median(parseTimes);
const readMs = median(readTimes);
console.log(`answer: ${(text.length / 1e6).toFixed(2)} MB of JSON, 64 apps, ${64 * OPTIONS} options`);
console.log(`parse: ${parseMs.toFixed(1)} ms   read: ${readMs.toFixed(1)} ms   read/parse: ${(readMs / parseMs).toFixed(2)}x (goal at most 10x)`);
