// The catalogue page ("Add Desk app"): the official apps that are off and the store's reviewed
// apps, searched and filtered, with the consent dialog that lists what an app reaches before it
// is installed or updated; and what the apps list borrows from the store for apps that run code
// (their name, pictures and description). Registers its parts on the apps section.
import { makeElement } from "../core/dom.js";
import { confirmFrame, gadgetMark, plainButton } from "../core/widgets.js";
import { codePoints } from "../readers/text.js";
import { appIdFromText } from "../readers/typed.js";
import { liveWidgets } from "../screen/card.js";
import { cardPrimitives, drawPrimitives } from "../screen/preview.js";
import { appsModel, findApp } from "./apps-actions.js";
import { PREVIEW_FONT } from "./apps-preview.js";
import {
  askConsent,
  catalogueItems,
  catalogueKey,
  chooseFilter,
  closeCatalogue,
  closeConsent,
  closeInstallForm,
  confirmConsent,
  consentChangeOf,
  consentIsUpdate,
  consentItem,
  fetchPage,
  installById,
  installedEntry,
  installThenEnable,
  isExpanded,
  mediaFailed,
  mediaUrl,
  openCatalogue,
  openInstallForm,
  refetchIfFailed,
  setInstallText,
  toggleExpanded,
  turnOnOfficial,
  typeQuery,
} from "./catalogue-actions.js";
import { CATEGORIES, computerWords, DESCRIPTION_SHOWN, isChange, officialOffered } from "./catalogue-model.js";
import { actionButton, busyLine, segmented, submitButton } from "./controls.js";
import { managerContext, mgr, openLink, registerSection, sectionParts } from "./core.js";
import { sectionPage } from "./view.js";

export { installThenEnable, openCatalogue } from "./catalogue-actions.js";

const chip = (text, extra = {}) => makeElement("span", { ...extra, class: `chip${extra.class ? ` ${extra.class}` : ""}` }, text);
const lang = () => managerContext()?.lang?.() ?? "en";
const locale = () => (lang() === "pt" ? "pt-BR" : "en-US");
const number = (n, digits) => new Intl.NumberFormat(locale(), digits === undefined ? {} : { minimumFractionDigits: digits, maximumFractionDigits: digits }).format(n);
const appsPage = () => (lang() === "en" ? "appsEn" : "apps");

// ---- Card previews drawn from a store card ----

const previewCards = new Map();
const drawnJson = new WeakMap();
let drawQueued = false;

function previewCanvas(key, card, label) {
  previewCards.set(key, { card, json: JSON.stringify(card) });
  if (!drawQueued) {
    drawQueued = true;
    queueMicrotask(() => {
      drawQueued = false;
      drawPreviews();
    });
  }
  return makeElement("canvas", { class: "catalog-preview", width: 240, height: 240, "data-preview": key, role: "img", "aria-label": label });
}

function drawPreviews() {
  for (const canvas of document.querySelectorAll("canvas.catalog-preview[data-preview]")) {
    const wanted = previewCards.get(canvas.dataset.preview);
    if (!wanted || drawnJson.get(canvas) === wanted.json) continue;
    let context = null;
    try {
      context = canvas.getContext("2d");
    } catch {
      context = null;
    }
    if (!context) continue;
    context.clearRect(0, 0, 240, 240);
    drawPrimitives(context, cardPrimitives(wanted.card, "", false), PREVIEW_FONT);
    drawnJson.set(canvas, wanted.json);
  }
}

// ---- Media ----

// An app without a picture (or whose picture has not come yet) shows our mark on a quiet ground,
// never an empty black square.
const mediaPlaceholder = () => makeElement("div", { class: "catalog-media-empty", "aria-hidden": "true" }, gadgetMark(40));

// The screenshot once loaded; else the card's preview; else, once the screenshot failed, the icon.
function mediaView(item, t, key) {
  const shot = mediaUrl(item.shot);
  if (shot) return makeElement("img", { class: "catalog-shot", src: shot, alt: t("m_communityShotAlt", { name: item.name }) });
  if (item.card) return previewCanvas(key, item.card, t("m_communityShotAlt", { name: item.name }));
  if (!item.shot || mediaFailed(item.shot)) {
    const icon = mediaUrl(item.icon);
    if (icon) return makeElement("img", { class: "catalog-icon", src: icon, alt: t("m_communityIconAlt", { name: item.name }) });
  }
  return mediaPlaceholder();
}

// ---- Access ----

