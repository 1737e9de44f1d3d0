// The browser road beside a bare host, in one run of the tests' Chromium: N
// calls of `test` through tarvel.js (page, relay, background, tarvel-host.exe,
// the object, and back) beside N round trips of a message of the same size
// from the background to a bare echo host started by the same launcher, and
// beside N calls the background answers itself (the page's own hops); and
// the first call of a new site (from the host's start, as the background
// starts it, to the page's answer: the start, the greeting, the call) beside
// the bare host's first answer (its start, one round trip). Batches alternate,
// so that each pair is measured under the same load; a batch's mean is one
// sample (the browsers' clocks tick in 0.1 ms), the median of the batches is
// the figure.
//
// Run by scripts/bench.sh browser (through tests/browser/run-browser-test.sh);
// BENCH_CALLS sets N (default 400).
import {serve, launch, openPage, extensionPage} from '../../tests/browser/browser_kit.mjs';
import path from 'node:path';

const env = process.env;
const N = Number(env.BENCH_CALLS || 600);
const ROUNDS = 15;
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const server = await serve([path.resolve(env.WWW_DIR), path.resolve(env.WEB_DIR)]);
const browser = await launch();
try {
  const swTarget = await browser.waitForTarget((t) => t.type() === 'service_worker' && t.url().startsWith('chrome-extension://'));
  const worker = await swTarget.worker();
  const sites = ['http://127.0.0.1:', 'http://localhost:', 'http://[::1]:'].map((s) => s + server.port);
  const request = (site) => JSON.stringify({protocol: 1, id: 1, origin: site, method: 'test', args: []});

  // The bare host: a port of the background's own; first answer, then round
  // trips. The starts of the road's hosts are noted as the background makes them.
  await worker.evaluate(() => {
    const connectNative = chrome.runtime.connectNative.bind(chrome.runtime);
    self.hostStarts = [];
    chrome.runtime.connectNative = (name) => {
      if (name === 'org.tarvel.host') self.hostStarts.push(performance.timeOrigin + performance.now());
      return connectNative(name);
    };
    self.echoFirst = (message) => new Promise((resolve) => {
      const t0 = performance.now();
      const port = chrome.runtime.connectNative('org.tarvel.echo');
      port.onMessage.addListener(() => {
        resolve(performance.now() - t0);
        port.disconnect();
      });
      port.postMessage(JSON.parse(message));
    });
    self.echoRounds = (message, count) => new Promise((resolve) => {
      if (!self.echoPort) self.echoPort = chrome.runtime.connectNative('org.tarvel.echo');
      const body = JSON.parse(message);
      let done = 0;
      const t0 = performance.now();
      const next = () => {
        if (done === count) {
          self.echoPort.onMessage.removeListener(onReply);
          return resolve((performance.now() - t0) / count);
        }
        self.echoPort.postMessage(body);
      };
      const onReply = () => {
        done++;
        next();
      };
      self.echoPort.onMessage.addListener(onReply);
      next();
    });
  });

  // First calls: each site's first `test`, from its host's start, beside a new echo host.
  const firstRoad = [];
  const firstBare = [];
  const pages = [];
  for (const site of sites) {
    const page = await openPage(browser, site + '/index.html');
    await page.addScriptTag({url: '/tarvel.js'});
    pages.push(page);
    await page.evaluate(() => {
      window.answered = Tarvel.open().call('test').then((r) => ({ok: r.ok, at: performance.timeOrigin + performance.now()}));
    });
    const consent = await extensionPage(browser, 'consent.html', '#allow');
    await consent.click('#allow');
    const answer = await pages[pages.length - 1].evaluate(() => window.answered);
    if (!answer.ok) throw new Error('the first test call failed on ' + site);
    const started = await worker.evaluate(() => self.hostStarts[self.hostStarts.length - 1]);
    firstRoad.push(answer.at - started);
    firstBare.push(await worker.evaluate((m) => self.echoFirst(m), request(site)));
  }

  // Warm calls on the first site, in alternating batches.
  const page = pages[0];
  const road = [];
  const bare = [];
  const hops = [];
  const message = request(sites[0]);
  const batch = (method, count) => page.evaluate(async (m, n) => {
    const session = Tarvel.open();
    const t0 = performance.now();
    for (let i = 0; i < n; ++i) {
      if (m !== 'test') {
        await window.tarvel.call(m, []);  // tarvel.js would refuse the name itself
        continue;
      }
      const r = await session.call(m);
      if (!r.ok) throw new Error('test failed: ' + r.text);
    }
    return (performance.now() - t0) / n;
  }, method, count);
  for (let round = 0; round < ROUNDS; ++round) {
    road.push(await batch('test', N / ROUNDS));
    bare.push(await worker.evaluate((m, count) => self.echoRounds(m, count), message, N / ROUNDS));
    hops.push(await batch('NoSuchMethod', N / ROUNDS));  // answered by the background: no host
  }
  const call = median(road);
  const echo = median(bare);
  const hop = median(hops);
  const first = median(firstRoad);
  const firstEcho = median(firstBare);
  const line = (name, value, goal) => console.log(name.padEnd(60) + value.padStart(9) + (goal ? '  (goal ≤ ' + goal + ')' : ''));
  console.log('\nbrowser road (Chromium, tarvel.js to tarvel-host.exe under Wine) beside a bare echo host, same launcher');
  line('browser.test_call_us (' + N + ' calls)', (call * 1000).toFixed(0));
  line('browser.echo_round_trip_us (from the background)', (echo * 1000).toFixed(0));
  line('browser.page_hops_us (answered by the background)', (hop * 1000).toFixed(0));
  line('browser.test_call / echo_round_trip', (call / echo).toFixed(2), '1.3');
  line('browser.test_call / (page_hops + echo_round_trip)', (call / (hop + echo)).toFixed(2));
  line('browser.first_call_ms (host start to answer, median of ' + sites.length + ')', first.toFixed(0));
  line('browser.echo_first_answer_ms (median of ' + sites.length + ')', firstEcho.toFixed(0));
  line('browser.first_call / echo_first_answer', (first / firstEcho).toFixed(2), '1.5');
} finally {
  await browser.close();
  server.close();
}
