// Frozen gadget screens: the manager's Now section with its live view on one of the gadget's own
// screens. Nothing here draws: each preset is a short road of statuses on a clock of its own,
// played into the manager once the live view has its renderer module, so what shows is the
// module's own answer to those statuses and settings. The clock stands at the road's last
// moment, so the screen stays put. The page clock starts at 0, the wall clock at the road's
// `wall`, and the zone is UTC: a screen that needs a time of day or a length of time comes the
// same way on every machine.
import { deskSnapshot as desk, demoStatus, snapshotSession as session } from "../demo-data.js";
import { manager } from "./manager.js";

// Monday 1 June 2026, 09:00 UTC: a work day, within the default work hours.
const MONDAY = 1_780_304_400;
const HOUR = 3_600;
// Thursday and Friday 4 and 5 June 2026, two minutes before the default end of work (18:00).
const THURSDAY_EVENING = MONDAY + 3 * 86_400 + 8 * HOUR + 58 * 60;
const FRIDAY_EVENING = THURSDAY_EVENING + 86_400;
const GADGET_NAME = "Tovik Desk";
const REDRAW_MS = 250;

const idle = (t) => desk(t, { sessions: [session("api", "idle", t - 600), session("web", "idle", t - 5_000)] });
const device = (dev) => () => ({ dev });

// A road: `steps` are [page clock, snapshot] (the snapshot a function of the wall clock, or none
// for a drawing without a new status); `settings` and `tovik` are the gadget's part of the
// status; `wall` the wall clock at page clock 0.
const road = (steps, { settings, tovik, wall = MONDAY } = {}) => ({ steps: [[0], ...steps], settings, tovik, wall });
// A session asks a question: the alert a road's second status brings.
const ALERTED = (t) => desk(t, {
  sessions: [session("api", "running", t - 900), session("docs", "question", t - 40), session("web", "idle", t - 5_000)],
  alerts: [{ kind: "question", id: 7, sid: "s2" }],
});

export const GADGET_ROADS = Object.freeze({
  boot: road([[800]]),
  disconnected: road([[2_500]]),
  setup: road([[2_000, device({ state: "setup", ssid: "Tovik-4F2A" })]]),
  "wrong-password": road([[2_000, device({ state: "wrongPassword", ssid: "Casa Silva 5G" })]]),
  "join-failed": road([[2_000, device({ state: "joinFailed", ssid: "Casa Silva 5G" })]]),
  welcome: road([[2_000, device({ state: "welcome" })]], { settings: { name: GADGET_NAME } }),
  paired: road([[2_000, device({ state: "welcome" })], [3_000, device({ state: "paired" })], [4_500]]),
  "pair-code": road([[2_000, device({ state: "pairCode", code: "8339" })]]),
  "presence-code": road([[2_000, device({ state: "presence", code: "17" })]]),
  updating: road([[2_000, device({ state: "updating", pct: 62, update: "2.5.0" })]]),
  "hard-reset-countdown": road([[2_000, device({ state: "hardReset", sec: 10 })], [5_000]]),
  find: road([[2_000, device({ state: "find" })]], { settings: { name: GADGET_NAME } }),
  preview: road([[2_000, device({ state: "preview" })]]),
  identify: road([[2_000, device({ state: "identify" })]], { settings: { name: GADGET_NAME } }),
  "alert-flash": road([[2_000, (t) => desk(t)], [3_000, ALERTED]]),
  "alert-hero": road([[2_000, (t) => desk(t)], [3_000, ALERTED], [4_500]]),
  main: road([[2_000, (t) => desk(t)]]),
  desk: road([[2_000, idle], [62_000]], { tovik: { petMin: 1 } }),
  roam: road([[2_000, idle], [62_000], [92_000]], { tovik: { petMin: 1 }, settings: { petDwellSec: 30 } }),
  "update-available": road([[2_000, (t) => desk(t, { dev: { update: "2.5.0" } })]]),
  "limit-reset": road([[2_000, (t) => desk(t, { h5: 97 })], [3_000, (t) => desk(t, { h5: 3 })]]),
  summary: road([
    [2_000, (t) => desk(t)],
    [3_000, (t) => desk(t, { sessions: [session("api", "done", t - 1, { det: "All 214 tests pass" }), session("docs", "idle", t - 3_000), session("web", "idle", t - 5_000)] })],
  ]),
  visit: road([[2_000, (t) => desk(t)], [3_000, (t) => desk(t, { visit: { id: 12, name: "Bea", pet: 4 } })], [4_500]], { settings: { friends: true } }),
  hello: road([[2_000, idle], [62_000], [72_000, (t) => desk(t)]], { tovik: { petMin: 1, sleepMin: 0 }, settings: { idleAfterS: 10, owner: "Ana" } }),
  focus: road([[2_000, (t) => desk(t, { focus: { end: t + 25 * 60 } })], [3_000]]),
  timer: road([[2_000, (t) => desk(t, { timer: { end: t + 4 * 60 + 30, label: "Tea" } })], [3_000]]),
  note: road([[2_000, (t) => desk(t)], [3_000, (t) => desk(t, { note: { id: 3, text: "Lunch at one? The table is booked.", from: "Ana" } })]]),
  cue: road([[2_000, (t) => desk(t)], [300_000], [602_000]], { settings: { eyes: true, eyesEveryMin: 10, eyesSec: 20 } }),
  nudge: road([[2_000, (t) => desk(t)], [450_000], [902_000]], { settings: { breakAfterMin: 15, breakLenMin: 5 } }),
  "day-end": road([[2_000, idle], [120_000]], { settings: { endOfDay: true }, wall: THURSDAY_EVENING }),
  "week-recap": road([[2_000, idle], [120_000], [135_000]], { settings: { endOfDay: true, weekly: true }, wall: FRIDAY_EVENING }),
  fanfare: road([
    [2_000, (t) => desk(t, { sessions: [session("api", "running", t - 700), session("web", "idle", t - 5_000)] })],
    [3_000, (t) => desk(t, { sessions: [session("api", "done", t - 1, { det: "All 214 tests pass" }), session("web", "idle", t - 5_000)] })],
  ], { settings: { fanfareMin: 10 } }),
  passerby: road([[2_000, (t) => desk(t)], [3_000, (t) => desk(t, { host: "laptop" })]], { settings: { friends: true } }),
});

