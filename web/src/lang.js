// Shared by both pages: calling the program's commands, listening to its
// events, and choosing the French or the English text.
import { createGlue } from './lib/glue.js';

const glue = createGlue(
  typeof window !== 'undefined' ? window.__VELORIN__ : undefined,
  typeof navigator !== 'undefined' ? navigator.language : '',
  (code) => {
    if (typeof document !== 'undefined') document.documentElement.lang = code;
  },
);

export const invoke = glue.invoke;
export const listen = glue.listen;
export const pick = glue.pick;
