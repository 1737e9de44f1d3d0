// The options page: the remembered decision of every site origin, each of
// which the user can take back.
'use strict';

const DECISIONS_KEY = 'originDecisions';

function show() {
  chrome.storage.local.get(DECISIONS_KEY, (items) => {
    const all = items[DECISIONS_KEY] || {};
    const body = document.getElementById('sites');
    body.textContent = '';
    const origins = Object.keys(all).sort();
    document.getElementById('none').hidden = origins.length > 0;
    for (const origin of origins) {
      const row = body.insertRow();
      row.insertCell().textContent = origin;
      row.insertCell().textContent = all[origin] === 'allow' ? 'allowed' : 'denied';
      const button = document.createElement('button');
      button.textContent = 'Forget';
      button.addEventListener('click', () => forget(origin));
      row.insertCell().appendChild(button);
    }
  });
}

function forget(origin) {
  chrome.storage.local.get(DECISIONS_KEY, (items) => {
    const all = items[DECISIONS_KEY] || {};
    delete all[origin];
    chrome.storage.local.set({[DECISIONS_KEY]: all}, show);
  });
}

show();
