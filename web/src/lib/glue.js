// Bridge between a page and the native side, plus the French/English choice.
// The native framework injects `window.__VELORIN__` ({invoke, listen}) before
// any page script runs; this factory takes it as an argument so it can be
// exercised without a browser.

export function createGlue(bridge, browserLanguage, onLanguage) {
  let fr = String(browserLanguage || '').toLowerCase().startsWith('fr');

  function invoke(command, args = {}) {
    if (!bridge || typeof bridge.invoke !== 'function') {
      return Promise.reject(new Error('native bridge missing'));
    }
    try {
      return Promise.resolve(bridge.invoke(command, args));
    } catch (err) {
      return Promise.reject(err);
    }
  }

  function listen(event, handler) {
    if (!bridge || typeof bridge.listen !== 'function') {
      return Promise.reject(new Error('native bridge missing'));
    }
    try {
      return Promise.resolve(bridge.listen(event, handler));
    } catch (err) {
      return Promise.reject(err);
    }
  }

  function pick(frText, enText) {
    return fr ? frText : enText;
  }

  // The browser language gives the first guess; the program's own choice,
  // when it answers, wins for every later pick.
  invoke('ui_language').then(
    (code) => {
      if (typeof code !== 'string' || code === '') return;
      fr = code === 'fr';
      if (onLanguage) onLanguage(code);
    },
    () => {},
  );

  return { invoke, listen, pick, isFrench: () => fr };
}
