// The shortcuts section: one-shot commands to every paired gadget through the plugin program
// (meeting, focus, timer, a short text, reminders, a countdown, the demo, blinking). Every button
// is an action on the object "gadgets"; the section keeps only what was typed and the last
// reminder list and countdown answer.
import { makeElement } from "../core/dom.js";
import { errorText, plainButton } from "../core/widgets.js";
import { actionButton, segmented, submitButton } from "./controls.js";
import { mapi, mgr, mset, mt, registerSection, runAction } from "./core.js";
import {
  countdownCommand,
  customMinutes,
  FIXED_COMMANDS,
  LABEL_MAX,
  MINUTE_MAX,
  minutesCommand,
  REMIND_KINDS,
  REMIND_TEXT_MAX,
  remindCommand,
  reminderLines,
  removeCommand,
  SAY_MAX,
  sayText,
  typedDate,
  typedDigits,
  typedTime,
} from "./shortcuts-model.js";
import { sectionPage } from "./view.js";

const failed = (error) => ({ ok: false, message: errorText(error), json: null });
const FAILURE = { key: "ctx_shortcut" };

function send(key, cmd, after, options = {}) {
  return runAction(
    key,
    (job) =>
      Promise.resolve()
        .then(() => mapi().plugin(cmd, job))
        .catch(failed),
    after,
    FAILURE,
    undefined,
    { object: "gadgets", label: "m_sending", okText: mt("m_sentDone"), ...options },
  );
}

const setMore = (patch) => mset({ more: { ...mgr().more, ...patch } });
const setRemind = (patch) => setMore({ remind: { ...mgr().more.remind, ...patch } });
const setCountdown = (patch) => setMore({ countdown: { ...mgr().more.countdown, ...patch } });
const setMinutes = (kind, value) => setMore({ minutes: { ...mgr().more.minutes, [kind]: value } });

// The field keeps only what its rule lets through, and the state follows it.
function filtered(event, keep) {
  const kept = keep(event.target.value);
  if (kept !== event.target.value) event.target.value = kept;
  return kept;
}

const outputOf = (answer) => (typeof answer?.message === "string" ? answer.message : "");

// ---- Operations ----

export const sendFixed = (key) => send(key, FIXED_COMMANDS[key]);

function sendCustom(kind) {
  const minutes = customMinutes(kind, mgr().more.minutes[kind]);
  if (minutes === null) return Promise.resolve(false);
  return send(`${kind}Custom`, minutesCommand(kind, minutes));
}

function sendSay() {
  const text = sayText(mgr().say);
  if (text === null) return Promise.resolve(false);
  return send("say", { cmd: "say", text });
}

function setReminder() {
  const cmd = remindCommand(mgr().more.remind);
  if (cmd === null) return Promise.resolve(false);
  return send("remind", cmd, (answer) => {
    if (answer?.ok === true) setRemind({ text: "" });
  });
}

export function listReminders() {
  return send("remindList", FIXED_COMMANDS.remindList, (answer) => {
    if (answer?.ok === true) setMore({ reminders: outputOf(answer) });
  }, { okText: null });
}

async function removeReminder(n) {
  const ok = await send(`remindDel:${n}`, removeCommand(n), null, { label: "m_removing" });
  if (ok) await listReminders();
  return ok;
}

function setCountdownNow() {
  const cmd = countdownCommand(mgr().more.countdown);
  if (cmd === null) return Promise.resolve(false);
  return send("countdown", cmd);
}

function showCountdown() {
  return send("countdownShow", FIXED_COMMANDS.countdownShow, (answer) => {
    if (answer?.ok === true) setCountdown({ shown: outputOf(answer) });
  }, { okText: null });
}

// ---- View ----

const small = (variant = "secondary") => ({ class: `btn btn-${variant} btn-small` });
const fixedButton = (key, label, variant = "secondary") => actionButton(key, label, () => sendFixed(key), variant, small(variant));

function minutesForm(kind, t) {
  const value = mgr().more.minutes[kind] ?? "";
  const ok = customMinutes(kind, value) !== null;
  const fieldId = `${kind}-min`;
  return makeElement(
    "form",
    {
      class: "sc-form",
      "data-key": `sc-form-${kind}`,
      onsubmit: (event) => {
        event.preventDefault();
        sendCustom(kind);
      },
    },
    makeElement("label", { class: "visually-hidden", for: fieldId }, t("m_otherMinutes")),
    makeElement("input", {
      id: fieldId,
      class: "input sc-min",
      type: "text",
      inputmode: "numeric",
      maxlength: 4,
      autocomplete: "off",
      placeholder: t("m_otherMinutes"),
      title: `1–${MINUTE_MAX[kind]}`,
      value,
      oninput: (event) => setMinutes(kind, filtered(event, (v) => typedDigits(v))),
    }),
    submitButton(`${kind}Custom`, t("m_start"), "secondary", !ok),
  );
}

