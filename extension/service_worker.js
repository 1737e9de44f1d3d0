// Relays the calls of pages to tarvel-host.exe, the native-messaging host
// that drives the key, for the sites the user has allowed and within what
// each was allowed (docs/protocol.md, docs/methods.md).
//
// A page never reaches the host on its own word: the origin of a call is the
// one the browser gives for the tab that sent it; only secure origins may ask;
// a call waits until the user has answered the consent window (or is refused
// at once when the user said no before). Each site gets a host process of its
// own, so that nothing one site unlocked (a PIN the key's library keeps, a
// selected certificate) serves another. Every call is answered exactly once,
// within a bounded time.
'use strict';

if (typeof importScripts === 'function') importScripts('call_checks.js', 'method_classes.js', 'decisions.js');

const HOST_NAME = 'org.tarvel.host';
const CONSENT_PAGE = 'consent.html';
const OPTIONS_PAGE = 'options.html';
const HR_ACCESS_DENIED = -2147024891;  // E_ACCESSDENIED
const HR_UNKNOWN_METHOD = -2147352570;  // DISP_E_UNKNOWNNAME
const HOST_GREETING_MS = 30000;    // a host's start: Wine's first start in a new prefix takes several seconds
const HOST_ANSWER_MS = 360000;     // the longest call: ZWSSLClearXs waits up to 300 s, a PIN dialog for the user
const HOST_IDLE_MS = 300000;       // a site's host ends after 5 minutes without a call
const CONSENT_WAIT_MS = 120000;    // a consent window left unanswered refuses
const OLD_HOST = 'the Tarvel host does not speak protocol 1 of this extension: install the host and the ' +
                 'extension of the same Tarvel release';

// --- one host process per site origin ---

const hosts = new Map();  // origin -> host

function answerOf(reply) {
  const answer = {hr: typeof reply.hr === 'number' ? reply.hr : HR_FAIL};
  if ('result' in reply) answer.result = reply.result;
  if ('error' in reply || !('result' in reply)) answer.error = typeof reply.error === 'string' ? reply.error : 'the call failed';
  return answer;
}

// Ends a host: its process ends when its port closes; every call still
// waiting on it fails with the reason.
function endHost(host, reason) {
  if (host.ended) return;
  host.ended = true;
  if (hosts.get(host.origin) === host) hosts.delete(host.origin);
  clearTimeout(host.idle);
  try {
    host.port.disconnect();
  } catch (e) { /* already closed */ }
  const failure = {hr: HR_FAIL, error: reason};
  for (const entry of host.waiting.splice(0)) {
    clearTimeout(entry.timer);
    entry.respond(failure);
  }
  for (const call of host.held.splice(0)) call.respond(failure);
}

function send(host, body, respond, waitMs) {
  const id = host.nextId++;
  const entry = {id, respond, timer: setTimeout(() => endHost(host, 'the Tarvel host did not answer in time'), waitMs)};
  host.waiting.push(entry);
  clearTimeout(host.idle);
  try {
    host.port.postMessage(Object.assign({protocol: TARVEL_PROTOCOL, id, origin: host.origin}, body));
  } catch (e) {
    endHost(host, 'the Tarvel host has ended');
  }
}

// The host answers in order: each answer belongs to the oldest call waiting,
// also an answer whose id the host could not read.
function onReply(host, reply) {
  const entry = host.waiting.shift();
  if (!entry) return;
  clearTimeout(entry.timer);
  if (!reply || typeof reply !== 'object' || reply.protocol !== TARVEL_PROTOCOL) {
    entry.respond({hr: HR_FAIL, error: OLD_HOST});
    endHost(host, OLD_HOST);
    return;
  }
  if (reply.id !== entry.id && reply.id !== null && reply.id !== undefined) {
    entry.respond({hr: HR_FAIL, error: 'the Tarvel host answered out of order'});
    endHost(host, 'the Tarvel host answered out of order');
    return;
  }
  entry.respond(answerOf(reply));
  if (host.waiting.length === 0) host.idle = setTimeout(() => endHost(host, 'idle'), HOST_IDLE_MS);
}

