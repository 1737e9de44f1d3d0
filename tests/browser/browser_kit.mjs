// What the browser test and the browser-road benchmark share: the page
// server, one start of Chromium or Firefox ESR with the unpacked extension,
// the consent window, the host processes the launcher started.
//
// Environment (set by run-browser-test.sh): BROWSER (chromium | firefox),
// BROWSER_PATH, EXTENSION_DIR, PROFILE_DIR, HOME (Firefox's host manifest is in
// HOME/.mozilla), WWW_DIR, WEB_DIR, HOST_PIDS (the launcher appends the pid of
// each host it starts).
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const env = process.env;
export const firefox = env.BROWSER === 'firefox';
// A name that is not the machine, resolved to it by the browser: an http: site of another host.
export const OTHER_HOST = 'other.test';

const TYPES = {'.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript'};

// Serves the files of the folders, the first folder that has a path winning,
// on 127.0.0.1 and [::1] at one port. /sandboxed/NAME is NAME with a
// sandbox policy: a page of an opaque origin at the site's address.
export async function serve(dirs) {
  const handler = (request, response) => {
    let wanted = path.normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname));
    const headers = {};
    if (wanted.startsWith('/sandboxed/')) {
      wanted = wanted.slice('/sandboxed'.length);
      headers['Content-Security-Policy'] = 'sandbox allow-scripts';
    }
    const name = dirs.map((dir) => path.join(dir, wanted))
      .find((n, i) => n.startsWith(dirs[i] + path.sep) && fs.existsSync(n) && !fs.statSync(n).isDirectory());
    if (!name) {
      response.writeHead(404);
      response.end();
      return;
    }
    headers['Content-Type'] = TYPES[path.extname(name)] || 'application/octet-stream';
    response.writeHead(200, headers);
    response.end(fs.readFileSync(name));
  };
  const v4 = http.createServer(handler);
  await new Promise((resolve) => v4.listen(0, '127.0.0.1', resolve));
  const port = v4.address().port;
  const v6 = http.createServer(handler);
  await new Promise((resolve, reject) => v6.once('error', reject).listen(port, '::1', resolve));
  return {port, close: () => { v4.close(); v6.close(); }};
}

export async function launch() {
  if (firefox) {
    const browser = await puppeteer.launch({
      browser: 'firefox', executablePath: env.BROWSER_PATH, headless: true, userDataDir: env.PROFILE_DIR,
      env: {...process.env},
      extraPrefsFirefox: {
        'xpinstall.signatures.required': false,
        'network.dns.localDomains': OTHER_HOST,
      },
    });
    await browser.installExtension(path.resolve(env.EXTENSION_DIR));
    return browser;
  }
  const args = ['--disable-extensions-except=' + env.EXTENSION_DIR, '--load-extension=' + env.EXTENSION_DIR,
                '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--disable-gpu', '--host-resolver-rules=MAP ' + OTHER_HOST + ' 127.0.0.1'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({executablePath: env.BROWSER_PATH, headless: true, userDataDir: env.PROFILE_DIR,
                                          enableExtensions: true, args});
  await browser.waitForTarget((t) => t.type() === 'service_worker' && t.url().startsWith('chrome-extension://'));
  return browser;
}

// A page of the site with window.tarvel given by the extension; in Firefox,
// after the background answers (its listener may come late on a first start).
export async function openPage(browser, url) {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => window.tarvel && window.tarvel.road === 'extension', {timeout: 20000});
  return page;
}

export const call = (page, method, args) => page.evaluate((m, a) => window.tarvel.call(m, a), method, args);

// An extension page once it is open (the consent window, the options):
// puppeteer over BiDi reports their url as about:blank, so each page is asked
// where it is.
export async function extensionPage(browser, name, selector) {
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline) {
    for (const page of await browser.pages()) {
      const href = await page.evaluate(() => location.href).catch(() => '');
      if (href.includes('/' + name)) {
        await page.waitForSelector(selector);
        return page;
      }
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error('no page ' + name);
}

// Answers the consent window (allow, deny, or close unanswered); gives what it
// said. openOptions: first follows its link to the options page.
export async function answerConsent(browser, answer, openOptions) {
  const page = await extensionPage(browser, 'consent.html', '#origin');
  if (openOptions) await page.click('#options');
  const said = await page.evaluate(() => ({
    origin: document.getElementById('origin').textContent,
    grant: [...document.querySelectorAll('p[id]')].filter((p) => !p.hidden).map((p) => p.id)[0],
    text: document.body.innerText,
  }));
  if (answer === 'close') await page.close();
  else await page.click(answer === 'allow' ? '#allow' : '#deny');
  return said;
}

// The pids of the hosts the launcher started, oldest first.
export function hostPids() {
  try {
    return fs.readFileSync(env.HOST_PIDS, 'utf8').split('\n').filter(Boolean).map(Number);
  } catch (e) {
    return [];
  }
}

export function isRunning(pid) {
  try {
    return !/^\d+ \([^)]*\) Z/.test(fs.readFileSync('/proc/' + pid + '/stat', 'utf8'));
  } catch (e) {
    return false;
  }
}

// Waits (bounded) until the process has ended.
export async function ended(pid, ms) {
  const deadline = Date.now() + ms;
  while (isRunning(pid) && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50));
  return !isRunning(pid);
}
