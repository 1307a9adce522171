// The buttons under the bubble, and the guard that keeps a hurried click from
// confirming an action the user has not had time to read.

export const CONFIRM_GUARD_MS = 600;
export const COPIED_MS = 1500;

/** Buttons for a "bar-show" confirm member: [{text, action}]. */
export function barButtons(confirm, pick) {
  const label = typeof confirm === 'string' ? confirm : '';
  if (label !== '') {
    const [first, always] = label.split('\t');
    const buttons = [{ text: first, action: 'confirm' }];
    if (always) buttons.push({ text: always, action: 'confirm-always' });
    buttons.push({ text: pick('Non', 'No'), action: 'cancel' });
    return buttons;
  }
  return [
    { text: pick('Continuer', 'Continue'), action: 'continue' },
    { text: pick('👍 Merci', '👍 Thanks'), action: 'good' },
    { text: pick('👎 Pas ça', '👎 Not that'), action: 'bad' },
    { text: pick('Copier', 'Copy'), action: 'copy' },
    { text: '✕', action: 'close' },
  ];
}

/** Whether a click at `now` on a bar built at `t0` must be ignored. */
export function clickTooSoon(confirm, t0, now) {
  return typeof confirm === 'string' && confirm !== '' && now - t0 < CONFIRM_GUARD_MS;
}

/**
 * Copy `text` and, only when the clipboard took it, show the "copied" label
 * for a moment. Resolves with whether the copy succeeded.
 */
export async function copyWithFeedback({ write, text, showCopied, restore, setT = setTimeout }) {
  try {
    await write(text);
  } catch {
    return false;
  }
  showCopied();
  setT(restore, COPIED_MS);
  return true;
}
