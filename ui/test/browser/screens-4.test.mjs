// Every frozen screen in both languages and themes, share 4 of 8 (the walk is in screens.mjs).
import { walkScreens } from "./screens.mjs";

walkScreens(3, 8);
