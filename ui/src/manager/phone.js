// The phone section: signing this computer in to the Tovik account, the phone connection, the
// phones on the account with their revoke, and letting new phones in; with the pending-phone card
// and the new-phone banner that every section shows above its title.
import { makeElement } from "../core/dom.js";
import { errorText, plainButton, problemBox } from "../core/widgets.js";
import { cleanOutput } from "../i18n/failures.js";
import { accountEmail, spacedCode } from "../readers/account.js";
import { countdownText } from "../readers/time.js";
import { actionButton, busyLine, codeEntry, confirmDialog, dangerDialog, loadSlot, submitButton } from "./controls.js";
import {
  isFrozen,
  managerContext,
  mapi,
  mgr,
  mset,
  mt,
  openLink,
  registerRefresh,
  registerSection,
  runAction,
  onManagerStop,
  showSection,
  showToast,
} from "./core.js";
import { advancedBlock } from "./phone-advanced.js";
import {
  PHONE_APP_ADDRESS,
  PHONE_QR_URL,
  codeDigits,
  connectionOn,
  isLinked,
  linkErrorKey,
  phoneRowParts,
  readLink,
  rememberSeen,
  revokeToastText,
  spelledDigits,
} from "./phone-model.js";
import {
  PHONE_SLOT,
  dropRevokedPhone,
  loadPhone,
  onPhone,
  pluginAnswer,
  pollPendingPhones,
  pollPhoneList,
  resetVoice,
  running,
  setLegal,
  setPhone,
  turnPhoneOn,
} from "./phone-state.js";
import { pendLeft } from "./confirm-model.js";
import { withTimeLimit } from "./queue.js";
import { loadTerm, stopTermPoll, terminalCard } from "./terminal.js";
import { voiceSetupDialog } from "./voice.js";
import { registerFrameSlot, sectionPage } from "./view.js";

const LINK_EVERY_MS = 5_000;
const LINK_LIMIT_MS = 40_000;
const COPIED_MS = 2_500;

const lang = () => managerContext().lang();

function closeDialog(kind) {
  if (mgr().confirm?.kind === kind) mset({ confirm: null });
}

// ---- Actions ----

function turnPhoneOff(toggle) {
  return runAction(
    "phone",
    (job) => pluginAnswer({ cmd: "phone", action: "off" }, job),
    async () => {
      closeDialog("phoneOff");
      await loadPhone();
    },
    { key: "ctx_phoneOff" },
    toggle ? { id: toggle, on: false } : null,
    { object: "phone", label: "m_turningOff" },
  );
}

export function denyPhone(p) {
  if (isFrozen() || running((id) => id === "deny")) return Promise.resolve(false);
  return runAction(
    "deny",
    async (job) => {
      const answer = await pluginAnswer({ cmd: "phoneDeny", id: p.id }, job);
      // One already gone was denied all the same.
      return answer.json?.error === "not_found" ? { ...answer, ok: true } : answer;
    },
    async (answer) => {
      if (answer?.unanswered) return;
      mset({ pending: mgr().pending.filter((entry) => entry.id !== p.id) });
      await loadPhone();
    },
    { key: "ctx_deny", vars: { name: p.name } },
    null,
    { object: "phone", label: "m_denying", okText: mt("m_pendDeniedDone", { name: p.name }) },
  );
}

export async function revokePhone(p, account = false) {
  const id = `revoke:${p.id}`;
  let answer = null;
  const done = await runAction(
    id,
    async (job) => {
      answer = await pluginAnswer(account ? { cmd: "phoneRevoke", id: p.id, account: true } : { cmd: "phoneRevoke", id: p.id }, job);
      return answer;
    },
    async (result) => {
      closeDialog("revoke");
      if (result?.ok === true) {
        if (account && mgr().ask) {
          await pluginAnswer({ cmd: "plusConfirmCancel" });
          mset({ ask: null });
        }
        dropRevokedPhone(p);
      }
      await Promise.all([loadPhone(), pollPendingPhones(true)]);
    },
    { key: "ctx_revoke", vars: { name: p.name } },
    null,
    { object: "phone", label: "m_revoking", okText: null },
  );
  if (done) showToast({ key: id, ok: true, text: revokeToastText(cleanOutput(answer?.message), account) ?? mt("m_revoked", { name: p.name }) });
  return done;
}

