// The options page: the remembered decisions of every site origin, each of
// which the user can take back. The background keeps them; this page asks it.
'use strict';

const WORDS = {allow: 'allowed', deny: 'denied'};

function show() {
  chrome.runtime.sendMessage({kind: 'decisions'}, (entries) => {
    const body = document.getElementById('sites');
    body.textContent = '';
    const sorted = (entries || []).sort((a, b) => (a[0] < b[0] ? -1 : 1));
    document.getElementById('none').hidden = sorted.length > 0;
    for (const [origin, record] of sorted) {
      const row = body.insertRow();
      row.insertCell().textContent = origin;
      row.insertCell().textContent = WORDS[record.use] || 'not asked';
      row.insertCell().textContent = WORDS[record.manage] || 'not asked';
      const button = document.createElement('button');
      button.textContent = 'Forget';
      button.addEventListener('click', () => chrome.runtime.sendMessage({kind: 'forget', origin}, show));
      row.insertCell().appendChild(button);
    }
  });
}

// The background tells open extension pages when a decision changes.
chrome.runtime.onMessage.addListener((message) => {
  if (message && message.kind === 'decisions-changed') show();
});

show();
