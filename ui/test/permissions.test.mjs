// The permissions list as the page reads it: the answer readers, the shown state over the
// operating system's answer, the names and notes of rows, counts and each row's control.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import fc from "fast-check";
import { TEXTS } from "../src/i18n/texts.js";
import {
  automationState,
  chipKey,
  GROUP_IDS,
  groupKeys,
  groupCount,
  ID_MAX,
  ITEM_STATES,
  ITEMS_MAX,
  itemName,
  itemNotes,
  LIST_MAX,
  osWithPlatform,
  paneFor,
  phoneOfItem,
  readOs,
  readPermissions,
  rowControl,
  rowKey,
  shownState,
} from "../src/manager/permissions-model.js";

// A dictionary stand-in that shows which key and values were asked for.
const t = (key, vars = {}) => (Object.keys(vars).length === 0 ? key : `${key}${JSON.stringify(vars)}`);
const os = (location, automation = []) => ({ platform: "mac", location, automation });

describe("reading the answers", () => {
  test("a model needs a groups list; v is 1 when missing or 0", () => {
    const cases = [
      [{ groups: [] }, { v: 1, panic: false, groups: [] }],
      [{ v: 0, panic: true, groups: [] }, { v: 1, panic: true, groups: [] }],
      [{ v: 2, groups: [] }, { v: 2, panic: false, groups: [] }],
      [{ v: 2 }, null],
      [[], null],
      [null, null],
      ["groups", null],
    ];
    for (const [answer, want] of cases) assert.deepEqual(readPermissions(answer), want, JSON.stringify(answer));
  });

  test("only known groups with an items list, and only readable items", () => {
    const model = readPermissions({
      groups: [
        { id: "computer", items: [{ id: "a", kind: "phone", state: "allowed" }, { id: "b", kind: "phone", state: "maybe" }, { id: 3, kind: "x", state: "info" }, { kind: "tool", state: "info" }] },
        { id: "elsewhere", items: [{ id: "c", kind: "phone", state: "allowed" }] },
        { id: "tools" },
        { id: "computer", items: [{ id: "dup", kind: "phone", state: "allowed" }] },
        { id: "system", items: [{ id: "loc", kind: "location", state: "system", subject: "x".repeat(300), app: "y".repeat(50), widening: "yes", label: { pt: "Só pt" } }] },
      ],
    });
    assert.deepEqual(model.groups.map((g) => [g.id, g.items.map((i) => i.id)]), [["computer", ["a"]], ["system", ["loc"]]]);
    const loc = model.groups[1].items[0];
    assert.equal([...loc.subject].length, 200);
    assert.equal(loc.app.length, 40);
    assert.equal(loc.widening, undefined);
    assert.deepEqual(loc.label, { pt: "Só pt", en: null });
  });

  test("the OS answer: unknown states read as unknown, other apps dropped", () => {
    assert.deepEqual(readOs({ platform: "mac", location: "maybe", automation: [{ app: "terminal", state: "denied" }, { app: "kitty", state: "allowed" }, { app: "iterm", state: "?" }] }), {
      platform: "mac",
      location: "unknown",
      automation: [{ app: "terminal", state: "denied" }, { app: "iterm", state: "unknown" }],
    });
    assert.equal(readOs(null), null);
  });

  test("readers never throw on any JSON value and keep their bounds", () => {
    const itemish = fc.record(
      {
        id: fc.oneof(fc.string({ maxLength: 260 }), fc.jsonValue()),
        kind: fc.oneof(fc.constantFrom("phone", "tool", "location", "automation", "phoneDevice"), fc.string({ maxLength: 50 })),
        state: fc.oneof(fc.constantFrom(...ITEM_STATES), fc.jsonValue()),
        subject: fc.oneof(fc.string({ maxLength: 300 }), fc.jsonValue()),
        app: fc.string({ maxLength: 60 }),
        needs: fc.jsonValue(),
        detail: fc.oneof(fc.record({ hosts: fc.array(fc.jsonValue(), { maxLength: 70 }), folders: fc.jsonValue(), passkey: fc.jsonValue() }), fc.jsonValue()),
        label: fc.oneof(fc.record({ pt: fc.jsonValue(), en: fc.string({ maxLength: 260 }) }), fc.jsonValue()),
      },
      { requiredKeys: [] },
    );
    const groupish = fc.record({ id: fc.oneof(fc.constantFrom(...GROUP_IDS), fc.jsonValue()), items: fc.oneof(fc.array(fc.oneof(itemish, fc.jsonValue()), { maxLength: 30 }), fc.jsonValue()) });
    fc.assert(
      fc.property(fc.oneof(fc.jsonValue(), fc.record({ v: fc.jsonValue(), panic: fc.jsonValue(), groups: fc.array(fc.oneof(groupish, fc.jsonValue()), { maxLength: 8 }) })), fc.jsonValue(), (answer, osAnswer) => {
        const model = readPermissions(answer);
        const system = readOs(osAnswer);
        if (model === null) return;
        assert.ok(Number.isFinite(model.v) && model.v !== 0);
        assert.ok(model.groups.length <= GROUP_IDS.length);
        for (const group of model.groups) {
          assert.ok(GROUP_IDS.includes(group.id));
          assert.ok(group.items.length <= ITEMS_MAX);
          for (const item of group.items) {
            assert.ok(ITEM_STATES.includes(item.state));
            assert.ok([...item.id].length <= ID_MAX);
            assert.ok(item.subject === undefined || [...item.subject].length <= 200);
            assert.ok(item.app === undefined || [...item.app].length <= 40);
            assert.ok((item.detail?.hosts ?? []).length <= LIST_MAX);
            const shown = shownState(item, system);
            assert.equal(typeof itemName(item, "en", t), "string");
            assert.ok(itemNotes(item, shown, model.groups, t).length >= 1);
            assert.ok(rowKey(item.id).startsWith("perm-"));
            rowControl(item, shown, { platform: system?.platform, groups: model.groups });
          }
        }
      }),
    );
  });
});

