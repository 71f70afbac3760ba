// The find screen: the gadgets the watch reports as a radio group, an address typed by hand,
// and the question before pairing a gadget that is already paired.
import { makeElement } from "../core/dom.js";
import { getState, setState } from "../core/state.js";
import { confirmFrame, plainButton } from "../core/widgets.js";
import { freshAttempts, gadgetSubLabel, isIpAddress, listState, withProductPrefix } from "./gadgets.js";
import { readinessPage } from "./install.js";
import { busyLine, goTo, wizardPage, wizardT } from "./nav.js";
import { askCode, stopPairTickers } from "./pair.js";
import { prepare } from "./watch.js";

const EMPTY_BOXES = ["", "", "", ""];
const isOnline = (row) => Boolean(row) && row.online !== false;
const rowById = (id) => getState().gadgets.find((row) => row.id === id) ?? null;

export function chooseGadget(row) {
  // New attempts: a lockout countdown of the previous selection ends with them.
  stopPairTickers();
  setState({ selected: row, confirm: null, boxes: EMPTY_BOXES, attempts: freshAttempts(), codeReq: { status: "idle" } }, false);
  goTo("pair");
  askCode();
}

export function finishPaired(row) {
  setState({ paired: { name: withProductPrefix(row.name), id: row.id, picker: false }, confirm: null }, false);
  goTo("done");
}

export function pickOrConfirm(row) {
  if (!isOnline(row)) return;
  if (row.paired === true) setState({ pick: row.id, confirm: row });
  else chooseGadget(row);
}

// The next online row from the picked one in a direction, round the list; with nothing picked,
// the first online row going forward and the last going back.
function stepPick(step) {
  const rows = getState().gadgets;
  const count = rows.length;
  const at = rows.findIndex((row) => row.id === getState().pick);
  const from = at >= 0 ? at : step > 0 ? -1 : count;
  for (let n = 1; n <= count; n += 1) {
    const index = (((from + step * n) % count) + count) % count;
    if (isOnline(rows[index])) {
      setState({ pick: rows[index].id });
      document.getElementById(`gadget-${index}`)?.focus();
      return;
    }
  }
}

function onRowKey(id, event) {
  if (event.key === "Enter") {
    // Keeps the button's own click from picking the row again after the screen changed.
    event.preventDefault();
    pickOrConfirm(rowById(id));
  } else if (event.key === "ArrowDown" || event.key === "ArrowRight") {
    event.preventDefault();
    stepPick(1);
  } else if (event.key === "ArrowUp" || event.key === "ArrowLeft") {
    event.preventDefault();
    stepPick(-1);
  }
}

function gadgetRow(state, t, row, index, focusable) {
  const online = isOnline(row);
  const picked = row.id === state.pick;
  const sub = gadgetSubLabel(row);
  const stateWord = row.online === false ? t("rowOffline") : row.online === null ? t("rowChecking") : null;
  return makeElement(
    "button",
    {
      type: "button",
      role: "radio",
      id: `gadget-${index}`,
      "data-key": `gadget-${row.id}`,
      class: `gadget${online ? "" : " gadget-off"}${row.online === null ? " gadget-checking" : ""}`,
      "aria-checked": picked ? "true" : "false",
      "aria-disabled": online ? undefined : "true",
      tabindex: focusable ? "0" : "-1",
      onclick: () => {
        if (isOnline(rowById(row.id))) setState({ pick: row.id });
      },
      ondblclick: () => pickOrConfirm(rowById(row.id)),
      onkeydown: (event) => onRowKey(row.id, event),
    },
    makeElement("span", { class: "gadget-radio", "aria-hidden": "true" }),
    makeElement("span", { class: "gadget-name" }, row.name),
    sub ? makeElement("span", { class: "gadget-sub" }, sub) : null,
    row.paired === true ? makeElement("span", { class: "chip badge" }, t("badgePaired")) : null,
    stateWord ? makeElement("span", { class: "gadget-state" }, stateWord) : null,
  );
}

function gadgetList(state, t) {
  const rows = state.gadgets;
  const pickedAt = rows.findIndex((row) => row.id === state.pick && isOnline(row));
  const focusAt = pickedAt >= 0 ? pickedAt : rows.findIndex(isOnline);
  return makeElement(
    "div",
    { class: "gadgets", role: "radiogroup", "aria-label": t("findFound") },
    rows.map((row, index) => gadgetRow(state, t, row, index, index === focusAt)),
  );
}

const scanLine = (text) =>
  makeElement("div", { class: "scan" }, makeElement("span", { class: "pulse", "aria-hidden": "true" }), makeElement("span", {}, text));

