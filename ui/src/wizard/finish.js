// Finishing into the manager and coming back. (Being written.)
export async function finishWizard() {}
export function enterWizard() {}
