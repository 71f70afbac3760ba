// The manager booted from the page's sources in headless Chromium with the built style sheet,
// so that layout does the work it does in the window: what the page benchmarks measure on.
import { MANAGER } from "../ui/test/browser/manager-answers.mjs";

export async function bootManager(harness, answers) {
  const { page, errors } = await harness.newPage({ ...MANAGER, answers });
  await page.goto(`${harness.origin}/blank.html`);
  const html = await (await fetch(`${harness.origin}/index.html`)).text();
  const href = /<link[^>]+href="([^"]+\.css)"/.exec(html)?.[1];
  if (!href) throw new Error("the built page names no style sheet");
  await page.evaluate(async (address) => {
    const link = document.createElement("link");
    link.rel = "stylesheet";
    link.href = address;
    const loaded = new Promise((resolve, reject) => {
      link.onload = resolve;
      link.onerror = reject;
    });
    document.head.append(link);
    await loaded;
  }, href);
  await page.evaluate(async () => {
    const { boot } = await import("/src/core/boot.js");
    await boot({ root: document.getElementById("app"), location: { protocol: "http:", search: "?lang=en" } });
  });
  await page.locator(".mnav [aria-current=page]").waitFor();
  return { page, errors };
}
