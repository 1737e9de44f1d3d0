// The browser road beside a bare host, in one run of the tests' Chromium: N
// calls of `test` through tarvel.js (page, relay, background, tarvel-host.exe,
// the object, and back) beside N round trips of a message of the same size
// from the background to a bare echo host started by the same launcher, and
// beside N calls the background answers itself (the page's own hops), and N
// of those sent by the relay's world itself (its port to the background
// alone); and the first call of a new site (from the host's start, as the
// background starts it, to the page's answer: the start, the greeting, the
// call) beside the bare host's first answer (its start, one round trip) and
// the first answer of a bare host that starts COM as tarvel-host.exe must
// (bench/road/echo_host.cpp). The floors printed are what no road through a
// content script and the background, or no host of a COM object under Wine,
// can go below. Batches alternate,
// so that each pair is measured under the same load; a batch's mean is one
// sample (the browsers' clocks tick in 0.1 ms), the median of the batches is
// the figure.
//
// Run by scripts/bench.sh browser (through tests/browser/run-browser-test.sh);
// BENCH_CALLS sets N (default 600).
import {serve, launch, openPage, extensionPage} from '../../tests/browser/browser_kit.mjs';
import path from 'node:path';

const env = process.env;
const N = Number(env.BENCH_CALLS || 600);
const ROUNDS = 15;
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const dirs = [path.resolve(env.WWW_DIR), path.resolve(env.WEB_DIR)];
const servers = [await serve(dirs), await serve(dirs)];  // two ports: six sites for the first calls
const browser = await launch();
try {
  const swTarget = await browser.waitForTarget((t) => t.type() === 'service_worker' && t.url().startsWith('chrome-extension://'));
  const worker = await swTarget.worker();
  const sites = servers.flatMap((server) => ['http://127.0.0.1:', 'http://localhost:', 'http://[::1]:'].map((s) => s + server.port));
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
    self.echoFirst = (name, message) => new Promise((resolve) => {
      const t0 = performance.now();
      const port = chrome.runtime.connectNative(name);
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

  // First calls: each site's first `test`, from its host's start, beside a new
  // echo host and a new COM echo host. One COM start before them brings up
  // Wine's desktop process, which the first window of a prefix starts.
  const firstRoad = [];
  const firstBare = [];
  const firstCom = [];
  await worker.evaluate((m) => self.echoFirst('org.tarvel.comecho', m), request(sites[0]));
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
    firstBare.push(await worker.evaluate((m) => self.echoFirst('org.tarvel.echo', m), request(site)));
    firstCom.push(await worker.evaluate((m) => self.echoFirst('org.tarvel.comecho', m), request(site)));
  }

  // The relay's own port to the background: calls of the relay's form sent
  // from the content script's world, answered by the background.
  const cdp = await pages[0].target().createCDPSession();
  const worlds = [];
  cdp.on('Runtime.executionContextCreated', (event) => worlds.push(event.context));
  await cdp.send('Runtime.enable');
  const relayWorld = () => worlds.find((c) => c.auxData && c.auxData.type === 'isolated' && c.name === 'Tarvel');
  for (let tries = 0; !relayWorld() && tries < 100; ++tries) await new Promise((resolve) => setTimeout(resolve, 20));
  if (!relayWorld()) throw new Error('no world of the relay in the page');
  const inRelay = async (expression) => {
    const r = await cdp.send('Runtime.evaluate', {expression, contextId: relayWorld().id, awaitPromise: true, returnByValue: true});
    if (r.exceptionDetails) throw new Error('in the relay\'s world: ' + r.exceptionDetails.text);
    return r.result.value;
  };
  await inRelay(`self.benchRounds = (count) => new Promise((resolve) => {
    const port = chrome.runtime.connect({name: 'tarvel-calls'});
    let done = 0;
    const t0 = performance.now();
    const next = () => {
      if (done === count) {
        port.disconnect();
        return resolve((performance.now() - t0) / count);
      }
      port.postMessage({call: done, method: 'NoSuchMethod', args: [], pageOrigin: String(self.origin)});
    };
    port.onMessage.addListener(() => { done++; next(); });
    next();
  }); true`);

  // Warm calls on the first site, in alternating batches.
  const page = pages[0];
  const road = [];
  const bare = [];
  const hops = [];
  const relay = [];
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
    relay.push(await inRelay('self.benchRounds(' + N / ROUNDS + ')'));
  }
  const call = median(road);
  const echo = median(bare);
  const hop = median(hops);
  const relayHop = median(relay);
  const first = median(firstRoad);
  const firstEcho = median(firstBare);
  const firstComEcho = median(firstCom);
  const line = (name, value, goal) => console.log(name.padEnd(66) + value.padStart(9) + (goal ? '  (goal ≤ ' + goal + ')' : ''));
  console.log('\nbrowser road (Chromium, tarvel.js to tarvel-host.exe under Wine) beside a bare echo host, same launcher');
  line('browser.test_call_us (' + N + ' calls)', (call * 1000).toFixed(0));
  line('browser.echo_round_trip_us (from the background)', (echo * 1000).toFixed(0));
  line('browser.page_hops_us (page, relay, background, and back)', (hop * 1000).toFixed(0));
  line('browser.relay_port_round_trip_us (relay to background, and back)', (relayHop * 1000).toFixed(0));
  line('browser.test_call / echo_round_trip', (call / echo).toFixed(2), '1.3');
  line('browser.floor_per_call: (page_hops + echo_round_trip) / echo', ((hop + echo) / echo).toFixed(2));
  line('browser.test_call / (page_hops + echo_round_trip)', (call / (hop + echo)).toFixed(2));
  line('browser.first_call_ms (host start to answer, median of ' + sites.length + ')', first.toFixed(1));
  line('browser.echo_first_answer_ms (median of ' + sites.length + ')', firstEcho.toFixed(1));
  line('browser.com_echo_first_answer_ms (a bare host that starts COM)', firstComEcho.toFixed(1));
  line('browser.first_call / echo_first_answer', (first / firstEcho).toFixed(2), '1.5');
  line('browser.floor_first_call: com_echo_first_answer / echo_first_answer', (firstComEcho / firstEcho).toFixed(2));
  line('browser.first_call / com_echo_first_answer', (first / firstComEcho).toFixed(2));
} finally {
  await browser.close();
  for (const server of servers) server.close();
}
