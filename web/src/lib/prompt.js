// The one-line prompt: each opening reports once, on Enter (unless an input
// method is composing), Escape, or losing the focus when it may.

export function createPrompt({ getText, send }) {
  let open = false;
  let keep = false;

  function report(kind) {
    if (!open) return;
    open = false;
    send(kind, String(getText() ?? '').trim());
  }

  return {
    /** A "prompt-open" payload arrived; returns the hint for the placeholder. */
    open(payload) {
      keep = Boolean(payload && payload.keep);
      open = true;
      return payload && typeof payload.hint === 'string' ? payload.hint : '';
    },
    /** A key in the input; returns true when the page handled it. */
    key(key, composing) {
      if (key === 'Enter' && !composing) {
        report('submit');
        return true;
      }
      if (key === 'Escape') {
        report('cancel');
        return true;
      }
      return false;
    },
    blur() {
      if (!keep) report('cancel');
    },
    get isOpen() {
      return open;
    },
  };
}