// Starts the host of a site and greets it; calls are held until the host has
// shown it speaks this protocol, so an older host never gets one.
function openHost(origin) {
  const host = {origin, port: null, nextId: 0, waiting: [], held: [], greeted: false, ended: false, idle: null};
  hosts.set(origin, host);
  try {
    host.port = chrome.runtime.connectNative(HOST_NAME);
  } catch (e) {
    host.port = {disconnect() {}, postMessage() { throw e; }};
  }
  host.port.onMessage && host.port.onMessage.addListener((reply) => onReply(host, reply));
  host.port.onDisconnect && host.port.onDisconnect.addListener((port) => {
    const error = chrome.runtime.lastError || (port && port.error);
    endHost(host, (error && error.message) || 'the Tarvel host has ended');
  });
  send(host, {hello: true}, (answer) => {
    if (answer.hr !== 0) return endHost(host, answer.error === OLD_HOST ? OLD_HOST : answer.error || OLD_HOST);
    host.greeted = true;
    for (const call of host.held.splice(0)) send(host, {method: call.method, args: call.args}, call.respond, HOST_ANSWER_MS);
  }, HOST_GREETING_MS);
  return host;
}

function callHost(origin, method, args, respond) {
  const host = hosts.get(origin) || openHost(origin);
  if (host.greeted) send(host, {method, args}, respond, HOST_ANSWER_MS);
  else host.held.push({method, args, respond});
}

function closeHost(origin, reason) {
  const host = hosts.get(origin);
  if (host) endHost(host, reason);
}

// --- the user's decisions per origin ---

let decisions = new Map();  // origin -> {use, manage}
const decisionsLoaded = loadDecisions().then((all) => (decisions = all), () => decisions);

// Tells the open options page (no content script hears it).
function announceDecisions() {
  chrome.runtime.sendMessage({kind: 'decisions-changed'}, () => void chrome.runtime.lastError);
}

async function remember(origin, change) {
  const record = Object.assign({}, decisions.get(origin), change);
  decisions.set(origin, record);
  await storeDecision(origin, record);
  announceDecisions();
}

async function forget(origin) {
  decisions.delete(origin);
  closeHost(origin, 'the site\'s permission was taken back');
  await storeDecision(origin, null);
  announceDecisions();
}

// --- consent windows ---

const prompts = new Map();       // ticket -> prompt
const promptsByGrant = new Map();  // 'use ORIGIN' | 'manage ORIGIN' -> prompt; erasing is asked each time

function settlePrompt(prompt, allowed) {
  if (prompt.settled) return;
  prompt.settled = true;
  prompts.delete(prompt.ticket);
  if (prompt.key) promptsByGrant.delete(prompt.key);
  clearTimeout(prompt.timer);
  if (prompt.windowId !== null) chrome.windows.remove(prompt.windowId, () => void chrome.runtime.lastError);
  for (const resolve of prompt.resolvers) resolve(allowed);
}

// Resolves true when the user allows this grant; false when denied, closed
// or left unanswered.
function ask(origin, grant, method) {
  const key = grant === 'erase' ? null : grant + ' ' + origin;
  const open = key && promptsByGrant.get(key);
  if (open) return new Promise((resolve) => open.resolvers.push(resolve));
  return new Promise((resolve) => {
    const ticket = crypto.randomUUID();
    const prompt = {ticket, key, origin, grant, windowId: null, resolvers: [resolve], settled: false};
    prompts.set(ticket, prompt);
    if (key) promptsByGrant.set(key, prompt);
    prompt.timer = setTimeout(() => settlePrompt(prompt, false), CONSENT_WAIT_MS);
    const query = new URLSearchParams({ticket, origin, grant, method: method || '',
                                       loss: grant === 'erase' ? ERASING_LOSSES[method] || '' : ''});
    chrome.windows.create({url: chrome.runtime.getURL(CONSENT_PAGE) + '?' + query, type: 'popup', width: 480,
                           height: 300}, (win) => {
      if (chrome.runtime.lastError || !win) return settlePrompt(prompt, false);
      prompt.windowId = win.id;
      if (prompt.settled) chrome.windows.remove(win.id, () => void chrome.runtime.lastError);
    });
  });
}

// Closing the consent window without an answer refuses this time only.
chrome.windows.onRemoved.addListener((windowId) => {
  for (const prompt of prompts.values()) if (prompt.windowId === windowId) settlePrompt(prompt, false);
});

function refused(error) {
  return {hr: HR_ACCESS_DENIED, error};
}

