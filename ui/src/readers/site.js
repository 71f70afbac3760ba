// Addresses of the maker's web site and relay. The defaults are reserved names that never
// resolve, matching the native build's default service host; a release build replaces them.
export const SITE_HOST = "tovik.invalid";
export const SITE_ORIGIN = `https://${SITE_HOST}`;
export const ACCOUNT_LINK_PAGE = `${SITE_ORIGIN}/link`;
export const RELAY_HOST = `relay.${SITE_HOST}`;
