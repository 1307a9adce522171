// Stand-in for the small windows' script until the web build is wired in.
import { pick } from "./lang-plchldr3.js";
document.body.className = window.__VELORIN_UI || "";
document.body.dataset.placeholder = pick("page provisoire", "placeholder page");
