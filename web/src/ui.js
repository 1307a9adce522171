// Small windows page: the prompt, the button bar or the marching outline,
// depending on which window loaded it.
import { invoke, listen, pick } from './lang.js';
import { barButtons, clickTooSoon, copyWithFeedback } from './lib/bar.js';
import { createPrompt } from './lib/prompt.js';

const kind = window.__VELORIN_UI;
document.body.className = typeof kind === 'string' ? kind : '';

const send = (cmd, args) => {
  invoke(cmd, args).catch(() => {});
};

function buildPrompt() {
  const input = document.createElement('input');
  input.type = 'text';
  input.spellcheck = true;
  document.body.appendChild(input);
  const prompt = createPrompt({
    getText: () => input.value,
    send: (k, text) => send('ui_event', { kind: k, text }),
  });
  const listening = listen('prompt-open', (e) => {
    input.placeholder = prompt.open(e.payload);
    input.value = '';
    // At once, so that keys typed right after the opening reach the input, and again
    // once the window has surely taken the focus.
    input.focus();
    setTimeout(() => input.focus(), 30);
  });
  input.addEventListener('keydown', (e) => {
    // keyCode 229 marks keys that an input method is still composing.
    const composing = e.isComposing || e.keyCode === 229;
    if (prompt.key(e.key, composing)) e.preventDefault();
  });
  window.addEventListener('blur', () => prompt.blur());
  return listening;
}

function buildBar() {
  const bar = document.createElement('div');
  bar.className = 'bar';
  document.body.appendChild(bar);
  return listen('bar-show', (e) => {
    const payload = e.payload || {};
    const confirm = typeof payload.confirm === 'string' ? payload.confirm : '';
    const text = typeof payload.text === 'string' ? payload.text : '';
    bar.replaceChildren();
    const t0 = performance.now();
    for (const b of barButtons(confirm, pick)) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = b.text;
      button.tabIndex = -1;
      // Keep the user's focus where it was.
      button.addEventListener('mousedown', (ev) => ev.preventDefault());
      button.addEventListener('click', () => {
        if (b.action === 'copy') {
          copyWithFeedback({
            write: (t) => navigator.clipboard.writeText(t),
            text,
            showCopied: () => {
              button.textContent = pick('Copié', 'Copied');
            },
            restore: () => {
              button.textContent = b.text;
            },
          });
          return;
        }
        if (clickTooSoon(confirm, t0, performance.now())) return;
        send('ui_event', { kind: 'feedback', text: b.action });
      });
      bar.appendChild(button);
    }
    // Measured at once: the bar window is hidden until it has its size, and a hidden
    // page may never get an animation frame.
    const r = bar.getBoundingClientRect();
    send('ui_fit', { width: Math.ceil(r.width) + 24, height: Math.ceil(r.height) + 24 });
  });
}

function buildOutline() {
  const ants = document.createElement('div');
  ants.className = 'ants';
  document.body.appendChild(ants);
  return listen('highlight-show', () => {
    ants.classList.remove('on');
    // Reading the width forces a layout, so both animations restart from zero.
    void ants.offsetWidth;
    ants.classList.add('on');
  });
}

const builders = { prompt: buildPrompt, bar: buildBar, highlight: buildOutline };
const listening = Object.hasOwn(builders, kind) ? builders[kind]() : undefined;
// Events sent before this are held by the program until the page says it listens.
Promise.allSettled([listening])
  .then(() => invoke('ready'))
  .catch(() => {});
