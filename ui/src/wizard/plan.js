// What the AI tools screen's choices add up to; the install run, the rail and the last screen
// read them from the state alone.

export const claudeUsable = (state) => state.claude?.info?.found === true && state.claude.info.tooOld !== true;

export const claudeChosen = (state) => claudeUsable(state) && state.tools?.chosen?.claude !== false;

export const anythingFound = (state) =>
  state.claude?.info?.found === true || (state.tools?.list ?? []).some((row) => row.found === true);

// {claude, limits, tools}: tools are the found rows other than Claude Code still chosen, in list order.
export function installPlan(state) {
  const claude = claudeChosen(state);
  const chosen = state.tools?.chosen ?? {};
  const tools = (state.tools?.list ?? [])
    .filter((row) => row.found === true && row.id !== "claude" && chosen[row.id] !== false)
    .map((row) => row.id);
  return { claude, limits: claude && state.tools?.limits === true, tools };
}

export const somethingPlanned = (plan) => plan.claude === true || plan.tools.length > 0;
