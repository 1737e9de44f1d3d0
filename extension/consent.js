// The consent window: the user allows or denies one site origin.
'use strict';

const origin = new URLSearchParams(location.search).get('origin') || '';
document.getElementById('origin').textContent = origin;

function answer(allow) {
  chrome.runtime.sendMessage({kind: 'consent', origin, allow}, () => window.close());
}

document.getElementById('allow').addEventListener('click', () => answer(true));
document.getElementById('deny').addEventListener('click', () => answer(false));
