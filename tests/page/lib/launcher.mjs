// Drives the built launcher page in Debian's chromium: a fake bridge injected
// before the page's script, the fake clock, and every network request answered
// by the test (the launcher document, the endpoints, the update service).

import { readFileSync, existsSync } from 'node:fs';
import { chromium } from 'playwright-core';

export const PAGE_INDEX = process.env.ORBEL_PAGE_INDEX;
export const LAUNCHER_ORIGIN = 'http://launcher.orbel.test';
export const OTHER_ORIGIN = 'https://stranger.orbel.test';

const CHROMIUM = ['/usr/lib/chromium/chromium', '/usr/bin/chromium'].find((path) => existsSync(path));
const CHROMIUM_ARGS = ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

export async function launchBrowser() {
  if (!PAGE_INDEX || !existsSync(PAGE_INDEX)) throw new Error('ORBEL_PAGE_INDEX must name the built index.html');
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
}

// The hosted application stand-in: it posts what the test tells it to and
// records what the launcher posts to it.
const FAKE_APP = `<!DOCTYPE html><html><body>fake app<script>
window.received = [];
addEventListener('message', (e) => { if (e.source === parent) received.push(e.data); });
window.send = (message) => parent.postMessage(message, '*');
</script>HOLD</body></html>`;

const BOUND_METHODS = ['Greet', 'ToggleAppFullscreen', 'IsAppFullscreen', 'IsWindowMinimised', 'CloseApp',
  'SetWindowSize', 'GetAppVersion', 'GetCurrentAppVersionCode', 'IsMiniMode', 'UpdateAndRestart',
  'BringToForeground', 'SetMaximizeEnabled', 'EnterMiniMode', 'ExitMiniMode', 'CheckServerHealth',
  'CheckCandidateServers', 'CheckForUpdate', 'ApplyUpdate'];

// Runs in the page before its own script. Replies per method: {value}, {error}
// (rejects with an Error of that message) or {hold} (pending until the test
// settles it); `byArg` chooses a reply by the first argument.
function installFakeBridge({ methods, without, noBridge, noEvents, replies }) {
  if (window.top !== window) return;
  const fake = { calls: [], replies, held: [], listeners: {}, alerts: [], closes: 0, navigations: [] };
  window.__fake = fake;
  fake.seen = 0;
  addEventListener('message', () => { fake.seen += 1; });
  window.alert = (text) => { fake.alerts.push(String(text)); };
  window.close = () => { fake.closes += 1; };
  fake.emit = (name, ...args) => { for (const callback of fake.listeners[name] || []) callback(...args); };
  fake.settle = (name, outcome) => {
    const index = fake.held.findIndex((h) => h.name === name);
    if (index < 0) throw new Error(`no held call of ${name}`);
    const [held] = fake.held.splice(index, 1);
    if ('error' in outcome) held.reject(new Error(outcome.error));
    else held.resolve(outcome.value);
  };
  if (noBridge) return;

  const App = {};
  for (const name of methods) {
    if (without.includes(name)) continue;
    App[name] = (...args) => {
      fake.calls.push([name, ...args]);
      let reply = fake.replies[name];
      if (reply && reply.byArg) reply = Object.hasOwn(reply.byArg, args[0]) ? reply.byArg[args[0]] : reply.default;
      if (reply && reply.hold) return new Promise((resolve, reject) => fake.held.push({ name, args, resolve, reject }));
      if (reply && 'error' in reply) return Promise.reject(new Error(reply.error));
      return Promise.resolve(reply ? reply.value : null);
    };
  }
  window.bridge = { main: { App } };
  if (!noEvents) {
    window.bridge.events = {
      on(name, callback) {
        (fake.listeners[name] ||= []).push(callback);
        return () => { fake.listeners[name] = fake.listeners[name].filter((c) => c !== callback); };
      },
    };
  }
}

export const DOWN = Object.freeze({ value: { available: false, status_code: 0, error: '서버 연결 불가 (타임아웃 또는 오프라인)' } });
export const UP = Object.freeze({ value: { available: true, status_code: 200, error: '' } });
export const NO_UPDATE = Object.freeze({ value: { has_update: false, latest_version: '1.2.6', download_url: '', release_notes: '' } });

const DEFAULT_REPLIES = {
  CheckServerHealth: { default: DOWN },
  CheckForUpdate: NO_UPDATE,
  GetAppVersion: { value: '1.2.6' },
  IsAppFullscreen: { value: false },
  ToggleAppFullscreen: { value: true },
};

// The fake network: the launcher document, and per origin either "down"
// (connection refused), a status, or the fake application and update answer.
class FakeNetwork {
  constructor(pageHtml) {
    this.pageHtml = pageHtml;
    this.requests = [];
    this.down = new Set();
    this.status = new Map();
    this.update = new Map();
    this.holdFrameLoad = false;
  }

  async handle(route) {
    const request = route.request();
    const url = new URL(request.url());
    this.requests.push({ method: request.method(), url: request.url() });
    if (`${url.origin}${url.pathname}` === `${LAUNCHER_ORIGIN}/index.html`) {
      return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: this.pageHtml });
    }
    if (url.pathname === '/never-loads.png') return undefined; // left pending: holds the frame's load event
    if (this.down.has(url.origin)) return route.abort('connectionrefused');
    const headers = { 'Access-Control-Allow-Origin': '*' };
    if (this.status.has(url.origin)) return route.fulfill({ status: this.status.get(url.origin), headers, body: 'down' });
    if (url.pathname === '/api/update/check') {
      const answer = this.update.get(url.origin) ?? { has_update: false };
      return route.fulfill({ status: 200, headers, contentType: 'application/json', body: JSON.stringify(answer) });
    }
    const hold = this.holdFrameLoad ? '<img src="/never-loads.png">' : '';
    return route.fulfill({ status: 200, headers, contentType: 'text/html', body: FAKE_APP.replace('HOLD', hold) });
  }

  requestsTo(prefix) {
    return this.requests.filter((r) => r.url.startsWith(prefix));
  }
}

