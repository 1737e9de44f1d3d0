// Carries the calls of window.tarvel (page_api.js, in the page's own world)
// to the extension and the answers back. Only calls of the fixed form pass;
// the page cannot send the extension anything else through it. Every call
// gets one answer: the extension's, or an error when it cannot be sent or no
// answer comes in time. Answers go to this window only ('*' because a
// sandboxed page's origin is opaque and would drop them).
'use strict';

const RELAY_WAIT_MS = 15 * 60 * 1000;  // beyond every wait of the background (docs/protocol.md)

window.addEventListener('message', (event) => {
  if (event.source !== window || !event.data || event.data.tarvel !== 'call') return;
  const {id, method, args} = event.data;
  if (typeof id !== 'number') return;
  let answered = false;
  const timer = setTimeout(() => reply({hr: HR_FAIL, error: 'the Tarvel extension gave no answer in time'}),
                           RELAY_WAIT_MS);
  function reply(answer) {
    if (answered) return;
    answered = true;
    clearTimeout(timer);
    window.postMessage({tarvel: 'answer', id, answer}, '*');
  }
  const refusal = refusalOfCall(String(self.origin), method, args);
  if (refusal) return reply(refusal);
  try {
    chrome.runtime.sendMessage({kind: 'call', method, args: Array.from(args), pageOrigin: String(self.origin)},
                               (answer) => {
      const error = chrome.runtime.lastError;
      if (error || !answer || typeof answer !== 'object') reply({hr: HR_FAIL, error: (error && error.message) || 'no answer'});
      else reply(answer);
    });
  } catch (e) {
    reply({hr: HR_FAIL, error: 'the Tarvel extension was reloaded; reload the page'});
  }
});
