// Which parts have an update waiting.
import { isObject } from "./text.js";

export function updateFlags(appUpdate, updates) {
  const u = isObject(updates) ? updates : {};
  return {
    app: isObject(appUpdate) && typeof appUpdate.latest === "string" && appUpdate.latest !== "",
    runtime: isObject(u.plugin) && u.plugin.needsUpdate === true,
    firmware: Array.isArray(u.devices) && u.devices.some((d) => isObject(d) && d.needsUpdate === true),
  };
}

export function anyUpdate(flags) {
  return isObject(flags) && (flags.app === true || flags.runtime === true || flags.firmware === true);
}
