// The phone section's QR picture of the phone-app address, made by the web build from the same
// service host the page and the native mails use, so the picture can never point elsewhere.
// A fixed 33 x 33 grid (version 4) drawn at 5 px a module keeps the picture the same size
// whatever the host; the page adds the quiet zone around it.
import { createHash } from "node:crypto";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export const QR_VERSION = 4;
export const QR_MODULES = 33;
export const QR_PIXELS = 165;

// The strongest error correction that still fits the address in the fixed grid.
const LEVELS = ["H", "Q", "M", "L"];

export const phoneAppAddress = (serviceHost) => `https://${serviceHost}/app`;

export async function phoneQrSvg(address) {
  const { default: QRCode } = await import("qrcode");
  for (const level of LEVELS) {
    try {
      return await QRCode.toString(address, {
        type: "svg",
        version: QR_VERSION,
        errorCorrectionLevel: level,
        margin: 0,
        width: QR_PIXELS,
        color: { dark: "#000000ff", light: "#ffffffff" },
      });
    } catch {
      // too long for this level: try a weaker one
    }
  }
  throw new Error(`the phone-app address does not fit a ${QR_MODULES} x ${QR_MODULES} QR code: ${address}`);
}

// Writes the picture under outDir/assets with a content-hashed name, as esbuild names the
// others; answers its address in the page.
export async function writePhoneQr(outDir, serviceHost) {
  const svg = await phoneQrSvg(phoneAppAddress(serviceHost));
  const digest = createHash("sha256").update(svg).digest();
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  let hash = "";
  for (let i = 0; i < 8; i += 1) hash += alphabet[digest[i] & 31];
  const name = `phone-app-qr-${hash}.svg`;
  mkdirSync(join(outDir, "assets"), { recursive: true });
  writeFileSync(join(outDir, "assets", name), svg);
  return `/assets/${name}`;
}