// Opens the launcher with the fake clock paused at its start; nothing of the
// page's timers runs until the test moves the clock.
// `initScripts` run in the page before its own script, after the fake bridge.
export async function openLauncher(browser, { replies = {}, without = [], noBridge = false, noEvents = false, holdFrameLoad = false, initScripts = [] } = {}) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 760 } });
  const page = await context.newPage();
  const net = new FakeNetwork(readFileSync(PAGE_INDEX, 'utf8'));
  net.holdFrameLoad = holdFrameLoad;
  const errors = [];
  page.on('pageerror', (err) => errors.push(err.message));
  await context.route('**/*', (route) => net.handle(route));
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  await page.addInitScript(installFakeBridge, {
    methods: BOUND_METHODS, without, noBridge, noEvents, replies: { ...DEFAULT_REPLIES, ...replies },
  });
  for (const script of initScripts) await page.addInitScript(script);
  await page.goto(`${LAUNCHER_ORIGIN}/index.html`);
  const launcher = new Launcher(page, context, net, errors);
  launcher.endpoints = await page.evaluate(() => ENDPOINTS.map((e) => ({ ...e })));
  return launcher;
}

export class Launcher {
  constructor(page, context, net, errors) {
    Object.assign(this, { page, context, net, errors });
  }

  close() {
    return this.context.close();
  }

  // Moves the fake clock; the fake bridge answers at once, so promise chains
  // settle between the timers.
  async run(ms) {
    await this.page.clock.runFor(ms);
    await this.settle();
  }

  // Moves the fake clock in steps until `predicate` holds in the page; for
  // paths that wait on real requests (the page's own fetches, frame loads).
  async runUntil(predicate, { step = 100, limit = 30000 } = {}) {
    for (let ms = 0; ms <= limit; ms += step) {
      if (await this.page.evaluate(predicate)) return;
      await this.run(step);
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
    throw new Error(`not reached within ${limit} ms of page time: ${predicate}`);
  }

  // Sets the reply of one bound method, or of CheckServerHealth for one endpoint.
  reply(name, reply) {
    return this.page.evaluate(([n, r]) => { window.__fake.replies[n] = r; }, [name, reply]);
  }

  health(index, reply) {
    const url = this.endpoints[index].url;
    return this.page.evaluate(([u, r]) => {
      const current = window.__fake.replies.CheckServerHealth;
      window.__fake.replies.CheckServerHealth = { ...current, byArg: { ...(current.byArg || {}), [u]: r } };
    }, [url, reply]);
  }

  calls(name) {
    return this.page.evaluate((n) => window.__fake.calls.filter((c) => !n || c[0] === n), name);
  }

  fake(expression) {
    return this.page.evaluate(`window.__fake.${expression}`);
  }

  // Page-wide variables of the launcher script.
  state() {
    return this.page.evaluate(() => ({
      activeIndex, isConnected, isChecking, countdownSeconds,
      countdownRunning: countdownTimer !== null, heartbeatRunning: heartbeatInterval !== null, updateDownloadUrl,
    }));
  }

  // What the card and the frame show.
  card() {
    return this.page.evaluate(() => {
      const $ = (id) => document.getElementById(id);
      const shown = (id) => getComputedStyle($(id)).display;
      return {
        badge: $('badgeText').textContent,
        badgeClass: $('statusBadge').className,
        msg: $('statusMsg').textContent,
        spinner: shown('spinner'),
        progress: shown('progressWrap'),
        countdown: shown('countdownWrap'),
        actions: shown('errorActions'),
        fill: $('countdownFill').style.width,
        frameActive: $('orbelFrame').classList.contains('active'),
        frameSrc: $('orbelFrame').getAttribute('src'),
        updateBox: shown('updateBox'),
        updateTitle: $('updateTitle').textContent,
        updateNotes: $('updateNotes').textContent,
        button: $('btnUpdate').textContent,
        buttonDisabled: $('btnUpdate').disabled,
      };
    });
  }

  // Posts `message` from `frame` (the application frame by default) and waits
  // until the launcher has handled it.
  async post(message, frame = this.appFrame()) {
    const seen = await this.fake('seen');
    await frame.evaluate((m) => window.parent.postMessage(m, '*'), message);
    await this.page.waitForFunction((n) => window.__fake.seen > n, seen);
    await this.settle();
  }

  // One macrotask in the page (the fake clock does not hold message channels),
  // so that the promise chains started by the last event have run.
  settle() {
    return this.page.evaluate(() => new Promise((resolve) => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(0);
    }));
  }

  appFrame() {
    return this.page.frames().find((f) => f !== this.page.mainFrame() && f.url().startsWith('http'));
  }

  // Starts the launcher (load + bridge poll) and walks it to the connected
  // state on endpoint `index`; the others are down.
  async connect(index = 0) {
    for (let i = 0; i < 3; i += 1) await this.health(i, i === index ? UP : DOWN);
    await this.run(100);
    await this.run(400);
    await this.page.waitForFunction(() => isConnected === true);
  }
}
