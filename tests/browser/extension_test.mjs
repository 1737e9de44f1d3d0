// The extension and tarvel-host.exe in Debian's Chromium or Firefox ESR (one
// browser start each): a page of an allowed origin lists the keys, has the
// PIN dialog answered, reads a certificate and signs; the sample pages of
// web/samples, unchanged, do the same through tarvel.js; a second site gets a
// host process of its own and the PIN dialog for the PIN the first verified;
// managing is granted once per site, erasing asked every time; an origin the
// user denied, an http: page of another host, a sandboxed page and a file:
// page never reach the host; oversized and invalid calls settle with an
// error, and so does a call whose host ends; a permission taken back in the
// options page ends the site's host and is asked for again.
//
// Environment: see browser_kit.mjs; also DIALOG_ANSWER (a command that
// answers the PIN dialog), USER_PIN, CONTAINER, CALL_LOG (the simulator's
// call log, a Unix path).
import fs from 'node:fs';
import path from 'node:path';
import {spawn} from 'node:child_process';
import {serve, launch, extensionPage, openPage, call, answerConsent, hostPids, isRunning, ended, firefox,
        OTHER_HOST} from './browser_kit.mjs';

const env = process.env;
let passed = 0;
let failed = 0;

function check(condition, what) {
  if (condition) passed++;
  else {
    failed++;
    console.log('FAIL: ' + (firefox ? '[firefox] ' : '[chromium] ') + what);
  }
}

function callLog() {
  try {
    return fs.readFileSync(env.CALL_LOG, 'utf8');
  } catch (e) {
    return '';
  }
}

const HR_ACCESS_DENIED = -2147024891;

// A call whose PIN dialog is answered as a user would; gives the call's
// answer and whether the dialog was there to answer.
async function withPinDialog(page, method, args) {
  const answerer = spawn('sh', ['-c', env.DIALOG_ANSWER], {stdio: ['ignore', 'pipe', 'inherit']});
  let out = '';
  answerer.stdout.on('data', (d) => (out += d));
  const exited = new Promise((resolve) => answerer.on('exit', resolve));
  const answer = await call(page, method, args);
  const status = await exited;
  return {answer, dialog: status === 0, out: out.trim().split('\n').slice(-1)[0]};
}

// A sample page as a user has it: tarvel.js picks the extension's road.
async function openSample(browser, url) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.tarvel, {timeout: 20000});
  const road = await page.evaluate(() => Sample.session().road);
  check(road === 'extension', 'tarvel.js takes the extension road on ' + url + ': ' + road);
  return page;
}

const sampleOutputs = [];

// Fills the fields, clicks the button, and gives the output once it is shown.
async function clickSample(page, fields, button, output) {
  await page.evaluate((f, o) => {
    for (const id of Object.keys(f)) document.getElementById(id).value = f[id];
    document.getElementById(o).textContent = '';
  }, fields, output);
  await page.click('#' + button);
  await page.waitForFunction((o) => document.getElementById(o).textContent !== '', {timeout: 20000}, output);
  const text = await page.$eval('#' + output, (e) => e.textContent);
  sampleOutputs.push(text);
  return text;
}

function shows(text, parts, what) {
  for (const part of parts) check(text.includes(part), what + ' shows "' + part + '": ' + text.slice(0, 300));
}

async function samples(browser, site) {
  const keys = await openSample(browser, site + '/samples/keys.html');
  shows(await clickSample(keys, {}, 'list-keys', 'keys-output'), ['Keys present: 1',
    'Hardware serials: 0A1B2C3D4E5F6071', 'Key 0:', 'serial: 0A1B2C3D4E5F6071', 'total size: '], 'keys.html');
  const pin = await openSample(browser, site + '/samples/pin.html');
  shows(await clickSample(pin, {pin: 'wrong-pin'}, 'check-pin', 'pin-output'), ['PIN rejected, tries left: '],
        'pin.html, a wrong PIN');
  check((await clickSample(pin, {pin: env.USER_PIN}, 'check-pin', 'pin-output')) === 'PIN accepted',
        'pin.html, the right PIN: ' + sampleOutputs[sampleOutputs.length - 1]);
  check((await pin.$eval('#pin', (e) => e.value)) === '', 'pin.html empties the PIN field');
  const certificate = await openSample(browser, site + '/samples/certificate.html');
  const read = await clickSample(certificate, {container: env.CONTAINER, 'key-spec': '1'}, 'read-cert', 'cert-output');
  shows(read, ['certificate: ', 'CN: Zhang San', 'O: Tarvel Test', 'E: zhang.san@example.com'], 'certificate.html');
  check(/^MII/.test(await certificate.$eval('#cert-data', (e) => e.value)), 'certificate.html shows the certificate');
  // Two managing calls (a container, a key pair): the site's grant holds, no window.
  const sign = await openSample(browser, site + '/samples/sign.html');
  shows(await clickSample(sign, {pin: env.USER_PIN}, 'prepare-key', 'sign-output'),
        ['create container: 0', 'generate key pair: 0', 'public key exported'], 'sign.html, a key pair');
  shows(await clickSample(sign, {}, 'sign-text', 'sign-output'), ['signed: '], 'sign.html, signing');
  shows(await clickSample(sign, {}, 'verify-signature', 'sign-output'), ['on the key: valid', 'in software: valid'],
        'sign.html, verifying');
  check(!sampleOutputs.some((text) => text.includes(env.USER_PIN) || text.includes('error:')),
        'the samples show no PIN and no error');
  for (const page of [keys, pin, certificate, sign]) await page.close();
}