export function seenPhone(id) {
  rememberSeen([id]);
  mset({ newPhones: mgr().newPhones.filter((phone) => phone.id !== id) });
}

const openRevoke = (p, account = false) => mset({ confirm: account ? { kind: "revoke", p, account: true } : { kind: "revoke", p } });

function signOut() {
  return runAction(
    "signOut",
    (job) => pluginAnswer({ cmd: "accountUnlink" }, job),
    async (answer) => {
      closeDialog("signOut");
      mset({ ask: null });
      const { link } = readLink(answer);
      if (link.state === "code") {
        if (!onPhone()) showSection("phone");
        setPhone({ link: { ...link, digits: "", wrong: false } });
        return;
      }
      if (answer?.ok !== true) return;
      showToast({ key: "signedOut", ok: true, text: mt("m_signedOut") });
      await loadPhone();
    },
    { key: "ctx_signOut" },
    null,
    { object: "phone", label: "m_signingOut", okText: null },
  );
}

// ---- Account link ----

// Each start is a new attempt: answers of an earlier one are dropped, whatever they say.
let linkAttempt = 0;
let linkTimer = null;
let linkInFlight = null;

function stopLinkTimer() {
  if (linkTimer !== null) globalThis.clearInterval(linkTimer);
  linkTimer = null;
}

export function startAccountLink() {
  if (isFrozen()) return;
  stopLinkTimer();
  const attempt = ++linkAttempt;
  setPhone({ link: { state: "starting" }, msg: null });
  pollAccountLink(true, attempt);
  linkTimer = globalThis.setInterval(() => {
    if (linkInFlight !== attempt) pollAccountLink(false, attempt);
  }, LINK_EVERY_MS);
}

export function cancelAccountLink() {
  stopLinkTimer();
  linkAttempt += 1;
  setPhone({ link: null });
}

// A late answer counts as a failed one; the poll is no queued action, so nothing is cancelled.
export async function pollAccountLink(open, attempt = linkAttempt) {
  linkInFlight = attempt;
  const answer = await withTimeLimit(
    Promise.resolve().then(() => mapi().plugin({ cmd: "accountLink", open }, null)),
    LINK_LIMIT_MS,
  );
  if (linkInFlight === attempt) linkInFlight = null;
  if (attempt !== linkAttempt || mgr().phone.link === null) return;
  const { link, legal } = readLink(answer);
  if (legal !== null) setLegal(legal);
  if (link.state === "pending") {
    setPhone({ link });
    return;
  }
  stopLinkTimer();
  if (link.state === "code") setPhone({ link: { ...link, digits: "", wrong: false } });
  else if (link.state === "error") setPhone({ link });
  else {
    setPhone({ link: null });
    turnPhoneOn();
  }
}

function reopenLinkPage() {
  return runAction(
    "linkReopen",
    (job) => pluginAnswer({ cmd: "accountLink", open: true }, job),
    null,
    { key: "ctx_link" },
    null,
    { object: "phone", label: "m_opening", okText: null },
  );
}

function typeAccountCode(text) {
  const link = mgr().phone.link;
  if (link?.state !== "code") return;
  setPhone({ link: { ...link, digits: codeDigits(text), wrong: false } });
}

export function confirmAccountCode() {
  const link = mgr().phone.link;
  if (isFrozen() || link?.state !== "code" || link.digits.length !== 4) return Promise.resolve(false);
  return runAction(
    "accountCode",
    (job) => pluginAnswer({ cmd: "accountConfirm", code: link.digits }, job),
    async (answer) => {
      const { link: read, legal } = readLink(answer);
      if (legal !== null) setLegal(legal);
      if (read.state === "linked") {
        setPhone({ link: null });
        // Not awaited: it queues behind this action on the same object.
        turnPhoneOn();
      } else if (read.state === "unlinked") {
        setPhone({ link: null });
        mset({ ask: null });
        showToast({ key: "signedOut", ok: true, text: mt("m_signedOut") });
        await loadPhone();
      } else if (read.state === "error" && read.error === "bad_code") {
        setPhone({ link: { ...mgr().phone.link, digits: "", wrong: true } });
      } else if (read.state === "code") {
        setPhone({ link: { ...read, digits: "", wrong: false } });
      } else {
        setPhone({ link: read });
      }
    },
    { key: "ctx_accountCode" },
    null,
    { object: "phone", label: "m_confirming", okText: null, inlineFailure: true },
  );
}

