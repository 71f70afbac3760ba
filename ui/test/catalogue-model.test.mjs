// The catalogue model: reading store entries again (media paths, long descriptions, ratings,
// hosts), the installed marking, what an update changes in an app's access, the install's
// expectation and the plugin's consent refusal.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  catalogueDescription,
  consentChange,
  installExpect,
  isChange,
  markInstalled,
  mediaPath,
  mergeChanged,
  officialOffered,
  readCatalogueAnswer,
  readCatalogueItem,
  readConsentMismatch,
  readItems,
  searchQuery,
} from "../src/manager/catalogue-model.js";

const entry = (extra = {}) => ({ id: "rain", name: "Rain", version: "1.2.0", access: { network: ["api.rain.example"] }, ...extra });
const item = (extra) => readCatalogueItem(entry(extra), "en");

describe("reading a store entry", () => {
  test("media paths: only this app's own, at most 160 characters", () => {
    const cases = [
      ["/apps/rain/media/shot-1.png", "/apps/rain/media/shot-1.png"],
      ["/apps/rain/media/icon.png?r=abc_12", "/apps/rain/media/icon.png?r=abc_12"],
      ["/apps/sun/media/shot-1.png", null],
      ["/apps/rain/media/shot-123.png", null],
      ["/apps/rain/media/other.png", null],
      ["https://elsewhere.example/apps/rain/media/icon.png", null],
      [`/apps/rain/media/icon.png?r=${"a".repeat(65)}`, null],
      [42, null],
    ];
    for (const [path, want] of cases) assert.equal(mediaPath(path, "rain"), want, String(path));
    // The longest path the form allows is kept; a 161-character one is not.
    const id = "a".repeat(48);
    const longest = `/apps/${id}/media/shot-12.png?r=${"y".repeat(64)}`;
    assert.equal(mediaPath(longest, id), longest);
    const tooLong = `/apps/${id}/media/shot-12.png?r=${"y".repeat(64)}`.padEnd(161, "z");
    assert.equal(tooLong.length, 161);
    assert.equal(mediaPath(tooLong, id), null);
    assert.equal(item({ shot: `/apps/rain/media/shot-1.png?r=${"q".repeat(133)}` }).shot, null);
    assert.equal(item({ shot: "/apps/sun/media/shot-1.png" }).shot, null);
    assert.equal(item({ icon: "/apps/rain/media/icon.png" }).icon, "/apps/rain/media/icon.png");
  });

  test("a 2,500-character description is cut at a word's end to at most 2,000 with an ellipsis", () => {
    const words = Array.from({ length: 500 }, (_, i) => `w${String(i).padStart(3, "0")}`).join(" ");
    assert.equal(words.length, 2_499);
    const read = item({ description: { en: `${words}x` } }).description;
    assert.ok([...read].length <= 2_000);
    assert.ok(read.endsWith("…"));
    assert.match(read, /w\d{3}…$/, "cut after a whole word");
    assert.ok(words.startsWith(read.slice(0, -1)));
    // Without a blank it is cut at 1,999 characters.
    const solid = catalogueDescription("z".repeat(2_500));
    assert.equal(solid, `${"z".repeat(1_999)}…`);
    assert.equal(catalogueDescription("short"), "short");
    assert.equal(catalogueDescription("z".repeat(2_000)), "z".repeat(2_000));
  });

  test("the description in the page language, else the other one", () => {
    assert.equal(readCatalogueItem(entry({ description: { pt: "Chuva", en: "Rain soon" } }), "pt").description, "Chuva");
    assert.equal(readCatalogueItem(entry({ description: { pt: "", en: "Rain soon" } }), "pt").description, "Rain soon");
    assert.equal(readCatalogueItem(entry({ names: { pt: "Chuva" }, name: "Rain" }), "en").name, "Rain");
    assert.equal(readCatalogueItem(entry({ names: { pt: "Chuva" }, name: "Rain" }), "pt").name, "Chuva");
    assert.equal(readCatalogueItem(entry({ name: "" }), "en").name, "rain");
  });

  test("ratings: stars only for a count above 0 and an average from 0 to 5", () => {
    const cases = [
      [{ avg: 4.5, count: 12 }, { avg: 4.5, count: 12 }],
      [{ avg: 0, count: 1 }, { avg: 0, count: 1 }],
      [{ avg: 5, count: 3 }, { avg: 5, count: 3 }],
      [{ avg: 4.5, count: 0 }, null],
      [{ avg: 5.1, count: 3 }, null],
      [{ avg: -0.1, count: 3 }, null],
      [{ avg: 4, count: 2.5 }, null],
      [{ avg: "4", count: 2 }, null],
      [null, null],
    ];
    for (const [rating, want] of cases) assert.deepEqual(item({ rating }).rating, want, JSON.stringify(rating));
  });

  test("hosts: names and wildcards of one label over a lettered top level; others refused", () => {
    const read = item({ access: { network: ["api.rain.example", "*.rain.com", "*.a.rain.com", "*.rain.c0m", "Bad_Host", "*.com", "api.rain.example", "localhost"] } });
    assert.deepEqual(read.network, ["api.rain.example", "*.rain.com"]);
    const many = item({ access: { network: Array.from({ length: 20 }, (_, i) => `h${i}.example.com`) } });
    assert.equal(many.network.length, 16);
  });

  test("the rest of an entry: author, installs, flags, card without its background, invalid entries", () => {
    const card = { v: 1, title: "Rain", items: [{ t: "big", value: "12", label: "mm" }], bg: 3 };
    const read = item({ author: "  Ana  ", installs: -1, firstParty: true, card, access: { network: [], sessions: "yes", alerts: true, plans: true, system: ["cpu", "bogus"] } });
    assert.equal(read.author, "Ana");
    assert.equal(read.installs, 0);
    assert.equal(read.firstParty, true);
    assert.equal(read.card.bg, null);
    assert.equal(read.sessions, false);
    assert.equal(read.alerts, true);
    assert.equal(read.plans, true);
    assert.deepEqual(read.system, ["cpu"]);
    assert.equal(item({ installs: 2 ** 53 }).installs, 0);
    assert.equal(readCatalogueItem({ id: "Bad Id" }, "en"), null);
    assert.equal(readCatalogueItem([], "en"), null);
    assert.deepEqual(readCatalogueAnswer({ items: [1], more: "yes" }), { items: [1], more: false });
    assert.equal(readCatalogueAnswer({ more: true }), null);
    assert.equal(readCatalogueAnswer("Couldn't reach apps.example"), null);
  });

  test("installed marking: only code-running apps of the list; an older installed version means an update", () => {
    const apps = [
      { id: "rain", installed: true, official: false, own: false, version: "1.0.0" },
      { id: "clock", installed: true, official: true, own: false, version: "0.1.0" },
      { id: "mine", installed: true, official: false, own: true, version: "0.1.0" },
    ];
    const [rain, clock, mine, other] = readItems([entry(), entry({ id: "clock" }), entry({ id: "mine" }), entry({ id: "other" }), entry()], "en", apps);
    assert.deepEqual([rain.installed, rain.installedVersion, rain.update], [true, "1.0.0", true]);
    assert.deepEqual([clock.installed, clock.update], [false, false]);
    assert.deepEqual([mine.installed, mine.update], [false, false]);
    assert.equal(other.installed, false);
    const same = markInstalled(item(), { version: "1.2.0" });
    assert.deepEqual([same.installed, same.update], [true, false]);
    const unknown = markInstalled(item(), { version: null });
    assert.deepEqual([unknown.installedVersion, unknown.update], ["1.2.0", false]);
  });

  test("the search query: cleaned, no leading dashes, at most 60 characters", () => {
    assert.equal(searchQuery("  --rain\tnow "), "rain now");
    assert.equal(searchQuery(`${"a".repeat(59)} b`), "a".repeat(59));
    assert.equal(searchQuery("---"), "");
  });

  test("official apps offered: off, in the category, matching the query without accents or case", () => {
    const apps = [
      { id: "clock", official: true, enabled: false, name: "Relógio", promise: "A hora", category: "daily" },
      { id: "rain", official: true, enabled: true, name: "Rain", promise: "", category: "daily" },
      { id: "stocks", official: true, enabled: false, name: "Stocks", promise: "", category: "money" },
      { id: "notes", official: false, enabled: false, name: "Notes", promise: "", category: "daily" },
    ];
    assert.deepEqual(officialOffered(apps, "all", "").map((a) => a.id), ["clock", "stocks"]);
    assert.deepEqual(officialOffered(apps, "daily", "RELOGIO").map((a) => a.id), ["clock"]);
    assert.deepEqual(officialOffered(apps, "money", "relogio").map((a) => a.id), []);
  });
});

