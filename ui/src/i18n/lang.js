// The language the interface speaks, where the choice is kept, and text lookup.
import { TEXTS } from "./texts.js";

export const LANGUAGES = Object.freeze(["en", "pt"]);
export const LANG_STORAGE_KEY = "tovik-installer-lang";

export const isLanguage = (value) => value === "en" || value === "pt";

// The form for the document's and the buttons' lang attribute.
export const documentLang = (lang) => (lang === "pt" ? "pt-BR" : "en");

// Storage may be missing or throw (private mode, a sandboxed page): that means no choice.
export function storedLanguage() {
  try {
    const value = globalThis.localStorage.getItem(LANG_STORAGE_KEY);
    return isLanguage(value) ? value : null;
  } catch {
    return null;
  }
}

export function storeLanguage(lang) {
  if (!isLanguage(lang)) return;
  try {
    globalThis.localStorage.setItem(LANG_STORAGE_KEY, lang);
  } catch {
    // Not remembered this time; the page still switches.
  }
}

export function languageFromNavigator(list) {
  if (!Array.isArray(list)) return "en";
  for (const entry of list) {
    if (typeof entry !== "string") continue;
    const tag = entry.toLowerCase();
    if (tag.startsWith("pt")) return "pt";
    if (tag.startsWith("en")) return "en";
  }
  return "en";
}

function pageLangParam() {
  try {
    return new URLSearchParams(globalThis.location?.search ?? "").get("lang");
  } catch {
    return null;
  }
}

function browserLanguages() {
  const nav = globalThis.navigator;
  if (Array.isArray(nav?.languages) && nav.languages.length > 0) return nav.languages;
  return typeof nav?.language === "string" ? [nav.language] : [];
}

// The page's "lang" parameter, else the stored choice, else the browser's preference. Both
// inputs default to the live page; tests pass them in.
export function chooseLanguage(param = pageLangParam(), languages = browserLanguages()) {
  if (isLanguage(param)) return param;
  return storedLanguage() ?? languageFromNavigator(languages);
}

// Portuguese preposition + definite article.
export const CONTRACTIONS = Object.freeze({
  de: Object.freeze({ o: "do", a: "da", os: "dos", as: "das" }),
  em: Object.freeze({ o: "no", a: "na", os: "nos", as: "nas" }),
  por: Object.freeze({ o: "pelo", a: "pela", os: "pelos", as: "pelas" }),
  a: Object.freeze({ o: "ao", a: "à", os: "aos", as: "às" }),
});

const PLACEHOLDER = /\{(\w+)\}/g;
const ARTICLE = { pt: /^(os|as|o|a) /, en: /^the / };
// A preposition as a whole word (start of text or after a non-letter) followed by one space.
const PREPOSITION_BEFORE = /(^|[^\p{L}\p{M}])(de|em|por|a) $/iu;
const SENTENCE_END = /[.!?]\s+$/u;

const upperFirst = (text) => (text === "" ? text : text[0].toUpperCase() + text.slice(1));

// Appends a placeholder's value to the text so far, fusing "de" + "o …" into "do …" in
// Portuguese and starting a sentence with "The …" rather than "the …".
function joinValue(lang, before, value) {
  const article = (ARTICLE[lang] ?? ARTICLE.en).exec(value);
  if (!article) return before + value;
  if (lang === "pt") {
    const prep = PREPOSITION_BEFORE.exec(before);
    if (prep) {
      const word = prep[2];
      let fused = CONTRACTIONS[word.toLowerCase()][article[1]];
      if (word[0] !== word[0].toLowerCase()) fused = upperFirst(fused);
      return before.slice(0, prep.index + prep[1].length) + fused + value.slice(article[1].length);
    }
  }
  if (before === "" || SENTENCE_END.test(before)) return before + upperFirst(value);
  return before + value;
}

function lookup(lang, key) {
  const dict = TEXTS[lang] ?? TEXTS.en;
  if (Object.hasOwn(dict, key)) return dict[key];
  // A key missing from one language still shows something readable.
  return Object.hasOwn(TEXTS.en, key) ? TEXTS.en[key] : key;
}

// Fills a text's placeholders the way translate does; for texts that are not in the tables.
export function fillText(lang, text, vars = {}) {
  const values = vars ?? {};
  let result = "";
  let last = 0;
  for (const match of text.matchAll(PLACEHOLDER)) {
    result += text.slice(last, match.index);
    last = match.index + match[0].length;
    const name = match[1];
    if (!Object.hasOwn(values, name)) {
      result += match[0];
      continue;
    }
    result = joinValue(lang, result, String(values[name]));
  }
  return result + text.slice(last);
}

export function translate(lang, key, vars = {}) {
  return fillText(lang, lookup(lang, key), vars);
}

// The two-argument shorthand the views use.
export const translator = (lang) => (key, vars) => translate(lang, key, vars);