// ---- Copying and sending the phone-app address ----

let copiedTimer = null;

async function copyLink() {
  try {
    await mapi().copy(PHONE_APP_ADDRESS);
  } catch (error) {
    showToast({ key: "copyLink", ok: false, text: mt("m_copyFailed", { text: PHONE_APP_ADDRESS }), details: errorText(error) });
    return;
  }
  mset({ linkCopied: true });
  globalThis.clearTimeout(copiedTimer);
  copiedTimer = globalThis.setTimeout(() => mset({ linkCopied: false }), COPIED_MS);
}

// ---- View ----

const accountPage = () => (lang() === "en" ? "accountEn" : "account");

function legalBanner(t) {
  return makeElement(
    "div",
    { class: "update-banner legal-banner", role: "alert", "data-testid": "legal-banner", "data-key": "legal-banner" },
    makeElement("span", { class: "dot", "aria-hidden": "true" }),
    makeElement("strong", {}, t("why_legalAccept")),
    plainButton(t("m_openAccount"), () => openLink(accountPage()), "primary", { id: "legal-open", class: "btn btn-primary btn-small" }),
  );
}

function codeCard(link, t) {
  const title = link.device ? t("m_codeTitle", { device: link.device }) : t("m_codeTitleAny");
  let help = t("m_codeUnlinkHelp");
  if (link.action === "link") help = link.email ? t("m_codeLinkHelp", { email: link.email }) : t("m_codeLinkHelpAny");
  return makeElement(
    "form",
    {
      class: "link-card code-card",
      "data-key": "link-card-code",
      "data-state": "code",
      onsubmit: (event) => {
        event.preventDefault();
        confirmAccountCode();
      },
    },
    makeElement("h3", {}, title),
    makeElement("p", { class: "help" }, help),
    makeElement("label", { for: "account-code", class: "code-label" }, t("m_codeLabel")),
    codeEntry({ id: "account-code", value: link.digits, wrong: link.wrong, describedBy: link.wrong ? "account-code-wrong" : undefined, onDigits: typeAccountCode }),
    link.wrong ? makeElement("p", { class: "error", id: "account-code-wrong", role: "alert" }, t("m_codeWrong")) : null,
    makeElement(
      "div",
      { class: "detail-actions" },
      submitButton("accountCode", t("m_codeConfirm"), "primary", link.digits.length !== 4, "account-code-confirm"),
      plainButton(t("m_cancel"), cancelAccountLink, "quiet", { id: "link-cancel" }),
    ),
  );
}

function linkErrorBox(link, m, t) {
  if (link.error === "legal_acceptance_required") {
    return problemBox(t("why_legalAccept"), undefined, {}, undefined, { label: t("m_openAccount"), onClick: () => openLink(accountPage()) });
  }
  const retry = () => (isLinked(mgr()) ? mset({ confirm: { kind: "signOut" } }) : startAccountLink());
  return problemBox(t(linkErrorKey(link.error)), undefined, { retry: t("tryAgain") }, retry);
}

export function linkCard(m, t) {
  const link = m.phone.link;
  if (!link) return null;
  if (link.state === "starting") {
    return makeElement(
      "div",
      { class: "link-card", "data-key": "link-card-starting", "data-state": "starting" },
      busyLine(t("m_linkStarting")),
      plainButton(t("m_cancel"), cancelAccountLink, "quiet", { id: "link-cancel", class: "btn btn-quiet btn-small" }),
    );
  }
  if (link.state === "code") return codeCard(link, t);
  if (link.state === "error") return makeElement("div", { class: "link-card", "data-key": "link-card-error", "data-state": "error" }, linkErrorBox(link, m, t));
  return makeElement(
    "div",
    { class: "link-card", "data-key": "link-card-pending", "data-state": "pending" },
    makeElement("p", {}, t("m_linkHelp")),
    makeElement(
      "div",
      { class: "link-code-row" },
      makeElement("span", { class: "link-code-label" }, t("m_linkCodeLabel")),
      makeElement("code", { class: "link-code mono", id: "link-user-code" }, link.userCode),
    ),
    makeElement("p", { class: "help" }, t("m_linkConfirm")),
    busyLine(t("m_linkWaiting")),
    makeElement(
      "div",
      { class: "detail-actions" },
      actionButton("linkReopen", t("m_linkReopen"), () => reopenLinkPage(), "secondary", { id: "link-reopen", class: "btn btn-secondary btn-small" }),
      plainButton(t("m_cancel"), cancelAccountLink, "quiet", { id: "link-cancel", class: "btn btn-quiet btn-small" }),
    ),
  );
}

