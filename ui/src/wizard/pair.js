// The pair screen: the gadget is asked to show its code, the user types the four digits.
import { makeElement } from "../core/dom.js";
import { getState, render, setState } from "../core/state.js";
import { disclosure, errorText, plainButton, problemBox, problemLabels } from "../core/widgets.js";
import { cleanOutput, failureText } from "../i18n/failures.js";
import {
  TRIES,
  canTry,
  clearExpiredLock,
  freshAttempts,
  lockSecondsLeft,
  minutesSeconds,
  nextAttempts,
  noteLocalNetwork,
  spreadDigits,
  withProductPrefix,
} from "./gadgets.js";
import { loadDisks, localNetPanel } from "./localnet.js";
import { busyLine, call, goTo, isFrozen, wizardPage } from "./nav.js";

const EMPTY_BOXES = ["", "", "", ""];

// Per-second renders: one for the "ask again" countdown, one for the gadget's lockout. Neither
// renders once the pair screen is gone.
let rateTicker = null;
let lockTicker = null;
// Every code request takes a turn; only the latest one's answer is used.
let askTurn = 0;

function stopRateTicker() {
  clearInterval(rateTicker);
  rateTicker = null;
}

function stopLockTicker() {
  clearInterval(lockTicker);
  lockTicker = null;
}

// Called whenever the attempts are replaced (Back, another gadget) or the screen is left.
export function stopPairTickers() {
  stopRateTicker();
  stopLockTicker();
}

const onPair = () => {
  const state = getState();
  return state.mode === "wizard" && state.screen === "pair";
};

// The box or button that should have focus: a frame-delayed move always goes to the latest
// one asked for, so a move asked earlier cannot pull focus back behind fast typing.
let wantedFocus = null;

function applyFocus() {
  const element = wantedFocus ? document.getElementById(wantedFocus) : null;
  if (element && !element.disabled && document.activeElement !== element) element.focus();
}

function focusNow(id) {
  wantedFocus = id;
  applyFocus();
}

function focusLater(id) {
  wantedFocus = id;
  requestAnimationFrame(applyFocus);
}

function startRateTicker() {
  stopRateTicker();
  rateTicker = setInterval(() => {
    const until = getState().codeReq?.until;
    if (!onPair() || !until) {
      stopRateTicker();
      return;
    }
    render();
    if (until <= Date.now()) stopRateTicker();
  }, 1000);
}

export function startLockTicker() {
  stopLockTicker();
  const watched = getState().attempts;
  lockTicker = setInterval(() => {
    const state = getState();
    if (!onPair() || state.attempts !== watched) {
      stopLockTicker();
      return;
    }
    const next = clearExpiredLock(state.attempts, Date.now());
    if (next === state.attempts) {
      render();
      return;
    }
    stopLockTicker();
    setState({ attempts: next });
    focusLater("digit-0");
  }, 1000);
}

export function askCode() {
  const state = getState();
  if (!state.selected || isFrozen()) return;
  const selection = state.selected;
  askTurn += 1;
  const turn = askTurn;
  setState({ codeReq: { status: "asking" } });
  call("requestCode", selection.addr)
    .catch((error) => ({ result: "unreachable", message: errorText(error) }))
    .then((answer) => {
      // The user went back or chose another gadget meanwhile.
      if (turn !== askTurn || getState().selected !== selection || !onPair()) return;
      const seconds = Number(answer?.seconds);
      const until = answer?.result === "rateLimited" ? Date.now() + (Number.isFinite(seconds) ? seconds : 0) * 1000 : undefined;
      setState({ codeReq: { status: "done", answer, until }, localNet: noteLocalNetwork(getState().localNet, answer) });
      loadDisks();
      if (answer?.result === "rateLimited") startRateTicker();
      focusLater("digit-0");
    });
}

