// Relays the calls of pages to tarvel-host.exe, the native-messaging host
// that drives the key, for the sites the user has allowed.
//
// A page never reaches the host on its own word: the origin of a call is the
// one the browser gives for the tab that sent it, and a call from an origin
// the user has not allowed waits until the user has answered the consent
// window (or is refused at once when the user said no before).
'use strict';

const HOST_NAME = 'org.tarvel.host';
const DECISIONS_KEY = 'originDecisions';  // storage.local: {origin: 'allow' | 'deny'}
const CONSENT_PAGE = 'consent.html';
const HR_FAIL = -2147467259;            // E_FAIL
const HR_ACCESS_DENIED = -2147024891;   // E_ACCESSDENIED

// --- the host ---

let port = null;
let nextId = 1;
const waiting = new Map();  // host request id -> sendResponse

function connectHost() {
  port = chrome.runtime.connectNative(HOST_NAME);
  port.onMessage.addListener((reply) => {
    const respond = waiting.get(reply && reply.id);
    if (!respond) return;
    waiting.delete(reply.id);
    const answer = {hr: reply.hr};
    if ('result' in reply) answer.result = reply.result;
    if ('error' in reply) answer.error = reply.error;
    respond(answer);
  });
  port.onDisconnect.addListener(() => {
    const reason = (chrome.runtime.lastError && chrome.runtime.lastError.message) || 'the Tarvel host has ended';
    port = null;
    for (const respond of waiting.values()) respond({hr: HR_FAIL, error: reason});
    waiting.clear();
  });
}

function callHost(origin, method, args, respond) {
  if (!port) connectHost();
  const id = nextId++;
  waiting.set(id, respond);
  port.postMessage({id, origin, method, args});
}

// --- consent per origin ---

const asking = new Map();  // origin -> {windowId, callbacks}

function decisions() {
  return new Promise((resolve) => chrome.storage.local.get(DECISIONS_KEY, (items) => resolve(items[DECISIONS_KEY] || {})));
}

async function remember(origin, decision) {
  const all = await decisions();
  all[origin] = decision;
  await new Promise((resolve) => chrome.storage.local.set({[DECISIONS_KEY]: all}, resolve));
}

// Resolves true when the user allows the origin, now or before.
async function consentFor(origin) {
  const decision = (await decisions())[origin];
  if (decision === 'allow') return true;
  if (decision === 'deny') return false;
  return new Promise((resolve) => {
    const pending = asking.get(origin);
    if (pending) {
      pending.callbacks.push(resolve);
      return;
    }
    const entry = {windowId: null, callbacks: [resolve]};
    asking.set(origin, entry);
    const url = chrome.runtime.getURL(CONSENT_PAGE) + '?origin=' + encodeURIComponent(origin);
    chrome.windows.create({url, type: 'popup', width: 460, height: 260}, (win) => {
      entry.windowId = win ? win.id : null;
    });
  });
}

function settle(origin, allowed) {
  const entry = asking.get(origin);
  if (!entry) return;
  asking.delete(origin);
  for (const resolve of entry.callbacks) resolve(allowed);
}

// Closing the consent window without an answer refuses this time only.
chrome.windows.onRemoved.addListener((windowId) => {
  for (const [origin, entry] of asking) if (entry.windowId === windowId) settle(origin, false);
});

// --- messages ---

function senderOrigin(sender) {
  let origin = sender.origin;
  if (!origin && sender.url) {
    try {
      origin = new URL(sender.url).origin;
    } catch (e) {
      origin = '';
    }
  }
  return /^https?:\/\/[^/]+$/.test(origin || '') ? origin : '';
}

function isConsentPage(sender) {
  return sender.id === chrome.runtime.id && typeof sender.url === 'string' &&
         sender.url.startsWith(chrome.runtime.getURL(CONSENT_PAGE));
}

chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  if (sender.id !== chrome.runtime.id || !message) return false;
  if (message.kind === 'consent') {
    // Only the consent page itself may answer for the user.
    if (!isConsentPage(sender) || typeof message.origin !== 'string') return false;
    const decision = message.allow ? 'allow' : 'deny';
    remember(message.origin, decision).then(() => {
      settle(message.origin, message.allow === true);
      sendResponse({ok: true});
    });
    return true;
  }
  if (message.kind !== 'call' || !sender.tab) return false;
  const origin = senderOrigin(sender);
  if (!origin || typeof message.method !== 'string' || !Array.isArray(message.args)) {
    sendResponse({hr: HR_FAIL, error: 'malformed call'});
    return false;
  }
  consentFor(origin).then((allowed) => {
    if (!allowed) sendResponse({hr: HR_ACCESS_DENIED, error: 'this site may not use the key'});
    else callHost(origin, message.method, message.args, sendResponse);
  });
  return true;
});
