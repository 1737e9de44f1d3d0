// Carries the calls of window.tarvel (page_api.js, in the page's own world)
// to the extension and the answers back. Only calls of the fixed form pass;
// the page cannot send the extension anything else through it.
'use strict';

window.addEventListener('message', (event) => {
  if (event.source !== window || !event.data || event.data.tarvel !== 'call') return;
  const {id, method, args} = event.data;
  if (typeof id !== 'number' || typeof method !== 'string' || !Array.isArray(args)) return;
  const reply = (answer) => window.postMessage({tarvel: 'answer', id, answer}, window.location.origin);
  try {
    chrome.runtime.sendMessage({kind: 'call', method, args}, (answer) => {
      if (chrome.runtime.lastError || !answer) {
        reply({hr: -2147467259, error: (chrome.runtime.lastError && chrome.runtime.lastError.message) || 'no answer'});
      } else {
        reply(answer);
      }
    });
  } catch (e) {
    reply({hr: -2147467259, error: 'the Tarvel extension was reloaded; reload the page'});
  }
});
