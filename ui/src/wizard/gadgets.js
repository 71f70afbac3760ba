// Gadget rows, addresses, codes and names: shared by the wizard and the gadgets section.
// (Being written.)

// "empty" for no rows, "allPaired" when every row is paired, else "some".
export function listState(rows) {
  if (rows.length === 0) return "empty";
  return rows.every((row) => row.paired === true) ? "allPaired" : "some";
}