const settingLabels = (id, keys) => {
  const app = findApp(id);
  return keys.map((key) => app?.schema?.find((field) => field.key === key)?.label ?? key).join(", ");
};

const hostsCode = (hosts) => hosts.flatMap((host, i) => (i === 0 ? [makeElement("code", {}, host)] : [", ", makeElement("code", {}, host)]));

export function accessList(item, t, id) {
  const lines = [];
  const line = (cls, ...content) => lines.push(makeElement("li", { class: cls }, ...content));
  const hosts = item.network ?? [];
  const fromSettings = item.networkFromSettings ?? [];
  const probe = item.probeFromSettings ?? [];
  if (hosts.length > 0) line("access-net", t("m_communityTalksTo"), " ", hostsCode(hosts));
  else if (fromSettings.length > 0) line("access-net", t("m_communitySettingsNet", { settings: settingLabels(item.id, fromSettings) }));
  else if (probe.length > 0) line("access-probe", t("m_communityProbe", { settings: settingLabels(item.id, probe) }));
  else line("access-offline", t("m_communityOffline"));
  if (hosts.length > 0 && fromSettings.length > 0) line("access-net", t("m_communitySettingsNet", { settings: settingLabels(item.id, fromSettings) }));
  if (probe.length > 0 && (hosts.length > 0 || fromSettings.length > 0)) line("access-probe", t("m_communityProbe", { settings: settingLabels(item.id, probe) }));
  if (item.sessions) line("access-sessions", t("m_communitySessions"));
  if (item.plans) line("access-plans", t("m_communityPlans"));
  const words = computerWords(item);
  if (words.length > 0) line("access-system", t("m_communityComputerInfo", { what: words.map((word) => t(`m_sys_${word}`)).join(", ") }));
  const system = item.system ?? [];
  if (system.includes("nowPlaying")) line("access-system", t("m_communityNowPlaying"));
  if (system.includes("notifications")) line("access-system", t("m_communityNotifications"));
  if (system.includes("calendar")) line("access-system", t("m_communityCalendar"));
  if (item.alerts) line("access-alerts", t("m_communityAlerts"));
  return makeElement("ul", { class: "access-list", id, "aria-label": t("m_communityAccess") }, lines);
}

function byline(item, t) {
  const bits = [];
  if (item.author) bits.push(t("m_communityBy", { name: item.author }));
  if (item.version) bits.push(`v${item.version}`);
  if (item.rating) bits.push(t("m_communityRating", { avg: number(item.rating.avg, 1), n: number(item.rating.count) }));
  bits.push(item.installs === 1 ? t("m_communityInstalls1") : t("m_communityInstalls", { n: number(item.installs) }));
  return makeElement("p", { class: "catalog-byline" }, bits.join(" · "));
}

// ---- Cards ----

function description(item, t) {
  if (!item.description) return null;
  const descId = `community-desc-${item.id}`;
  if (codePoints(item.description) <= DESCRIPTION_SHOWN) return makeElement("p", { class: "catalog-desc", id: descId }, item.description);
  const open = isExpanded(item.id);
  return [
    makeElement("p", { class: open ? "catalog-desc" : "catalog-desc catalog-desc-clamped", id: descId }, item.description),
    makeElement(
      "button",
      {
        type: "button",
        class: "btn btn-quiet btn-small catalog-desc-more",
        id: `community-desc-more-${item.id}`,
        "aria-expanded": open ? "true" : "false",
        "aria-controls": descId,
        onclick: () => toggleExpanded(item.id),
      },
      t(open ? "m_descLess" : "m_descMore"),
    ),
  ];
}

function communityAction(item, t) {
  const action = `app:${item.id}`;
  if (item.installed && item.update) {
    return actionButton(action, t("m_appUpdate"), () => askConsent(item.id), "secondary", { class: "btn btn-secondary btn-small", id: `community-update-${item.id}` });
  }
  if (item.installed) return chip(t("m_communityInstalledChip"), { class: "chip-run", id: `community-installed-${item.id}` });
  return actionButton(action, t("m_communityInstall"), () => askConsent(item.id), "primary", { class: "btn btn-primary btn-small", id: `community-install-${item.id}` });
}

