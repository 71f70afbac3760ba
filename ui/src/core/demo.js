// A small in-page backend for running the page in an ordinary browser: it answers what the
// first screens ask, after a short delay, and refuses the rest. Never used inside the program.
import { APP_VERSION } from "../build-settings.js";

const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const unlisten = async () => () => {};

export function createDemoBackend(params) {
  let setupDone = params.get("setup") === "done";
  const answer = (value, ms = 300) => wait(ms).then(() => value);
  const refuse = (name) => () => wait(200).then(() => Promise.reject(new Error(`${name} is not part of the demonstration`)));
  const known = {
    setupState: (done) => {
      if (typeof done === "boolean") setupDone = done;
      return answer(setupDone, 200);
    },
    shell: () => answer({ hasTray: true, os: "mac", version: APP_VERSION }, 200),
    appPlace: () => answer({ notInstalled: params.get("fromdisk") === "1" }, 200),
    cancelJob: () => answer(true, 200),
    resize: () => Promise.resolve(),
    copy: () => Promise.resolve(),
    onDeepLink: unlisten,
    onReplyTyped: unlisten,
    onStatus: unlisten,
    onJobProgress: unlisten,
    onAppUpdate: unlisten,
    deepLinkTake: () => answer(null, 200),
  };
  return new Proxy(known, {
    get(target, name) {
      // Not a promise: awaiting the backend itself must not call it.
      if (typeof name !== "string" || name === "then") return undefined;
      return Object.hasOwn(target, name) ? target[name] : refuse(name);
    },
  });
}