function connectSteps(m, t, live) {
  const waiting = m.pending.length > 0;
  return makeElement(
    "ol",
    { class: "connect-steps" },
    makeElement(
      "li",
      {},
      makeElement("strong", {}, t("m_connectStep1")),
      makeElement("small", { class: "help" }, t("m_connectStep1Help")),
      live
        ? makeElement(
            "div",
            { class: "detail-actions" },
            plainButton(t("m_sendLink"), () => openLink(lang() === "en" ? "phoneAppMailEn" : "phoneAppMail"), "secondary", {
              id: "send-link",
              class: "btn btn-secondary btn-small",
            }),
            plainButton(m.linkCopied ? t("m_linkCopied") : t("m_copyLink"), copyLink, "secondary", { id: "copy-link", class: "btn btn-secondary btn-small" }),
          )
        : null,
    ),
    makeElement("li", {}, makeElement("strong", {}, t("m_connectStep2")), makeElement("small", { class: "help" }, t("m_connectStep2Help"))),
    makeElement(
      "li",
      { class: waiting ? "step-now" : undefined },
      makeElement("strong", {}, t("m_connectStep3")),
      makeElement("small", { class: "help" }, t(waiting ? "m_connectStep3Now" : "m_connectStep3Help")),
    ),
  );
}

// An address that may break only where a person would break it: after the scheme and before
// each "/" of its path, never inside a name.
const addressParts = (address) =>
  address
    .split(/(?<=:\/\/)|(?<![:/])(?=\/)/)
    .flatMap((part, index) => (index === 0 ? [part] : [makeElement("wbr"), part]));

function qrFigure(t, live) {
  return makeElement(
    "figure",
    { class: "connect-qr" },
    PHONE_QR_URL ? makeElement("img", { src: PHONE_QR_URL, width: "128", height: "128", alt: t("m_qrAlt"), id: "phone-qr" }) : null,
    makeElement("figcaption", {}, makeElement("code", { id: "phone-app-address" }, addressParts(PHONE_APP_ADDRESS))),
    live ? makeElement("p", { class: "help qr-note" }, t("m_qrNote")) : null,
  );
}

function connectCard(m, t) {
  const linked = isLinked(m);
  const on = connectionOn(m);
  const live = linked && on;
  const listed = (m.phone.list ?? []).length > 0;
  let first = null;
  if (!linked) {
    first = makeElement(
      "div",
      { class: "connect-first" },
      makeElement("p", {}, makeElement("strong", {}, t("m_connectFirst"))),
      makeElement("p", { class: "help" }, t("m_connectFirstHelp")),
      m.phone.link ? linkCard(m, t) : plainButton(t("m_linkStart"), startAccountLink, "primary", { id: "link-start" }),
    );
  } else if (!on) {
    first = makeElement(
      "div",
      { class: "connect-first" },
      makeElement("p", {}, makeElement("strong", {}, t("m_phoneIsOff"))),
      makeElement("p", { class: "help" }, t("m_phoneOffHelp")),
      actionButton("phone", t("m_phoneTurnOn"), () => turnPhoneOn(), "primary", { id: "phone-turn-on" }),
    );
  }
  return makeElement(
    "section",
    { class: "card connect-card", "data-key": "connect-card" },
    makeElement("h2", {}, t(on && listed ? "m_connectAnother" : "m_connectTitle")),
    first,
    makeElement("div", { class: `connect-body${live ? "" : " connect-later"}` }, connectSteps(m, t, live), qrFigure(t, live)),
  );
}