function card(key, title, help, ...body) {
  return makeElement(
    "section",
    { class: "card sc-card", "data-key": `sc-${key}`, "data-card": key },
    makeElement("h2", { class: "sc-title" }, title),
    help ? makeElement("p", { class: "help" }, help) : null,
    ...body,
  );
}

const row = (...buttons) => makeElement("div", { class: "sc-buttons" }, ...buttons);

function meetingCard(t) {
  return card(
    "meeting",
    t("m_meeting"),
    t("m_meetingHelp"),
    row(fixedButton("meeting30", t("m_minutes", { n: 30 })), fixedButton("meeting60", t("m_minutes", { n: 60 })), fixedButton("meetingOff", t("m_end"), "quiet")),
    minutesForm("meeting", t),
  );
}

function focusCard(t) {
  return card(
    "focus",
    t("m_focus"),
    null,
    row(fixedButton("focus25", t("m_minutes", { n: 25 })), fixedButton("focus50", t("m_minutes", { n: 50 })), fixedButton("focusStop", t("m_stop"), "quiet")),
    minutesForm("focus", t),
  );
}

function timerCard(t) {
  return card(
    "timer",
    t("m_timer"),
    null,
    row(fixedButton("timer5", t("m_minutes", { n: 5 })), fixedButton("timer15", t("m_minutes", { n: 15 })), fixedButton("timerStop", t("m_stop"), "quiet")),
    minutesForm("timer", t),
  );
}

function sayCard(m, t) {
  const ok = sayText(m.say) !== null;
  return card(
    "say",
    t("m_say"),
    null,
    makeElement(
      "form",
      {
        class: "sc-form sc-say",
        "data-key": "sc-form-say",
        onsubmit: (event) => {
          event.preventDefault();
          sendSay();
        },
      },
      makeElement("label", { class: "visually-hidden", for: "say-input" }, t("m_say")),
      makeElement("input", {
        id: "say-input",
        class: "input",
        type: "text",
        maxlength: SAY_MAX,
        autocomplete: "off",
        placeholder: t("m_sayPlaceholder"),
        value: m.say,
        oninput: (event) => mset({ say: event.target.value }),
      }),
      row(submitButton("say", t("m_show"), "secondary", !ok), fixedButton("sayOff", t("m_clear"), "quiet")),
    ),
  );
}

function reminderList(m, t) {
  const output = m.more.reminders;
  if (output === null || output === undefined) return null;
  const lines = reminderLines(output);
  let shown;
  if (lines.length > 0) {
    shown = makeElement(
      "ul",
      { class: "sc-reminders", "data-key": "sc-reminders" },
      lines.map((line) =>
        makeElement(
          "li",
          { class: "sc-reminder", "data-key": `reminder-${line.n}`, "data-n": line.n },
          makeElement("span", { class: "sc-reminder-text" }, line.text),
          actionButton(`remindDel:${line.n}`, t("m_remove"), () => removeReminder(line.n), "quiet", small("quiet")),
        ),
      ),
    );
  } else if (output.trim() === "") {
    shown = makeElement("p", { class: "help", id: "remind-none" }, t("m_remindNone"));
  } else {
    shown = makeElement("pre", { class: "sc-output", id: "remind-output" }, output);
  }
  return makeElement(
    "div",
    { class: "sc-list", id: "remind-list" },
    shown,
    plainButton(t("m_hide"), () => setMore({ reminders: null }), "quiet", { ...small("quiet"), id: "remind-hide" }),
  );
}

function remindCard(m, t) {
  const remind = m.more.remind;
  const ok = remindCommand(remind) !== null;
  const when =
    remind.kind === "in"
      ? [
          makeElement("label", { class: "visually-hidden", for: "remind-min" }, t("m_remindWhen")),
          makeElement("input", {
            id: "remind-min",
            class: "input sc-min",
            type: "text",
            inputmode: "numeric",
            maxlength: 4,
            autocomplete: "off",
            value: remind.minutes,
            oninput: (event) => setRemind({ minutes: filtered(event, (v) => typedDigits(v)) }),
          }),
        ]
      : [
          makeElement("label", { class: "visually-hidden", for: "remind-time" }, t("m_remindTime")),
          makeElement("input", {
            id: "remind-time",
            class: "input sc-time",
            type: "text",
            inputmode: "numeric",
            maxlength: 5,
            autocomplete: "off",
            placeholder: "09:45",
            value: remind.time,
            oninput: (event) => setRemind({ time: filtered(event, typedTime) }),
          }),
        ];
  return card(
    "remind",
    t("m_remind"),
    null,
    segmented({
      label: t("m_remindWhen"),
      choices: REMIND_KINDS.map((kind) => ({ value: kind, label: t(`m_remind_${kind}`), pressed: remind.kind === kind, attrs: { id: `remind-${kind}` } })),
      onPick: (kind) => setRemind({ kind }),
    }),
    makeElement(
      "form",
      {
        class: "sc-form sc-remind",
        "data-key": "sc-form-remind",
        onsubmit: (event) => {
          event.preventDefault();
          setReminder();
        },
      },
      makeElement("div", { class: "sc-when" }, when),
      makeElement("label", { class: "visually-hidden", for: "remind-text" }, t("m_remindText")),
      makeElement("input", {
        id: "remind-text",
        class: "input",
        type: "text",
        maxlength: REMIND_TEXT_MAX,
        autocomplete: "off",
        placeholder: t("m_remindPlaceholder"),
        value: remind.text,
        oninput: (event) => setRemind({ text: event.target.value }),
      }),
      row(submitButton("remind", t("m_remindSet"), "secondary", !ok)),
    ),
    row(actionButton("remindList", t("m_remindList"), () => listReminders(), "quiet", small("quiet")), fixedButton("remindOff", t("m_remindDismiss"), "quiet")),
    reminderList(m, t),
  );
}