describe("shown state", () => {
  test("system items resolve through the OS answer", () => {
    const cases = [
      [{ kind: "location", state: "system" }, os("denied"), "needs_system"],
      [{ kind: "location", state: "system" }, os("allowed"), "allowed"],
      [{ kind: "location", state: "system" }, os("ask"), "system"],
      [{ kind: "location", state: "system" }, null, "system"],
      [{ kind: "automation", state: "system" }, os("allowed", [{ app: "terminal", state: "denied" }, { app: "iterm", state: "allowed" }]), "needs_system"],
      [{ kind: "automation", state: "system" }, os("denied", [{ app: "iterm", state: "allowed" }]), "allowed"],
      [{ kind: "automation", state: "system" }, os("allowed", []), "system"],
      [{ kind: "notifications", state: "system" }, os("allowed"), "system"],
      [{ kind: "location", state: "asked" }, os("denied"), "asked"],
    ];
    for (const [item, answer, want] of cases) assert.equal(shownState(item, answer), want, JSON.stringify([item, answer]));
  });

  test("automation combines its apps: denied, then allowed, then ask", () => {
    const cases = [
      [["denied", "allowed"], "denied"],
      [["allowed", "ask"], "allowed"],
      [["notRunning", "ask"], "ask"],
      [["notRunning", "unknown"], "unknown"],
      [[], "none"],
    ];
    for (const [states, want] of cases) assert.equal(automationState(states.map((state) => ({ app: "terminal", state }))), want, states.join());
  });
});

