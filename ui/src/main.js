// The page script: styles, then the boot.
import "./style.css";
import { boot } from "./core/boot.js";

boot({ root: document.getElementById("app") });