function phoneRow(phone, t) {
  const parts = phoneRowParts(phone, lang()).map((part) => t(part.key, part.vars));
  return makeElement(
    "li",
    { class: "phone-row", "data-key": `phone-${phone.id}` },
    makeElement(
      "div",
      { class: "phone-text" },
      makeElement("strong", {}, phone.name),
      makeElement("small", { class: "phone-meta" }, parts.join(" · ")),
      phone.rekeyUnconfirmed ? makeElement("small", { class: "phone-rekey" }, t("m_phoneRekeyUnconfirmed")) : null,
    ),
    actionButton(`revoke:${phone.id}`, t("m_phoneRevoke"), () => openRevoke(phone), "secondary", { class: "btn btn-secondary btn-small" }),
  );
}

function phoneListBlock(m, t) {
  const phones = m.phone.list ?? [];
  return makeElement(
    "section",
    { class: "phones", "data-key": "phones" },
    makeElement("h2", {}, t("m_phonesConnected")),
    phones.length > 0
      ? makeElement("ul", { class: "phone-list" }, phones.map((phone) => phoneRow(phone, t)))
      : makeElement("p", { class: "help" }, t("m_phonesNoneYet")),
    phones.length > 0 ? makeElement("p", { class: "help phones-notice" }, t("m_phonesNotice")) : null,
  );
}

function accountLine(m, t) {
  const email = accountEmail(m.phone.plus);
  const device = typeof m.phone.plus?.device === "string" && m.phone.plus.device !== "" ? m.phone.plus.device : m.phone.st?.name;
  let line = t("m_accountLine", { name: device ?? "", plan: "Tovik+" });
  if (connectionOn(m)) line += ` · ${t(m.status?.phone?.connected === true ? "m_phoneConnected" : "m_phoneWaiting")}`;
  return makeElement(
    "div",
    { class: "account-line", "data-key": "account-line" },
    makeElement(
      "div",
      { class: "account-text" },
      email ? makeElement("strong", {}, t("m_signedInAs", { email })) : null,
      makeElement("small", {}, line),
    ),
    plainButton(t("m_signOut"), () => mset({ confirm: { kind: "signOut" } }), "secondary", { id: "sign-out", class: "btn btn-secondary btn-small" }),
  );
}

function sectionMessage(m) {
  const msg = m.phone.msg;
  if (!msg) return null;
  return makeElement("p", { class: `alert phone-msg${msg.ok ? " is-ok" : ""}`, role: "status" }, msg.text);
}

export function phoneView(m, t) {
  const title = t("m_phoneTitle");
  if (m.phone.st === null || m.phone.st === undefined) return sectionPage(title, [loadSlot(PHONE_SLOT)]);
  const linked = isLinked(m);
  const link = m.phone.link;
  const linkTerms = link?.state === "error" && link.error === "legal_acceptance_required";
  const message = sectionMessage(m);
  const messageInBlock = linked && m.advancedOpen;
  return sectionPage(title, [
    linked && m.phone.legal === true && !linkTerms ? legalBanner(t) : null,
    makeElement("p", { class: "lead" }, t("m_phoneLead")),
    connectCard(m, t),
    linked && connectionOn(m) ? phoneListBlock(m, t) : null,
    terminalCard(m, t),
    linked ? accountLine(m, t) : null,
    linked && (link?.state === "code" || link?.state === "error") ? linkCard(m, t) : null,
    messageInBlock ? null : message,
    linked ? advancedBlock(m, t, messageInBlock ? message : null) : null,
  ]);
}

export function phoneDialog(m, t) {
  const c = m.confirm;
  if (c?.kind === "phoneOff") return confirmDialog(t("m_phoneOffTitle"), t("m_phoneOffBody"), t("m_turnOff"), () => turnPhoneOff(c.toggle), "phone");
  if (c?.kind === "signOut") return dangerDialog(t("m_signOutTitle"), t("m_signOutBody"), t("m_signOut"), () => signOut(), "signOut");
  if (c?.kind === "revoke") {
    const vars = { name: c.p.name };
    return c.account
      ? dangerDialog(t("m_revokeAccountTitle", vars), t("m_revokeAccountBody"), t("m_revokeAccountYes"), () => revokePhone(c.p, true), `revoke:${c.p.id}`, t("m_cancel"))
      : dangerDialog(t("m_revokeTitle", vars), t("m_revokeBody"), t("m_phoneRevoke"), () => revokePhone(c.p), `revoke:${c.p.id}`, t("m_cancel"));
  }
  if (c?.kind === "voiceSetup") return voiceSetupDialog(m, t);
  return null;
}