const server = await serve([path.resolve(env.WWW_DIR), path.resolve(env.WEB_DIR)]);
const port = server.port;
const browser = await launch();
try {
  const siteA = 'http://127.0.0.1:' + port;
  const siteB = 'http://localhost:' + port;
  const denied = 'http://[::1]:' + port;
  const page = await openPage(browser, siteA + '/index.html');

  // The first call asks the user (reading and using); the answer is remembered.
  const first = call(page, 'GetDeviceCount', []);
  const asked = await answerConsent(browser, 'allow');
  check(asked.origin === siteA && asked.grant === 'use', 'the consent window names the page origin: ' + JSON.stringify(asked));
  const count = await first;
  check(count.hr === 0 && count.result === 1, 'GetDeviceCount: ' + JSON.stringify(count));
  const serial = await call(page, 'getKeySN', []);
  check(serial.hr === 0 && /^[0-9A-F]{16}/.test(serial.result), 'getKeySN without asking again: ' + JSON.stringify(serial));

  // A managing call asks for its own grant; then the PIN dialog of the key.
  const answerer = withPinDialog(page, 'ZCOMZSGenRSA', [0, 'browser', 1]);
  const manage = await answerConsent(browser, 'allow');
  check(manage.grant === 'manage' && manage.origin === siteA, 'a managing call asks once: ' + JSON.stringify(manage));
  const generated = await answerer;
  check(generated.answer.hr === 0 && generated.answer.result === 0, 'ZCOMZSGenRSA: ' + JSON.stringify(generated.answer));
  check(generated.dialog, 'the PIN dialog was answered: ' + generated.out);
  const signed = await call(page, 'ZCOMRSASign', [0, 'browser', 1, 'text to sign']);
  check(signed.hr === 0 && /^[A-Za-z0-9+/=]{100,}$/.test(signed.result), 'ZCOMRSASign: ' + JSON.stringify(signed).slice(0, 80));
  const cert = await call(page, 'ZCOMReadCert', [0, env.CONTAINER, 1]);
  check(cert.hr === 0 && /^MII/.test(cert.result), 'ZCOMReadCert: ' + JSON.stringify(cert).slice(0, 80));
  const unknown = await call(page, 'NoSuchMethod', []);
  check(unknown.hr === -2147352570 && unknown.error === 'unknown method', 'unknown method: ' + JSON.stringify(unknown));
  check(!JSON.stringify([count, serial, generated, signed]).includes(env.USER_PIN), 'no PIN in any answer');

  // Calls that settle with an error before they leave the page's tab.
  const logBefore = callLog().length;
  for (const [what, args, hr] of [['a text over 1 MiB', [0, 'x'.repeat(1100000), 1], -2147024888],
                                  ['a lone surrogate', [0, 'con\ud800', 1], -2147024809],
                                  ['nine arguments', [1, 2, 3, 4, 5, 6, 7, 8, 9], -2147024809]]) {
    const answer = await call(page, 'ZCOMReadCert', args);
    check(answer.hr === hr && typeof answer.error === 'string', what + ' is refused: ' + JSON.stringify(answer));
  }
  check(callLog().length === logBefore, 'nothing reached the key for the refused calls');

  await samples(browser, siteA);

  // A second site: a host process of its own, so the PIN the first site
  // verified does not serve it: its signature shows the PIN dialog.
  const other = await openPage(browser, siteB + '/index.html');
  const second = call(other, 'GetDeviceCount', []);
  check((await answerConsent(browser, 'allow')).origin === siteB, 'the consent window names the second site');
  check((await second).result === 1, 'the second site reaches the key');
  const pids = hostPids();
  check(pids.length === 2 && pids.every(isRunning), 'one host process per site: ' + pids.join(' '));
  const signedB = await withPinDialog(other, 'ZCOMRSASign', [0, 'browser', 1, 'text to sign']);
  check(signedB.dialog, 'the second site gets the PIN dialog for a PIN the first verified: ' + signedB.out);
  check(signedB.answer.hr === 0 && /^[A-Za-z0-9+/=]{100,}$/.test(signedB.answer.result),
        'the second site signs after its own PIN: ' + JSON.stringify(signedB.answer).slice(0, 80));

  // Managing is granted per site: the second site is asked, denies, nothing is done.
  let log = callLog().length;
  const create = call(other, 'ZCOMCreateContain', [0, 'not-made']);
  check((await answerConsent(browser, 'deny')).grant === 'manage', 'the second site is asked for managing');
  check((await create).hr === HR_ACCESS_DENIED, 'a denied managing grant refuses the call');
  check((await call(other, 'zcomdelcontain', [0, 'browser'])).hr === HR_ACCESS_DENIED,
        'a denied managing grant stays, whatever the case of the name');
  // Erasing is asked every time, names the site and what goes; refused, closed: nothing done.
  const erase = call(other, 'ZCOMFormatKey', [0, env.USER_PIN]);
  const erasing = await answerConsent(browser, 'deny');
  check(erasing.grant === 'erase' && erasing.origin === siteB && erasing.text.includes('ZCOMFormatKey') &&
        erasing.text.includes('containers'), 'the erasing window names the site, the method and the loss: ' + erasing.text);
  check((await erase).hr === HR_ACCESS_DENIED, 'a refused erasing call is refused');
  const eraseAgain = call(other, 'initKey', []);
  check((await answerConsent(browser, 'close')).grant === 'erase', 'erasing is asked again');
  check((await eraseAgain).hr === HR_ACCESS_DENIED, 'an erasing call nobody answered is refused');
  check(callLog().length === log, 'nothing reached the key for the refused managing and erasing calls');

  // Origins that never reach the host nor the consent window: denied, of
  // another host over http:, sandboxed, file:.
  log = callLog().length;
  const third = await openPage(browser, denied + '/index.html');
  const refused = call(third, 'GetDeviceCount', []);
  // (The consent window's link opens the options page, used below.)
  check((await answerConsent(browser, 'deny', true)).origin === denied, 'the consent window names the third site');
  const answer = await refused;
  check(answer.hr === HR_ACCESS_DENIED && !('result' in answer), 'a denied origin is refused: ' + JSON.stringify(answer));
  check((await call(third, 'getKeySN', [])).hr === HR_ACCESS_DENIED, 'a denied origin stays refused');
  const insecure = await openPage(browser, 'http://' + OTHER_HOST + ':' + port + '/index.html');
  const plain = await call(insecure, 'GetDeviceCount', []);
  check(plain.hr === HR_ACCESS_DENIED && /may not use the key/.test(plain.error), 'an http: page of another host is refused: ' + JSON.stringify(plain));
  const sandboxed = await openPage(browser, siteA + '/sandboxed/index.html');
  const opaque = await call(sandboxed, 'GetDeviceCount', []);
  check(opaque.hr === HR_ACCESS_DENIED && /sandboxed/.test(opaque.error), 'a sandboxed page is refused: ' + JSON.stringify(opaque));
  const file = await browser.newPage();
  await file.goto('file://' + path.resolve(env.WWW_DIR, 'index.html'));
  check(await file.evaluate(() => window.tarvel === undefined), 'a file: page has no road to the key');
  check(callLog().length === log, 'nothing reached the key for these origins');
  check(hostPids().length === 2, 'no host was started for them');

  // Taken back in the options page: the site's host ends, the next call asks again.
  const options = await extensionPage(browser, 'options.html', '#sites tr');
  // (Polled by time: a tab in the background gets no animation frames.)
  await options.waitForFunction((o) => [...document.querySelectorAll('#sites tr')].some((tr) => tr.cells[0].textContent === o),
                                {polling: 50}, denied);
  const rows = await options.$$eval('#sites tr', (trs) => trs.map((tr) => [...tr.cells].slice(0, 3).map((c) => c.textContent).join(' ')));
  check(rows.includes(siteA + ' allowed allowed') && rows.includes(siteB + ' allowed denied') &&
        rows.includes(denied + ' denied not asked'), 'options list: ' + rows.join(', '));
  await options.evaluate((o) => {
    for (const tr of document.querySelectorAll('#sites tr')) if (tr.cells[0].textContent === o) tr.querySelector('button').click();
  }, siteA);
  await options.waitForFunction((o) => ![...document.querySelectorAll('#sites tr')].some((tr) => tr.cells[0].textContent === o),
                                {polling: 50}, siteA);
  check(await ended(pids[0], 10000), 'forgetting a site ends its host process');
  check(isRunning(pids[1]), 'the other site\'s host goes on');
  // A host that ends fails the call waiting on it; the next call starts another.
  // (The host's wait shows nowhere; 300 ms is far beyond the ~1 ms the call takes to reach it.)
  const waiting = call(other, 'ZWSSLClearXsDQ', [20]);
  await new Promise((resolve) => setTimeout(resolve, 300));
  process.kill(pids[1], 'SIGKILL');
  const lost = await waiting;
  check(lost.hr === -2147467259 && typeof lost.error === 'string', 'a host that ends fails its call: ' + JSON.stringify(lost));
  check((await call(other, 'GetDeviceCount', [])).result === 1 && hostPids().length === 3, 'the next call starts a new host');
  const reasked = call(page, 'GetDeviceCount', []);
  await answerConsent(browser, 'deny');
  check((await reasked).hr === HR_ACCESS_DENIED, 'after forgetting, the origin is asked again');
} catch (error) {
  failed++;
  console.log('FAIL: ' + (error && error.stack ? error.stack : error));
} finally {
  await browser.close();
  server.close();
}
console.log(passed + ' passed, ' + failed + ' failed');
process.exit(failed === 0 ? 0 : 1);
