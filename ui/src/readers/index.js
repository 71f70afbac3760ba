// Every answer reader and text formatter, for callers that want them in one import.
export * from "./constants.js";
export * from "./version.js";
export * from "./time.js";
export * from "./tools.js";
export * from "./updates.js";
export * from "./typed.js";
export * from "./account.js";
export * from "./voice.js";
export * from "./other.js";
export { SITE_HOST, SITE_ORIGIN, ACCOUNT_LINK_PAGE, RELAY_HOST } from "./site.js";
