// The page script. For now a plain page: it asks the native side for the shell facts and shows
// the answer, and shows the last deep link it is told about.
import "./style.css";

function line(id, label, initial) {
  const row = document.createElement("p");
  const name = document.createElement("strong");
  name.textContent = `${label}: `;
  const value = document.createElement("span");
  value.id = id;
  value.textContent = initial;
  row.append(name, value);
  return row;
}

function show(id, text) {
  document.getElementById(id).textContent = text;
}

function describe(error) {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return JSON.stringify(error);
}

async function start() {
  const app = document.getElementById("app");
  const title = document.createElement("h1");
  title.textContent = "Tovik Hub";
  app.append(title, line("shell", "shell", "…"), line("deep-link", "deep link", "none yet"));

  const [{ invoke }, { listen }] = await Promise.all([
    import("./shell/core.js"),
    import("./shell/event.js"),
  ]);

  listen("deep-link", ({ payload }) => show("deep-link", JSON.stringify(payload))).catch((error) => show("deep-link", `error: ${describe(error)}`));

  try {
    show("shell", JSON.stringify(await invoke("shell", { lang: "en" })));
  } catch (error) {
    show("shell", `error: ${describe(error)}`);
  }
}

start();
