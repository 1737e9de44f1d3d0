// The extension and tarvel-host.exe in Debian's Chromium: a page of an
// allowed origin lists the keys, has the PIN dialog answered, reads a
// certificate and signs; the sample pages of web/samples, unchanged, do the
// same through tarvel.js, which finds the extension's road by itself; an
// origin the user denied never reaches the host; a permission taken back in
// the options page is asked for again.
//
// Environment (set by run-browser-test.sh): CHROMIUM, EXTENSION_DIR,
// USER_DATA_DIR (its NativeMessagingHosts holds the host manifest),
// WWW_DIR (the test's page), WEB_DIR (the page kit: tarvel.js, samples/),
// DIALOG_ANSWER (a command that answers the PIN dialog), USER_PIN,
// CONTAINER, CALL_LOG (the simulator's call log, a Unix path).
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import {spawn} from 'node:child_process';
import puppeteer from 'puppeteer-core';

const env = process.env;
let passed = 0;
let failed = 0;

function check(condition, what) {
  if (condition) passed++;
  else {
    failed++;
    console.log('FAIL: ' + what);
  }
}

const TYPES = {'.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript'};

// Serves the files of the folders, the first folder that has a path winning.
function serve(dirs) {
  const server = http.createServer((request, response) => {
    const wanted = path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const name = dirs.map((dir) => path.join(dir, wanted))
      .find((n, i) => n.startsWith(dirs[i] + path.sep) && fs.existsSync(n) && !fs.statSync(n).isDirectory());
    if (!name) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {'Content-Type': TYPES[path.extname(name)] || 'application/octet-stream'});
    response.end(fs.readFileSync(name));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Answers the consent window for an origin when it appears.
async function answerConsent(browser, allow) {
  const target = await browser.waitForTarget((t) => t.url().includes('/consent.html'), {timeout: 20000});
  const page = await target.page();
  await page.waitForSelector(allow ? '#allow' : '#deny');
  const shown = await page.$eval('#origin', (e) => e.textContent);
  await page.click(allow ? '#allow' : '#deny');
  return shown;
}

function callLog() {
  try {
    return fs.readFileSync(env.CALL_LOG, 'utf8');
  } catch (e) {
    return '';
  }
}

async function openPage(browser, url) {
  const page = await browser.newPage();
  await page.goto(url);
  check((await page.evaluate(() => window.tarvelReady())) === 'extension', 'window.tarvel from the extension on ' + url);
  return page;
}

const call = (page, method, args) => page.evaluate((m, a) => window.tarvel.call(m, a), method, args);

// A sample page as a user has it: tarvel.js picks the extension's road.
async function openSample(browser, url) {
  const page = await browser.newPage();
  await page.goto(url);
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

const www = path.resolve(env.WWW_DIR);
const server = await serve([www, path.resolve(env.WEB_DIR)]);
const port = server.address().port;
const args = ['--disable-extensions-except=' + env.EXTENSION_DIR, '--load-extension=' + env.EXTENSION_DIR,
              '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
              '--disable-gpu'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({executablePath: env.CHROMIUM, headless: true, userDataDir: env.USER_DATA_DIR,
                                        enableExtensions: true, args});
try {
  await browser.waitForTarget((t) => t.type() === 'service_worker' && t.url().startsWith('chrome-extension://'));
  const allowed = 'http://127.0.0.1:' + port;
  const page = await openPage(browser, allowed + '/index.html');

  // The first call asks the user; the answer is remembered.
  const first = call(page, 'GetDeviceCount', []);
  check((await answerConsent(browser, true)) === allowed, 'the consent window names the page origin');
  const count = await first;
  check(count.hr === 0 && count.result === 1, 'GetDeviceCount: ' + JSON.stringify(count));
  const serial = await call(page, 'getKeySN', []);
  check(serial.hr === 0 && /^[0-9A-F]{16}/.test(serial.result), 'getKeySN without asking again: ' + JSON.stringify(serial));

  // The PIN dialog of a key-pair generation, answered as a user would.
  const answerer = spawn('sh', ['-c', env.DIALOG_ANSWER], {stdio: ['ignore', 'pipe', 'inherit']});
  let answererOut = '';
  answerer.stdout.on('data', (d) => (answererOut += d));
  const answered = new Promise((resolve) => answerer.on('exit', resolve));
  const generated = await call(page, 'ZCOMZSGenRSA', [0, 'browser', 1]);
  check(generated.hr === 0 && generated.result === 0, 'ZCOMZSGenRSA after the PIN dialog: ' + JSON.stringify(generated));
  check((await answered) === 0, 'the PIN dialog was answered: ' + answererOut.trim().split('\n').slice(-1));
  const signed = await call(page, 'ZCOMRSASign', [0, 'browser', 1, 'text to sign']);
  check(signed.hr === 0 && /^[A-Za-z0-9+/=]{100,}$/.test(signed.result), 'ZCOMRSASign: ' + JSON.stringify(signed).slice(0, 80));
  const cert = await call(page, 'ZCOMReadCert', [0, env.CONTAINER, 1]);
  check(cert.hr === 0 && /^MII/.test(cert.result), 'ZCOMReadCert: ' + JSON.stringify(cert).slice(0, 80));
  const unknown = await call(page, 'NoSuchMethod', []);
  check(unknown.hr === -2147352570 && unknown.error === 'unknown method', 'unknown method: ' + JSON.stringify(unknown));
  check(!JSON.stringify([count, serial, generated, signed]).includes(env.USER_PIN), 'no PIN in any answer');

  // The sample pages, unchanged, on the origin allowed above.
  const keys = await openSample(browser, allowed + '/samples/keys.html');
  shows(await clickSample(keys, {}, 'list-keys', 'keys-output'), ['Keys present: 1',
    'Hardware serials: 0A1B2C3D4E5F6071', 'Key 0:', 'serial: 0A1B2C3D4E5F6071', 'total size: '], 'keys.html');
  const pin = await openSample(browser, allowed + '/samples/pin.html');
  shows(await clickSample(pin, {pin: 'wrong-pin'}, 'check-pin', 'pin-output'), ['PIN rejected, tries left: '],
        'pin.html, a wrong PIN');
  check((await clickSample(pin, {pin: env.USER_PIN}, 'check-pin', 'pin-output')) === 'PIN accepted',
        'pin.html, the right PIN: ' + sampleOutputs[sampleOutputs.length - 1]);
  check((await pin.$eval('#pin', (e) => e.value)) === '', 'pin.html empties the PIN field');
  const certificate = await openSample(browser, allowed + '/samples/certificate.html');
  const read = await clickSample(certificate, {container: env.CONTAINER, 'key-spec': '1'}, 'read-cert', 'cert-output');
  shows(read, ['certificate: ', 'CN: Zhang San', 'O: Tarvel Test', 'E: zhang.san@example.com'], 'certificate.html');
  check(/^MII/.test(await certificate.$eval('#cert-data', (e) => e.value)), 'certificate.html shows the certificate');
  const sign = await openSample(browser, allowed + '/samples/sign.html');
  shows(await clickSample(sign, {pin: env.USER_PIN}, 'prepare-key', 'sign-output'),
        ['create container: 0', 'generate key pair: 0', 'public key exported'], 'sign.html, a key pair');
  shows(await clickSample(sign, {}, 'sign-text', 'sign-output'), ['signed: '], 'sign.html, signing');
  shows(await clickSample(sign, {}, 'verify-signature', 'sign-output'), ['on the key: valid', 'in software: valid'],
        'sign.html, verifying');
  check(!sampleOutputs.some((text) => text.includes(env.USER_PIN) || text.includes('error:')),
        'the samples show no PIN and no error');

  // Another origin, denied: refused, then refused again without asking.
  const before = callLog().length;
  const denied = 'http://localhost:' + port;
  const other = await openPage(browser, denied + '/index.html');
  const refused = call(other, 'GetDeviceCount', []);
  check((await answerConsent(browser, false)) === denied, 'the consent window names the second origin');
  const answer = await refused;
  check(answer.hr === -2147024891 && !('result' in answer), 'a denied origin is refused: ' + JSON.stringify(answer));
  const again = await call(other, 'getKeySN', []);
  check(again.hr === -2147024891, 'a denied origin stays refused: ' + JSON.stringify(again));
  check(callLog().length === before, 'nothing reached the key for the denied origin');

  // Taken back in the options page: the next call asks again.
  const sw = await browser.waitForTarget((t) => t.type() === 'service_worker');
  const extensionOrigin = 'chrome-extension://' + new URL(sw.url()).host;  // URL gives non-web schemes no origin
  const options = await browser.newPage();
  await options.goto(extensionOrigin + '/options.html');
  await options.waitForSelector('#sites tr');
  const rows = await options.$$eval('#sites tr', (trs) => trs.map((tr) => tr.cells[0].textContent + ' ' + tr.cells[1].textContent));
  check(rows.includes(allowed + ' allowed') && rows.includes(denied + ' denied'), 'options list: ' + rows.join(', '));
  await options.evaluate((o) => {
    for (const tr of document.querySelectorAll('#sites tr')) if (tr.cells[0].textContent === o) tr.querySelector('button').click();
  }, allowed);
  await options.waitForFunction((o) => ![...document.querySelectorAll('#sites tr')].some((tr) => tr.cells[0].textContent === o), {}, allowed);
  const reasked = call(page, 'GetDeviceCount', []);
  await answerConsent(browser, false);
  check((await reasked).hr === -2147024891, 'after forgetting, the origin is asked again');
} catch (error) {
  failed++;
  console.log('FAIL: ' + (error && error.stack ? error.stack : error));
} finally {
  await browser.close();
  server.close();
}
console.log(passed + ' passed, ' + failed + ' failed');
process.exit(failed === 0 ? 0 : 1);
