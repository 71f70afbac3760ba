// Settings of the build: the web service's host (optionally with ":port") and the program's
// version, put in by the web build from the native build's own settings, so the page and the
// program never disagree; and where the build put the screen renderer module. Unbundled (the
// node tests) the defaults stand.
/* global __TOVIK_SERVICE_HOST__, __TOVIK_VERSION__, __TOVIK_SCREEN_MODULE__ */
export const SERVICE_HOST = typeof __TOVIK_SERVICE_HOST__ === "string" ? __TOVIK_SERVICE_HOST__ : "tovik.invalid";
export const APP_VERSION = typeof __TOVIK_VERSION__ === "string" ? __TOVIK_VERSION__ : "";
// "/assets/tovik-screen-<hash>.wasm", or null in a build made without the module.
export const SCREEN_MODULE_URL = typeof __TOVIK_SCREEN_MODULE__ === "string" ? __TOVIK_SCREEN_MODULE__ : null;
