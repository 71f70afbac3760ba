// DOM building and the keyed patcher. Views build fresh trees on every render; the patcher
// carries them into the live document, reusing live nodes wherever kind and key allow so that
// focus, caret, typed text and opened disclosures survive.

export const HANDLERS = Symbol("handlers");
// Event types that already have their one real DOM listener. Kept apart from the handler table
// so that a type whose handler was dropped and later given again still has a single listener.
const LISTENING = Symbol("listening");

const SVG_NS = "http://www.w3.org/2000/svg";
const SVG_TAGS = new Set(["svg", "rect", "path", "g", "circle", "line", "polyline", "polygon", "ellipse", "defs", "use"]);

export function setHandler(element, type, handler) {
  if (!element[HANDLERS]) element[HANDLERS] = new Map();
  if (!element[LISTENING]) element[LISTENING] = new Set();
  const table = element[HANDLERS];
  if (handler) {
    if (!element[LISTENING].has(type)) {
      element[LISTENING].add(type);
      // Looks the handler up at event time, so a render can swap it without touching listeners.
      element.addEventListener(type, (event) => {
        const current = element[HANDLERS]?.get(type);
        if (current) return current.call(element, event);
        return undefined;
      });
    }
    table.set(type, handler);
  } else {
    table.delete(type);
  }
}

function flatten(children) {
  const out = [];
  for (const child of children) {
    if (Array.isArray(child)) out.push(...child);
    else out.push(child);
  }
  return out;
}

export function makeElement(tag, attributes = {}, ...children) {
  const svg = SVG_TAGS.has(tag);
  const element = svg ? document.createElementNS(SVG_NS, tag) : document.createElement(tag);
  for (const [name, value] of Object.entries(attributes ?? {})) {
    if (value === undefined || value === false) continue;
    if (name.startsWith("on") && typeof value === "function") {
      setHandler(element, name.slice(2), value);
    } else if (name === "class") {
      if (svg) element.setAttribute("class", String(value));
      else element.className = String(value);
    } else if (value === true) {
      element.setAttribute(name, "");
    } else {
      element.setAttribute(name, String(value));
    }
  }
  for (const child of flatten(children)) {
    if (child === null || child === undefined || child === false) continue;
    element.append(typeof child === "string" || typeof child === "number" ? document.createTextNode(String(child)) : child);
  }
  return element;
}

export function nodeKey(node) {
  if (node.nodeType !== 1) return null;
  if (node.hasAttribute("data-key")) return node.getAttribute("data-key");
  return node.id ? `#${node.id}` : null;
}

export function sameNodeKind(a, b) {
  if (a.nodeType !== b.nodeType) return false;
  if (a.nodeType !== 1) return true;
  if (a.namespaceURI !== b.namespaceURI || a.tagName !== b.tagName) return false;
  if (a.tagName === "INPUT" && a.type !== b.type) return false;
  return true;
}

export function syncAttributes(old, fresh) {
  for (const attr of Array.from(old.attributes)) {
    if (fresh.hasAttribute(attr.name)) continue;
    // A disclosure the user opened stays open even though the view builds it closed.
    if (attr.name === "open" && old.tagName === "DETAILS") continue;
    old.removeAttribute(attr.name);
  }
  for (const attr of Array.from(fresh.attributes)) {
    if (old.getAttribute(attr.name) !== attr.value) old.setAttribute(attr.name, attr.value);
  }
}

export function patchChildren(old, fresh) {
  const oldKids = Array.from(old.childNodes);
  const byKey = new Map();
  for (const kid of oldKids) {
    const key = nodeKey(kid);
    if (key !== null && !byKey.has(key)) byKey.set(key, kid);
  }
  const used = new Set();
  let cursor = 0;
  const result = [];
  for (const child of Array.from(fresh.childNodes)) {
    const key = nodeKey(child);
    let match = null;
    if (key !== null) {
      const candidate = byKey.get(key);
      if (candidate && !used.has(candidate) && sameNodeKind(candidate, child)) match = candidate;
    } else {
      while (cursor < oldKids.length && (used.has(oldKids[cursor]) || nodeKey(oldKids[cursor]) !== null)) cursor += 1;
      if (cursor < oldKids.length && sameNodeKind(oldKids[cursor], child)) {
        match = oldKids[cursor];
        cursor += 1;
      }
    }
    if (match) {
      used.add(match);
      result.push(patchNode(match, child));
    } else {
      result.push(child);
    }
  }
  // The old children that stay out go first: placing around them would move the kept nodes
  // that follow a replaced one, and a moved node restarts its animations and drops focus.
  for (const kid of oldKids) {
    if (!used.has(kid) && kid.parentNode === old) old.removeChild(kid);
  }
  result.forEach((node, index) => {
    const here = old.childNodes[index] ?? null;
    if (here !== node) old.insertBefore(node, here);
  });
  while (old.childNodes.length > result.length) old.removeChild(old.lastChild);
}

export function patchNode(old, fresh) {
  if (!sameNodeKind(old, fresh)) {
    old.parentNode?.replaceChild(fresh, old);
    return fresh;
  }
  if (old.nodeType !== 1) {
    if (old.nodeValue !== fresh.nodeValue) old.nodeValue = fresh.nodeValue;
    return old;
  }
  syncAttributes(old, fresh);
  const oldTable = old[HANDLERS];
  const freshTable = fresh[HANDLERS];
  if (oldTable) {
    for (const type of Array.from(oldTable.keys())) {
      if (!freshTable?.has(type)) setHandler(old, type, null);
    }
  }
  if (freshTable) {
    for (const [type, handler] of freshTable) setHandler(old, type, handler);
  }
  patchChildren(old, fresh);
  if (old.tagName === "INPUT") {
    if (old.type === "checkbox" || old.type === "radio") {
      const checked = fresh.hasAttribute("checked");
      if (old.checked !== checked) old.checked = checked;
    } else if (fresh.hasAttribute("value")) {
      // Without a value attribute the view leaves the field to the user: keep what was typed.
      const value = fresh.getAttribute("value");
      if (old.value !== value) old.value = value;
    }
  }
  return old;
}

export function patchRoot(root, tree) {
  if (root.childNodes.length === 1) patchNode(root.firstChild, tree);
  else root.replaceChildren(tree);
}
