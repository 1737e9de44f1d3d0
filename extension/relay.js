// Carries the calls of window.tarvel (page_api.js, in the page's own world)
// to the extension and the answers back. Only calls of the fixed form pass;
// the page cannot send the extension anything else through it. Calls go over
// one port to the background for the tab's life (cheaper than a message
// channel a call). Every call gets one answer: the extension's, or an error
// when it cannot be sent, the port closes, or no answer comes in time.
// Answers go to this window only ('*' because a sandboxed page's origin is
// opaque and would drop them).
'use strict';

const RELAY_WAIT_MS = 15 * 60 * 1000;  // beyond every wait of the background (docs/protocol.md)
const waiting = new Map();  // the relay's own call number -> reply
let nextCall = 1;
let port = null;

function background() {
  if (port) return port;
  port = chrome.runtime.connect({name: 'tarvel-calls'});
  port.onMessage.addListener((message) => {
    const reply = message && waiting.get(message.call);
    if (reply) reply(message.answer && typeof message.answer === 'object' ? message.answer : {hr: HR_FAIL, error: 'no answer'});
  });
  port.onDisconnect.addListener(() => {
    port = null;
    void chrome.runtime.lastError;
    const failure = {hr: HR_FAIL, error: 'the Tarvel extension stopped before it answered (reloaded or ended); try again'};
    for (const reply of [...waiting.values()]) reply(failure);
  });
  return port;
}

window.addEventListener('message', (event) => {
  if (event.source !== window || !event.data || event.data.tarvel !== 'call') return;
  const {id, method, args} = event.data;
  if (typeof id !== 'number') return;
  const call = nextCall++;
  const timer = setTimeout(() => reply({hr: HR_FAIL, error: 'the Tarvel extension gave no answer in time'}),
                           RELAY_WAIT_MS);
  let answered = false;
  function reply(answer) {
    if (answered) return;
    answered = true;
    waiting.delete(call);
    clearTimeout(timer);
    window.postMessage({tarvel: 'answer', id, answer}, '*');
  }
  const refused = refusalOfCall(String(self.origin), method, args);
  if (refused) return reply(refused);
  waiting.set(call, reply);
  try {
    background().postMessage({call, method, args: Array.from(args), pageOrigin: String(self.origin)});
  } catch (e) {
    reply({hr: HR_FAIL, error: 'the Tarvel extension was reloaded; reload the page'});
  }
});
