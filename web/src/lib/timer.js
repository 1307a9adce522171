// A slot that holds at most one pending timer: arming it again drops the
// previous one, so a stale timer can never act on what came after it.

export function createTimerSlot(setT = setTimeout, clearT = clearTimeout) {
  let id = null;
  return {
    arm(ms, fn) {
      if (id !== null) clearT(id);
      id = setT(() => {
        id = null;
        fn();
      }, ms);
    },
    cancel() {
      if (id !== null) clearT(id);
      id = null;
    },
    pending() {
      return id !== null;
    },
  };
}