export function tryPair() {
  const state = getState();
  const code = state.boxes.join("");
  if (code.length !== 4 || !state.selected || state.pairing || !canTry(state.attempts, Date.now())) return;
  const selection = state.selected;
  setState({ pairing: true });
  call("pair", selection.addr, code)
    .catch((error) => ({ result: "other", message: errorText(error) }))
    .then((answer) => {
      const now = getState();
      // Back was pressed while the gadget was answering: that answer belongs to no screen.
      if (now.selected !== selection) {
        setState({ pairing: false });
        return;
      }
      const attempts = nextAttempts(now.attempts, answer, Date.now());
      const localNet = answer?.localNetwork === true ? noteLocalNetwork(now.localNet, answer) : now.localNet;
      if (answer?.result === "paired") {
        const name = typeof answer.name === "string" && answer.name !== "" ? answer.name : selection.name;
        setState(
          { pairing: false, attempts, localNet, paired: { name: withProductPrefix(name), id: answer.id, picker: answer.picker === true } },
          false,
        );
        loadDisks();
        goTo("extras");
        return;
      }
      setState({ pairing: false, attempts, localNet, boxes: EMPTY_BOXES });
      loadDisks();
      if (answer?.result === "locked") startLockTicker();
      else focusLater("digit-0");
    });
}

function goBack() {
  stopPairTickers();
  askTurn += 1;
  setState({ selected: null, pick: null, codeReq: { status: "idle" }, attempts: freshAttempts(), boxes: EMPTY_BOXES }, false);
  goTo("find");
}

const allFilled = (boxes) => boxes.every((box) => box.length === 1);

function storeSpread(start, text) {
  const { boxes, focus } = spreadDigits(getState().boxes, start, text);
  setState({ boxes });
  // At once, not on the next frame: a digit typed before that frame would land in the box just
  // filled and replace it.
  focusNow(allFilled(boxes) ? "pair-btn" : `digit-${focus}`);
}

function onDigitInput(index, event) {
  const box = event.target;
  const old = getState().boxes[index];
  const value = box.value;
  if (value === "") {
    // Deleting a digit empties its box.
    setState({ boxes: getState().boxes.map((b, i) => (i === index ? "" : b)) });
    return;
  }
  let typed = old !== "" && value.includes(old) ? value.replace(old, "") : value;
  if (typed === "") typed = value;
  if (/\d/.test(typed)) storeSpread(index, typed);
  else box.value = old;
}

function onDigitPaste(index, event) {
  event.preventDefault();
  const text = event.clipboardData?.getData("text") ?? "";
  const count = text.replace(/\D/g, "").length;
  if (count === 0) return;
  // A whole code fills the boxes from the first, wherever it was pasted.
  storeSpread(count >= 4 ? 0 : index, text);
}

function onDigitKey(index, event) {
  if (event.key === "Backspace" && index > 0 && event.target.value === "") {
    event.preventDefault();
    setState({ boxes: getState().boxes.map((b, i) => (i === index - 1 ? "" : b)) });
    focusLater(`digit-${index - 1}`);
  } else if (event.key === "ArrowLeft" && index > 0) {
    event.preventDefault();
    focusLater(`digit-${index - 1}`);
  } else if (event.key === "ArrowRight" && index < 3) {
    event.preventDefault();
    focusLater(`digit-${index + 1}`);
  } else if (event.key === "Enter") {
    event.preventDefault();
    tryPair();
  }
}

function digitGroup(state, t, open) {
  return makeElement(
    "div",
    { class: "code", role: "group", "aria-label": t("codeLabel") },
    state.boxes.map((value, index) =>
      makeElement("input", {
        type: "text",
        id: `digit-${index}`,
        class: "digit",
        inputmode: "numeric",
        maxlength: "4",
        autocomplete: index === 0 ? "one-time-code" : "off",
        "aria-label": t("digitLabel", { n: index + 1 }),
        disabled: !open,
        value,
        oninput: (event) => onDigitInput(index, event),
        onpaste: (event) => onDigitPaste(index, event),
        onkeydown: (event) => onDigitKey(index, event),
        onfocus: (event) => event.target.select(),
      }),
    ),
  );
}