function communityCard(item, t) {
  return makeElement(
    "li",
    { class: "app-card app-catalog-card app-community-card", "data-key": `community-${item.id}`, id: `community-card-${item.id}` },
    makeElement("div", { class: "catalog-media" }, mediaView(item, t, `community-${item.id}`)),
    makeElement(
      "div",
      { class: "catalog-main" },
      makeElement(
        "div",
        { class: "catalog-head" },
        makeElement("h3", { class: "catalog-name" }, item.name),
        item.firstParty ? chip(t("m_appFirstParty"), { id: `community-first-party-${item.id}` }) : chip(t("m_appsCommunity")),
      ),
      byline(item, t),
      description(item, t),
      accessList(item, t, `community-access-${item.id}`),
      makeElement("div", { class: "catalog-actions" }, communityAction(item, t)),
    ),
  );
}

function officialCard(app, t) {
  return makeElement(
    "li",
    { class: "app-card app-catalog-card app-official-card", "data-key": `catalog-${app.id}`, id: `catalog-card-${app.id}` },
    makeElement(
      "div",
      { class: "catalog-media" },
      app.preview ? previewCanvas(`catalog-${app.id}`, app.preview, t("m_appPreviewAlt", { name: app.name })) : mediaPlaceholder(),
    ),
    makeElement(
      "div",
      { class: "catalog-main" },
      makeElement(
        "div",
        { class: "catalog-head" },
        makeElement("h3", { class: "catalog-name" }, app.name),
        app.alertsOnly ? chip(t("m_appAlertsOnly"), { title: t("m_appAlertsOnlyHelp") }) : null,
        liveWidgets(app.preview).length > 0 ? chip(t("m_appLive"), { class: "chip-live", title: t("m_appLiveHelp") }) : null,
      ),
      app.promise ? makeElement("p", { class: "catalog-desc" }, app.promise) : null,
      makeElement(
        "div",
        { class: "catalog-actions" },
        actionButton(`app:${app.id}`, t("m_appTurnOn"), () => turnOnOfficial(app), "primary", { class: "btn btn-primary btn-small", id: `catalog-on-${app.id}` }),
      ),
    ),
  );
}

// ---- The consent dialog ----

function changeLines(change, item, t) {
  const lines = [];
  const add = (on, key, vars) => lines.push(makeElement("li", { class: on ? "access-added" : "access-dropped" }, t(key, vars)));
  const words = (list) => list.map((word) => t(`m_sys_${word}`)).join(", ");
  if (change.added) add(true, "m_communityUpdateAdds", { hosts: change.added.join(", ") });
  if (change.dropped) add(false, "m_communityUpdateDrops", { hosts: change.dropped.join(", ") });
  for (const [flag, name] of [["sessions", "Sessions"], ["alerts", "Alerts"], ["plans", "Plans"]]) {
    if (change[flag]) add(change[flag] === "added", `m_communityUpdate${name}${change[flag] === "added" ? "On" : "Off"}`);
  }
  if (change.systemAdded) add(true, "m_communityUpdateSystemOn", { what: words(change.systemAdded) });
  if (change.systemDropped) add(false, "m_communityUpdateSystemOff", { what: words(change.systemDropped) });
  if (change.settingsAdded) add(true, "m_communityUpdateSettingsOn", { settings: settingLabels(item.id, change.settingsAdded) });
  if (change.settingsDropped) add(false, "m_communityUpdateSettingsOff", { settings: settingLabels(item.id, change.settingsDropped) });
  if (change.probeAdded) add(true, "m_communityUpdateProbeOn", { settings: settingLabels(item.id, change.probeAdded) });
  if (change.probeDropped) add(false, "m_communityUpdateProbeOff", { settings: settingLabels(item.id, change.probeDropped) });
  return makeElement("ul", { class: "consent-changes", id: "consent-changes" }, lines);
}

