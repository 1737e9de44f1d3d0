// The extension and tarvel-host.exe in Debian's Chromium: a page of an
// allowed origin lists the keys, has the PIN dialog answered, reads a
// certificate and signs; an origin the user denied never reaches the host;
// a permission taken back in the options page is asked for again.
//
// Environment (set by run-browser-test.sh): CHROMIUM, EXTENSION_DIR,
// USER_DATA_DIR (its NativeMessagingHosts holds the host manifest),
// WWW_DIR, DIALOG_ANSWER (a command that answers the PIN dialog), USER_PIN,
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

function serve(dir) {
  const server = http.createServer((request, response) => {
    const name = path.join(dir, path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)));
    if (!name.startsWith(dir) || !fs.existsSync(name) || fs.statSync(name).isDirectory()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {'Content-Type': name.endsWith('.html') ? 'text/html' : 'text/javascript'});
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

const www = path.resolve(env.WWW_DIR);
const server = await serve(www);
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