// The screen each road ends on, by the module's own name for it.
export const GADGET_SCREENS = Object.freeze({
  boot: "Boot", setup: "Setup", "wrong-password": "WrongPassword", "join-failed": "JoinFailed", welcome: "Welcome",
  paired: "Paired", "pair-code": "PairCode", "presence-code": "PresenceCode", updating: "Updating",
  disconnected: "Disconnected", "alert-flash": "AlertFlash", "alert-hero": "AlertHero", main: "Main",
  "hard-reset-countdown": "HardResetCountdown", desk: "Desk", roam: "Roam", "update-available": "UpdateAvailable",
  "limit-reset": "LimitReset", summary: "Summary", visit: "Visit", hello: "Hello", focus: "Focus", timer: "Timer",
  note: "Note", cue: "Cue", find: "Find", nudge: "Nudge", "day-end": "DayEnd", "week-recap": "WeekRecap",
  fanfare: "Fanfare", passerby: "Passerby", preview: "Preview", identify: "Identify",
});

// The manager's status with the gadget's part: its settings and, once there is one, the snapshot,
// whose sessions the manager lists too.
function statusWith(now, { settings, tovik }, snapshot) {
  const gadget = { name: GADGET_NAME, limitsTop: false, ...tovik, ...(settings ? { settings } : {}) };
  const status = { ...demoStatus(now), screen: { tovik: gadget, snapshot } };
  if (snapshot?.sessions) status.sessions = snapshot.sessions.map(({ name, tool, st }) => ({ name, harness: tool, st }));
  return status;
}

// The live view running with its module loaded, on a page that shows: false when the module
// could not load. A hidden page draws nothing, and a road whose drawings were skipped ends
// elsewhere, so this waits until the page is shown.
async function liveReady(live) {
  live.ensureRunning();
  while (live.loading) await live.loading;
  if (!live.renderer) return false;
  while (globalThis.document?.hidden) await new Promise((resolve) => globalThis.document.addEventListener("visibilitychange", resolve, { once: true }));
  return true;
}

// Plays a road into the manager and the page's live view, whose clock hooks read `clock`.
async function play(way, clock, live, context) {
  if (!(await liveReady(live))) return;
  let seq = 0;
  for (const [ms, snapshot] of way.steps) {
    clock.ms = ms;
    if (snapshot) {
      const t = way.wall + Math.floor(ms / 1000);
      seq += 1;
      context.set({ status: statusWith(Date.now(), way, { ...snapshot(t), v: 1, seq, now: t }) });
    }
    live.frame();
  }
  clock.played = true;
  // On a clock that stands the view's own loop draws no more; a language chosen on the page
  // still shows.
  globalThis.setInterval(() => live.frame(), REDRAW_MS);
}

// For each preset, what the page's live view runs on: clock hooks over the page's own, and the
// road to play once the page stands. `__TOVIK_GADGET__` tells a reader which screen the module
// answered last, and whether the road is over.
function liveRun(way) {
  const clock = { ms: 0, played: false };
  return {
    hooks: { nowMs: () => clock.ms, epochSec: () => way.wall + Math.floor(clock.ms / 1000), zone: () => "UTC" },
    start: (live, context) => {
      exposeLive(live, () => clock.played);
      return play(way, clock, live, context).catch(() => {});
    },
  };
}

function exposeLive(live, played) {
  if (!globalThis.window) return;
  Object.defineProperty(globalThis.window, "__TOVIK_GADGET__", {
    configurable: true,
    get: () => ({ played: played(), id: live.lastTick?.id ?? null, screen: live.lastTick?.screen ?? null }),
  });
}

// Every other frozen manager page shows the gadget as it stands, not starting up: the live view
// runs in real time, but its clock steps over the module's boot screen (1.5 s) right after the
// first drawing. The drawing counts as done once the module has answered past the boot.
export function pastBoot() {
  const clock = { skip: 0, without: false };
  return {
    hooks: { nowMs: () => performance.now() + clock.skip },
    start: async (live) => {
      exposeLive(live, () => clock.without || (clock.skip > 0 && live.lastTick !== null && live.lastTick.screen !== "Boot"));
      try {
        if (!(await liveReady(live))) {
          clock.without = true;
          return;
        }
        live.frame();
        clock.skip = 2_000;
        live.frame();
      } catch {
        // A page without the module shows its own stand-in; there is nothing to step over.
        clock.without = true;
      }
    },
  };
}

const named = (fn) => Object.fromEntries(Object.entries(GADGET_ROADS).map(([key, way]) => [`g-${key}`, fn(way)]));

// Until its road plays, the live view has the gadget's settings and no snapshot.
export const GADGET_PRESETS = named((way) => ({ now }) => manager(now, "now", { status: statusWith(now, way, null) }));
export const GADGET_LIVE = named((way) => () => liveRun(way));