describe("where the program runs", () => {
  const linux = { platform: "linux", location: "unknown", automation: [{ app: "terminal", state: "unknown" }, { app: "iterm", state: "unknown" }] };
  const row = (kind, answer, state = "system") => {
    const item = { id: kind, kind, state };
    const platform = answer?.platform ?? null;
    const shown = shownState(item, answer);
    return [shown, chipKey(shown, platform), itemName(item, "en", t, platform), itemNotes(item, shown, [], t, platform)[0]];
  };

  test("on Linux a system row says what holds there: no permission to give, or no such thing", () => {
    const cases = [
      ["localNetwork", ["open", "m_perm_open", 'm_perm_localNetwork{"name":""}', 'm_permWhat_localNetwork{"name":""}']],
      ["notifications", ["open", "m_perm_open", 'm_perm_notifications{"name":""}', 'm_permWhat_notificationsLinux{"name":""}']],
      ["automation", ["absent", "m_perm_notOnLinux", 'm_perm_automationLinux{"name":""}', 'm_permWhat_automationLinux{"name":""}']],
      ["location", ["absent", "m_perm_notOnLinux", 'm_perm_location{"name":""}', 'm_permWhat_locationLinux{"name":""}']],
      ["calendars", ["open", "m_perm_open", 'm_perm_calendars{"name":""}', 'm_permWhat_calendars{"name":""}']],
      ["futureThing", ["system", "m_perm_systemLinux", 'm_perm_unknown{"name":""}', 'm_permWhat_unknown{"name":""}']],
    ];
    for (const [kind, want] of cases) {
      assert.deepEqual(row(kind, linux), want, kind);
      for (const key of [want[1], ...want.slice(2).map((text) => text.replace(/\{.*$/, ""))]) assert.ok(Object.hasOwn(TEXTS.en, key), key);
    }
    // A row the plugin program decides keeps its own state there too.
    assert.deepEqual(row("automation", linux, "denied").slice(0, 3), ["denied", "m_perm_denied", 'm_perm_automation{"name":""}']);
  });

  test("on macOS, and without any platform, the rows keep the macOS words", () => {
    for (const answer of [os("ask", [{ app: "terminal", state: "ask" }]), null]) {
      assert.deepEqual(row("automation", answer), ["system", "m_perm_system", 'm_perm_automation{"name":""}', 'm_permWhat_automation{"name":""}']);
      assert.deepEqual(row("location", answer).slice(0, 2), ["system", "m_perm_system"]);
    }
  });

  test("the system group's help names the platform's own rule", () => {
    assert.deepEqual(groupKeys("system", "linux"), ["m_permsSystem", "m_permsSystemHelpLinux"]);
    assert.deepEqual(groupKeys("system", "mac"), ["m_permsSystem", "m_permsSystemHelp"]);
    assert.deepEqual(groupKeys("tools", "linux"), ["m_permsTools", "m_permsToolsHelp"]);
  });

  test("the platform comes from the OS answer, else from the shell's answer", () => {
    const cases = [
      [linux, { os: "mac" }, linux],
      [null, { os: "linux" }, { location: "unknown", automation: [], platform: "linux" }],
      [{ platform: "unknown", location: "ask", automation: [] }, { os: "linux" }, { platform: "linux", location: "ask", automation: [] }],
      [null, null, null],
      [null, { os: "Linux 6" }, null],
      [{ platform: "unknown", location: "ask", automation: [] }, {}, { platform: "unknown", location: "ask", automation: [] }],
    ];
    for (const [answer, shell, want] of cases) assert.deepEqual(osWithPlatform(answer, shell), want, JSON.stringify([answer, shell]));
  });
});

describe("rows", () => {
  test("row keys replace every character outside A-Z a-z 0-9 _ -", () => {
    const cases = [
      ["tool:codex", "perm-tool-codex"],
      ["app:weather/alerts", "perm-app-weather-alerts"],
      ["ok_id-1", "perm-ok_id-1"],
      ["é", "perm--"],
    ];
    for (const [id, want] of cases) assert.equal(rowKey(id), want);
  });

  test("names: subjects for tools, phones and gadgets; subject and name for the rest; labels for unknown kinds", () => {
    const cases = [
      [{ kind: "tool", subject: "Codex" }, "en", "Codex"],
      [{ kind: "tool" }, "en", 'm_perm_tool{"name":""}'],
      [{ kind: "appAlerts", subject: "Weather", app: "weather" }, "en", 'Weather · m_perm_appAlerts{"name":"Weather"}'],
      [{ kind: "account", subject: "me@x.org" }, "en", 'm_perm_account{"name":"me@x.org"}'],
      [{ kind: "futureThing", label: { pt: "Coisa nova", en: null } }, "en", "Coisa nova"],
      [{ kind: "futureThing", label: { pt: "Coisa", en: "Thing" } }, "pt", "Coisa"],
      [{ kind: "futureThing", label: { pt: null, en: "Thing" } }, "pt", "Thing"],
      [{ kind: "futureThing" }, "en", 'm_perm_unknown{"name":""}'],
    ];
    for (const [item, lang, want] of cases) assert.equal(itemName(item, lang, t), want, JSON.stringify(item));
  });

  test("notes: description, hosts, folders, view-only phones, then what it needs", () => {
    const groups = [{ id: "computer", items: [] }];
    const withFolder = [{ id: "computer", items: [{ id: "f", kind: "taskFolders", state: "info", detail: { folders: ["/p"] } }] }];
    const cases = [
      [{ kind: "account", subject: "me@x.org" }, "allowed", groups, ['m_permWhat_accountAs{"email":"me@x.org"}']],
      [{ kind: "appNetwork", app: "w", detail: { hosts: ["a.org", "b.org"] } }, "allowed", groups, ['m_permWhat_appNetwork{"name":"w"}', "a.org, b.org"]],
      [{ kind: "phoneDevice", subject: "Pixel", detail: { passkey: false } }, "allowed", groups, ['m_permWhat_phoneDevice{"name":"Pixel"}', "m_permPhoneViewOnly"]],
      [{ kind: "approvals", needs: "phone" }, "denied", groups, ['m_permWhat_approvals{"name":""}', "m_permNeeds_phone"]],
      [{ kind: "approvals", needs: "phone" }, "allowed", groups, ['m_permWhat_approvals{"name":""}']],
      [{ kind: "tasks" }, "denied", groups, ['m_permWhat_tasks{"name":""}', "m_tasksNeedFolder"]],
      [{ kind: "tasks" }, "denied", withFolder, ['m_permWhat_tasks{"name":""}']],
      [{ kind: "replies", widening: true }, "denied", groups, ['m_permWhat_replies{"name":""}', "m_permWidening"]],
      [{ kind: "replies", widening: true }, "waiting_phone", groups, ['m_permWhat_replies{"name":""}']],
      [{ kind: "futureThing" }, "info", groups, ['m_permWhat_unknown{"name":""}']],
    ];
    for (const [item, shown, model, want] of cases) assert.deepEqual(itemNotes(item, shown, model, t), want, JSON.stringify(item));
  });

  test("counts: allowed rows of those not info", () => {
    const items = [
      { kind: "phone", state: "allowed" },
      { kind: "location", state: "system" },
      { kind: "replies", state: "denied" },
      { kind: "gadget", state: "info" },
    ];
    assert.deepEqual(groupCount(items, os("allowed")), { n: 2, total: 3 });
    assert.deepEqual(groupCount(items, null), { n: 1, total: 3 });
  });

  test("controls by kind", () => {
    const cases = [
      [{ kind: "approvals", state: "denied" }, "denied", { type: "switch", op: "cloud", disabled: false }],
      [{ kind: "history", state: "denied", needs: "phone" }, "denied", { type: "switch", op: "cloud", disabled: true }],
      [{ kind: "history", state: "denied", needs: "rearm" }, "denied", { type: "rearm" }],
      [{ kind: "tasks", state: "denied" }, "denied", { type: "switch", op: "tasks", disabled: true }],
      [{ kind: "tasks", state: "allowed" }, "allowed", { type: "switch", op: "tasks", disabled: false }],
      [{ kind: "phone", state: "allowed" }, "allowed", { type: "switch", op: "phone", disabled: false }],
      [{ kind: "appAlerts", state: "denied", app: "w", needs: "link" }, "denied", { type: "switch", op: "app", access: "alerts", disabled: false }],
      [{ kind: "appSystemNowPlaying", state: "allowed", app: "w" }, "allowed", { type: "switch", op: "app", access: "nowPlaying", disabled: false }],
      [{ kind: "tool", state: "denied", tool: "codex", needs: "link" }, "denied", { type: "switch", op: "tool", disabled: false }],
      [{ kind: "phoneDevice", state: "allowed" }, "allowed", { type: "revoke" }],
      [{ kind: "account", state: "allowed" }, "allowed", { type: "account", signOut: true }],
      [{ kind: "account", state: "denied" }, "denied", { type: "account", signOut: false }],
      [{ kind: "gadget", state: "info" }, "info", { type: "go", section: "toviks" }],
      [{ kind: "webhooks", state: "info" }, "info", { type: "go", section: "hooks" }],
      [{ kind: "location", state: "system" }, "needs_system", { type: "pane", link: "paneLocation" }],
      [{ kind: "codexLimits", state: "info" }, "info", { type: "none" }],
    ];
    for (const [item, shown, want] of cases) assert.deepEqual(rowControl(item, shown, { platform: "mac", groups: [] }), want, JSON.stringify(item));
  });

  test("settings panes exist only on the two platforms that have them", () => {
    const kinds = ["localNetwork", "notifications", "automation", "location", "calendars"];
    const mac = kinds.map((kind) => paneFor(kind, "mac"));
    assert.ok(mac.every((pane) => typeof pane === "string"));
    assert.deepEqual(kinds.filter((kind) => paneFor(kind, "windows") !== null), ["notifications", "location"]);
    assert.ok(kinds.every((kind) => paneFor(kind, "linux") === null));
    assert.deepEqual(rowControl({ kind: "location", state: "system" }, "needs_system", { platform: "linux" }), { type: "none" });
  });

  test("the phone of a phone row drops the id's first seven characters", () => {
    assert.deepEqual(phoneOfItem({ id: "device:AbCdEfGhIjKlMnOpQrStUv", subject: "Pixel", detail: { passkey: false } }), { id: "AbCdEfGhIjKlMnOpQrStUv", name: "Pixel", passkey: false });
    assert.equal(phoneOfItem({ id: "device:AbCdEfGhIjKlMnOpQrStUv" }).passkey, true);
  });
});
