// Turns the raw text of an answer that is still streaming in into what the
// bubble may show: the bracket tags meant for the program never reach the user.

export const MOODS = ['joie', 'surprise', 'gene', 'triste', 'fier', 'pensif'];

const MOOD_TAG = /\[HUMEUR:([^\]]+)\]/;
const QUIET_TAGS = /\s*\[(?:HUMEUR|RETENIR|OUBLIER):[^\]]*\]/g;
const ACTION_TAG =
  /\s*\[(?:POINT|REMPLIR|CLIQUER|OUVRIR|DOSSIER|ECRIRE|DEPLACER|CORBEILLE|REGLER|TAPER|TOUCHES|CLIC|COMMANDE|ANNULER|SUITE)\b/;
const TRAILING_BRACKET = /\s*\[[^\]]*\]?\s*$/;

/** Lower-case a word and drop its accents ("Gêne" -> "gene"). */
export function foldWord(word) {
  return word.trim().normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

/** The mood asked for by the first mood tag, when it names one of the six. */
export function moodOf(text) {
  const m = MOOD_TAG.exec(String(text));
  if (!m) return null;
  const word = foldWord(m[1]);
  return MOODS.includes(word) ? word : null;
}

/** The part of a streaming answer that may be shown in the bubble. */
export function cleanPartial(text) {
  let out = String(text).replace(QUIET_TAGS, '');
  const action = ACTION_TAG.exec(out);
  if (action) out = out.slice(0, action.index);
  out = out.replace(TRAILING_BRACKET, '');
  return out.replace(/^\s+/, '');
}