function countdownCard(m, t) {
  const countdown = m.more.countdown;
  const ok = countdownCommand(countdown) !== null;
  const shown = typeof countdown.shown === "string" ? countdown.shown.trim() : "";
  return card(
    "countdown",
    t("m_countdown"),
    t("m_countdownHelp"),
    makeElement(
      "form",
      {
        class: "sc-form sc-countdown",
        "data-key": "sc-form-countdown",
        onsubmit: (event) => {
          event.preventDefault();
          setCountdownNow();
        },
      },
      makeElement("label", { class: "visually-hidden", for: "countdown-label" }, t("m_countdownLabel")),
      makeElement("input", {
        id: "countdown-label",
        class: "input",
        type: "text",
        maxlength: LABEL_MAX,
        autocomplete: "off",
        placeholder: t("m_countdownPlaceholder"),
        value: countdown.label,
        oninput: (event) => setCountdown({ label: event.target.value }),
      }),
      makeElement("label", { class: "visually-hidden", for: "countdown-date" }, t("m_countdownDate")),
      makeElement("input", {
        id: "countdown-date",
        class: "input sc-date",
        type: "text",
        inputmode: "numeric",
        maxlength: 10,
        autocomplete: "off",
        placeholder: "DD/MM",
        value: countdown.date,
        oninput: (event) => setCountdown({ date: filtered(event, typedDate) }),
      }),
      row(submitButton("countdown", t("m_countdownSet"), "secondary", !ok)),
    ),
    row(actionButton("countdownShow", t("m_countdownShow"), () => showCountdown(), "quiet", small("quiet")), fixedButton("countdownOff", t("m_countdownOff"), "quiet")),
    shown ? makeElement("p", { class: "sc-shown", id: "countdown-shown" }, shown) : null,
  );
}

function demoCard(t) {
  return card("demo", t("m_demo"), t("m_demoHelp"), row(fixedButton("demo10", t("m_minutes", { n: 10 })), fixedButton("demoStop", t("m_stop"), "quiet")));
}

const claudeConnected = (m) => Array.isArray(m.tools) && m.tools.some((tool) => tool?.id === "claude" && tool.connected === true);

function commandList(lines) {
  return makeElement(
    "ul",
    { class: "sc-cli-list" },
    lines.map((line) => makeElement("li", {}, makeElement("code", {}, line))),
  );
}

function terminalCard(m, t) {
  const shell = ["tovik meeting 30", "tovik focus 25", "tovik timer 5", `tovik say "${t("m_sayPlaceholder")}"`, "tovik find"];
  const slash = ["/tovik:meeting", "/tovik:focus", "/tovik:timer", "/tovik:say", "/tovik:find"];
  const claude = claudeConnected(m);
  return makeElement(
    "section",
    { class: "card sc-cli", id: "shortcuts-cli" },
    makeElement("h2", { class: "sc-title" }, t("m_cliTitle")),
    makeElement("p", { class: "help" }, t("m_cliHelp")),
    commandList(shell),
    claude ? makeElement("p", { class: "help", id: "shortcuts-cli-claude" }, t("m_cliClaude")) : null,
    claude ? commandList(slash) : null,
  );
}

function shortcutsView(m, t) {
  return sectionPage(t("m_shortcutsTitle"), [
    makeElement("div", { class: "sc-row", "data-key": "sc-row-1" }, meetingCard(t), focusCard(t), timerCard(t), sayCard(m, t)),
    makeElement("div", { class: "sc-row sc-row-2", "data-key": "sc-row-2" }, remindCard(m, t), countdownCard(m, t), demoCard(t)),
    makeElement(
      "p",
      { class: "sc-find" },
      actionButton("findAll", t("m_findAll"), () => sendFixed("findAll"), "primary", { id: "find-all" }),
    ),
    terminalCard(m, t),
  ]);
}

registerSection("shortcuts", { view: shortcutsView });
