#!/usr/bin/env node
// Makes a pet file (the TPET format, written down in src/renderer/pet_file.h) from a text
// sprite sheet. Usage: node scripts/make-pet.mjs SHEET.txt OUT.tpet
//
// The sheet is lines of words; blank lines and lines starting with "#" are skipped.
//
//   colour LETTER RRGGBB        a palette entry (1 to 15, in the order given); LETTER is any
//                               one character but "." and "#", which stands for it in frames
//   size WIDTH HEIGHT           the frame size in grid cells, 4 to 24 each; before any frame
//   frame NAME                  a frame: the next HEIGHT lines are its rows, WIDTH characters
//                               each, a palette letter or "." (see-through); 1 to 24 frames
//   mood MOOD idle NAME... [walk NAME...]
//                               each of the six moods once: calm, busy, needs-you, happy,
//                               sleepy, asleep; 1 to 4 idle frames and 0 to 4 walk frames (none:
//                               the pet walks with its idle frames)
//
// A sheet that also places the look's accessories makes a version 2 file:
//
//   anchors eyes BACK FRONT ROW head COLUMN TOP HALF neck COLUMN ROW HALF mark COLUMN ROW
//                               grid cells on the 24 × 24 grid the frames stand bottom-centred on
//   skin LETTER...              the letters that are the pet's own surface (for a blush)
//   rise NAME ROWS              the accessories rise 0 to 4 rows with that frame (default 0)
//
// Every fault stops the tool with the line it is on; nothing is written then.
import { readFileSync, writeFileSync } from "node:fs";
import { pathToFileURL } from "node:url";
import { crc32 } from "../ui/src/screen/codec.js";

export const MOODS = Object.freeze(["calm", "busy", "needs-you", "happy", "sleepy", "asleep"]);
const PALETTE_MAX = 15;
const SIDE_MIN = 4;
const SIDE_MAX = 24;
const FRAMES_MAX = 24;
const STEPS_MAX = 4;
const RISE_MAX = 4;
const HALF_MAX = 12;
const ANCHOR_FIELDS = [["eyes", 3], ["head", 3], ["neck", 3], ["mark", 2]];

class SheetError extends Error {
  constructor(line, message) {
    super(line ? `line ${line}: ${message}` : message);
  }
}

function integer(text, min, max, line, what) {
  if (!/^\d+$/.test(text ?? "")) throw new SheetError(line, `${what} must be a whole number`);
  const n = Number(text);
  if (n < min || n > max) throw new SheetError(line, `${what} must be ${min} to ${max}`);
  return n;
}

// The sheet as {palette, letters, width, height, frames: [{name, rows}], moods, anchors, skin, rise}.
export function readSheet(text) {
  const lines = text.split(/\r?\n/);
  const sheet = {
    palette: [], letters: [], width: 0, height: 0, frames: [], moods: new Map(), anchors: null, skin: [], rise: new Map(),
  };
  for (let i = 0; i < lines.length; i++) {
    const line = i + 1;
    const words = lines[i].trim().split(/\s+/).filter(Boolean);
    if (words.length === 0 || words[0].startsWith("#")) continue;
    const [word, ...args] = words;
    if (word === "colour") {
      const [letter, hex] = args;
      if (args.length !== 2 || [...letter].length !== 1 || letter === "." || letter === "#") {
        throw new SheetError(line, "colour takes one letter (not . or #) and RRGGBB");
      }
      if (!/^[0-9a-fA-F]{6}$/.test(hex)) throw new SheetError(line, "a colour is six hexadecimal digits");
      if (sheet.letters.includes(letter)) throw new SheetError(line, `colour ${letter} is given twice`);
      if (sheet.palette.length === PALETTE_MAX) throw new SheetError(line, `at most ${PALETTE_MAX} colours`);
      sheet.letters.push(letter);
      sheet.palette.push(parseInt(hex, 16));
    } else if (word === "size") {
      if (sheet.width) throw new SheetError(line, "size is given twice");
      sheet.width = integer(args[0], SIDE_MIN, SIDE_MAX, line, "the width");
      sheet.height = integer(args[1], SIDE_MIN, SIDE_MAX, line, "the height");
    } else if (word === "frame") {
      if (!sheet.width) throw new SheetError(line, "size must come before the frames");
      const name = args[0];
      if (args.length !== 1) throw new SheetError(line, "frame takes one name");
      if (sheet.frames.some((f) => f.name === name)) throw new SheetError(line, `frame ${name} is given twice`);
      if (sheet.frames.length === FRAMES_MAX) throw new SheetError(line, `at most ${FRAMES_MAX} frames`);
      const rows = [];
      for (let r = 0; r < sheet.height; r++) {
        i += 1;
        const row = lines[i]?.trim() ?? "";
        if ([...row].length !== sheet.width) {
          throw new SheetError(i + 1, `frame ${name} needs ${sheet.height} rows of ${sheet.width} characters`);
        }
        rows.push(
          [...row].map((ch) => {
            if (ch === ".") return 0;
            const index = sheet.letters.indexOf(ch);
            if (index < 0) throw new SheetError(i + 1, `${ch} is not a colour letter`);
            return index + 1;
          }),
        );
      }
      sheet.frames.push({ name, rows });
    } else if (word === "mood") {
      const [mood, ...rest] = args;
      if (!MOODS.includes(mood)) throw new SheetError(line, `the moods are ${MOODS.join(", ")}`);
      if (sheet.moods.has(mood)) throw new SheetError(line, `mood ${mood} is given twice`);
      const walkAt = rest.indexOf("walk");
      const idle = rest.slice(1, walkAt < 0 ? rest.length : walkAt);
      const walk = walkAt < 0 ? [] : rest.slice(walkAt + 1);
      if (rest[0] !== "idle" || idle.length < 1 || idle.length > STEPS_MAX || walk.length > STEPS_MAX) {
        const takes = `idle and 1 to ${STEPS_MAX} frames, then walk and up to ${STEPS_MAX}`;
        throw new SheetError(line, `mood ${mood} takes ${takes}`);
      }
      sheet.moods.set(mood, { idle, walk, line });
    } else if (word === "anchors") {
      if (sheet.anchors) throw new SheetError(line, "anchors is given twice");
      sheet.anchors = readAnchors(args, line);
    } else if (word === "skin") {
      if (sheet.skin.length > 0) throw new SheetError(line, "skin is given twice");
      for (const letter of args) {
        if (!sheet.letters.includes(letter)) throw new SheetError(line, `${letter} is not a colour letter`);
      }
      sheet.skin = args;
    } else if (word === "rise") {
      if (args.length !== 2 || sheet.rise.has(args[0])) {
        throw new SheetError(line, "rise takes a frame name, once, and rows");
      }
      sheet.rise.set(args[0], { rows: integer(args[1], 0, RISE_MAX, line, "a rise"), line });
    } else {
      throw new SheetError(line, `unknown word ${word}`);
    }
  }
  return sheet;
}

