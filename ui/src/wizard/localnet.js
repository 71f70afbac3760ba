// The panel shown when macOS refuses the program its local network, with the installer disks
// that may be holding the permission.
import { makeElement } from "../core/dom.js";
import { getState, setState } from "../core/state.js";
import { errorText, plainButton } from "../core/widgets.js";
import { afterEject } from "./gadgets.js";
import { call } from "./nav.js";

let loadingDisks = false;

const setLocalNet = (patch) => setState({ localNet: { ...getState().localNet, ...patch } });

// Only the rows the panel can show: an image path and the mount point it is ejected by.
function diskRows(list) {
  if (!Array.isArray(list)) return [];
  return list
    .filter((row) => row && typeof row.mount === "string" && row.mount !== "")
    .map((row) => ({ image: typeof row.image === "string" ? row.image : "", mount: row.mount }));
}

export function loadDisks() {
  const { localNet } = getState();
  if (!localNet.blocked || localNet.disks !== null || loadingDisks) return;
  loadingDisks = true;
  call("tovikDisks")
    .catch(() => [])
    .then((list) => {
      loadingDisks = false;
      if (!getState().localNet.blocked) return;
      setLocalNet({ disks: diskRows(list) });
    });
}

export function ejectInstallerDisk(mount) {
  if (getState().localNet.ejecting) return;
  setLocalNet({ ejecting: mount, failed: null });
  call("ejectDisk", mount)
    .catch((error) => ({ ok: false, message: errorText(error) }))
    .then((answer) => setState({ localNet: afterEject(getState().localNet, mount, answer) }));
}

const fileName = (disk) => disk.image.split("/").filter(Boolean).pop() || disk.mount;

function diskList(localNet, t) {
  const small = (variant) => `btn btn-${variant} btn-small`;
  return makeElement(
    "div",
    { class: "localnet-disks" },
    makeElement("p", {}, t("ln_disks")),
    makeElement(
      "ul",
      {},
      localNet.disks.map((disk) =>
        makeElement(
          "li",
          { class: "ln-disk", "data-key": disk.mount },
          makeElement("span", { class: "ln-disk-name", title: disk.image || disk.mount }, fileName(disk)),
          localNet.ejected.includes(disk.mount)
            ? makeElement("span", { class: "ln-disk-ejected" }, t("ln_ejected"))
            : plainButton(localNet.ejecting === disk.mount ? t("ln_ejecting") : t("ln_eject"), () => ejectInstallerDisk(disk.mount), "secondary", {
                class: small("secondary"),
                disabled: localNet.ejecting !== null,
              }),
        ),
      ),
    ),
    localNet.failed ? makeElement("p", { class: "localnet-failed", role: "alert" }, t("ln_ejectFailed")) : null,
  );
}

export function localNetPanel(state, t) {
  const localNet = state.localNet;
  return makeElement(
    "section",
    { class: "localnet", role: "alert", "aria-labelledby": "ln-title" },
    makeElement("h2", { class: "localnet-title", id: "ln-title" }, t("ln_title")),
    makeElement("p", {}, t("ln_lead")),
    localNet.viaBridge ? makeElement("p", { class: "localnet-bridge" }, t("ln_bridge")) : null,
    makeElement(
      "ol",
      { class: "localnet-steps" },
      makeElement("li", {}, t("ln_step1")),
      makeElement("li", {}, t("ln_step2")),
      makeElement("li", {}, t("ln_step3")),
    ),
    makeElement(
      "div",
      { class: "detail-actions" },
      plainButton(t("ln_open"), () => call("openLink", "localNetwork").catch(() => {}), "primary", {
        class: "btn btn-primary btn-small",
        id: "ln-open",
      }),
    ),
    Array.isArray(localNet.disks) && localNet.disks.length > 0 ? diskList(localNet, t) : null,
  );
}
