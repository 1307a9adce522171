// Overlay page: the ghost, its bubble, and the native events that drive them.
import { invoke, listen, pick } from './lang.js';
import { createGhost } from './ghost.js';
import { createOverlayEvents } from './lib/events.js';

const stage = document.getElementById('stage');
const bubble = document.getElementById('bubble');

const ghost = createGhost(
  stage,
  bubble,
  (x, y) => {
    invoke('place', { x, y }).catch(() => {});
  },
  (x, y) => invoke('monitor_at', { x, y }),
);
window.velorin = ghost;

const { handlers } = createOverlayEvents({
  ghost,
  invoke,
  pick,
  screen: () => [window.screen.width, window.screen.height],
  setBodyHidden: (hidden) => {
    document.body.style.visibility = hidden ? 'hidden' : '';
  },
});

const listening = Object.entries(handlers).map(([name, handler]) =>
  listen(name, (e) => {
    handler(e ? e.payload : undefined);
  }),
);
// Events sent before this are held by the program until the page says it listens.
Promise.allSettled(listening)
  .then(() => invoke('ready'))
  .catch(() => {});

invoke('appearance').then(
  (a) => {
    if (a && typeof a === 'object') ghost.setAppearance(a);
  },
  () => {},
);
// The tracker only speaks when the pointer moves: ask where it is now. Without an
// answer the ghost starts from the middle of the screen.
invoke('pointer').then(
  (p) => (Array.isArray(p) && p.length === 2 ? ghost.startAt(Number(p[0]), Number(p[1])) : ghost.startAt(NaN, NaN)),
  () => ghost.startAt(NaN, NaN),
);
invoke('power_saver').then(
  (on) => ghost.setPowerSaver(on === true),
  () => {},
);

window.addEventListener('wheel', (e) => ghost.scrollBubble(e.deltaY / 100), { passive: true });