export function consentDialog(m, t) {
  const item = consentItem(m);
  if (!item) return null;
  const update = consentIsUpdate(m, item);
  const changed = m.apps.changed?.id === item.id;
  const body = [];
  if (changed) body.push(makeElement("p", { class: "alert consent-changed", id: "consent-changed", role: "alert" }, t("m_communityChanged")));
  let listed = false;
  if (update) {
    if (item.author || item.installs > 0) body.push(byline(item, t));
    const change = consentChangeOf(m, item);
    if (change === null) body.push(makeElement("p", {}, t("m_communityAskBody")));
    else if (isChange(change)) {
      body.push(makeElement("p", {}, t("m_communityUpdateBody")));
      body.push(changeLines(change, item, t));
      listed = true;
    } else body.push(makeElement("p", {}, t("m_communityUpdateSame")));
  } else {
    body.push(makeElement("p", {}, t("m_communityAskBody")));
    body.push(byline(item, t));
    if (item.description) body.push(makeElement("p", { class: "consent-desc", id: "consent-desc" }, item.description));
  }
  if (listed) body.push(makeElement("p", { class: "consent-all" }, t("m_communityUpdateAll")));
  body.push(accessList(item, t, "consent-access"));
  if ((item.network ?? []).length > 0) body.push(makeElement("p", { class: "help" }, t("m_communityTalksNote")));
  let review = "m_communityAskReview";
  if (update) review = "m_communityUpdateReview";
  else if (item.firstParty) review = "m_storeAskReviewOn";
  body.push(makeElement("p", { class: "help consent-review", id: "consent-review" }, t(review)));
  let title = t("m_communityAskTitle", { name: item.name });
  if (update) title = item.version ? t("m_communityUpdateTitle", { name: item.name, version: item.version }) : t("m_communityUpdateTitleNoVersion", { name: item.name });
  const frame = confirmFrame(
    closeConsent,
    makeElement("h2", { id: "confirm-title" }, title),
    makeElement("div", { id: "confirm-body" }, body),
    makeElement(
      "div",
      { class: "confirm-actions" },
      plainButton(t("m_cancel"), closeConsent, "quiet", { id: "confirm-no" }),
      actionButton(`app:${item.id}`, t(update ? "m_communityUpdateYes" : "m_communityAskYes"), () => confirmConsent(), "primary", { id: "confirm-yes" }),
    ),
  );
  frame.classList.add("consent-dialog");
  frame.setAttribute("data-key", `consent-${item.id}`);
  return frame;
}

// ---- Install by id (shared with the now section) ----

export function installForm(m, t) {
  const form = m.appsForm;
  if (!form) {
    return makeElement(
      "div",
      { class: "apps-form-buttons", "data-key": "apps-form-buttons" },
      plainButton(t("m_appInstall"), openInstallForm, "quiet", { id: "apps-open" }),
      plainButton(t("m_appCreate"), () => openLink(lang() === "en" ? "appsCreateEn" : "appsCreate"), "quiet", { id: "apps-create" }),
    );
  }
  const text = form.text ?? "";
  const id = appIdFromText(text);
  const bad = text.trim() !== "" && id === null;
  const busy = (m.actions ?? []).some((action) => action.id === "appsInstall");
  return makeElement(
    "form",
    {
      class: "card apps-form",
      id: "apps-form",
      onsubmit: (event) => {
        event.preventDefault();
        const typed = appIdFromText(mgr().appsForm?.text ?? "");
        if (typed !== null) installById(typed);
      },
    },
    makeElement("label", { for: "apps-input" }, t("m_appInstallLabel")),
    makeElement(
      "div",
      { class: "apps-form-row" },
      makeElement("input", {
        id: "apps-input",
        class: "input mono",
        type: "text",
        maxlength: "200",
        spellcheck: "false",
        autocomplete: "off",
        placeholder: t("m_appInstallPlaceholder"),
        value: text,
        "aria-invalid": bad ? "true" : undefined,
        "aria-describedby": bad ? "apps-err" : "apps-help",
        oninput: (event) => setInstallText(event.target.value),
      }),
      submitButton("appsInstall", t("m_appInstallGo"), "primary", id === null),
    ),
    bad
      ? makeElement("p", { class: "field-err", id: "apps-err", role: "alert" }, t("m_appBadId"))
      : makeElement("p", { class: "field-help", id: "apps-help" }, t("m_appInstallHelp")),
    makeElement(
      "div",
      { class: "apps-form-buttons" },
      plainButton(t("m_appInstallBrowse"), () => openLink(appsPage()), "quiet", { id: "apps-browse" }),
      plainButton(t("back"), closeInstallForm, "quiet", { id: "apps-form-back", disabled: busy }),
    ),
  );
}

// ---- The page ----

let firstFetchQueued = false;

function filterButtons(m, t) {
  const current = m.apps.filter ?? "all";
  const choice = (cat, label) => ({ value: cat, label, pressed: current === cat, attrs: { "data-cat": cat } });
  return segmented({
    id: "apps-filter",
    label: t("m_appsFilter"),
    choices: [choice("all", t("m_appsAll")), ...CATEGORIES.map((cat) => choice(cat, t(`m_cat_${cat}`)))],
    onPick: chooseFilter,
  });
}

