// window.tarvel in the page's own world: every call goes through the
// extension (relay.js, then the service worker) to the Tarvel host and comes
// back as a promise of {hr, result} or {hr, error}.
(function () {
  'use strict';
  if (window.tarvel) return;
  let nextId = 1;
  const pending = new Map();

  window.addEventListener('message', (event) => {
    if (event.source !== window || !event.data || event.data.tarvel !== 'answer') return;
    const resolve = pending.get(event.data.id);
    if (!resolve) return;
    pending.delete(event.data.id);
    resolve(event.data.answer);
  });

  function call(method, args) {
    return new Promise((resolve) => {
      const id = nextId++;
      pending.set(id, resolve);
      // To this window only; '*' since a sandboxed page's own origin is opaque.
      window.postMessage({tarvel: 'call', id, method: String(method), args: Array.prototype.slice.call(args || [])}, '*');
    });
  }

  Object.defineProperty(window, 'tarvel', {value: Object.freeze({road: 'extension', call}), enumerable: false});
})();
