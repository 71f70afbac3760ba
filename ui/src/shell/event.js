// Listening to events the native side emits to this window.

// Calls handler({event, payload}) for each event of that name; resolves with an async
// function that stops listening.
export async function listen(event, handler) {
  const bridge = globalThis.window?.__TOVIK_IPC__;
  if (!bridge) throw new Error("the native IPC bridge is not available");
  return bridge.listen(event, handler);
}