export function catalogPage(m, t) {
  const a = m.apps;
  const filter = a.filter ?? "all";
  const query = a.q ?? "";
  const key = catalogueKey(a);
  if (!a.community && !firstFetchQueued) {
    firstFetchQueued = true;
    queueMicrotask(() => {
      firstFetchQueued = false;
      if (mgr().apps.catalog && !mgr().apps.community) fetchPage(false);
    });
  }
  const community = a.community?.key === key ? a.community : null;
  const items = community ? catalogueItems(m) : [];
  const model = appsModel(m);
  const offered = officialOffered(model.apps, filter, query);
  const offeredIds = new Set(offered.map((app) => app.id));
  const storeIds = new Set(items.map((item) => item.id));
  const loading = community?.loading === true;
  const failed = community !== null && community.error !== null;

  const body = [
    makeElement("p", { class: "lead" }, t("m_communityLead")),
    makeElement(
      "div",
      { class: "catalog-search" },
      makeElement("label", { for: "apps-search", class: "visually-hidden" }, t("m_appsSearchCommunity")),
      makeElement("input", {
        id: "apps-search",
        class: "input",
        type: "search",
        placeholder: t("m_appsSearchCommunity"),
        value: query,
        autocomplete: "off",
        oninput: (event) => typeQuery(event.target.value),
      }),
    ),
    filterButtons(m, t),
  ];
  if (failed) {
    body.push(
      makeElement(
        "div",
        { class: "alert community-error", id: "community-error", role: "alert", "data-key": "community-error" },
        makeElement("p", {}, community.error === "" ? t("m_communityError") : community.error),
        makeElement(
          "div",
          { class: "detail-actions" },
          plainButton(t("m_retry"), () => fetchPage(false), "secondary", { class: "btn btn-secondary btn-small", id: "community-retry" }),
          plainButton(t("m_appInstallBrowse"), () => openLink(appsPage()), "quiet", { class: "btn btn-quiet btn-small", id: "community-browse" }),
        ),
      ),
    );
  }
  const cards = items.map((item) => (offeredIds.has(item.id) ? officialCard(model.apps.find((app) => app.id === item.id), t) : communityCard(item, t)));
  body.push(makeElement("ul", { class: "catalog-list", id: "community-list", "data-key": "community-list", "aria-busy": loading ? "true" : "false" }, cards));
  const rest = offered.filter((app) => !storeIds.has(app.id));
  if (rest.length > 0) body.push(makeElement("ul", { class: "catalog-list catalog-official", "data-key": "catalog-official" }, rest.map((app) => officialCard(app, t))));
  if (loading && items.length === 0) body.push(busyLine(t("m_loading"), { id: "community-busy" }));
  if (community && !loading && !failed && items.length === 0 && rest.length === 0) {
    const narrowed = query.trim() !== "" || filter !== "all";
    body.push(makeElement("p", { class: "help catalog-none", id: "community-none" }, t(narrowed ? "m_appsNoMatch" : "m_communityEmpty")));
  }
  if (community?.more && !loading) body.push(plainButton(t("m_communityMore"), () => fetchPage(true), "secondary", { id: "community-more" }));
  body.push(makeElement("p", { class: "help catalog-note" }, t("m_communityNote")));
  body.push(makeElement("h2", { class: "catalog-more-title" }, t("m_appsCatalogMore")));
  body.push(installForm(m, t));
  if (a.ask && items.some((item) => item.id === a.ask)) body.push(consentDialog(m, t));
  const back = plainButton(`← ${t("m_appsCatalogBack")}`, closeCatalogue, "quiet", { class: "btn btn-quiet btn-small", id: "apps-catalog-back" });
  return sectionPage(t("m_appsCatalogTitle"), [back, ...body]);
}

// ---- What the apps list borrows from the store ----

function appName(app) {
  if (app.name !== app.id) return app.name;
  return installedEntry(app)?.name ?? app.name;
}

function appMedia(app) {
  const item = installedEntry(app);
  if (!item) return null;
  const usable = item.shot || item.icon || (!app.preview && item.card);
  if (!usable) return null;
  return mediaView(app.preview ? { ...item, card: null } : item, managerContext().t, `installed-${app.id}`);
}

function appDescription(app) {
  const item = installedEntry(app);
  if (!item?.description) return app.promise;
  return makeElement("span", { class: "catalog-desc-clamped" }, item.description);
}

const updateDialog = (m, t) => (m.apps.update ? consentDialog(m, t) : null);

const previous = sectionParts("apps").afterRuntimeUpdate;
registerSection("apps", {
  catalogPage,
  openCatalogue,
  installThenEnable,
  updateDialog,
  appName,
  appMedia,
  appDescription,
  afterRuntimeUpdate: () => {
    refetchIfFailed();
    return previous?.();
  },
});
