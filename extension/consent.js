// The consent window: the user allows or denies one grant to one site origin,
// shown exactly as the browser reported it.
'use strict';

const query = new URLSearchParams(location.search);
const ticket = query.get('ticket') || '';
const grant = ['use', 'manage', 'erase'].includes(query.get('grant')) ? query.get('grant') : 'use';
const shown = document.getElementById(grant);
shown.hidden = false;
const site = shown.querySelector('.site');
site.id = 'origin';
site.textContent = query.get('origin') || '';
document.getElementById('method').textContent = query.get('method') || '';
document.getElementById('loss').textContent = query.get('loss') || 'what is on the key';

function answer(allow) {
  chrome.runtime.sendMessage({kind: 'consent', ticket, allow}, () => window.close());
}

document.getElementById('options').addEventListener('click', (event) => {
  event.preventDefault();
  chrome.runtime.openOptionsPage();
});
document.getElementById('allow').addEventListener('click', () => answer(true));
document.getElementById('deny').addEventListener('click', () => answer(false));
