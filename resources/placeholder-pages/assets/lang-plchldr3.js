// Stand-in for the shared page module until the web build is wired in.
export const fr = (navigator.language || "").toLowerCase().startsWith("fr");
export const pick = (frText, enText) => (fr ? frText : enText);
