// Readiness for pairing and the discovery watch behind the find screen.
import { getState, setState } from "../core/state.js";
import { discoverEventBatcher, mergeDiscoverEvents } from "./gadgets.js";
import { call, isFrozen } from "./nav.js";

// The first seconds of searching, after which the screen offers its tips.
const SCAN_MS = 6000;

// Bumped by every start and stop: events and stop functions of an abandoned watch are harmless.
let generation = 0;
let running = false;
let stopper = null;
let scanTimer = null;
// Only the latest readiness check may answer.
let prepTurn = 0;

const showsFind = () => {
  const state = getState();
  return state.mode === "wizard" && state.screen === "find";
};

export function prepare() {
  prepTurn += 1;
  const turn = prepTurn;
  setState({ prep: { status: "running" } });
  call("preparePairing")
    // A check that could not run at all leaves the program no better than one not found.
    .catch(() => ({ key: "noPlugin" }))
    .then((notReady) => {
      if (turn !== prepTurn) return;
      if (notReady !== null && notReady !== undefined) {
        setState({ prep: { status: "fail", notReady } });
        return;
      }
      setState({ prep: { status: "ready" } });
      startWatch();
    });
}

export function startWatch() {
  // The user may have left find (skipped pairing, finished) before readiness came back.
  if (running || isFrozen() || !showsFind()) return;
  running = true;
  generation += 1;
  const mine = generation;
  clearTimeout(scanTimer);
  scanTimer = setTimeout(() => {
    if (generation === mine) setState({ scanned: true });
  }, SCAN_MS);
  const take = discoverEventBatcher((events) => {
    if (generation !== mine) return;
    const state = getState();
    const { rows, pick } = mergeDiscoverEvents(state.gadgets, events, state.pick);
    setState({ gadgets: rows, pick });
  });
  call("watch", (event) => {
    if (generation === mine) take(event);
  }).then(
    (stop) => {
      if (generation !== mine) {
        stop?.();
        return;
      }
      stopper = stop;
    },
    () => {
      if (generation !== mine) return;
      // A failed watch ends the searching line at once; entering find again tries anew.
      running = false;
      setState({ scanned: true });
    },
  );
}

export function stopWatch() {
  generation += 1;
  clearTimeout(scanTimer);
  scanTimer = null;
  running = false;
  const stop = stopper;
  stopper = null;
  try {
    stop?.();
  } catch {
    // a bridge that cannot stop the watch leaves nothing for the page to undo
  }
}
