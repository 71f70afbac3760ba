// Every frozen screen in both languages and themes, share 5 of 8 (the walk is in screens.mjs).
import { walkScreens } from "./screens.mjs";

walkScreens(4, 8);