function statusLine(state, t, allPaired) {
  const rows = state.gadgets;
  if (allPaired) {
    const text = rows.length === 1 ? t("allPairedOne", { name: rows[0].name }) : t("allPairedMany");
    return makeElement("div", { class: "callout callout-ok", role: "status" }, text);
  }
  if (rows.length > 0) return scanLine(t("findFound"));
  if (state.scanned) {
    return makeElement(
      "div",
      { class: "tips" },
      scanLine(t("findNone")),
      makeElement("ul", {}, makeElement("li", {}, t("tipPower")), makeElement("li", {}, t("tipWifi")), makeElement("li", {}, t("tipCode"))),
      makeElement("p", { class: "help" }, t("findOptional")),
    );
  }
  return scanLine(t("findSearching"));
}

function submitManual(event) {
  event.preventDefault();
  const addr = String(getState().manual ?? "").trim();
  if (!isIpAddress(addr)) {
    setState({ manualError: true });
    return;
  }
  chooseGadget({ id: "", label: "", name: wizardT("manualName", { addr }), addr, paired: false, online: true });
}

function manualForm(state, t) {
  return makeElement(
    "form",
    { class: "manual", onsubmit: submitManual, novalidate: true },
    makeElement("label", { for: "manual-ip" }, t("manualLabel")),
    makeElement(
      "div",
      { class: "manual-row" },
      makeElement("input", {
        type: "text",
        id: "manual-ip",
        class: "input mono",
        inputmode: "decimal",
        autocomplete: "off",
        spellcheck: "false",
        placeholder: t("manualPlaceholder"),
        value: state.manual,
        "aria-invalid": state.manualError ? "true" : undefined,
        "aria-describedby": state.manualError ? "manual-err" : undefined,
        oninput: (event) => setState({ manual: event.target.value, manualError: false }, false),
      }),
      makeElement("button", { type: "submit", class: "btn btn-secondary", id: "manual-use" }, t("manualUse")),
    ),
    state.manualError ? makeElement("p", { id: "manual-err", class: "field-err", role: "alert" }, t("manualBad")) : null,
  );
}

function confirmBox(row, t) {
  return confirmFrame(
    () => setState({ confirm: null }),
    makeElement("h2", { id: "confirm-title" }, `✓ ${t("repairTitle", { name: row.name })}`),
    makeElement("p", { id: "confirm-body" }, t("repairBody")),
    makeElement(
      "div",
      { class: "actions" },
      plainButton(t("pickAnother"), () => setState({ confirm: null }), "quiet", { id: "confirm-back" }),
      plainButton(
        t("repairYes"),
        () => {
          const current = getState().confirm;
          if (current) chooseGadget(current);
        },
        "secondary",
        { id: "confirm-again" },
      ),
      plainButton(
        t("doneAction"),
        () => {
          const current = getState().confirm;
          if (current) finishPaired(current);
        },
        "primary",
        { id: "confirm-no" },
      ),
    ),
  );
}

function finishAllPaired() {
  const paired = getState().gadgets.filter((row) => row.paired === true);
  if (paired.length === 1) {
    finishPaired(paired[0]);
    return;
  }
  setState({ alreadyDone: true, paired: null }, false);
  goTo("done");
}

function actions(state, t, allPaired) {
  if (allPaired) {
    return [
      plainButton(t("pairAnother"), () => setState({ pairAnother: true }), "secondary", { id: "pair-another" }),
      plainButton(t("doneAction"), finishAllPaired, "primary", { id: "find-done" }),
    ];
  }
  const leave =
    state.gadgets.length > 0
      ? plainButton(t("skipPairing"), () => goTo("done"), "quiet", { id: "skip-pairing" })
      : plainButton(t("skipPairing"), () => goTo("done"), "secondary", { id: "finish-without" });
  const picked = state.gadgets.find((row) => row.id === state.pick) ?? null;
  const use = plainButton(t("useThis"), () => pickOrConfirm(rowById(getState().pick)), "primary", {
    id: "use-this",
    disabled: !isOnline(picked),
  });
  return [leave, use];
}

export function findScreen(state, t) {
  // A failed readiness check is the install screen's page, not a wait that never ends.
  if (state.prep.status === "fail") return readinessPage(state, t, () => prepare());
  if (state.prep.status !== "ready") {
    return wizardPage(t("findTitle"), busyLine(t("preparing"), t("preparingSlow")), [
      plainButton(t("skipPairing"), () => goTo("done"), "quiet", { id: "skip-pairing" }),
    ]);
  }
  const allPaired = listState(state.gadgets) === "allPaired" && !state.pairAnother;
  const page = wizardPage(
    t("findTitle"),
    [statusLine(state, t, allPaired), state.gadgets.length > 0 ? gadgetList(state, t) : null, manualForm(state, t)],
    actions(state, t, allPaired),
  );
  if (state.confirm) page.append(confirmBox(state.confirm, t));
  return page;
}
