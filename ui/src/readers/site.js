// Addresses of the maker's web site and relay, under the web service's host of the build. The
// default is a reserved name that never resolves, as the native build's default.
import { SERVICE_HOST } from "../build-settings.js";

// The host alone: sign-in addresses must name exactly it, on the default port.
export const SITE_HOST = SERVICE_HOST.replace(/:\d+$/, "");
export const SITE_ORIGIN = `https://${SERVICE_HOST}`;
export const ACCOUNT_LINK_PAGE = `${SITE_ORIGIN}/link`;
export const RELAY_HOST = `relay.${SITE_HOST}`;