function readAnchors(args, line) {
  const values = [];
  let at = 0;
  for (const [name, count] of ANCHOR_FIELDS) {
    if (args[at] !== name) throw new SheetError(line, "anchors takes eyes, head, neck and mark, in that order");
    for (let k = 1; k <= count; k++) {
      // The third number of head and neck is a half-width; the rest are columns and rows.
      const half = count === 3 && k === 3 && name !== "eyes";
      values.push(integer(args[at + k], half ? 1 : 0, half ? HALF_MAX : SIDE_MAX - 1, line, `${name} ${k}`));
    }
    at += count + 1;
  }
  if (at !== args.length) throw new SheetError(line, "anchors has words left over");
  return values;
}

// The pet file's bytes for a sheet read by readSheet.
export function makePet(sheet) {
  if (sheet.palette.length === 0) throw new SheetError(0, "no colours");
  if (sheet.frames.length === 0) throw new SheetError(0, "no frames");
  for (const mood of MOODS) if (!sheet.moods.has(mood)) throw new SheetError(0, `mood ${mood} is missing`);
  const frameIndex = (name, line) => {
    const index = sheet.frames.findIndex((f) => f.name === name);
    if (index < 0) throw new SheetError(line, `no frame ${name}`);
    return index;
  };
  const version = sheet.anchors ? 2 : 1;
  if (!sheet.anchors && (sheet.skin.length > 0 || sheet.rise.size > 0)) {
    throw new SheetError(0, "skin and rise need anchors");
  }
  const out = [0x54, 0x50, 0x45, 0x54, version, sheet.palette.length];
  for (const rgb of sheet.palette) out.push((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
  out.push(sheet.width, sheet.height, sheet.frames.length);
  for (const mood of MOODS) {
    const { idle, walk, line } = sheet.moods.get(mood);
    for (const steps of [idle, walk]) {
      out.push(steps.length);
      for (let k = 0; k < STEPS_MAX; k++) out.push(k < steps.length ? frameIndex(steps[k], line) : 0);
    }
  }
  if (version === 2) {
    let skin = 0;
    for (const letter of sheet.skin) skin |= 1 << sheet.letters.indexOf(letter);
    out.push(skin & 0xff, skin >> 8, ...sheet.anchors);
    const rise = new Array(sheet.frames.length).fill(0);
    for (const [name, { rows, line }] of sheet.rise) rise[frameIndex(name, line)] = rows;
    out.push(...rise);
  }
  for (const { rows } of sheet.frames) {
    const values = rows.flat();
    if (values.length % 2 === 1) values.push(0);
    for (let k = 0; k < values.length; k += 2) out.push((values[k] << 4) | values[k + 1]);
  }
  const crc = crc32(out);
  out.push(crc & 0xff, (crc >>> 8) & 0xff, (crc >>> 16) & 0xff, crc >>> 24);
  return Uint8Array.from(out);
}

function main([sheetPath, outPath]) {
  if (!sheetPath || !outPath) {
    console.error("usage: node scripts/make-pet.mjs SHEET.txt OUT.tpet");
    return 2;
  }
  try {
    const bytes = makePet(readSheet(readFileSync(sheetPath, "utf8")));
    writeFileSync(outPath, bytes);
    console.log(`make-pet: ${outPath}, ${bytes.length} bytes`);
    return 0;
  } catch (error) {
    if (!(error instanceof SheetError)) throw error;
    console.error(`make-pet: ${sheetPath}: ${error.message}`);
    return 1;
  }
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  process.exitCode = main(process.argv.slice(2));
}