describe("consent", () => {
  const before = { network: ["a.example.com", "b.example.com"], sessions: true, alerts: false, system: ["cpu"], networkFromSettings: ["server"], probeFromSettings: ["host"] };
  const cases = [
    ["nothing changes", before, {}],
    ["a host added and one dropped", { ...before, network: ["b.example.com", "c.example.com"] }, { added: ["c.example.com"], dropped: ["a.example.com"] }],
    ["sessions dropped, alerts and plans added", { ...before, sessions: false, alerts: true, plans: true }, { sessions: "dropped", alerts: "added", plans: "added" }],
    ["system words", { ...before, system: ["memory"] }, { systemAdded: ["memory"], systemDropped: ["cpu"] }],
    ["settings keys", { ...before, networkFromSettings: ["proxy"], probeFromSettings: undefined }, { settingsAdded: ["proxy"], settingsDropped: ["server"], probeDropped: ["host"] }],
    ["probe keys added", { ...before, probeFromSettings: ["host", "port"] }, { probeAdded: ["port"] }],
  ];
  for (const [name, after, want] of cases) {
    test(`ConsentChange: ${name}`, () => {
      const change = consentChange(before, after);
      assert.deepEqual(change, want);
      assert.equal(isChange(change), Object.keys(want).length > 0);
    });
  }

  test("plans dropped when the installed app had them", () => {
    assert.deepEqual(consentChange({ network: [], plans: true }, { network: [] }), { plans: "dropped" });
  });

  test("the install's expectation holds exactly the access shown", () => {
    const read = item({ access: { network: ["api.rain.example"], sessions: true, alerts: false, system: ["cpu"] } });
    assert.deepEqual(installExpect(read), { version: "1.2.0", hosts: ["api.rain.example"], sessions: true, alerts: false, system: ["cpu"] });
    const bare = item({ version: "x", access: { network: [], plans: true, networkFromSettings: ["server"] } });
    assert.deepEqual(installExpect(bare), { hosts: [], sessions: false, alerts: false, plans: true, networkFromSettings: ["server"] });
  });

  test("a consent refusal for this id reads into the access form, and the merged item is what is expected next", () => {
    const answer = { ok: false, message: "consent mismatch", json: { error: "consent_mismatch", id: "rain", version: "1.3.0", access: { network: ["api.rain.example", "new.rain.example", "bad host"], sessions: true, alerts: false } } };
    const mismatch = readConsentMismatch(answer, "rain");
    assert.deepEqual(mismatch, { id: "rain", version: "1.3.0", network: ["api.rain.example", "new.rain.example"], sessions: true, alerts: false });
    assert.equal(readConsentMismatch(answer, "sun"), null);
    assert.equal(readConsentMismatch({ ...answer, json: { ...answer.json, error: "other" } }, "rain"), null);
    assert.equal(readConsentMismatch({ ...answer, ok: true }, "rain"), null);
    const merged = mergeChanged(item({ access: { network: ["api.rain.example"], plans: true } }), mismatch);
    assert.equal(merged.plans, undefined);
    assert.deepEqual(installExpect(merged), { version: "1.3.0", hosts: ["api.rain.example", "new.rain.example"], sessions: true, alerts: false });
    assert.equal(mergeChanged(item(), { ...mismatch, id: "sun" }).network[0], "api.rain.example");
  });
});
