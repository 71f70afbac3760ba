// The interface's texts, one file per language. Every table holds the keys of en.js, each with
// the same {placeholders}; the i18n test holds them to it.
import { en } from "./en.js";
import { pt } from "./pt.js";

export const TEXTS = Object.freeze({ en: Object.freeze(en), pt: Object.freeze(pt) });