// ---- Banners above every section ----

export function pendingCard(m, t) {
  const p = m.pending[0];
  if (!p) return null;
  const meta = [p.model, p.place ? t("m_pendPlace", { place: p.place }) : null, t(p.passkey ? "m_phonePasskey" : "m_phoneViewOnly")].filter(Boolean);
  let body;
  if (p.held) body = [busyLine(t("m_pendHeld"), { class: "busy pending-held" })];
  else if (p.code) {
    body = [
      makeElement("p", {}, makeElement("strong", {}, t("m_pendOnlyYours"))),
      makeElement("p", { class: "help" }, t("m_pendTypeHelp")),
      makeElement("p", { class: "link-code mono", "aria-label": `${t("m_pendCode")}: ${spelledDigits(p.code)}` }, spacedCode(p.code)),
      p.left < 3 ? makeElement("p", { class: "pending-left" }, pendLeft(p.left, t)) : null,
    ];
  } else body = [];
  return makeElement(
    "section",
    { class: "pending-card", role: "alert", "aria-labelledby": "pending-title", "data-key": "pending-card", "data-testid": "pending-card" },
    makeElement(
      "div",
      { class: "pending-head" },
      makeElement("h2", { class: "pending-kicker", id: "pending-title" }, t("m_pendTitle")),
      makeElement("span", { class: "pending-timer" }, t("m_pendExpiresIn", { time: countdownText(p.expiresAt, Date.now()) })),
    ),
    makeElement("strong", { class: "pending-name" }, p.name),
    makeElement("p", { class: "pending-meta" }, meta.join(" · ")),
    ...body,
    makeElement(
      "div",
      { class: "detail-actions" },
      actionButton("deny", t("m_pendDeny"), () => denyPhone(p), "secondary", { id: "pending-deny", class: "btn btn-secondary btn-small" }),
    ),
    m.pending.length > 1 ? makeElement("p", { class: "pending-more" }, t("m_pendMore", { n: m.pending.length - 1 })) : null,
  );
}

export function newPhoneBanner(m, t) {
  const phone = m.newPhones[0];
  if (!phone) return null;
  return makeElement(
    "section",
    { class: "update-banner new-phone-banner", role: "alert", "data-testid": "new-phone-banner", "data-key": `new-phone-${phone.id}` },
    makeElement("span", { class: "dot", "aria-hidden": "true" }),
    makeElement(
      "div",
      { class: "banner-text" },
      makeElement("strong", {}, t("m_newPhone", { name: phone.name })),
      makeElement("small", {}, t(phone.letIn ? "m_newPhoneLetIn" : "m_newPhoneHelp")),
    ),
    // Taking note is the expected answer; revoking stays at hand, not in the main colour.
    makeElement(
      "div",
      { class: "detail-actions" },
      plainButton(
        t("m_phoneRevoke"),
        () => {
          if (!onPhone()) showSection("phone");
          openRevoke(phone);
        },
        "secondary",
        { id: "new-phone-revoke", class: "btn btn-secondary btn-small" },
      ),
      plainButton(t(phone.letIn ? "m_newPhoneOk" : "m_newPhoneMine"), () => seenPhone(phone.id), "primary", { id: "new-phone-mine", class: "btn btn-primary btn-small" }),
    ),
  );
}

// ---- Registration ----

function enterPhone() {
  resetVoice();
  loadPhone();
  loadTerm();
}

registerSection("phone", { view: phoneView, confirm: phoneDialog, enter: enterPhone, leave: stopTermPoll });
registerFrameSlot("pendingPhone", pendingCard);
registerFrameSlot("newPhone", newPhoneBanner);
registerRefresh("newPhones", pollPhoneList);
registerRefresh("pending", () => pollPendingPhones(false));
onManagerStop(() => {
  stopLinkTimer();
  linkAttempt += 1;
  linkInFlight = null;
});
