// The gadgets section's readings: which rows look offline and what tag they carry, the address
// line with the firmware version, the firmware note from the status, the birthday box, the owner
// entry, and the list after a rename or a removal.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import fc from "fast-check";

import {
  firmwareNote,
  firmwareOf,
  gadgetName,
  looksOffline,
  ownerEntry,
  renamedIn,
  rowSubText,
  rowTag,
  splitGadgets,
  typedBirthday,
  unpairedIn,
} from "../src/manager/gadgets-model.js";

const fwText = (version) => `fw ${version}`;

describe("rows", () => {
  test("offline look and tag by online", () => {
    const cases = [
      [{ online: true }, false, null],
      [{ online: null }, false, "rowChecking"],
      [{}, false, "rowChecking"],
      [{ online: false }, true, "rowOffline"],
    ];
    for (const [gadget, offline, tag] of cases) {
      assert.equal(looksOffline(gadget), offline, JSON.stringify(gadget));
      assert.equal(rowTag(gadget), tag, JSON.stringify(gadget));
    }
  });

  test("address line: label when it says more, port 80 dropped, firmware when known", () => {
    const cases = [
      [{ name: "Desk", addr: "192.168.1.20:80" }, null, "192.168.1.20"],
      [{ name: "Desk", addr: "192.168.1.20:8080" }, null, "192.168.1.20:8080"],
      [{ name: "Desk", label: "Tovik-7F3A", addr: "10.0.0.5" }, "1.4.2", "Tovik-7F3A · 10.0.0.5 · fw 1.4.2"],
      [{ name: "Desk", label: "Desk", addr: "10.0.0.5:80" }, "1.4.2", "10.0.0.5 · fw 1.4.2"],
      [{ name: "Desk" }, "2.0.0", "fw 2.0.0"],
      [{ name: "Desk" }, null, ""],
    ];
    for (const [gadget, fw, text] of cases) assert.equal(rowSubText(gadget, fw, fwText), text, JSON.stringify(gadget));
  });

  test("name: cleaned name, else label, else id", () => {
    const cases = [
      [{ id: "t1", name: "  Mesa\u200b da  Júlia ", label: "L" }, "Mesa da Júlia"],
      [{ id: "t1", name: "", label: "Tovik-7F3A" }, "Tovik-7F3A"],
      [{ id: "t1", name: 5 }, "t1"],
      [{ id: "t1", name: "x".repeat(60) }, "x".repeat(40)],
    ];
    for (const [gadget, name] of cases) assert.equal(gadgetName(gadget), name);
  });

  test("paired and others keep the watch's order; rows without an id are left out", () => {
    const rows = [
      { id: "a", paired: true },
      { id: "b" },
      null,
      { id: "", paired: true },
      { id: "c", paired: false },
      { id: "d", paired: true },
      { paired: true },
    ];
    const { paired, others } = splitGadgets(rows);
    assert.deepEqual(paired.map((g) => g.id), ["a", "d"]);
    assert.deepEqual(others.map((g) => g.id), ["b", "c"]);
    assert.deepEqual(splitGadgets("nope"), { paired: [], others: [] });
  });
});

describe("firmware", () => {
  test("the update information's version for a gadget", () => {
    const updates = { devices: [{ id: "a", fw: "1.4.2" }, { id: "b", fw: "<b>1</b>" }, "junk", { id: "c" }] };
    const cases = [
      ["a", "1.4.2"],
      ["b", null],
      ["c", null],
      ["z", null],
    ];
    for (const [id, fw] of cases) assert.equal(firmwareOf(updates, id), fw, id);
    assert.equal(firmwareOf(null, "a"), null);
    assert.equal(firmwareOf({ devices: "x" }, "a"), null);
  });

  test("the note from the status: outdated first, then a test build with its line", () => {
    const long = `${"a".repeat(250)}`;
    const status = {
      devices: [
        { id: "old", outdated: true, outdatedLine: "  Update\nto 1.5  ", fw: "1.4.0", minFirmware: "1.5.0", testBuild: true, testBuildLine: "beta" },
        { id: "bare", outdated: true, fw: 7 },
        { id: "long", outdated: true, outdatedLine: long },
        { id: "test", testBuild: true, testBuildLine: "Test build 1.6-rc1" },
        { id: "test-mute", testBuild: true, testBuildLine: " \u200b " },
        { id: "fine", outdated: false, testBuild: false, fw: "1.5.0" },
      ],
    };
    const cases = [
      ["old", { kind: "outdated", line: "Update to 1.5", fw: "1.4.0", latest: "1.5.0" }],
      ["bare", { kind: "outdated", line: null, fw: "?", latest: "?" }],
      ["long", { kind: "outdated", line: "a".repeat(240), fw: "?", latest: "?" }],
      ["test", { kind: "testBuild", line: "Test build 1.6-rc1" }],
      ["test-mute", null],
      ["fine", null],
      ["absent", null],
    ];
    for (const [id, note] of cases) assert.deepEqual(firmwareNote(status, id), note, id);
    assert.equal(firmwareNote(null, "old"), null);
  });
});

describe("owner", () => {
  test("the birthday box keeps digits and slashes, five at most", () => {
    const cases = [
      ["12/03", "12/03"],
      ["1a2-/0x3", "12/03"],
      ["123456", "12345"],
      ["２９/02", "/02"],
      ["", ""],
    ];
    for (const [typed, kept] of cases) assert.equal(typedBirthday(typed), kept, typed);
  });

  test("what is sent, or null when refused", () => {
    const cases = [
      ["Júlia", "", { name: "Júlia", birthday: null }],
      ["", "29/02", { name: null, birthday: "29/02" }],
      ["  Ana ", " 05/11 ", { name: "Ana", birthday: "05/11" }],
      ["", "", null],
      ["   ", "  ", null],
      ["x".repeat(21), "", null],
      ["Ana", "31/02", null],
      ["Ana", "1/3", null],
      ["", "00/01", null],
      ["", "12/13", null],
    ];
    for (const [name, birthday, entry] of cases) assert.deepEqual(ownerEntry(name, birthday), entry, `${name}|${birthday}`);
  });

  test("an entry that is sent is always clean", () => {
    fc.assert(
      fc.property(fc.string(), fc.string(), (name, birthday) => {
        const entry = ownerEntry(name, birthday);
        if (entry === null) return;
        assert.ok(entry.name !== null || entry.birthday !== null);
        if (entry.name !== null) assert.ok([...entry.name].length >= 1 && [...entry.name].length <= 20 && entry.name === entry.name.trim());
        if (entry.birthday !== null) assert.match(entry.birthday, /^\d\d\/\d\d$/);
      }),
    );
  });
});

describe("the list after a change", () => {
  const rows = [
    { id: "a", name: "Desk", paired: true, online: true },
    { id: "b", name: "Shelf", paired: true, online: false },
  ];

  test("a rename changes that gadget only", () => {
    const after = renamedIn(rows, "b", "Kitchen");
    assert.deepEqual(after, [rows[0], { ...rows[1], name: "Kitchen" }]);
    assert.equal(renamedIn(rows, "z", "X"), rows);
  });

  test("a removed gadget stays listed, unpaired", () => {
    const after = unpairedIn(rows, "a");
    assert.deepEqual(after.map((g) => [g.id, g.paired]), [["a", false], ["b", true]]);
    assert.deepEqual(splitGadgets(after).others.map((g) => g.id), ["a"]);
    assert.equal(unpairedIn(rows, "z"), rows);
  });
});
