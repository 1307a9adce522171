import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cleanPartial, moodOf } from '../../src/lib/tags.js';

test('partial text loses the tags meant for the program', () => {
  const cases = [
    ['Bonjour [HUMEUR:joie] voici', 'Bonjour voici'],
    ['le bouton [POINT:120,40,OK] en haut', 'le bouton'],
    ['Salut [HUM', 'Salut'],
    ['Je note. [RETENIR:aime le thé]\n[OUBLIER:chat] Voilà', 'Je note. Voilà'],
    ['Ouvrons-le.\n[OUVRIR:notepad] puis [SUITE]', 'Ouvrons-le.'],
    ['fin avec un tag complet [AUTRE:x]  ', 'fin avec un tag complet'],
    ['  \n début', 'début'],
    // A word that merely starts like an action tag is not one.
    ['[POINTAGE] reste', '[POINTAGE] reste'],
    ['[CLIQUER:1,2]', ''],
    ['<b>x</b> [TAPER:abc', '<b>x</b>'],
  ];
  for (const [raw, shown] of cases) assert.equal(cleanPartial(raw), shown, raw);
});

test('the first mood tag picks one of the six moods, accents and case folded', () => {
  const cases = [
    ['a [HUMEUR:joie] b', 'joie'],
    ['[HUMEUR: Gêne ]', 'gene'],
    ['[HUMEUR:JOIE]', 'joie'],
    ['[HUMEUR:Fier][HUMEUR:triste]', 'fier'],
    ['[HUMEUR:colère]', null],
    ['[HUMEUR:]', null],
    ['[humeur:joie]', null],
    ['sans tag', null],
  ];
  for (const [raw, mood] of cases) assert.equal(moodOf(raw), mood, raw);
});
