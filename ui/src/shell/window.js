// The window this page lives in. Sizes are in logical pixels: a LogicalSize from dpi.js or
// any {width, height} object. Kept free of imports so it stays one small module of its own.

function ipc() {
  const bridge = globalThis.window?.__TOVIK_IPC__;
  if (!bridge) throw new Error("the native IPC bridge is not available");
  return bridge;
}

function dimensions(size) {
  const width = Number(size?.width);
  const height = Number(size?.height);
  if (!Number.isFinite(width) || !Number.isFinite(height) || width <= 0 || height <= 0) {
    throw new TypeError("a size needs a positive width and height");
  }
  return [width, height];
}

class CurrentWindow {
  async setMinSize(size) {
    return ipc().set_min_size(...dimensions(size));
  }

  async setSize(size) {
    return ipc().set_size(...dimensions(size));
  }

  async center() {
    return ipc().center();
  }

  async close() {
    return ipc().invoke("plugin:window|close", {});
  }
}

const current = new CurrentWindow();

export function getCurrentWindow() {
  return current;
}
