// Stand-in for the overlay page's script until the web build is wired in.
import { pick } from "./lang-plchldr3.js";
document.getElementById("stage")?.setAttribute("title", pick("Fantôme", "Ghost"));
