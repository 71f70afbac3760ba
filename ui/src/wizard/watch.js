// Readiness for pairing and the discovery watch. (Being written.)
export function prepare() {}
export function startWatch() {}
export function stopWatch() {}