// null when the site may make the call, else the answer that refuses it.
async function refusalOfGrant(origin, method) {
  await decisionsLoaded;
  let record = decisions.get(origin) || {};
  if (!record.use && !(await ask(origin, 'use'))) return refused('this site may not use the key');
  record = decisions.get(origin) || {};
  if (record.use !== 'allow') return refused('this site may not use the key');
  if (method.kind === 'managing') {
    if (!record.manage && !(await ask(origin, 'manage', method.name)))
      return refused('this site may not change what is on the key');
    if ((decisions.get(origin) || {}).manage !== 'allow') return refused('this site may not change what is on the key');
  }
  if (method.kind === 'erasing' && !(await ask(origin, 'erase', method.name)))
    return refused('the user did not allow this site to erase the key');
  return null;
}

// --- messages ---

// The origin of the page that sent a call: the browser's word, made opaque
// when the page's own document says it is (a sandboxed page keeps its
// address but has no origin to be granted).
function senderOrigin(sender, pageOrigin) {
  let origin = typeof sender.origin === 'string' ? sender.origin : '';
  if (!origin && typeof sender.url === 'string') {
    try {
      origin = new URL(sender.url).origin;
    } catch (e) {
      origin = 'null';
    }
  }
  return origin && pageOrigin === origin ? origin : 'null';
}

function isExtensionPage(sender, page) {
  return sender.id === chrome.runtime.id && typeof sender.url === 'string' &&
         sender.url.split(/[?#]/)[0] === chrome.runtime.getURL(page);
}

function onCall(message, sender, respond) {
  const origin = senderOrigin(sender, message.pageOrigin);
  if (!isSecureOrigin(origin)) {
    return respond(refused(origin === 'null' ? 'a sandboxed page, or one without an origin, may not use the key'
                                             : 'the origin ' + origin + ' may not use the key: only https: sites, and ' +
                                               'http: pages of localhost, 127.0.0.1 and [::1]'));
  }
  const refusal = refusalOfCall(origin, message.method, message.args);
  if (refusal) return respond(refusal);
  const method = methodOf(message.method);
  if (!method) return respond({hr: HR_UNKNOWN_METHOD, error: 'unknown method'});
  refusalOfGrant(origin, method).then((refusal) => {
    if (refusal) respond(refusal);
    else callHost(origin, method.name, message.args, respond);
  }, (error) => respond({hr: HR_FAIL, error: 'the extension failed: ' + error}));
}

// The calls of a tab's pages come over one port from its relay.
chrome.runtime.onConnect.addListener((port) => {
  const sender = port.sender || {};
  if (port.name !== 'tarvel-calls' || sender.id !== chrome.runtime.id || !sender.tab) return port.disconnect();
  let open = true;
  port.onDisconnect.addListener(() => (open = false));
  port.onMessage.addListener((message) => {
    if (!message || typeof message !== 'object' || typeof message.call !== 'number') return;
    let answered = false;
    onCall(message, sender, (answer) => {
      if (answered || !open) return;
      answered = true;
      port.postMessage({call: message.call, answer});
    });
  });
});

chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  if (sender.id !== chrome.runtime.id || !message || typeof message !== 'object') return false;
  if (message.kind === 'consent' && isExtensionPage(sender, CONSENT_PAGE)) {
    // Only the consent page itself answers for the user, and only its own prompt.
    const prompt = prompts.get(message.ticket);
    if (!prompt || new URL(sender.url).searchParams.get('ticket') !== message.ticket) return false;
    const allow = message.allow === true;
    const stored = prompt.grant === 'use' ? remember(prompt.origin, {use: allow ? 'allow' : 'deny'})
                 : prompt.grant === 'manage' ? remember(prompt.origin, {manage: allow ? 'allow' : 'deny'})
                 : Promise.resolve();
    if (!allow && prompt.grant === 'use') closeHost(prompt.origin, 'this site may not use the key');
    stored.then(() => {
      settlePrompt(prompt, allow);
      sendResponse({ok: true});
    });
    return true;
  }
  if (message.kind === 'decisions' && isExtensionPage(sender, OPTIONS_PAGE)) {
    decisionsLoaded.then(() => sendResponse([...decisions.entries()]));
    return true;
  }
  if (message.kind === 'forget' && isExtensionPage(sender, OPTIONS_PAGE) && typeof message.origin === 'string') {
    decisionsLoaded.then(() => forget(message.origin)).then(() => sendResponse({ok: true}));
    return true;
  }
  return false;
});
