// Command invocation through the native side's IPC object.

function ipc() {
  const bridge = globalThis.window?.__TOVIK_IPC__;
  if (!bridge) throw new Error("the native IPC bridge is not available");
  return bridge;
}

// Resolves with the command's answer; rejects with its error (usually a string).
export async function invoke(cmd, args = {}) {
  return ipc().invoke(cmd, args);
}