function openPageButton(t, name) {
  return plainButton(
    t("openItsPage"),
    () => {
      const selection = getState().selected;
      if (selection) call("openGadgetPage", selection.addr, selection.name ?? name).catch(() => {});
    },
    "primary",
    { id: "open-page" },
  );
}

function messageDetails(t, message) {
  const text = cleanOutput(message);
  if (text === "") return null;
  return disclosure({ class: "log" }, t("showDetails"), makeElement("pre", {}, text));
}

function codeArea(state, t, name) {
  const req = state.codeReq;
  const lead = (text) => makeElement("p", { class: "lead" }, text);
  if (req.status === "asking") return makeElement("div", { class: "code-ask" }, busyLine(t("codeAsking", { name })));
  if (req.status !== "done") return lead(t("pairLead", { name }));
  const answer = req.answer ?? {};
  if (answer.result === "shown") return lead(t("codeShown", { name }));
  if (answer.result === "rateLimited") {
    const seconds = Math.max(0, Math.ceil(((req.until ?? 0) - Date.now()) / 1000));
    const again =
      seconds > 0
        ? plainButton(t("askAgainIn", { seconds }), undefined, "secondary", { id: "ask-again", disabled: true })
        : plainButton(t("askAgain"), () => askCode(), "secondary", { id: "ask-again" });
    return [
      lead(seconds > 0 ? t("codeRateLimited", { name, seconds }) : t("codeAskAgainNow", { name })),
      makeElement("div", { class: "code-ask" }, again, openPageButton(t, name)),
    ];
  }
  if (answer.result === "unreachable" && answer.localNetwork === true) return messageDetails(t, answer.message);
  return [
    lead(t("codeOld", { name })),
    makeElement("div", { class: "code-ask" }, openPageButton(t, name)),
    answer.result === "unreachable" ? messageDetails(t, answer.message) : null,
  ];
}

function notice(state, t, name, lockLeft) {
  const alert = (text) => makeElement("div", { class: "alert", role: "alert" }, text);
  if (lockLeft > 0) return alert(t("lockedOut", { name, time: minutesSeconds(lockLeft) }));
  const current = state.attempts.notice;
  if (!current) return null;
  if (current.kind === "wrong") return alert(current.left === 1 ? t("wrongCodeOne") : t("wrongCode", { left: current.left }));
  if (current.kind === "outOfTries") return alert(t("outOfTries"));
  if (current.kind === "other") {
    // The panel already tells what went wrong, unless the bridge got through and this is new.
    if (state.localNet.blocked && !state.localNet.viaBridge) return null;
    const failure = failureText(t, "ctx_pair", current.message);
    return problemBox(failure.text, failure.details, problemLabels(t));
  }
  return null;
}

export function pairScreen(state, t) {
  const name = state.selected?.name || "Tovik";
  const now = Date.now();
  const lockLeft = lockSecondsLeft(state.attempts, now);
  const open = canTry(state.attempts, now) && !state.pairing;
  const spent = state.attempts.wrong >= TRIES;
  const back = spent
    ? plainButton(t("startOver"), goBack, "secondary", { id: "pair-back" })
    : plainButton(t("back"), goBack, "quiet", { id: "pair-back" });
  const pairButton = spent
    ? null
    : plainButton(state.pairing ? t("pairing") : t("pair"), () => tryPair(), "primary", {
        id: "pair-btn",
        disabled: !open || state.boxes.join("").length !== 4,
      });
  return wizardPage(
    t("pairTitle"),
    // The boxes first: the local-network panel is tall, and above them it pushed the boxes out
    // of the window; under them its heading still shows. Locked out, the wait stands in the
    // lead's place: "type it here" above boxes that take nothing would be untrue.
    [
      lockLeft > 0 ? notice(state, t, name, lockLeft) : codeArea(state, t, name),
      digitGroup(state, t, open),
      lockLeft > 0 ? null : notice(state, t, name, lockLeft),
      state.localNet.blocked ? localNetPanel(state, t) : null,
    ].flat(),
    [back, pairButton],
  );
}
